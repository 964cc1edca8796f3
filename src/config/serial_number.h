#pragma once

#include <cstdint>

// The serial-number register holds the year minus 2000 in its high half and the serial number
// in its low half; larger numbers lose their upper bits and a year before 2000 wraps
// (1999 gives 0xFFFF). Year 2024, number 123 gives 0x0018007B.
std::uint32_t serialRegisterValue(std::int64_t year, std::int64_t number);

// The same from the year offset (year - 2000) the serialisation dialog passes on.
std::uint32_t serialRegisterValueFromOffset(std::int64_t yearOffset, std::int64_t number);
