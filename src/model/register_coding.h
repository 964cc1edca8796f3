#pragma once

#include "link/variable.h"

#include <QString>
#include <cstdint>

// Number conversions shared by the codings. Converting a double that does not fit the target
// integer is undefined behaviour in C++, so these wrap explicitly: the result is the low 32 bits
// of the integer's two's complement (a word field then keeps the low 16 of those). A value that
// is not a number at all (NaN, infinity) encodes as 0.

// Nearest integer, halves away from zero, low 32 bits.
std::uint32_t roundedToRegister(double value);
// Truncated toward zero, low 32 bits.
std::uint32_t truncatedToRegister(double value);

// Low and high word of a register value.
inline std::uint16_t lowWord(std::uint32_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFFu);
}
inline std::uint16_t highWord(std::uint32_t v) {
    return static_cast<std::uint16_t>(v >> 16);
}
inline std::uint32_t makeRegister(std::uint32_t low, std::uint32_t high) {
    return (low & 0xFFFFu) | ((high & 0xFFFFu) << 16);
}

// "%d.%d.%d.%d" of bytes 3, 2, 1, 0.
QString revisionText(std::uint32_t value);
// "%d/%d" of the high word (year - 2000) and the low word (number).
QString serialNumberText(std::uint32_t value);

// Value of register `number` in the list, 0 when the list has no such register.
std::uint32_t registerValue(const TVariableList& list, std::uint8_t number);
// Stores `value` into register `number`; a list without that register is left alone.
void setRegisterValue(TVariableList& list, std::uint8_t number, std::uint32_t value);
