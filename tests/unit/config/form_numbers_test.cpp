/*
 * Tests the number helpers behind the configuration form: display and parsing of values in a
 * locale, 16-bit counts, input ranges and measure-unit presets, percent scaling, the live reading,
 * LED bar thresholds and colours, spin-box limits and whole-number truncation. Display text rounds
 * to the hundredth with halves to even, judged on the typed decimal rather than the stored binary
 * value, and never shows group separators. Parsing is strict and accepts only the locale's decimal
 * separator, while repairing an edit on leaving it also takes the other one. English and Italian
 * locales cover both separators.
 */
#include "config/form_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fixed locales keep the expected separators independent of the machine running the tests: English
// uses '.', Italian ','.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale italian(QLocale::Italian, QLocale::Italy);

struct DisplayCase {
    double value;
    const char* text;
};

TEST(DisplayText, roundsToTheHundredthWithHalvesToEven) {
    // 0.125 lies exactly between 0.12 and 0.13 and goes to the even 0.12; 0.375 goes to the even
    // 0.38.
    const DisplayCase cases[] = {
        {0.125, "0.12"}, // an exact half in binary too
        {0.375, "0.38"}, // and the other way
        {0.135, "0.14"}, // held as 0.13500000000000000888
        {2.675, "2.68"}, // held as 2.67499999999999982236: the typed half counts
        {1.005, "1"},    // held as 1.00499999999999989342
        {0.015, "0.02"}, // held slightly below the half
        {0.005, "0"},    // half to the even hundredth 0
        {-0.125, "-0.12"},   {-2.675, "-2.68"},
        {-0.135, "-0.14"},   {-0.005, "0"}, // rounds to zero: no minus sign
        {0.126, "0.13"},     {0.1249, "0.12"},
        {1.0 / 3.0, "0.33"}, {2.0 / 3.0, "0.67"},
        {0.1 + 0.2, "0.3"},  {99.995, "100"}, // the carry reaches the integer digits
        {0.0004, "0"},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(displayText(c.value, english).toStdString(), c.text) << "for " << c.value;
}

TEST(DisplayText, generalFormWithoutTrailingZerosOrGrouping) {
    // At most 15 significant digits are shown: 123456789012.345 keeps only two decimals, giving
    // .34, while 1e15 needs 16 digits and switches to the exponent form 1E15.
    const DisplayCase cases[] = {
        {4.0, "4"},
        {0.0, "0"},
        {-0.0, "0"},
        {12.5, "12.5"},
        {-12.5, "-12.5"},
        {12.50001, "12.5"},
        {1234567.891, "1234567.89"},           // no thousands separator
        {123456789012.345, "123456789012.34"}, // 15 significant digits, half to even
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {-1.5e20, "-1.5E20"},
        {65535.0, "65535"},
        {-4294967296.0, "-4294967296"},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(displayText(c.value, english).toStdString(), c.text) << "for " << c.value;
}

TEST(DisplayText, usesTheLocaleDecimalSeparator) {
    const struct {
        double value;
        const char* english;
        const char* italian;
    } cases[] = {
        {12.5, "12.5", "12,5"},
        {-0.125, "-0.12", "-0,12"},
        {1234.5, "1234.5", "1234,5"}, // the Italian group separator "." never appears
        {4.0, "4", "4"},
        {1.5e20, "1.5E20", "1,5E20"},
    };
    // Only the decimal separator changes with the locale; the exponent letter and minus sign stay
    // the same.
    for (const auto& c : cases) {
        EXPECT_EQ(displayText(c.value, english).toStdString(), c.english);
        EXPECT_EQ(displayText(c.value, italian).toStdString(), c.italian);
    }
}

TEST(DisplayText, notFiniteIsShownButNeverParsed) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // Non-finite values still get some text so the field is never blank, but that text must not
    // parse back into a number.
    for (double v : values) {
        const QString text = displayText(v, english);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(parseDisplayText(text, english).has_value()) << text.toStdString();
    }
}

TEST(DisplayText, roundedValueMatchesTheText) {
    // Parsing the Italian text of each value must give exactly roundedToHundredth, so what the
    // form shows and what it stores agree: 2.675 comes back as 2.68.
    for (double v : {2.675, -0.125, 1.005, 1.0 / 3.0, 99.995, 123456789012.345}) {
        const std::optional<double> back = parseDisplayText(displayText(v, italian), italian);
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_EQ(*back, roundedToHundredth(v)) << v;
    }
}

// generalText keeps up to 15 significant digits and rounds only beyond them: 1/3 shows fifteen 3s,
// and 2.675 stays whole where displayText shows 2.68.
TEST(GeneralText, keepsFifteenDigitsWithoutRounding) {
    EXPECT_EQ(generalText(1.0 / 3.0, italian).toStdString(), "0,333333333333333");
    EXPECT_EQ(generalText(2.675, english).toStdString(), "2.675");
    EXPECT_EQ(generalText(20.0, english).toStdString(), "20");
    EXPECT_EQ(generalText(-0.0, english).toStdString(), "0");
}

// Only the low 16 bits count: 70000 is 65536 + 4464, so it shows 4464, and 0xFFFFFFFF shows 65535.
TEST(CountText, showsTheLowSixteenBitsUnsigned) {
    const struct {
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},     {1234, "1234"},  {65535, "65535"},
        {65536, "0"}, {70000, "4464"}, {0xFFFFFFFF, "65535"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countText(c.value).toStdString(), c.text) << "for " << c.value;
}

struct ParseCase {
    const char* text;
    std::optional<double> value;
};

// Presence must match first; values are compared only when both exist, within a few units in the
// last place.
void expectParses(const QLocale& locale, const ParseCase& c) {
    const std::optional<double> parsed = parseDisplayText(QString::fromUtf8(c.text), locale);
    EXPECT_EQ(parsed.has_value(), c.value.has_value()) << "\"" << c.text << "\"";
    if (parsed && c.value) {
        EXPECT_DOUBLE_EQ(*parsed, *c.value) << "\"" << c.text << "\"";
    }
}

// Surrounding spaces or tabs, a leading plus, a missing integer or fraction part, an exponent and
// leading zeros are all accepted.
TEST(ParseDisplayText, acceptsNumbersWithTheLocaleSeparator) {
    const ParseCase englishCases[] = {
        {"12.5", 12.5},      {"4", 4.0},   {"-3.25", -3.25}, {"+7", 7.0},       {" 12.5 ", 12.5},
        {"\t8\t", 8.0},      {".5", 0.5},  {"5.", 5.0},      {"1.5E3", 1500.0}, {"1e-2", 0.01},
        {"1.5E+20", 1.5e20}, {"007", 7.0}, {"-0", 0.0},
    };
    for (const ParseCase& c : englishCases)
        expectParses(english, c);
    const ParseCase italianCases[] = {
        {"12,5", 12.5}, {"-0,12", -0.12}, {",5", 0.5}, {"1,5E3", 1500.0}, {" 20 ", 20.0},
    };
    for (const ParseCase& c : italianCases)
        expectParses(italian, c);
}

// Group separators, the other locale's separator, hex, NaN and infinity words, overflowing
// exponents such as 1e999 and digits of other scripts are all refused.
TEST(ParseDisplayText, refusesTextsThatAreNotANumber) {
    const ParseCase englishCases[] = {
        {"", std::nullopt},       {"   ", std::nullopt},     {"abc", std::nullopt},
        {"12,5", std::nullopt},   {"1,234.5", std::nullopt}, {"1 2", std::nullopt},
        {"12.5.1", std::nullopt}, {"-", std::nullopt},       {".", std::nullopt},
        {"1e", std::nullopt},     {"1e+", std::nullopt},     {"E5", std::nullopt},
        {"--1", std::nullopt},    {"12a", std::nullopt},     {"0x10", std::nullopt},
        {"nan", std::nullopt},    {"INF", std::nullopt},     {"1e999", std::nullopt},
        {"-1e999", std::nullopt}, {"١٢", std::nullopt}, // digits of another script
    };
    for (const ParseCase& c : englishCases)
        expectParses(english, c);
    const ParseCase italianCases[] = {
        {"12.5", std::nullopt},
        {"1.234,5", std::nullopt},
        {"12,5,1", std::nullopt},
    };
    for (const ParseCase& c : italianCases)
        expectParses(italian, c);
}

// A negative number wraps to its low 16 bits, so -1 becomes 65535; anything that is not a whole
// number, trailing spaces included, is refused.
TEST(ParseCountText, keepsTheLowSixteenBits) {
    EXPECT_EQ(parseCountText(QStringLiteral("70000")), std::uint16_t{4464});
    EXPECT_EQ(parseCountText(QStringLiteral("65535")), std::uint16_t{65535});
    EXPECT_EQ(parseCountText(QStringLiteral("-1")), std::uint16_t{65535});
    for (const char* bad : {"", "abc", "1.5", "12 "})
        EXPECT_FALSE(parseCountText(QString::fromLatin1(bad)).has_value()) << bad;
}

// On leaving an edit, a number is kept as typed, spaces included; a number with the other
// separator is rewritten with the locale's; anything else is replaced by the value the edit held
// on entering, shown without rounding.
TEST(NumericEdit, leavingAnEditRepairsItsText) {
    const struct {
        const QLocale& locale;
        const char* text;
        const char* enteredText; // the text the edit held when it got the focus
        const char* kept;
    } cases[] = {
        {italian, "12,5", "3", "12,5"}, // a number stays as it is
        {italian, "12.5", "3", "12,5"}, // the other separator is taken as the locale's
        {english, "12,5", "3", "12.5"},
        {italian, "abc", "3,5", "3,5"},     // a word restores the value on entering
        {italian, "abc", "xyz", "0"},       // which was 0 if that was no number either
        {english, "1,2,3", "7.25", "7.25"}, // still no number after the repair
        {english, "", "2.675", "2.675"},    // restored without rounding
        {english, " 4 ", "1", " 4 "},
    };
    for (const auto& c : cases) {
        // enteredValueOf turns the text held on entering into a number, 0 when that text is no
        // number.
        const double entered = enteredValueOf(QString::fromLatin1(c.enteredText), c.locale);
        EXPECT_EQ(repairedEditText(QString::fromLatin1(c.text), entered, c.locale).toStdString(),
                  c.kept)
            << "\"" << c.text << "\"";
    }
}

TEST(InputRange, fromTheTypeCodeOrTheButtons) {
    const struct {
        int type;
        double min;
        double max;
        const char* unit;
    } cases[] = {
        {InputType4To20mA, 4.0, 20.0, "mA"},
        {InputType0To20mA, 0.0, 20.0, "mA"},
        {InputType0To10V, 0.0, 10.0, "V"},
    };
    // Each known type code gives a fixed range with its unit; codes outside the three known ones
    // give no range.
    for (const auto& c : cases) {
        const std::optional<TInputRange> range = inputRangeOfType(c.type);
        ASSERT_TRUE(range.has_value()) << c.type;
        EXPECT_EQ(range->range, (TScale{c.min, c.max}));
        EXPECT_EQ(range->unit.toStdString(), c.unit);
    }
    for (int unknown : {-1, 3, 255})
        EXPECT_FALSE(inputRangeOfType(unknown).has_value()) << unknown;

    // The first argument stands for the 0-20 mA button and the second for 4-20 mA; with neither
    // checked the range falls back to 0-10 V.
    EXPECT_EQ(inputRangeOfButtons(true, true).range, (TScale{0.0, 20.0})); // 0-20 mA first
    EXPECT_EQ(inputRangeOfButtons(false, true).range, (TScale{4.0, 20.0}));
    EXPECT_EQ(inputRangeOfButtons(false, false).unit.toStdString(), "V"); // none: 0-10 V
}

TEST(InputRange, collectedTypeIsTheLastCheckedButton) {
    const struct {
        bool in020, in420, in010;
        int type;
    } cases[] = {
        {true, false, false, 1}, {false, true, false, 0}, {false, false, true, 2},
        {true, true, false, 0},  {true, false, true, 2},  {false, false, false, 9},
    };
    // The buttons are read in the order 0-20 mA, 4-20 mA, 0-10 V and the last checked one wins,
    // giving codes 1, 0 and 2; with none checked the passed fallback, 9 here, comes back.
    for (const auto& c : cases)
        EXPECT_EQ(typeOfButtons(c.in020, c.in420, c.in010, 9), c.type);
}

TEST(MeasureUnit, presetsAndItems) {
    const struct {
        int preset;
        std::optional<int> item;
    } shown[] = {
        {0, MeasureUnitCustomItem}, {1, MeasureUnitInputItem},  {2, MeasureUnitInputItem},
        {3, MeasureUnitCustomItem}, {4, MeasureUnitCustomItem}, {5, std::nullopt},
        {7, std::nullopt},          {-1, std::nullopt},
    };
    // Presets 0, 3 and 4 show the custom item and 1 and 2 the input item; any other preset selects
    // no item.
    for (const auto& c : shown)
        EXPECT_EQ(measureUnitItemOfPreset(c.preset), c.item) << c.preset;

    // The input item maps to preset 2 for a 0-10 V input and 1 for either current input; the
    // custom item gives 4, and an unselected item (-1) keeps the current preset 3.
    EXPECT_EQ(presetOfMeasureUnitItem(MeasureUnitInputItem, InputType0To10V, 3), 2);
    EXPECT_EQ(presetOfMeasureUnitItem(MeasureUnitInputItem, InputType4To20mA, 3), 1);
    EXPECT_EQ(presetOfMeasureUnitItem(MeasureUnitInputItem, InputType0To20mA, 3), 1);
    EXPECT_EQ(presetOfMeasureUnitItem(MeasureUnitCustomItem, InputType0To10V, 3), 4);
    EXPECT_EQ(presetOfMeasureUnitItem(-1, InputType0To10V, 3), 3);
}

TEST(MeasureUnit, customLimitsStopAtTheFirstTextThatIsNoNumber) {
    const struct {
        const char* low;
        const char* high;
        bool complete;
        TScale scale;
    } cases[] = {
        {"0", "50", true, {0.0, 50.0}},
        {"60", "50", true, {60.0, 50.0}}, // a reversed scale is kept as typed
        {"abc", "50", false, {1.0, 2.0}},
        {"10", "x", false, {10.0, 2.0}},
        {"10.5", "20", false, {1.0, 2.0}}, // the other separator under an Italian locale
    };
    // The scale is updated field by field: a valid low is stored even when the high then fails, as
    // in the "10", "x" row, and the strict parser refuses '.' under the Italian locale.
    for (const auto& c : cases) {
        TScale scale{1.0, 2.0};
        EXPECT_EQ(readCustomLimits(QString::fromLatin1(c.low), QString::fromLatin1(c.high), scale,
                                   italian),
                  c.complete);
        EXPECT_EQ(scale, c.scale) << c.low << " " << c.high;
    }
}

TEST(Percent, valueInARangeAndBack) {
    const struct {
        TScale range;
        double percent;
        double value;
    } cases[] = {
        {{4.0, 20.0}, 50.0, 12.0},  {{0.0, 20.0}, 20.0, 4.0},      {{0.0, 50.0}, 50.0, 25.0},
        {{10.0, 50.0}, 50.0, 30.0}, {{100.0, 200.0}, 25.0, 125.0}, {{-50.0, 50.0}, 0.0, -50.0},
        {{50.0, 10.0}, 25.0, 40.0}, // a reversed scale
    };
    // valueOfPercent is min + percent × (max − min): 50% of 4-20 gives 4 + 8 = 12, and 25% of the
    // reversed 50-10 gives 50 − 10 = 40; percentOfValue inverts it.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(valueOfPercent(c.percent, c.range), c.value);
        const std::optional<double> back = percentOfValue(c.value, c.range);
        ASSERT_TRUE(back.has_value());
        EXPECT_DOUBLE_EQ(*back, c.percent);
    }
    // A scale with equal ends has no span to divide by, so no percent is given.
    EXPECT_FALSE(percentOfValue(5.0, {7.0, 7.0}).has_value());
}

