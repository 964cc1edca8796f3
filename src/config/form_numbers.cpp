/*
 * Converts the configuration window's numbers between doubles and locale-dependent text, and maps
 * record values to what the controls show. Outgoing text comes from decimalText, rounded first to
 * hundredths on its 15-digit decimal form, with "." swapped for the locale's separator. Incoming
 * text goes through parseDisplayText, which rewrites it into the "C" form for std::from_chars.
 * Percentages map onto a TScale span, except the alarm, which scales the top alone; shownValueOf
 * and recordValueOf choose among these mappings by TShownAs. The remaining helpers turn buttons,
 * presets and spin texts into record codes, and clamp or truncate numbers to field widths.
 */
#include "config/form_numbers.h"

#include "config/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// An empty decimal point from the locale falls back to ".", so parsing and replacing always have a
// separator to look for.
QString localeSeparator(const QLocale& locale) {
    const QString point = locale.decimalPoint();
    return point.isEmpty() ? QStringLiteral(".") : point;
}

// The general form with the locale's separator, for a finite value.
QString localised(double value, const QLocale& locale) {
    const std::optional<QString> text = decimalText(value);
    if (!text) {
        if (std::isnan(value))
            return QStringLiteral("NAN");
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    }
    QString result = *text;
    // The general text holds at most one ".", the decimal point (its exponent is "E"), so nothing
    // else changes: 1.5E20 becomes "1,5E20" under a comma locale.
    result.replace(QLatin1Char('.'), localeSeparator(locale));
    return result;
}

// Rounds on the 15-digit decimal text of the value, so that a typed 2.675 (held as
// 2.67499999...) counts as the half it reads as.
double roundOnDecimalText(double value) {
    // NaN and infinities come back unchanged; both zeros give +0.0.
    if (!std::isfinite(value) || value == 0.0)
        return value == 0.0 ? 0.0 : value;
    // The digits are 15 significant decimal digits, the first weighing 10^exponent: 2.675 gives
    // "267500000000000" with exponent 0.
    const auto [negative, digits, exponent] = decimalDigits(value);

    // Digits up to the hundredths are kept; the rest decide the rounding.
    const int keep = exponent + 3;
    // keep counts the digits at or above the hundredths; from exponent 12 up, all 15 digits are
    // kept and the value is already on a hundredth.
    if (keep >= static_cast<int>(digits.size()))
        return value; // no digit below the hundredths
    if (keep < 0)
        return 0.0; // below a thousandth: far from any half

    // Worked case 2.675: keep 3 gives hundredths 267 and rest "500000000000", equal to half; 267
    // is odd, so it becomes 268 and the result 2.68. At most 14 digits are kept, well inside
    // int64.
    std::int64_t hundredths = 0;
    for (int i = 0; i < keep; ++i)
        hundredths = hundredths * 10 + (digits[static_cast<std::size_t>(i)] - '0');
    const std::string rest = digits.substr(static_cast<std::size_t>(keep));
    // half has the same length as rest, so the string comparison orders them as numbers; rest has
    // at least one digit because keep is below the digit count.
    const std::string half = "5" + std::string(rest.size() - 1, '0');
    const int comparison = rest.compare(half);
    // An exact half goes to the even hundredth: 0.125 keeps 12, giving 0.12.
    if (comparison > 0 || (comparison == 0 && hundredths % 2 != 0))
        ++hundredths;
    // At most 15 digits: the quotient is the nearest double to the decimal hundredths.
    const double rounded = static_cast<double>(hundredths) / 100.0;
    return negative ? -rounded : rounded;
}

bool fitsDouble(const std::string& text, double& value) {
    // A trailing character, a range error or an infinite result refuses the text, so "1E400" is
    // not a number.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           std::isfinite(value);
}
} // namespace

double roundedToHundredth(double value) {
    return roundOnDecimalText(value);
}

QString displayText(double value, const QLocale& locale) {
    const double rounded = roundOnDecimalText(value);
    // Small negatives such as -0.001 round to -0.0, which is passed on as +0.0.
    return localised(rounded == 0.0 ? 0.0 : rounded, locale);
}

QString generalText(double value, const QLocale& locale) {
    return localised(value, locale);
}

