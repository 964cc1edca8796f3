/*
 * Converts between doubles, register values and text for the codings, and reads or writes one
 * register of a variable list by number. Both conversions to a register first round or truncate,
 * then share wrapTo32 to land in 0 to 2^32-1.
 */
#include "model/register_coding.h"

#include "model/register_maps.h"

#include <cmath>

namespace {

std::uint32_t wrapTo32(double integral) {
    if (!std::isfinite(integral))
        return 0;
    // fmod is exact, so this is the integer modulo 2^32 for any magnitude.
    constexpr double twoTo32 = 4294967296.0;
    // Example: -1 gives fmod -1, plus 2^32 is 4294967295; 4294967297 gives 1.
    double m = std::fmod(integral, twoTo32);
    if (m < 0)
        m += twoTo32;
    return static_cast<std::uint32_t>(m);
}

} // namespace

std::uint32_t roundedToRegister(double value) {
    return wrapTo32(std::round(value));
}

std::uint32_t truncatedToRegister(double value) {
    return wrapTo32(std::trunc(value));
}

QString revisionText(std::uint32_t value) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFFu)
        .arg((value >> 8) & 0xFFu)
        .arg(value & 0xFFu);
}

// Example: 0x0017002A gives "23/42".
QString serialNumberText(std::uint32_t value) {
    return QStringLiteral("%1/%2").arg(highWord(value)).arg(lowWord(value));
}

std::uint32_t registerValue(const TVariableList& list, std::uint8_t number) {
    const TVariable* v = findRegister(list, number);
    return v ? v->value : 0;
}

void setRegisterValue(TVariableList& list, std::uint8_t number, std::uint32_t value) {
    if (TVariable* v = findRegister(list, number))
        v->value = value;
}
