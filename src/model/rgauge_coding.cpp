#include "model/register_coding.h"
#include "model/rgauge_data.h"

#include <array>

namespace {

constexpr std::uint8_t regRevision = 1;
constexpr std::uint8_t regConfig = 2;
constexpr std::uint8_t regLedColour = 3;
constexpr std::uint8_t regFirstLed = 9; // 9 to 13, two LEDs each
constexpr std::uint8_t regAlarm = 14;
constexpr std::uint8_t regPidVel = 15;
constexpr std::uint8_t regSerial = 16;
constexpr std::uint8_t regOutMin = 17;
constexpr std::uint8_t regOutMax = 18;
constexpr std::uint8_t regPreset = 19;
constexpr std::uint8_t regOutScaling = 20;
constexpr std::uint8_t regFirstLin = 21; // 21 to 31, point = register - 21
constexpr std::uint8_t regUnitFirst = 35;
constexpr std::uint8_t regUnitSecond = 36;
constexpr std::uint8_t regLinLimitLow = 39;
constexpr std::uint8_t regLinLimitHigh = 40;

// Byte 1 of the revision (its third number) from 2 on means the scaled fields are in hundredths.
constexpr std::uint32_t hundredthsFromRevision = 2;
constexpr double linLimitScale = 100.0;

// Flags of the configuration word. Bits 0-3 hold the input and output types; bit 13 and the
// high word are named by no field.
struct TFlagBit {
    int bit;
    bool TRGaugeData::*field;
};
constexpr std::array<TFlagBit, 11> configFlags{{
    {4, &TRGaugeData::ledAsLinear},
    {5, &TRGaugeData::ledSelection},
    {6, &TRGaugeData::outRipLin},
    {7, &TRGaugeData::peakOldEnable},
    {8, &TRGaugeData::alarm},
    {9, &TRGaugeData::customLin},
    {10, &TRGaugeData::pidOut},
    {11, &TRGaugeData::reversePid},
    {12, &TRGaugeData::reverseLed},
    {14, &TRGaugeData::protectedConfig},
    {15, &TRGaugeData::demoMode},
}};

constexpr int greenFirstBit = 0;
constexpr int ledModBit = 10;
constexpr int redFirstBit = 16;

// Calibration registers: low word and high word field of each.
struct TCalibrationRegister {
    std::uint8_t number;
    std::uint16_t TRGaugeData::*low;
    std::uint16_t TRGaugeData::*high;
};
constexpr std::array<TCalibrationRegister, 4> calibrationRegisters{{
    {4, &TRGaugeData::fourInCalibration, &TRGaugeData::twentyInCalibration},
    {5, &TRGaugeData::zeroInCalibration, &TRGaugeData::tenInCalibration},
    {6, &TRGaugeData::fourOutCalibration, &TRGaugeData::twentyOutCalibration},
    {7, &TRGaugeData::zeroOutCalibration, &TRGaugeData::tenOutCalibration},
}};

// PID registers: three 10-bit fields in bits 0-9, 10-19 and 20-29; bits 30-31 are kept.
struct TPidRegister {
    std::uint8_t number;
    std::array<std::uint16_t TRGaugeData::*, 3> fields;
};
constexpr std::array<TPidRegister, 3> pidRegisters{{
    {32, {&TRGaugeData::KP, &TRGaugeData::KI, &TRGaugeData::KD}},
    {33, {&TRGaugeData::Pp, &TRGaugeData::Ip, &TRGaugeData::Dp}},
    {34, {&TRGaugeData::Pm, &TRGaugeData::Im, &TRGaugeData::Dm}},
}};
constexpr int pidFieldBits = 10;

std::uint16_t scaledWord(double value, double scale) {
    return lowWord(roundedToRegister(value * scale));
}

// Characters 4k+1 to 4k+4 of the unit are bytes 3, 2, 1, 0 of the register.
void decodeUnitChars(std::uint32_t value, char* chars) {
    for (int i = 0; i < 4; ++i)
        chars[i] = static_cast<char>(static_cast<unsigned char>(value >> (24 - 8 * i)));
}

std::uint32_t encodeUnitChars(const char* chars) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(chars[i])} << (24 - 8 * i);
    return value;
}

} // namespace