QString countText(std::uint32_t value) {
    // Only the low 16 bits count: 70000 shows as "4464".
    return QString::number(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::optional<double> parseDisplayText(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    const QString separator = localeSeparator(locale);
    const QString minus = locale.negativeSign();
    const QString plus = locale.positiveSign();

    // Rewritten into the "C" form for from_chars, which takes no "+".
    std::string plain;
    // i marks how much of the trimmed text has been consumed; each part below advances it and
    // appends its "C" form to plain.
    qsizetype i = 0;
    // ASCII signs are accepted under every locale; the locale's own signs are tried only when they
    // differ, and a plus sign is dropped because from_chars refuses it.
    if (trimmed.startsWith(QLatin1Char('-'))) {
        plain += '-';
        i = 1;
    } else if (trimmed.startsWith(QLatin1Char('+'))) {
        i = 1;
    } else if (!minus.isEmpty() && minus != QLatin1String("-") && trimmed.startsWith(minus)) {
        plain += '-';
        i = minus.size();
    } else if (!plus.isEmpty() && plus != QLatin1String("+") && trimmed.startsWith(plus)) {
        i = plus.size();
    }

    // Digits on both sides of the separator count together; a lone separator has none and is
    // refused.
    int mantissaDigits = 0;
    while (i < trimmed.size() && isDigit(trimmed[i])) {
        plain += static_cast<char>(trimmed[i].unicode());
        ++mantissaDigits;
        ++i;
    }
    // Only the locale's separator is taken, so "12.5" under a comma locale stops at "." and fails
    // the end check.
    if (i < trimmed.size() && QStringView(trimmed).mid(i).startsWith(separator)) {
        plain += '.';
        i += separator.size();
        while (i < trimmed.size() && isDigit(trimmed[i])) {
            plain += static_cast<char>(trimmed[i].unicode());
            ++mantissaDigits;
            ++i;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    // An exponent needs a digit after its optional sign: "1E" and "1E+" are refused.
    if (i < trimmed.size() && (trimmed[i] == QLatin1Char('e') || trimmed[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        if (i < trimmed.size() &&
            (trimmed[i] == QLatin1Char('+') || trimmed[i] == QLatin1Char('-')))
            plain += static_cast<char>(trimmed[i++].unicode());
        int exponentDigits = 0;
        while (i < trimmed.size() && isDigit(trimmed[i])) {
            plain += static_cast<char>(trimmed[i].unicode());
            ++exponentDigits;
            ++i;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over refuses the text: an inner blank, a thousands separator, a second
    // separator or letters.
    if (i != trimmed.size())
        return std::nullopt;

    double value = 0.0;
    // Example under an Italian locale: " 1,5E3 " becomes plain "1.5e3" and gives 1500.
    if (!fitsDouble(plain, value))
        return std::nullopt;
    return value;
}

std::optional<std::uint16_t> parseCountText(const QString& text) {
    // parseIntegerText takes an optional sign and digits within int64, with no blanks around them;
    // -1 becomes 65535 through lowWord.
    const std::optional<std::int64_t> value = parseIntegerText(text);
    if (!value)
        return std::nullopt;
    return lowWord(*value);
}

double enteredValueOf(const QString& text, const QLocale& locale) {
    return parseDisplayText(text, locale).value_or(0.0);
}

QString repairedEditText(const QString& text, double enteredValue, const QLocale& locale) {
    // A valid text is kept as typed, not reformatted.
    if (parseDisplayText(text, locale))
        return text;
    const QString separator = localeSeparator(locale);
    // The other separator is "," for every locale whose separator is not ",". Under an Italian
    // locale "12.5" becomes "12,5" and is kept; "1.000.5" becomes "1,000,5", still refused, so the
    // entered value is restored.
    const QString other =
        separator == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
    QString repaired = text;
    repaired.replace(other, separator);
    if (parseDisplayText(repaired, locale))
        return repaired;
    return generalText(enteredValue, locale);
}

std::optional<TInputRange> inputRangeOfType(int inputType) {
    // analogTypeOf gives null for a code it does not know; otherwise its min, max and Latin-1 unit
    // make the range.
    const TAnalogType* type = analogTypeOf(inputType);
    if (!type)
        return std::nullopt;
    return TInputRange{{type->min, type->max}, QString::fromLatin1(type->unit)};
}

TInputRange inputRangeOfButtons(bool checked0To20mA, bool checked4To20mA) {
    // The dereferences need analogTypeOf to know all three codes; 0-20 mA wins when both current
    // buttons are checked.
    if (checked0To20mA)
        return *inputRangeOfType(InputType0To20mA);
    if (checked4To20mA)
        return *inputRangeOfType(InputType4To20mA);
    return *inputRangeOfType(InputType0To10V);
}

int typeOfButtons(bool checked0To20mA, bool checked4To20mA, bool checked0To10V, int previous) {
    // Each checked button overwrites type in turn, so with 4-20 mA and 0-10 V both checked the
    // result is 0-10 V.
    int type = previous;
    if (checked0To20mA)
        type = InputType0To20mA;
    if (checked4To20mA)
        type = InputType4To20mA;
    if (checked0To10V)
        type = InputType0To10V;
    return type;
}

std::optional<int> measureUnitItemOfPreset(int presetMeasUnit) {
    switch (presetMeasUnit) {
    case 1:
    case 2:
        return MeasureUnitInputItem;
    case 0:
    case 3:
    case 4:
        return MeasureUnitCustomItem;
    default:
        return std::nullopt;
    }
}

std::int16_t presetOfMeasureUnitItem(int item, int analogIn, std::int16_t previous) {
    if (item == MeasureUnitInputItem)
        return analogIn == InputType0To10V ? 2 : 1;
    if (item == MeasureUnitCustomItem)
        return 4;
    return previous;
}

bool readCustomLimits(const QString& lowText, const QString& highText, TScale& scale,
                      const QLocale& locale) {
    const std::optional<double> low = parseDisplayText(lowText, locale);
    if (!low)
        return false;
    // scale.min is written before the upper text is checked, so a bad upper text leaves the new
    // min beside the old max.
    scale.min = *low;
    const std::optional<double> high = parseDisplayText(highText, locale);
    if (!high)
        return false;
    scale.max = *high;
    return true;
}

double valueOfPercent(double percent, const TScale& range) {
    // Example: 25 % of 4 to 20 gives 4 + 16 * 25 / 100 = 8.
    return range.min + (range.max - range.min) * percent / 100.0;
}

std::optional<double> percentOfValue(double value, const TScale& range) {
    // A zero span would divide by zero. A non-finite result, from an infinite value or an
    // overflowing quotient, is refused too. Example: 8 on 4 to 20 gives 4 * 100 / 16 = 25.
    const double span = range.max - range.min;
    if (span == 0.0)
        return std::nullopt;
    const double percent = (value - range.min) * 100.0 / span;
    if (!std::isfinite(percent))
        return std::nullopt;
    return percent;
}

double clampedPercent(double percent) {
    // NaN fails both comparisons and comes back as NaN.
    if (percent > 100.0)
        return 100.0;
    if (percent < 0.0)
        return 0.0;
    return percent;
}

double shownValueOf(TShownAs shownAs, double recordValue, const TShownRanges& ranges) {
    // Value, and any tag not listed, falls through to return the record value unchanged.
    switch (shownAs) {
    case TShownAs::Value:
        break;
    case TShownAs::PercentOfInput:
        return valueOfPercent(recordValue, ranges.input);
    case TShownAs::PercentOfScale:
        return valueOfPercent(recordValue, ranges.scale);
    case TShownAs::AlarmOfScaleTop:
        return alarmValueOfPercent(recordValue, ranges.scale);
    }
    return recordValue;
}

std::optional<double> recordValueOf(TShownAs shownAs, double shownValue,
                                    const TShownRanges& ranges) {
    // As in shownValueOf, Value keeps the typed number; the other tags invert their mapping and
    // pass on an empty result.
    switch (shownAs) {
    case TShownAs::Value:
        break;
    case TShownAs::PercentOfInput:
        return percentOfValue(shownValue, ranges.input);
    case TShownAs::PercentOfScale:
        return percentOfValue(shownValue, ranges.scale);
    case TShownAs::AlarmOfScaleTop:
        return alarmPercentOfValue(shownValue, ranges.scale);
    }
    return shownValue;
}

double alarmValueOfPercent(double percent, const TScale& scale) {
    return percent / 100.0 * scale.max + scale.min;
}

std::optional<double> alarmPercentOfValue(double value, const TScale& scale) {
    // Divides by max, not by the span: 150 on 100 to 200 gives 50 * 100 / 200 = 25. NaN, such as
    // infinite value minus infinite min, is refused first because clampedPercent would pass it on;
    // an infinite percent clamps to 0 or 100.
    if (scale.max == 0.0)
        return std::nullopt;
    const double percent = (value - scale.min) * 100.0 / scale.max;
    if (std::isnan(percent))
        return std::nullopt;
    return clampedPercent(percent);
}

std::optional<double> liveReadingValue(std::uint32_t raw, double divisor,
                                       const TScale& inputRange) {
    // A divisor whose magnitude is below 1 truncates to 0 and is refused, as are NaN and
    // infinities. Example: raw 5000 with divisor 100.7 uses 100; 5000 / 100 = 50 %, so 4 to 20
    // gives 12.
    if (!std::isfinite(divisor) || std::trunc(divisor) == 0.0)
        return std::nullopt;
    const double whole = std::trunc(divisor);
    return inputRange.min + (inputRange.max - inputRange.min) * raw / whole / 100.0;
}

const std::array<double, LedBarSize>& tenLedDefaultThresholds() {
    // Built once, on the first call; every caller gets a reference to the same array.
    static const std::array<double, LedBarSize> thresholds = [] {
        std::array<double, LedBarSize> t{};
        for (int n = 1; n <= LedBarSize; ++n)
            t[static_cast<std::size_t>(n - 1)] = 10.0 * n;
        return t;
    }();
    return thresholds;
}

const std::array<double, LedBarSize - 1>& centreZeroDefaultThresholds() {
    // Whole percentages: the instrument's centre-zero steps are 12.5 % cut to an integer.
    static const std::array<double, LedBarSize - 1> thresholds = [] {
        std::array<double, LedBarSize - 1> t{};
        // n - 1 runs from 0 to 8: 12.5 * 3 = 37.5 truncates to 37.
        for (int n = 1; n <= LedBarSize - 1; ++n)
            t[static_cast<std::size_t>(n - 1)] = std::trunc(12.5 * (n - 1));
        return t;
    }();
    return thresholds;
}

void resetLedThresholds(std::array<double, LedBarSize>& thresholds, bool centreZero) {
    if (!centreZero) {
        thresholds = tenLedDefaultThresholds();
        return;
    }
    const auto& defaults = centreZeroDefaultThresholds();
    // Only the nine centre-zero defaults are copied; thresholds[9] keeps its value.
    for (std::size_t i = 0; i < defaults.size(); ++i)
        thresholds[i] = defaults[i];
}

TLedColour ledColourOfFlags(bool red, bool green) {
    if (red && green)
        return TLedColour::Yellow;
    if (red)
        return TLedColour::Red;
    return TLedColour::Green;
}

TLedColour ledColourOfButtons(bool redChecked, bool yellowChecked) {
    // Yellow is tested first, so it wins when both are checked.
    if (yellowChecked)
        return TLedColour::Yellow;
    if (redChecked)
        return TLedColour::Red;
    return TLedColour::Green;
}

void setLedFlags(TLedColour colour, bool& red, bool& green) {
    // Both flags are never cleared together, and ledColourOfFlags maps the result back to the same
    // colour for each of the three.
    red = colour != TLedColour::Green;
    green = colour != TLedColour::Red;
}

int pidSpeedSpinValue(double pidVel) {
    // NaN fails every comparison, so it goes to the minimum first. Infinities clamp through the
    // comparisons, and clamping before the cast keeps the value in int range: 150.7 gives 100.
    if (std::isnan(pidVel))
        return PidSpeedMin;
    const double whole = std::trunc(pidVel);
    if (whole < PidSpeedMin)
        return PidSpeedMin;
    if (whole > PidSpeedMax)
        return PidSpeedMax;
    return static_cast<int>(whole);
}

int pidConstantSpinValue(std::uint16_t value) {
    // The value is unsigned, so only the upper limit needs checking.
    return value > PidConstantMax ? PidConstantMax : static_cast<int>(value);
}

int spinValueOfText(const QString& text, int lowerBound) {
    // The text is trimmed here, unlike in parseCountText; the int range is checked before the
    // cast, so "3000000000" gives lowerBound.
    const std::optional<std::int64_t> value = parseIntegerText(text.trimmed());
    if (!value || *value < std::numeric_limits<int>::min() ||
        *value > std::numeric_limits<int>::max())
        return lowerBound;
    return static_cast<int>(*value);
}

std::uint16_t lowWord(std::int64_t value) {
    // Going through uint64 makes a negative value wrap modulo 2^64: -1 gives 65535, 70000 gives
    // 4464.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
}

std::optional<std::int32_t> truncatedInt32(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // The int32 limits are exact in a double, so the comparisons are exact: -2147483648.7
    // truncates to -2147483648 and fits.
    const double whole = std::trunc(value);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

std::optional<std::uint32_t> truncatedUInt32(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    // Truncation comes before the sign check, so -0.5 becomes -0.0, passes and gives 0, while -1.5
    // is refused.
    const double whole = std::trunc(value);
    if (whole < 0.0 || whole > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return static_cast<std::uint32_t>(whole);
}