TEST(Percent, realValuesBeyondTheInputAreLimited) {
    const TScale input{0.0, 20.0};
    const struct {
        double value;
        double percent;
    } cases[] = {{25.0, 100.0}, {-1.0, 0.0}, {8.0, 40.0}, {20.0, 100.0}};
    // Each value is first turned into a percent of 0-20 and then limited to 0-100: 25 is 125% and
    // gives 100, -1 is -5% and gives 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(clampedPercent(*percentOfValue(c.value, input)), c.percent);
}

TEST(Percent, oneThirdShowsWithTwoDecimals) {
    // 100/3 percent of 0-1 is 0.3333…, shown with two decimals as 0,33.
    EXPECT_EQ(displayText(valueOfPercent(100.0 / 3.0, {0.0, 1.0}), italian).toStdString(), "0,33");
}

TEST(Alarm, percentScalesTheUpperLimitItself) {
    const struct {
        TScale scale;
        double percent;
        const char* shown;
    } cases[] = {
        {{0.0, 200.0}, 25.0, "50"}, {{100.0, 200.0}, 25.0, "150"}, // not 125
        {{10.0, 50.0}, 50.0, "35"}, {{4.0, 20.0}, 0.0, "4"},       {{4.0, 20.0}, 100.0, "24"},
    };
    // The alarm value is min + percent × max rather than a share of the span: 25% on 100-200 gives
    // 100 + 50 = 150, and 100% on 4-20 gives 24.
    for (const auto& c : cases) {
        EXPECT_EQ(displayText(alarmValueOfPercent(c.percent, c.scale), english).toStdString(),
                  c.shown);
        // Parsing the shown text and converting back must recover the original percent.
        const std::optional<double> back =
            alarmPercentOfValue(*parseDisplayText(QString::fromLatin1(c.shown), english), c.scale);
        ASSERT_TRUE(back.has_value());
        EXPECT_DOUBLE_EQ(*back, c.percent) << c.shown;
    }
}