void decodeRGaugeRegisters(const TVariableList& list, TRGaugeData& data, double& scale,
                           TConfigWordCoding coding) {
    const auto reg = [&list](std::uint8_t n) { return registerValue(list, n); };

    const std::uint32_t revision = reg(regRevision);
    data.revision = revisionText(revision);
    scale = ((revision >> 8) & 0xFFu) >= hundredthsFromRevision ? 100.0 : 10.0;

    const std::uint32_t config = reg(regConfig);
    if (coding == TConfigWordCoding::KeepRawConfig)
        data.rawConfig = config;
    data.analogIn = static_cast<int>(config & 0x3u);
    data.analogOut = static_cast<int>((config >> 2) & 0x3u);
    for (const TFlagBit& flag : configFlags)
        data.*flag.field = ((config >> flag.bit) & 1u) != 0;

    const std::uint32_t colour = reg(regLedColour);
    for (int led = 0; led < TRGaugeData::LedCount; ++led) {
        data.greenLed[led] = ((colour >> (greenFirstBit + led)) & 1u) != 0;
        data.redLed[led] = ((colour >> (redFirstBit + led)) & 1u) != 0;
    }
    data.ledMod = ((colour >> ledModBit) & 1u) != 0;

    for (const TCalibrationRegister& cal : calibrationRegisters) {
        const std::uint32_t v = reg(cal.number);
        data.*cal.low = lowWord(v);
        data.*cal.high = highWord(v);
    }

    for (int k = 0; k < TRGaugeData::LedCount / 2; ++k) {
        const std::uint32_t v = reg(static_cast<std::uint8_t>(regFirstLed + k));
        data.valLedOn[2 * k] = lowWord(v) / scale;
        data.valLedOn[2 * k + 1] = highWord(v) / scale;
    }

    const std::uint32_t alarmReg = reg(regAlarm);
    data.alarmThreshold = lowWord(alarmReg) / scale;
    data.pidSetPoint = highWord(alarmReg);
    data.pidVel = reg(regPidVel);
    data.serialNumber = serialNumberText(reg(regSerial));
    data.outValMin = reg(regOutMin) / scale;
    data.outValMax = reg(regOutMax) / scale;
    data.presetMeasUnit = static_cast<std::int16_t>(lowWord(reg(regPreset)));

    const std::uint32_t scaling = reg(regOutScaling);
    data.EEScalCalOutMin = lowWord(scaling) / scale;
    data.EEScalCalOutMax = highWord(scaling) / scale;

    for (int p = 0; p < TRGaugeData::LinPointCount; ++p) {
        const std::uint32_t v = reg(static_cast<std::uint8_t>(regFirstLin + p));
        data.linInReal[p] = highWord(v) / scale;
        data.linIn[p] = lowWord(v) / scale;
    }

    for (const TPidRegister& pid : pidRegisters) {
        const std::uint32_t v = reg(pid.number);
        for (int f = 0; f < 3; ++f)
            data.*pid.fields[f] =
                static_cast<std::uint16_t>((v >> (pidFieldBits * f)) & ((1u << pidFieldBits) - 1));
    }

    decodeUnitChars(reg(regUnitFirst), &data.customMeasUnit[0]);
    decodeUnitChars(reg(regUnitSecond), &data.customMeasUnit[4]);
    data.customMeasUnit[8] = '\0';

    data.linLimitLowCustom = reg(regLinLimitLow) / linLimitScale;
    data.linLimitHiCustom = reg(regLinLimitHigh) / linLimitScale;
}

void encodeRGaugeRegisters(TVariableList& list, const TRGaugeData& data, double scale,
                           TConfigWordCoding coding) {
    const auto reg = [&list](std::uint8_t n) { return registerValue(list, n); };
    const auto set = [&list](std::uint8_t n, std::uint32_t v) { setRegisterValue(list, n, v); };
    const auto withBit = [](std::uint32_t word, int bit, bool on) {
        return on ? word | (1u << bit) : word & ~(1u << bit);
    };

    // Registers 1, 16 and 38 are the instrument's own and never encoded.
    std::uint32_t config = coding == TConfigWordCoding::KeepRawConfig ? data.rawConfig : 0;
    config = (config & ~0xFu) | (static_cast<std::uint32_t>(data.analogIn) & 0x3u) |
             ((static_cast<std::uint32_t>(data.analogOut) & 0x3u) << 2);
    for (const TFlagBit& flag : configFlags)
        config = withBit(config, flag.bit, data.*flag.field);
    set(regConfig, config);

    std::uint32_t colour = reg(regLedColour);
    for (int led = 0; led < TRGaugeData::LedCount; ++led) {
        colour = withBit(colour, greenFirstBit + led, data.greenLed[led]);
        colour = withBit(colour, redFirstBit + led, data.redLed[led]);
    }
    colour = withBit(colour, ledModBit, data.ledMod);
    set(regLedColour, colour);

    for (const TCalibrationRegister& cal : calibrationRegisters)
        set(cal.number, makeRegister(data.*cal.low, data.*cal.high));

    for (int k = 0; k < TRGaugeData::LedCount / 2; ++k)
        set(static_cast<std::uint8_t>(regFirstLed + k),
            makeRegister(scaledWord(data.valLedOn[2 * k], scale),
                         scaledWord(data.valLedOn[2 * k + 1], scale)));

    set(regAlarm, makeRegister(scaledWord(data.alarmThreshold, scale),
                               truncatedToRegister(data.pidSetPoint)));
    set(regPidVel, truncatedToRegister(data.pidVel));
    set(regOutMin, roundedToRegister(data.outValMin * scale));
    set(regOutMax, roundedToRegister(data.outValMax * scale));
    // Sign-extended: a negative code fills the high word with ones.
    set(regPreset, static_cast<std::uint32_t>(static_cast<std::int32_t>(data.presetMeasUnit)));
    set(regOutScaling, makeRegister(scaledWord(data.EEScalCalOutMin, scale),
                                    scaledWord(data.EEScalCalOutMax, scale)));

    for (int p = 0; p < TRGaugeData::LinPointCount; ++p)
        set(static_cast<std::uint8_t>(regFirstLin + p),
            makeRegister(scaledWord(data.linIn[p], scale), scaledWord(data.linInReal[p], scale)));

    for (const TPidRegister& pid : pidRegisters) {
        constexpr std::uint32_t fieldMask = (1u << pidFieldBits) - 1;
        std::uint32_t v = reg(pid.number);
        for (int f = 0; f < 3; ++f) {
            const int shift = pidFieldBits * f;
            v = (v & ~(fieldMask << shift)) | ((data.*pid.fields[f] & fieldMask) << shift);
        }
        set(pid.number, v);
    }

    set(regUnitFirst, encodeUnitChars(&data.customMeasUnit[0]));
    set(regUnitSecond, encodeUnitChars(&data.customMeasUnit[4]));

    set(regLinLimitLow, roundedToRegister(data.linLimitLowCustom * linLimitScale));
    set(regLinLimitHigh, roundedToRegister(data.linLimitHiCustom * linLimitScale));
}
