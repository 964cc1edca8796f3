#include "config/serial_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Fault = TSerialNumberFault;

// Each limit of the register, just inside and just outside: a pair is written exactly as given
// or not at all.
TEST(SerialNumber, heldAsGivenOrRefused) {
    constexpr std::int64_t Min64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t year, number;
        Fault fault;
        std::uint32_t value; // when held
    };
    const Case cases[] = {
        {2024, 123, Fault::None, 1572987u}, // 0x0018007B
        {2000, 0, Fault::None, 0u},
        {2025, 65535, Fault::None, 0x0019FFFFu},
        {67535, 0, Fault::None, 0xFFFF0000u},
        {67535, 65534, Fault::None, 0xFFFFFFFEu},
        {67534, 65535, Fault::None, 0xFFFEFFFFu},
        {67535, 65535, Fault::Unserialised, 0},
        {1999, 1, Fault::Year, 0},
        {25, 7, Fault::Year, 0},
        {67536, 5, Fault::Year, 0},
        {Min64, 1, Fault::Year, 0},
        {Max64, 1, Fault::Year, 0},
        {2024, 65536, Fault::Number, 0},
        {2024, 70000, Fault::Number, 0},
        {2025, 99999, Fault::Number, 0},
        {2025, -1, Fault::Number, 0},
        {2025, Min64, Fault::Number, 0},
        {1999, -1, Fault::Year, 0}, // the year is named first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "/" << c.number);
        EXPECT_EQ(serialNumberFault(c.year, c.number), c.fault);
        const std::optional<std::uint32_t> value = serialRegisterValue(c.year, c.number);
        EXPECT_EQ(value.has_value(), c.fault == Fault::None);
        if (value) {
            EXPECT_EQ(*value, c.value);
        }
        // The dialog's year offset gives the same; far offsets do not overflow.
        if (c.year > Min64 + 2000 && c.year != Max64) {
            EXPECT_EQ(serialRegisterValueFromOffset(c.year - 2000, c.number), value);
        }
    }
    EXPECT_EQ(serialRegisterValueFromOffset(Max64, 1), std::nullopt);
    EXPECT_EQ(serialRegisterValueFromOffset(Min64, 1), std::nullopt);
}

} // namespace
