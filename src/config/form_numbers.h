#pragma once

#include "model/field_description.h"
#include "model/model_table.h"

#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Numbers as the configuration window shows them and reads them back. Unlike the file forms of
// "config/number_text.h", these follow the user's locale: 12.5 is shown as "12,5" under an
// Italian locale and as "12.5" under an English one.

// ---- Text forms -------------------------------------------------------------------------------

// The display form: the value rounded to the nearest hundredth, an exact half going to the even
// hundredth, then the general form (at most 15 significant digits, no trailing zeros, no
// thousands separator, the locale's decimal separator, "-" as minus sign; exponent form from
// 1E15 up). A half is decided on the value's decimal text to 15 significant digits, not on its
// binary expansion: 2.675 is held as 2.67499999... but is the half the user typed, so it shows
// as 2.68; 1.005 shows as 1; 0.125 as 0.12. Negative zero shows as "0". A value that is not
// finite shows as "NAN", "INF" or "-INF", which no parse accepts.
QString displayText(double value, const QLocale& locale = QLocale());

// The general form without rounding to hundredths, for plain numbers (range mirrors, rescale
// ends after an input-type change, a value restored when an edit is left): 1/3 gives
// "0,333333333333333" under an Italian locale.
QString generalText(double value, const QLocale& locale = QLocale());

// The value displayText shows, as a number: rounded to the nearest hundredth by the same rule.
double roundedToHundredth(double value);

// The count form of calibration counts: the low 16 bits as unsigned decimal digits.
QString countText(std::uint32_t value);

// A decimal text typed into a numeric edit, with the locale's decimal separator: blanks around
// it, an optional sign, digits with at most one separator, an optional exponent ("1,5E3").
// Refused: empty or blank text, letters, the other separator ("12.5" under an Italian locale),
// thousands separators, blanks inside the number, and magnitudes beyond the range of a double.
std::optional<double> parseDisplayText(const QString& text, const QLocale& locale = QLocale());

// A count typed into an integer edit (optional sign and digits), kept as its low 16 bits:
// 70000 gives 4464. Empty if the text is not an integer.
std::optional<std::uint16_t> parseCountText(const QString& text);

// The value remembered when a numeric edit gets the focus: its number, or 0 when the text is not
// a number.
double enteredValueOf(const QString& text, const QLocale& locale = QLocale());

// The text a numeric edit keeps when it loses the focus: the text itself if it is a number;
// otherwise the text with every occurrence of the other separator ("." when the locale uses ",",
// else ",") replaced by the locale's, if that is a number; otherwise `enteredValue` in the
// general form.
QString repairedEditText(const QString& text, double enteredValue,
                         const QLocale& locale = QLocale());

// ---- Ranges and scales --------------------------------------------------------------------------

// The ends of a range of values; `min` is shown for 0 % and `max` for 100 %.
struct TScale {
    double min = 0.0;
    double max = 0.0;
    bool operator==(const TScale&) const = default;
};

// The range of an analog input type, in its unit.
struct TInputRange {
    TScale range;
    QString unit; // "mA" or "V"
};

// Input type codes of `analogIn` and `analogOut`, as the model table names them.
inline constexpr int InputType4To20mA = TypeFourTwenty;
inline constexpr int InputType0To20mA = TypeZeroTwenty;
inline constexpr int InputType0To10V = TypeZeroTen;

// The range of an input type code: 0 gives 4-20 mA, 1 gives 0-20 mA, 2 gives 0-10 V. Empty for
// any other code: an instrument reporting an unknown type leaves the shown range as it was.
std::optional<TInputRange> inputRangeOfType(int inputType);

// The range chosen by the input type buttons when one is clicked: the first checked of 0-20 mA
// and 4-20 mA, otherwise (0-10 V checked, or none) 0-10 V.
TInputRange inputRangeOfButtons(bool checked0To20mA, bool checked4To20mA);

// The type code the three type buttons (input or output) give when collected: checked ones are
// taken in the order 0-20 mA, 4-20 mA, 0-10 V and the last one wins; none checked keeps
// `previous`.
int typeOfButtons(bool checked0To20mA, bool checked4To20mA, bool checked0To10V, int previous);

// Items of the measuring unit box.
inline constexpr int MeasureUnitInputItem = 0;
inline constexpr int MeasureUnitCustomItem = 1;

// The item shown for a preset measuring unit of the record: 1 and 2 show "Input"; 0, 3 and 4
// show "Custom". Empty for any other preset (also a negative one): the box stays as it was.
std::optional<int> measureUnitItemOfPreset(int presetMeasUnit);

// The preset stored for the selected item: "Input" gives 2 on a 0-10 V input and 1 otherwise,
// "Custom" gives 4; no selection (or an unknown item) keeps `previous`.
std::int16_t presetOfMeasureUnitItem(int item, int analogIn, std::int16_t previous);

// The scale after the custom limits are read: the lower limit text into `scale.min`, then the
// upper into `scale.max`, stopping at the first text that is not a number (what was read before
// stays). True when both were numbers.
bool readCustomLimits(const QString& lowText, const QString& highText, TScale& scale,
                      const QLocale& locale = QLocale());

