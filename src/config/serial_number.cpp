/*
 * Checks a year and serial number against the register's limits and packs a valid pair into one
 * 32-bit word. The packing functions run the check first, so no out-of-range value is ever shifted
 * or cast.
 */
#include "config/serial_number.h"

TSerialNumberFault serialNumberFault(std::int64_t year, std::int64_t number) {
    if (year < SerialYearFirst || year > SerialYearLast)
        return TSerialNumberFault::Year;
    if (number < 0 || number > SerialNumberLast)
        return TSerialNumberFault::Number;
    // This is the only in-range pair that is refused: year 67535 with number 65534 still packs, to
    // 0xFFFFFFFE.
    if (year == SerialYearLast && number == SerialNumberLast)
        return TSerialNumberFault::Unserialised;
    return TSerialNumberFault::None;
}

std::optional<std::uint32_t> serialRegisterValue(std::int64_t year, std::int64_t number) {
    if (serialNumberFault(year, number) != TSerialNumberFault::None)
        return std::nullopt;
    const auto high = static_cast<std::uint32_t>(year - SerialYearFirst);
    const auto low = static_cast<std::uint32_t>(number);
    return (high << 16) | low;
}

std::optional<std::uint32_t> serialRegisterValueFromOffset(std::int64_t yearOffset,
                                                           std::int64_t number) {
    // Adding the base back could overflow only for offsets far outside the register anyway.
    if (yearOffset > SerialYearLast - SerialYearFirst)
        return std::nullopt;
    // A negative offset gives a year before 2000 and is refused there as a Year fault.
    return serialRegisterValue(yearOffset + SerialYearFirst, number);
}
