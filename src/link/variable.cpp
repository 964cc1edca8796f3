/*
 * Gives bit and bit-field access to a register's 32-bit value, where each field is given by its
 * lowest and highest bit, both inclusive.
 */
#include "link/variable.h"

#include <utility>

namespace {
std::uint32_t fieldMask(int lo, int hi) {
    const int width = hi - lo + 1;
    // For lo 2 and hi 3 the width is 2, so the mask is 0b1100. A width of 32 is handled apart
    // because shifting 1u by 32 is undefined.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u) << lo;
}
} // namespace

TVariable::TVariable(std::uint8_t number_, QString name_, QString description_, bool writable_)
    : name(std::move(name_)), description(std::move(description_)), number(number_),
      writable(writable_) {}

int TVariable::getBit(int n) const {
    return static_cast<int>((value >> n) & 1u);
}

void TVariable::setBit(int n, int on) {
    if (getBit(n) == (on ? 1 : 0))
        return;
    if (on)
        value |= 1u << n;
    else
        value &= ~(1u << n);
}

std::uint32_t TVariable::getBits(int lo, int hi) const {
    return (value & fieldMask(lo, hi)) >> lo;
}

void TVariable::setBits(std::uint32_t v, int lo, int hi) {
    const std::uint32_t mask = fieldMask(lo, hi);
    // The mask drops any bits of v beyond the field's width.
    value = (value & ~mask) | ((v << lo) & mask);
}
