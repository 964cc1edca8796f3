/*
 * Adapts the N-TIDE record to the device interface. Register decoding and encoding are handed to
 * the N-TIDE codings. Flow rows, numbered 1 to 21, are read from and written to the record's
 * linearisation arrays.
 */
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

// Row 1 is index 0; row 0 or 22 gives nullopt.
std::optional<TFlowRow> TNTide::flowRow(int row) const {
    if (row < 1 || row > TNTideData::LinPointCount)
        return std::nullopt;
    const auto i = static_cast<std::size_t>(row - 1);
    return TFlowRow{data.linearizationV[i], data.linearizationDAC[i]};
}

// Only the velocity changes and the converter count stays as decoded; an out-of-range row is
// refused with false.
bool TNTide::setFlowVelocity(int row, double velocity) {
    if (row < 1 || row > TNTideData::LinPointCount)
        return false;
    data.linearizationV[static_cast<std::size_t>(row - 1)] = velocity;
    return true;
}
