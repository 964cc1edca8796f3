/*
 * Checks the bit-field helpers of TVariable on a 32-bit value: writes through setBits and setBit,
 * reads through getBits and getBit, and the state of a newly built register. Each table row starts
 * a fresh variable from a known value, applies one call and compares the whole word, so a write
 * that spills outside its field fails the row.
 */
#include "link/variable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// apply is a plain function pointer, so the capture-less lambdas in the table convert to it
// implicitly.
struct TBitCase {
    const char* what;
    std::uint32_t before;
    void (*apply)(TVariable&);
    std::uint32_t after;
};

// Sets value directly so each row starts from an exact bit pattern, whatever the constructor put
// there.
TVariable makeVariable(std::uint32_t value) {
    TVariable variable(2, "cfg", "Configurazione", true);
    variable.value = value;
    return variable;
}

TEST(VariableBits, WritesTouchOnlyTheirField) {
    // Fields are inclusive bit ranges lo..hi: 0x3FF shifted left by 10 gives 0x000FFC00, and
    // writing 0 into bits 10-19 of all ones leaves 0xFFF003FF.
    const TBitCase cases[] = {
        {"10-bit field into zero", 0, [](TVariable& v) { v.setBits(0x3FF, 10, 19); }, 0x000FFC00},
        {"field keeps neighbours", 0xFFFFFFFF, [](TVariable& v) { v.setBits(0, 10, 19); },
         0xFFF003FF},
        {"value wider than field is cut", 0, [](TVariable& v) { v.setBits(0xFFF, 0, 1); }, 0x3},
        {"field at the top bit", 0, [](TVariable& v) { v.setBits(1, 31, 31); }, 0x80000000},
        {"whole word", 0x12345678, [](TVariable& v) { v.setBits(0xCAFEBABE, 0, 31); }, 0xCAFEBABE},
        {"set bit already set", 0x8, [](TVariable& v) { v.setBit(3, 1); }, 0x8},
        {"clear bit already clear", 0x8, [](TVariable& v) { v.setBit(2, 0); }, 0x8},
        {"set bit", 0x8, [](TVariable& v) { v.setBit(0, 1); }, 0x9},
        {"clear top bit", 0xFFFFFFFF, [](TVariable& v) { v.setBit(31, 0); }, 0x7FFFFFFF},
    };
    for (const TBitCase& c : cases) {
        TVariable variable = makeVariable(c.before);
        c.apply(variable);
        EXPECT_EQ(variable.value, c.after) << c.what;
    }
}

TEST(VariableBits, ReadsShiftFieldDown) {
    struct {
        std::uint32_t value;
        int lo, hi;
        std::uint32_t expected;
    } const cases[] = {
        {0x3FF00000, 20, 29, 0x3FF}, {0x3FF00000, 0, 19, 0},          {0x0000000C, 2, 3, 3},
        {0x80000000, 31, 31, 1},     {0xDEADBEEF, 0, 31, 0xDEADBEEF},
    };
    // Reads shift the field down to bit 0: 0x0000000C is binary 1100, so getBits(2, 3) gives 3.
    for (const auto& c : cases) {
        EXPECT_EQ(makeVariable(c.value).getBits(c.lo, c.hi), c.expected)
            << std::hex << c.value << " bits " << std::dec << c.lo << "-" << c.hi;
    }
    const TVariable top = makeVariable(0x80000001);
    EXPECT_EQ(top.getBit(0), 1);
    EXPECT_EQ(top.getBit(1), 0);
    EXPECT_EQ(top.getBit(31), 1);
}

TEST(VariableBits, NewRegisterIsZeroAndNotValid) {
    const TVariable variable(14, "ser", "Numero di serie", false);
    EXPECT_EQ(variable.number, 14);
    EXPECT_EQ(variable.value, 0u);
    EXPECT_FALSE(variable.valid);
    EXPECT_FALSE(variable.writable);
}

} // namespace
