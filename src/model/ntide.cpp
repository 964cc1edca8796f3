#include "model/ntide.h"

TNTide::TNTide(const TInstrumentDescriptor& descriptor) : TDevice(descriptor, TModelKind::NTide) {}

void TNTide::decodeRegisters() {
    decodeNTideRegisters(variables, data, scale);
}

void TNTide::encodeRegisters() {
    encodeNTideRegisters(variables, data);
}

void TNTide::calibrateFlowOutput(TCommThread& thread, int point, std::uint32_t rawValue) {
    calibrateOutputPoint(thread, point, rawValue);
}
