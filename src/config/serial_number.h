#pragma once

#include <cstdint>
#include <optional>

// The serial-number register holds the year minus 2000 in its high half and the serial number
// in its low half: years 2000 to 67535 and numbers 0 to 65535. Year 2024, number 123 gives
// 0x0018007B. Both halves at 65535 mark an instrument without a serial number, so year 67535
// with number 65535 cannot be given either.
constexpr std::int64_t SerialYearFirst = 2000;
constexpr std::int64_t SerialYearLast = SerialYearFirst + 0xFFFF;
constexpr std::int64_t SerialNumberLast = 0xFFFF;

// What keeps a year and number out of the register.
enum class TSerialNumberFault {
    None,
    Year,        // before 2000 or after 67535
    Number,      // negative or above 65535
    Unserialised // the pair that marks an instrument without a serial number
};

TSerialNumberFault serialNumberFault(std::int64_t year, std::int64_t number);

// The register value for a year and number it holds as given; nothing for any other pair, so an
// instrument never carries a number other than the one on its label.
std::optional<std::uint32_t> serialRegisterValue(std::int64_t year, std::int64_t number);

// The same from the year offset (year - 2000) the serialisation dialog passes on.
std::optional<std::uint32_t> serialRegisterValueFromOffset(std::int64_t yearOffset,
                                                           std::int64_t number);
