#include "model/ntide.h"

#include "model/register_maps.h"

TNTide::TNTide(const TDevice& scanned) {
    modelName = scanned.modelName;
    portName = scanned.portName;
    if (kindFromModelName(scanned.modelName) == KindNTide)
        modelKind = KindNTide;
    variables = buildRegisterList(nTideRegisterMap());
}

void TNTide::readAll(TCommThread& thread, TProgressIndicator* progress) {
    TDevice::readAll(thread, progress);
    // Also after a failed second pass: the record shows whatever the registers hold.
    decodeRegisters();
}

void TNTide::writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) {
    encodeRegisters();
    TDevice::writeAll(thread, progress, store);
    decodeRegisters();
}

void TNTide::sendLinearizationPoint(TCommThread& thread, std::uint8_t number) {
    encodeRegisters();
    TDevice::sendLinearizationPoint(thread, number);
    decodeRegisters();
}

void TNTide::decodeRegisters() {
    decodeNTideRegisters(variables, data, scale);
}

void TNTide::encodeRegisters() {
    encodeNTideRegisters(variables, data);
}
