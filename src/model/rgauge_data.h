#pragma once

#include "model/device.h"

#include <QString>
#include <array>
#include <cstdint>

// Decoded register contents of an R-GAUGE or K-BAROSTAT. The field names are also the member
// names of the configuration file. Every field is zero (or empty) until the first decoding.
class TRGaugeData : public TDeviceData {
public:
    static constexpr int LedCount = 10;
    static constexpr int LinPointCount = 11;
    // Eight one-byte characters and the terminating zero.
    static constexpr int CustomUnitSize = 9;

    QString revision;             // register 1, "%d.%d.%d.%d"; not encoded
    std::uint32_t rawConfig = 0;  // register 2 as last decoded (R-GAUGE only)
    int analogIn = 0;             // register 2, bits 0-1: 0 = 4-20 mA, 1 = 0-20 mA, 2 = 0-10 V
    int analogOut = 0;            // register 2, bits 2-3
    bool ledAsLinear = false;     // bit 4
    bool ledSelection = false;    // bit 5: centre-zero bar (true) or ten-LED bar
    bool outRipLin = false;       // bit 6
    bool peakOldEnable = false;   // bit 7
    bool alarm = false;           // bit 8
    bool customLin = false;       // bit 9
    bool pidOut = false;          // bit 10
    bool reversePid = false;      // bit 11
    bool reverseLed = false;      // bit 12
    bool protectedConfig = false; // bit 14
    bool demoMode = false;        // bit 15
    std::array<bool, LedCount> greenLed{};         // register 3, bits 0-9, LED 1 first
    bool ledMod = false;                           // register 3, bit 10
    std::array<bool, LedCount> redLed{};           // register 3, bits 16-25, LED 1 first
    std::uint16_t fourInCalibration = 0;           // register 4, low word
    std::uint16_t twentyInCalibration = 0;         // register 4, high word
    std::uint16_t zeroInCalibration = 0;           // register 5, low word
    std::uint16_t tenInCalibration = 0;            // register 5, high word
    std::uint16_t fourOutCalibration = 0;          // register 6, low word
    std::uint16_t twentyOutCalibration = 0;        // register 6, high word
    std::uint16_t zeroOutCalibration = 0;          // register 7, low word
    std::uint16_t tenOutCalibration = 0;           // register 7, high word
    std::array<double, LedCount> valLedOn{};       // registers 9-13, % of the input; scaled
    double alarmThreshold = 0.0;                   // register 14, low word; scaled
    double pidSetPoint = 0.0;                      // register 14, high word; unscaled
    double pidVel = 0.0;                           // register 15; unscaled
    QString serialNumber;                          // register 16, "year/number"; not encoded
    double outValMin = 0.0;                        // register 17; scaled
    double outValMax = 0.0;                        // register 18; scaled
    std::int16_t presetMeasUnit = 0;               // register 19, low word
    double EEScalCalOutMin = 0.0;                  // register 20, low word; scaled
    double EEScalCalOutMax = 0.0;                  // register 20, high word; scaled
    std::array<double, LinPointCount> linInReal{}; // registers 21-31, high word; scaled
    std::array<double, LinPointCount> linIn{};     // registers 21-31, low word; scaled
    std::uint16_t KP = 0;                          // register 32, bits 0-9
    std::uint16_t KI = 0;                          // bits 10-19
    std::uint16_t KD = 0;                          // bits 20-29
    std::uint16_t Pp = 0;                          // register 33
    std::uint16_t Ip = 0;
    std::uint16_t Dp = 0;
    std::uint16_t Pm = 0; // register 34
    std::uint16_t Im = 0;
    std::uint16_t Dm = 0;
    std::array<char, CustomUnitSize> customMeasUnit{}; // registers 35-36, zero-terminated
    double linLimitLowCustom = 0.0;                    // register 39, hundredths in the register
    double linLimitHiCustom = 0.0;                     // register 40, hundredths in the register
};

// The codings between the register list and the record. Which one applies is the model's
// business: the R-GAUGE keeps its whole configuration word in rawConfig and sends the bits the
// record does not name back as they were; the K-BAROSTAT sends those bits as 0.
enum class TConfigWordCoding { KeepRawConfig, StartFromZero };

// Sets `scale` from register 1 before any scaled field is decoded.
void decodeRGaugeRegisters(const TVariableList& list, TRGaugeData& data, double& scale,
                           TConfigWordCoding coding);
void encodeRGaugeRegisters(TVariableList& list, const TRGaugeData& data, double scale,
                           TConfigWordCoding coding);
