/*
 * Test helpers for the model tests: fixed descriptors for three scanned instruments, register
 * access by number, and the custom unit as text. Each descriptor is a function-local static, built
 * on first call and shared by every test after it. reg returns a reference into device.variables
 * so a test can write a register in place.
 */
#pragma once

#include "model/device.h"
#include "model/kbarostat.h"
#include "model/ntide.h"
#include "model/register_maps.h"
#include "model/rgauge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace modeltest {

inline const TInstrumentDescriptor& scannedRGauge() {
    static const TInstrumentDescriptor d =
        TInstrumentDescriptor::named(QStringLiteral("R-GAUGE"), QStringLiteral("COM3"));
    return d;
}
inline const TInstrumentDescriptor& scannedKBarostat() {
    static const TInstrumentDescriptor d =
        TInstrumentDescriptor::named(QStringLiteral("K-BAROSTAT"), QStringLiteral("COM4"));
    return d;
}
inline const TInstrumentDescriptor& scannedNTide() {
    static const TInstrumentDescriptor d =
        TInstrumentDescriptor::named(QStringLiteral("N-TIDE"), QStringLiteral("COM5"));
    return d;
}

inline std::uint32_t& reg(TDevice& device, std::uint8_t n) {
    TVariable* v = findRegister(device.variables, n);
    EXPECT_NE(v, nullptr) << "register " << int(n);
    // A missing register records a test failure and hands back this shared dummy, so writes to any
    // absent register land here and persist between calls.
    static std::uint32_t dummy = 0;
    return v ? v->value : dummy;
}

inline std::string unitText(const TRGaugeData& data) {
    // strnlen stops at the first zero byte and reads at most 9 characters, so an unterminated
    // buffer still gives a bounded string; for example "bar" followed by a zero gives "bar".
    return std::string(data.customMeasUnit.data(), strnlen(data.customMeasUnit.data(), 9));
}

} // namespace modeltest
