#pragma once

#include "model/device.h"

#include <QString>
#include <array>
#include <cstdint>

// The first register of the N-TIDE's flow linearisation rows.
constexpr std::uint8_t nTideFirstFlowRegister = 7;

// Decoded register contents of an N-TIDE. The field names are also the member names of the
// configuration file. Every field is zero (or empty) until the first decoding.
class TNTideData : public TDeviceData {
public:
    static constexpr int LinPointCount = 21;

    QString serialNumber;        // register 1, "year/number"; not encoded
    QString revision;            // register 2, "%d.%d.%d.%d"; not encoded
    std::uint32_t rawConfig = 0; // register 3 as last decoded
    int analogOut = 0;           // register 3, bits 0-1: 0 = 4-20 mA, 1 = 0-20 mA, 2 = 0-10 V
    std::uint16_t fourOutCalibration = 0;                 // register 4, low word
    std::uint16_t twentyOutCalibration = 0;               // register 4, high word
    std::uint16_t zeroOutCalibration = 0;                 // register 5, low word
    std::uint16_t tenOutCalibration = 0;                  // register 5, high word
    std::int32_t FullScale = 0;                           // register 6, thousandths of m/s
    std::array<double, LinPointCount> linearizationV{};   // registers 7-27, high word, m/s * 100
    std::array<double, LinPointCount> linearizationDAC{}; // registers 7-27, low word, ADC count
    std::uint32_t LinPoint = 0;                           // register 28, points in use
    std::uint32_t OutFilter = 0;                          // register 29
};

// The codings between the register list and the record. Decoding sets `scale` to 10; the N-TIDE
// coding itself has no scaled field.
void decodeNTideRegisters(const TVariableList& list, TNTideData& data, double& scale);
void encodeNTideRegisters(TVariableList& list, const TNTideData& data);