TEST(Alarm, collectedPercentIsLimitedAndNeedsAnUpperLimit) {
    // The reverse is (value − min) / max, limited to 0-100: 500 on 100-200 is 200% and gives 100,
    // 50 is −25% and gives 0; an upper limit of 0 gives no percent.
    EXPECT_DOUBLE_EQ(*alarmPercentOfValue(500.0, {100.0, 200.0}), 100.0);
    EXPECT_DOUBLE_EQ(*alarmPercentOfValue(50.0, {100.0, 200.0}), 0.0);
    EXPECT_FALSE(alarmPercentOfValue(5.0, {0.0, 0.0}).has_value());
    EXPECT_FALSE(alarmPercentOfValue(5.0, {-10.0, 0.0}).has_value());
}

TEST(LiveReading, rawPercentInTheInputRange) {
    const struct {
        std::uint32_t raw;
        double divisor;
        TScale range;
        double value;
    } cases[] = {
        {5000, 100.0, {4.0, 20.0}, 12.0},
        {500, 10.0, {0.0, 10.0}, 5.0},
        {500, 10.9, {0.0, 10.0}, 5.0}, // the divisor is cut to an integer
        {0, 100.0, {4.0, 20.0}, 4.0},
        {4294967295u, 100.0, {0.0, 20.0}, 20.0 * 4294967295.0 / 100.0 / 100.0},
    };
    // The raw reading divided by the integer part of the divisor is a percent of the input range:
    // 5000 / 100 = 50%, which on 4-20 gives 12; the largest raw value is not limited to 100%.
    for (const auto& c : cases) {
        const std::optional<double> value = liveReadingValue(c.raw, c.divisor, c.range);
        ASSERT_TRUE(value.has_value());
        EXPECT_DOUBLE_EQ(*value, c.value);
    }
    // A divisor that truncates to 0, such as 0.5, or that is NaN gives no reading.
    EXPECT_FALSE(liveReadingValue(5000, 0.5, {4.0, 20.0}).has_value());
    EXPECT_FALSE(liveReadingValue(5000, std::nan(""), {4.0, 20.0}).has_value());
}

