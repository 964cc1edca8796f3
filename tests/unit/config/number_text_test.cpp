/*
 * Checks the text helpers for numbers in configuration files. decimalText writes a finite double
 * with up to fifteen significant digits, in plain form from 0.00001 up to fifteen integer digits
 * and in capital-E exponent form outside that span, and gives no text for NaN or infinity.
 * parseDecimalText reads only JSON number syntax, and parseIntegerText reads a sign and ASCII
 * digits into 64 bits. The tests bind writer and reader together: every written form must parse
 * back, so the largest magnitudes get more than fifteen digits.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct DecimalCase {
    double value;
    const char* text;
};

TEST(DecimalText, shortestGeneralFormWithFifteenDigits) {
    const DecimalCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {37.5, "37.5"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.3"}, // rounded to 15 digits
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {12345.6789, "12345.6789"},
        {0.00001, "0.00001"}, // the smallest plain magnitude
        {0.0000123, "0.0000123"},
        {0.000001, "1E-6"}, // below 0.00001: exponent form, capital E
        {-1.5e-7, "-1.5E-7"},
        {999999999999999.0, "999999999999999"}, // 15 integer digits stay plain
        {1e15, "1E15"},                         // 16 integer digits do not
        {123456789012345678.0, "1.23456789012346E17"},
        {9.9999999999999999e14, "1E15"}, // rounding carries into the exponent
        {4294967295.0, "4294967295"},
        {1e300, "1E300"},
    };
    // ASSERT_TRUE returns from the test on the first value without text, so the dereference on the
    // next line never meets an empty optional.
    for (const DecimalCase& c : cases) {
        const std::optional<QString> text = decimalText(c.value);
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(text->toStdString(), c.text) << "for " << c.value;
    }
}

TEST(DecimalText, notFiniteHasNoForm) {
    EXPECT_FALSE(decimalText(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(decimalText(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(decimalText(-std::numeric_limits<double>::infinity()).has_value());
}

// EXPECT_DOUBLE_EQ allows a few units in the last place, so this only requires each form to parse
// and land on or beside its value.
TEST(DecimalText, everyWrittenFormParsesBack) {
    for (double v : {37.5, 1e-6, -1.5e-7, 1e15, 0.00001, 1234.5678, -0.25}) {
        const std::optional<double> back = parseDecimalText(*decimalText(v));
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_DOUBLE_EQ(*back, v);
    }
}

// Fifteen digits wherever they read back; the few magnitudes that would round beyond the largest
// double get the shortest digits that give the value back exactly.
TEST(DecimalText, extremesReadBackAsNumbers) {
    using L = std::numeric_limits<double>;
    // At fifteen digits L::max() would read 1.79769313486232E308, which is above every double, and
    // the parser refuses overflow as it refuses "1e999". So max and its neighbour get seventeen
    // digits, while 1.79769313486231e308 rounds down and keeps fifteen.
    const DecimalCase cases[] = {
        {L::max(), "1.7976931348623157E308"},
        {-L::max(), "-1.7976931348623157E308"},
        {std::nextafter(L::max(), 0.0), "1.7976931348623155E308"},
        {1.79769313486231e308, "1.79769313486231E308"}, // 15 digits still fit
        {L::denorm_min(), "4.94065645841247E-324"},
        {-L::denorm_min(), "-4.94065645841247E-324"},
        {L::min(), "2.2250738585072E-308"},
        {L::lowest() / 10, "-1.79769313486232E307"},
    };
    for (const DecimalCase& c : cases) {
        const std::optional<QString> text = decimalText(c.value);
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(text->toStdString(), c.text);
        const std::optional<double> back = parseDecimalText(*text);
        ASSERT_TRUE(back.has_value()) << c.text;
        EXPECT_NE(*back, 0.0) << c.text;
        // Exact read-back is required only where the digits were chosen to give the value back:
        // the near-max values and subnormals such as denorm_min. L::min() and lowest()/10 lose
        // digits at fifteen, so they only need a nonzero result.
        if (std::fabs(c.value) >= 1.797693134862315e308 || std::fabs(c.value) < L::min()) {
            EXPECT_EQ(*back, c.value) << c.text;
        }
    }
}

// Unlike parseDecimalText, this accepts a plus sign and leading zeros. Spaces, exponents, hex
// prefixes and values past 64 bits give nullopt.
TEST(ParseIntegerText, acceptsSignAndDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"70000", 70000},
        {"-1", -1},
        {"+12", 12},
        {"007", 7},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt}, // beyond 64 bits
        {"\xD9\xA3", std::nullopt},             // a non-Latin digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseIntegerText(QString::fromUtf8(c.text)), c.value) << c.text;
}

// Under JSON syntax ".5", "1.", "05" and "+1" fail. "1e999" fails by overflowing a double, and
// "NaN" is no JSON literal.
TEST(ParseDecimalText, followsJsonNumberGrammar) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"37.5", 37.5},         {"-0.5", -0.5},        {"5", 5.0},
        {"1E-6", 1e-6},         {"1e+2", 100.0},       {"0", 0.0},
        {"37,5", std::nullopt}, {".5", std::nullopt},  {"1.", std::nullopt},
        {"05", std::nullopt},   {"+1", std::nullopt},  {"1e", std::nullopt},
        {"", std::nullopt},     {"abc", std::nullopt}, {"1e999", std::nullopt},
        {"NaN", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDecimalText(QString::fromLatin1(c.text)), c.value) << c.text;
}

} // namespace
