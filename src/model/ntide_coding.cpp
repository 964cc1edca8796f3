#include "model/ntide_data.h"
#include "model/register_coding.h"

#include <array>

namespace {

constexpr std::uint8_t regSerial = 1;
constexpr std::uint8_t regRevision = 2;
constexpr std::uint8_t regConfig = 3;
constexpr std::uint8_t regFullScale = 6;
constexpr std::uint8_t regFirstLin = nTideFirstFlowRegister; // point index = register - first
constexpr std::uint8_t regLinPoint = 28;
constexpr std::uint8_t regOutFilter = 29;
constexpr double nTideScale = 10.0;

struct TCalibrationRegister {
    std::uint8_t number;
    std::uint16_t TNTideData::*low;
    std::uint16_t TNTideData::*high;
};
constexpr std::array<TCalibrationRegister, 2> calibrationRegisters{{
    {4, &TNTideData::fourOutCalibration, &TNTideData::twentyOutCalibration},
    {5, &TNTideData::zeroOutCalibration, &TNTideData::tenOutCalibration},
}};

} // namespace

void decodeNTideRegisters(const TVariableList& list, TNTideData& data, double& scale) {
    const auto reg = [&list](std::uint8_t n) { return registerValue(list, n); };

    data.serialNumber = serialNumberText(reg(regSerial));
    data.revision = revisionText(reg(regRevision));
    scale = nTideScale;
    data.rawConfig = reg(regConfig);
    data.analogOut = static_cast<int>(data.rawConfig & 0x3u);
    for (const TCalibrationRegister& cal : calibrationRegisters) {
        const std::uint32_t v = reg(cal.number);
        data.*cal.low = lowWord(v);
        data.*cal.high = highWord(v);
    }
    data.FullScale = static_cast<std::int32_t>(reg(regFullScale));
    for (int i = 0; i < TNTideData::LinPointCount; ++i) {
        const std::uint32_t v = reg(static_cast<std::uint8_t>(regFirstLin + i));
        data.linearizationV[i] = highWord(v);
        data.linearizationDAC[i] = lowWord(v);
    }
    data.LinPoint = reg(regLinPoint);
    data.OutFilter = reg(regOutFilter);
}

void encodeNTideRegisters(TVariableList& list, const TNTideData& data) {
    const auto set = [&list](std::uint8_t n, std::uint32_t v) { setRegisterValue(list, n, v); };

    // Registers 1 and 2 are the instrument's own and never encoded.
    set(regConfig, (data.rawConfig & ~0x3u) | (static_cast<std::uint32_t>(data.analogOut) & 0x3u));
    for (const TCalibrationRegister& cal : calibrationRegisters)
        set(cal.number, makeRegister(data.*cal.low, data.*cal.high));
    set(regFullScale, static_cast<std::uint32_t>(data.FullScale));
    for (int i = 0; i < TNTideData::LinPointCount; ++i)
        set(static_cast<std::uint8_t>(regFirstLin + i),
            makeRegister(truncatedToRegister(data.linearizationDAC[i]),
                         truncatedToRegister(data.linearizationV[i])));
    set(regLinPoint, data.LinPoint);
    set(regOutFilter, data.OutFilter);
}
