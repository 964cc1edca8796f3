#include "config/serial_number.h"

std::uint32_t serialRegisterValueFromOffset(std::int64_t yearOffset, std::int64_t number) {
    // Conversion to an unsigned type is modulo 2^16, negative values included.
    const auto high = static_cast<std::uint16_t>(yearOffset);
    const auto low = static_cast<std::uint16_t>(number);
    return (static_cast<std::uint32_t>(high) << 16) | low;
}

std::uint32_t serialRegisterValue(std::int64_t year, std::int64_t number) {
    return serialRegisterValueFromOffset(year - 2000, number);
}