// ---- Percentages --------------------------------------------------------------------------------

// A percentage of a range as a value: min + (max - min) * percent / 100. Real values use the
// input range; linearised values, LED thresholds and rescale limits use the scale.
double valueOfPercent(double percent, const TScale& range);

// The inverse: (value - min) * 100 / (max - min). Empty when the range has no span.
std::optional<double> percentOfValue(double value, const TScale& range);

// A percentage limited to 0 to 100.
double clampedPercent(double percent);

// The alarm threshold has a mapping of its own: percent / 100 * max + min. The percentage scales
// `max` itself, not the span, so it agrees with valueOfPercent only when min is 0 (25 % of the
// scale 100 to 200 shows 150, not 125).
double alarmValueOfPercent(double percent, const TScale& scale);

// The inverse of the alarm mapping: (value - min) * 100 / max, limited to 0 to 100. Empty when
// `max` is 0; the record then takes 0 %.
std::optional<double> alarmPercentOfValue(double value, const TScale& scale);

// The ranges a shown percentage stands in: the input's range and the scale.
struct TShownRanges {
    TScale input;
    TScale scale;
    bool operator==(const TShownRanges&) const = default;
};

// The number a control shows for a record value, as the field's description says it is shown
// (the record's number, or what its percentage stands for in one of the ranges).
double shownValueOf(TShownAs shownAs, double recordValue, const TShownRanges& ranges);

// The inverse, for a number the user typed: the record value it stands for. Not limited, except
// the alarm's percentage (0 to 100, as alarmPercentOfValue). Empty when the range gives no
// conversion (no span, or an alarm scale whose top is 0).
std::optional<double> recordValueOf(TShownAs shownAs, double shownValue,
                                    const TShownRanges& ranges);

// A live input reading in the input range: min + (max - min) * raw / divisor / 100, the divisor
// being the instrument's scale truncated to an integer (raw / divisor is the input in percent).
// Empty when the truncated divisor is 0.
std::optional<double> liveReadingValue(std::uint32_t raw, double divisor, const TScale& inputRange);

// ---- LED bar ------------------------------------------------------------------------------------

inline constexpr int LedBarSize = 10;

// Default thresholds of the ten-LED bar, LED 1 first, in percent: 10, 20, ... 100.
const std::array<double, LedBarSize>& tenLedDefaultThresholds();

// Default thresholds of the centre-zero bar, LED 1 to 9, in percent: 12.5 * (N - 1) truncated,
// so 0, 12, 25, 37, 50, 62, 75, 87, 100. LED 10 is not used in that mode.
const std::array<double, LedBarSize - 1>& centreZeroDefaultThresholds();

// What "Reset" does to the thresholds: the ten-LED defaults, or the centre-zero defaults for
// LED 1 to 9 with LED 10 left as it was.
void resetLedThresholds(std::array<double, LedBarSize>& thresholds, bool centreZero);

// Colour of one LED. The values are the tags of the colour buttons.
enum class TLedColour { Red = 1, Yellow = 2, Green = 3 };

// The colour shown for the two flags: both give yellow, red alone gives red, anything else
// (green alone, or neither) gives green.
TLedColour ledColourOfFlags(bool red, bool green);

// The colour collected from the buttons: yellow if checked, else red if checked, else green
// (also when none is checked).
TLedColour ledColourOfButtons(bool redChecked, bool yellowChecked);

// The flags stored for a colour: yellow sets both, red only red, green only green.
void setLedFlags(TLedColour colour, bool& red, bool& green);

// ---- Spin edits and whole numbers ---------------------------------------------------------------

// The limits of the spin edits, from the fields' descriptions.
inline constexpr int PidSpeedMin = int(spinLimits(rgf::pidVel).min);
inline constexpr int PidSpeedMax = int(spinLimits(rgf::pidVel).max);
inline constexpr int PidConstantMin = int(spinLimits(rgf::KP).min);
inline constexpr int PidConstantMax = int(spinLimits(rgf::KP).max);

// The response speed spin edit shows `pidVel` truncated toward zero and limited to its spin
// limits, 1 to 100.
int pidSpeedSpinValue(double pidVel);

// The nine PID constant spin edits show their value limited to the gains' 10 bits, 0 to 1023.
int pidConstantSpinValue(std::uint16_t value);

// The value a spin edit gives when collected: the integer in its text, not limited; its lower
// bound when the text is not an integer (or does not fit an int).
int spinValueOfText(const QString& text, int lowerBound);

// A collected spin value as stored in a 16-bit record field: its low 16 bits.
std::uint16_t lowWord(std::int64_t value);

// A decimal truncated toward zero for a whole-number field: 1500.9 gives 1500, -1500.9 gives
// -1500. Empty when the truncated value does not fit the field (or is not finite).
std::optional<std::int32_t> truncatedInt32(double value);
std::optional<std::uint32_t> truncatedUInt32(double value);