TEST(LedBar, resetThresholdsOfEachMode) {
    std::array<double, LedBarSize> thresholds{};
    thresholds.fill(42.0);
    // Without centre zero the ten thresholds are 10% steps up to 100.
    resetLedThresholds(thresholds, false);
    const std::array<double, LedBarSize> tenLed{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    EXPECT_EQ(thresholds, tenLed);

    thresholds.fill(42.0);
    // In centre-zero mode the nine used thresholds are 12.5% steps cut to whole numbers (12, 37,
    // 62, 87), and the tenth is left as it was.
    resetLedThresholds(thresholds, true);
    const std::array<double, LedBarSize> centreZero{0, 12, 25, 37, 50, 62, 75, 87, 100, 42};
    EXPECT_EQ(thresholds, centreZero); // LED 10 is not used and keeps its threshold
}

TEST(LedBar, centreZeroThresholdsOnFourToTwentyMilliampere) {
    std::array<double, LedBarSize> thresholds{};
    resetLedThresholds(thresholds, true);
    const TScale input = inputRangeOfType(InputType4To20mA)->range;
    // 12% of the 16 mA span is 1.92, so LED 2 sits at 4 + 1.92 = 5.92; the whole-number steps show
    // exactly.
    const char* shown[] = {"4", "5,92", "8", "9,92", "12", "13,92", "16", "17,92", "20"};
    for (std::size_t i = 0; i < std::size(shown); ++i)
        EXPECT_EQ(displayText(valueOfPercent(thresholds[i], input), italian).toStdString(),
                  shown[i])
            << "LED " << i + 1;
}

TEST(LedBar, coloursOfTheFlagsAndOfTheButtons) {
    const struct {
        bool red, green;
        TLedColour colour;
    } shown[] = {
        {true, true, TLedColour::Yellow},
        {true, false, TLedColour::Red},
        {false, true, TLedColour::Green},
        {false, false, TLedColour::Green},
    };
    // Red with green shows yellow; green alone or no flag at all shows green.
    for (const auto& c : shown)
        EXPECT_EQ(ledColourOfFlags(c.red, c.green), c.colour);

    const struct {
        bool red, yellow;
        TLedColour colour;
    } collected[] = {
        {false, true, TLedColour::Yellow},
        {true, true, TLedColour::Yellow}, // yellow is tested first
        {true, false, TLedColour::Red},
        {false, false, TLedColour::Green}, // none checked counts as green
    };
    for (const auto& c : collected)
        EXPECT_EQ(ledColourOfButtons(c.red, c.yellow), c.colour);

    // Setting the flags of a colour and reading them back must give the same colour.
    for (TLedColour colour : {TLedColour::Red, TLedColour::Yellow, TLedColour::Green}) {
        bool red = false;
        bool green = false;
        setLedFlags(colour, red, green);
        EXPECT_EQ(ledColourOfFlags(red, green), colour);
    }
}

TEST(SpinEdit, shownValuesAreLimitedCollectedOnesAreNot) {
    const struct {
        double pidVel;
        int shown;
    } speeds[] = {{250.0, 100}, {0.0, 1}, {55.9, 55}, {-3.0, 1}, {1e300, 100}, {std::nan(""), 1}};
    // The PID speed is shown truncated and limited to 1-100, with NaN at 1: 55.9 shows 55, 250
    // shows 100.
    for (const auto& c : speeds)
        EXPECT_EQ(pidSpeedSpinValue(c.pidVel), c.shown) << c.pidVel;
    // The constant spin shows at most 1023.
    EXPECT_EQ(pidConstantSpinValue(1023), 1023);
    EXPECT_EQ(pidConstantSpinValue(1024), 1023);
    EXPECT_EQ(pidConstantSpinValue(7), 7);

    const struct {
        const char* text;
        int lowerBound;
        int value;
    } collected[] = {
        {"12", 0, 12}, {"2000", 0, 2000}, {"abc", 1, 1},
        {"", 0, 0},    {"1.5", 1, 1},     {"99999999999", 0, 0},
    };
    // Text that is not a whole number within int range, such as "1.5" or "99999999999", gives the
    // lower bound; values above the shown limits, like 2000, are collected unchanged.
    for (const auto& c : collected)
        EXPECT_EQ(spinValueOfText(QString::fromLatin1(c.text), c.lowerBound), c.value) << c.text;
    // lowWord keeps the low 16 bits: 70000 − 65536 = 4464, and −1 gives 65535.
    EXPECT_EQ(lowWord(70000), 4464);
    EXPECT_EQ(lowWord(-1), 65535);
}

TEST(WholeNumber, truncatedTowardZeroWithinTheField) {
    // Truncation is toward zero; values outside the signed 32-bit range and NaN give no value,
    // while -2147483648 is exactly the minimum and fits.
    EXPECT_EQ(truncatedInt32(1500.9), 1500);
    EXPECT_EQ(truncatedInt32(-1500.9), -1500);
    EXPECT_EQ(truncatedInt32(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(truncatedInt32(3e9).has_value());
    EXPECT_FALSE(truncatedInt32(std::nan("")).has_value());

    EXPECT_EQ(truncatedUInt32(7.99), 7u);
    // −0.5 truncates to 0 and fits, but −1.0 is below zero and 5e9 is above 4294967295, so both
    // are refused.
    EXPECT_EQ(truncatedUInt32(-0.5), 0u);
    EXPECT_EQ(truncatedUInt32(3e9), 3000000000u);
    EXPECT_FALSE(truncatedUInt32(-1.0).has_value());
    EXPECT_FALSE(truncatedUInt32(5e9).has_value());
}

} // namespace
