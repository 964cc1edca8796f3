#include "config/serial_number.h"
#include "model/device.h"

#include <gtest/gtest.h>

namespace {

TEST(SerialNumber, yearInHighHalfNumberInLowHalf) {
    struct Case {
        std::int64_t year, number;
        std::uint32_t value;
    };
    const Case cases[] = {
        {2024, 123, 1572987u}, // 0x0018007B
        {2000, 0, 0u},
        {2024, 70000, 0x00181170u}, // 70000 - 65536 = 4464
        {1999, 1, 0xFFFF0001u},     // a year before 2000 wraps
        {2000 + 65536 + 3, 5, 0x00030005u},
        {2019, -1, 0x0013FFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialRegisterValue(c.year, c.number), c.value) << c.year << "/" << c.number;
        EXPECT_EQ(serialRegisterValueFromOffset(c.year - 2000, c.number), c.value);
    }
}

} // namespace
