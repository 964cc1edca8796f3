#pragma once

#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

// One description per record field: where the instrument keeps it, what the configuration file
// calls it, which values are valid, how the window shows it. The register coding, the file's
// reader and range check, the window's control limits and its binding table all read these, so
// a field's facts are written here once.

// Where a field sits in the registers. A field with several entries (LEDs, linearisation points)
// keeps `perRegister` of them side by side from `firstBit`; the next ones follow in the next
// registers: entry e is in register reg + e / perRegister at bit firstBit + (e % perRegister) *
// width.
struct TFieldBits {
    std::uint8_t reg = 0;
    std::uint8_t firstBit = 0;
    std::uint8_t width = 0;
    std::uint8_t perRegister = 1;

    constexpr std::uint32_t mask() const {
        return width >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1u;
    }
    constexpr std::uint8_t registerOf(int entry) const {
        return static_cast<std::uint8_t>(reg + entry / perRegister);
    }
    constexpr int shiftOf(int entry) const { return firstBit + (entry % perRegister) * width; }
};

// How the record's number becomes the register's count.
enum class TFieldScale {
    None,       // the count is the number
    Device,     // times the instrument's scale (10 or 100, set by its revision)
    Hundredths, // times 100 on every revision
};

// The integer the coding takes from a real number.
enum class TFieldRounding { Truncated, Rounded };

// Counts are the bits read as unsigned, or as two's complement. A signed field starting at bit 0
// goes back extended with its sign over the whole register (a negative preset fills the high word
// with ones), as the instrument reads it.
enum class TFieldSign { Unsigned, Signed };

// How the field is shown.
enum class TFieldForm {
    Text,     // a text of the instrument's own (revision, serial number, custom unit)
    Raw,      // a register value kept only to send back the bits nothing else names
    Flag,     // on or off: a check box, a radio button, a LED colour
    TypeCode, // 0 = 4-20 mA, 1 = 0-20 mA, 2 = 0-10 V: three radio buttons
    Count,    // an unsigned 16-bit count in plain digits (calibration counts)
    Whole,    // a whole number in a spin edit
    Decimal,  // a number rounded to hundredths in the user's notation
};

// What the window shows of a Decimal field: the record's number itself, or the number a
// percentage stands for in one of the window's ranges. The window converts both ways through
// this, so what a control shows and what it gives back are decided in one place.
enum class TShownAs {
    Value,           // the record's number as it is
    PercentOfInput,  // a percentage of the input's range (real values of the linearisation)
    PercentOfScale,  // a percentage of the scale's span (linearised values, LEDs, rescaling)
    AlarmOfScaleTop, // the alarm: a percentage of the scale's upper end, added to the lower end
};

// What the window does with the field.
enum class TFieldUse {
    Collected, // shown, and collected back into the record before an upload or a save
    ShownOnly, // shown but never collected: the calibration sets it
    NotShown,  // held, and saved where the file has a member for it, but no control shows it
};

// Valid values in register counts, from min to max in steps of one count.
struct TFieldRange {
    double min = 0;
    double max = 0;
};

template <class Record> struct TFieldDescription {
    using Member =
        std::variant<bool Record::*, int Record::*, std::int16_t Record::*, std::uint16_t Record::*,
                     std::uint32_t Record::*, double Record::*, QString Record::*,
                     std::array<bool, TRGaugeData::LedCount> Record::*,
                     std::array<double, TRGaugeData::LedCount> Record::*,
                     std::array<double, TRGaugeData::LinPointCount> Record::*,
                     std::array<double, TNTideData::LinPointCount> Record::*,
                     std::array<char, TRGaugeData::CustomUnitSize> Record::*>;

    Member field;
    // The field's name; also its member in the configuration file when inFile is set.
    const char* name;
    bool inFile;
    TFieldBits bits;
    int entries = 1;
    TFieldRange counts = {};
    TFieldScale scale = TFieldScale::None;
    TFieldRounding rounding = TFieldRounding::Truncated;
    TFieldSign sign = TFieldSign::Unsigned;
    const char* unit = "";
    TFieldForm form = TFieldForm::Decimal;
    TFieldUse use = TFieldUse::NotShown;
    TShownAs shownAs = TShownAs::Value;
    // A spin edit that offers less than the register holds: the response speed keeps the 1 to
    // 100 its users know, while the register and stored files take any 32-bit value.
    std::optional<TFieldRange> controlLimits = std::nullopt;

    // Whether the coding, the file check and the window treat it as a number with a range.
    constexpr bool numeric() const {
        switch (form) {
        case TFieldForm::Text:
        case TFieldForm::Raw:
            return false;
        case TFieldForm::Flag:
        case TFieldForm::TypeCode:
        case TFieldForm::Count:
        case TFieldForm::Whole:
        case TFieldForm::Decimal:
            return true;
        }
        return false;
    }
};

using TRGaugeField = TFieldDescription<TRGaugeData>;
using TNTideField = TFieldDescription<TNTideData>;

// The counts per unit of the record's number: the instrument's scale, 100, or 1.
constexpr double countsPerUnit(TFieldScale scale, double deviceScale) {
    switch (scale) {
    case TFieldScale::None:
        return 1.0;
    case TFieldScale::Device:
        return deviceScale;
    case TFieldScale::Hundredths:
        return 100.0;
    }
    return 1.0;
}

// The valid values of a field in the record's terms, for an instrument of the given scale.
struct TValueRange {
    double min;
    double max;
    double step;
};
template <class Record>
constexpr TValueRange valueRange(const TFieldDescription<Record>& d, double deviceScale) {
    const double per = countsPerUnit(d.scale, deviceScale);
    return {d.counts.min / per, d.counts.max / per, 1.0 / per};
}

// The limits of the field's spin edit.
template <class Record> constexpr TFieldRange spinLimits(const TFieldDescription<Record>& d) {
    return d.controlLimits ? *d.controlLimits : d.counts;
}

// Every field of each record, in record order.
std::span<const TRGaugeField* const> rGaugeFields();
std::span<const TNTideField* const> nTideFields();

// The fields by name, for the coding, the file members, the tab builders and the bindings.
namespace rgf {
using G = TRGaugeData;
using F = TFieldForm;
using U = TFieldUse;
using S = TFieldScale;
using Rd = TFieldRounding;

inline constexpr TFieldRange flagCounts{0, 1};
// Input and output types: two bits, 3 names no type.
inline constexpr TFieldRange typeCounts{0, 2};
inline constexpr TFieldRange wordCounts{0, 65535};
inline constexpr TFieldRange registerCounts{0, 4294967295.0};
// The PID gains share their registers as three 10-bit fields.
inline constexpr TFieldRange pidCounts{0, 1023};

inline constexpr std::uint8_t regConfig = 2;

constexpr TRGaugeField flag(bool G::*field, const char* name, std::uint8_t bit,
                            TFieldUse use = U::Collected, bool inFile = true) {
    return {.field = field,
            .name = name,
            .inFile = inFile,
            .bits = {regConfig, bit, 1},
            .counts = flagCounts,
            .form = F::Flag,
            .use = use};
}

constexpr TRGaugeField word(std::uint16_t G::*field, const char* name, std::uint8_t reg,
                            std::uint8_t firstBit, std::uint8_t width, TFieldRange counts,
                            TFieldForm form, TFieldUse use, const char* unit) {
    return {.field = field,
            .name = name,
            .inFile = true,
            .bits = {reg, firstBit, width},
            .counts = counts,
            .unit = unit,
            .form = form,
            .use = use};
}

constexpr TRGaugeField calibration(std::uint16_t G::*field, const char* name, std::uint8_t reg,
                                   std::uint8_t firstBit) {
    return word(field, name, reg, firstBit, 16, wordCounts, F::Count, U::ShownOnly, "counts");
}

constexpr TRGaugeField pid(std::uint16_t G::*field, const char* name, std::uint8_t reg,
                           std::uint8_t firstBit) {
    return word(field, name, reg, firstBit, 10, pidCounts, F::Whole, U::Collected, "");
}

// A percentage or a value in the measuring unit, in tenths or hundredths of a count.
constexpr TRGaugeField scaled(double G::*field, const char* name, TFieldBits bits, const char* unit,
                              TShownAs shownAs = TShownAs::Value) {
    return {.field = field,
            .name = name,
            .inFile = true,
            .bits = bits,
            .counts = bits.width == 16 ? wordCounts : registerCounts,
            .scale = S::Device,
            .rounding = Rd::Rounded,
            .unit = unit,
            .form = F::Decimal,
            .use = U::Collected,
            .shownAs = shownAs};
}

template <std::size_t N>
constexpr TRGaugeField scaledPoints(std::array<double, N> G::*field, const char* name,
                                    TFieldBits bits, TShownAs shownAs) {
    return {.field = field,
            .name = name,
            .inFile = true,
            .bits = bits,
            .entries = int(N),
            .counts = wordCounts,
            .scale = S::Device,
            .rounding = Rd::Rounded,
            .unit = "%",
            .form = F::Decimal,
            .use = U::Collected,
            .shownAs = shownAs};
}

constexpr TRGaugeField ledColours(std::array<bool, G::LedCount> G::*field, const char* name,
                                  std::uint8_t firstBit) {
    return {.field = field,
            .name = name,
            .inFile = true,
            .bits = {3, firstBit, 1, G::LedCount},
            .entries = G::LedCount,
            .counts = flagCounts,
            .form = F::Flag,
            .use = U::Collected};
}

inline constexpr TRGaugeField revision{.field = &G::revision,
                                       .name = "revision",
                                       .inFile = false,
                                       .bits = {1, 0, 32},
                                       .form = F::Text};
// The R-GAUGE's whole configuration word; the K-BAROSTAT's coding does not keep it.
inline constexpr TRGaugeField rawConfig{.field = &G::rawConfig,
                                        .name = "rawConfig",
                                        .inFile = false,
                                        .bits = {regConfig, 0, 32},
                                        .counts = registerCounts,
                                        .form = F::Raw};
inline constexpr TRGaugeField analogIn{.field = &G::analogIn,
                                       .name = "analogIn",
                                       .inFile = true,
                                       .bits = {regConfig, 0, 2},
                                       .counts = typeCounts,
                                       .form = F::TypeCode,
                                       .use = U::Collected};
inline constexpr TRGaugeField analogOut{.field = &G::analogOut,
                                        .name = "analogOut",
                                        .inFile = true,
                                        .bits = {regConfig, 2, 2},
                                        .counts = typeCounts,
                                        .form = F::TypeCode,
                                        .use = U::Collected};
inline constexpr TRGaugeField ledAsLinear = flag(&G::ledAsLinear, "ledAsLinear", 4);
// On: the centre-zero bar; off: the ten-LED bar.
inline constexpr TRGaugeField ledSelection = flag(&G::ledSelection, "ledSelection", 5);
inline constexpr TRGaugeField outRipLin = flag(&G::outRipLin, "outRipLin", 6);
inline constexpr TRGaugeField peakOldEnable =
    flag(&G::peakOldEnable, "peakOldEnable", 7, U::NotShown);
inline constexpr TRGaugeField alarm = flag(&G::alarm, "alarm", 8);
inline constexpr TRGaugeField customLin = flag(&G::customLin, "customLin", 9);
inline constexpr TRGaugeField pidOut = flag(&G::pidOut, "pidOut", 10);
inline constexpr TRGaugeField reversePid = flag(&G::reversePid, "reversePid", 11);
inline constexpr TRGaugeField reverseLed = flag(&G::reverseLed, "reverseLed", 12);
inline constexpr TRGaugeField protectedConfig =
    flag(&G::protectedConfig, "protectedConfig", 14, U::NotShown);
// The window starts its demo state when it finds it set; no control shows it.
inline constexpr TRGaugeField demoMode = flag(&G::demoMode, "demoMode", 15, U::NotShown, false);
inline constexpr TRGaugeField greenLed = ledColours(&G::greenLed, "greenLed", 0);
inline constexpr TRGaugeField ledMod{.field = &G::ledMod,
                                     .name = "ledMod",
                                     .inFile = true,
                                     .bits = {3, 10, 1},
                                     .counts = flagCounts,
                                     .form = F::Flag,
                                     .use = U::Collected};
inline constexpr TRGaugeField redLed = ledColours(&G::redLed, "redLed", 16);
inline constexpr TRGaugeField fourInCalibration =
    calibration(&G::fourInCalibration, "fourInCalibration", 4, 0);
inline constexpr TRGaugeField twentyInCalibration =
    calibration(&G::twentyInCalibration, "twentyInCalibration", 4, 16);
inline constexpr TRGaugeField zeroInCalibration =
    calibration(&G::zeroInCalibration, "zeroInCalibration", 5, 0);
inline constexpr TRGaugeField tenInCalibration =
    calibration(&G::tenInCalibration, "tenInCalibration", 5, 16);
inline constexpr TRGaugeField fourOutCalibration =
    calibration(&G::fourOutCalibration, "fourOutCalibration", 6, 0);
inline constexpr TRGaugeField twentyOutCalibration =
    calibration(&G::twentyOutCalibration, "twentyOutCalibration", 6, 16);
inline constexpr TRGaugeField zeroOutCalibration =
    calibration(&G::zeroOutCalibration, "zeroOutCalibration", 7, 0);
inline constexpr TRGaugeField tenOutCalibration =
    calibration(&G::tenOutCalibration, "tenOutCalibration", 7, 16);
// Two thresholds per register, LED 1 in the low word of register 9.
inline constexpr TRGaugeField valLedOn =
    scaledPoints(&G::valLedOn, "valLedOn", {9, 0, 16, 2}, TShownAs::PercentOfScale);
inline constexpr TRGaugeField alarmThreshold =
    scaled(&G::alarmThreshold, "alarmThreshold", {14, 0, 16}, "%", TShownAs::AlarmOfScaleTop);
// The set point shares the alarm register as its high word.
inline constexpr TRGaugeField pidSetPoint{.field = &G::pidSetPoint,
                                          .name = "pidSetPoint",
                                          .inFile = true,
                                          .bits = {14, 16, 16},
                                          .counts = wordCounts,
                                          .form = F::Whole,
                                          .use = U::NotShown};
inline constexpr TRGaugeField pidVel{.field = &G::pidVel,
                                     .name = "pidVel",
                                     .inFile = true,
                                     .bits = {15, 0, 32},
                                     .counts = registerCounts,
                                     .form = F::Whole,
                                     .use = U::Collected,
                                     .controlLimits = TFieldRange{1, 100}};
inline constexpr TRGaugeField outValMin = scaled(&G::outValMin, "outValMin", {17, 0, 32}, "unit");
inline constexpr TRGaugeField outValMax = scaled(&G::outValMax, "outValMax", {18, 0, 32}, "unit");
// The code of the preset measuring unit; read from the low word, sent back sign-extended.
inline constexpr TRGaugeField presetMeasUnit{.field = &G::presetMeasUnit,
                                             .name = "presetMeasUnit",
                                             .inFile = true,
                                             .bits = {19, 0, 16},
                                             .counts = {-32768, 32767},
                                             .sign = TFieldSign::Signed,
                                             .form = F::Whole,
                                             .use = U::Collected};
inline constexpr TRGaugeField EEScalCalOutMin =
    scaled(&G::EEScalCalOutMin, "EEScalCalOutMin", {20, 0, 16}, "%", TShownAs::PercentOfScale);
inline constexpr TRGaugeField EEScalCalOutMax =
    scaled(&G::EEScalCalOutMax, "EEScalCalOutMax", {20, 16, 16}, "%", TShownAs::PercentOfScale);
// Point p in register 21 + p: the real input in the high word, the linearised value in the low.
inline constexpr TRGaugeField linInReal =
    scaledPoints(&G::linInReal, "linInReal", {21, 16, 16}, TShownAs::PercentOfInput);
inline constexpr TRGaugeField linIn =
    scaledPoints(&G::linIn, "linIn", {21, 0, 16}, TShownAs::PercentOfScale);
inline constexpr TRGaugeField KP = pid(&G::KP, "KP", 32, 0);
inline constexpr TRGaugeField KI = pid(&G::KI, "KI", 32, 10);
inline constexpr TRGaugeField KD = pid(&G::KD, "KD", 32, 20);
inline constexpr TRGaugeField Pp = pid(&G::Pp, "Pp", 33, 0);
inline constexpr TRGaugeField Ip = pid(&G::Ip, "Ip", 33, 10);
inline constexpr TRGaugeField Dp = pid(&G::Dp, "Dp", 33, 20);
inline constexpr TRGaugeField Pm = pid(&G::Pm, "Pm", 34, 0);
inline constexpr TRGaugeField Im = pid(&G::Im, "Im", 34, 10);
inline constexpr TRGaugeField Dm = pid(&G::Dm, "Dm", 34, 20);
// Eight one-byte characters, the first in the top byte of register 35.
inline constexpr TRGaugeField customMeasUnit{.field = &G::customMeasUnit,
                                             .name = "customMeasUnit",
                                             .inFile = true,
                                             .bits = {35, 0, 32},
                                             .entries = 2,
                                             .form = F::Text,
                                             .use = U::Collected};
// Full scale of the linearisation with a custom unit, in hundredths on every revision.
inline constexpr TRGaugeField linLimitLowCustom{.field = &G::linLimitLowCustom,
                                                .name = "linLimitLowCustom",
                                                .inFile = false,
                                                .bits = {39, 0, 32},
                                                .counts = registerCounts,
                                                .scale = S::Hundredths,
                                                .rounding = Rd::Rounded,
                                                .unit = "unit",
                                                .form = F::Decimal,
                                                .use = U::Collected};
inline constexpr TRGaugeField linLimitHiCustom{.field = &G::linLimitHiCustom,
                                               .name = "linLimitHiCustom",
                                               .inFile = false,
                                               .bits = {40, 0, 32},
                                               .counts = registerCounts,
                                               .scale = S::Hundredths,
                                               .rounding = Rd::Rounded,
                                               .unit = "unit",
                                               .form = F::Decimal,
                                               .use = U::Collected};
inline constexpr TRGaugeField serialNumber{.field = &G::serialNumber,
                                           .name = "serialNumber",
                                           .inFile = false,
                                           .bits = {16, 0, 32},
                                           .form = F::Text};
} // namespace rgf

namespace ntf {
using N = TNTideData;
using F = TFieldForm;
using U = TFieldUse;

inline constexpr std::uint8_t regConfig = 3;

// Unlike the R-GAUGE's, the N-TIDE's calibration counts are collected from their edits too.
constexpr TNTideField calibration(std::uint16_t N::*field, const char* name, std::uint8_t reg,
                                  std::uint8_t firstBit) {
    return {.field = field,
            .name = name,
            .inFile = true,
            .bits = {reg, firstBit, 16},
            .counts = rgf::wordCounts,
            .unit = "counts",
            .form = F::Count,
            .use = U::Collected};
}

inline constexpr TNTideField serialNumber{.field = &N::serialNumber,
                                          .name = "serialNumber",
                                          .inFile = false,
                                          .bits = {1, 0, 32},
                                          .form = F::Text};
inline constexpr TNTideField revision{.field = &N::revision,
                                      .name = "revision",
                                      .inFile = false,
                                      .bits = {2, 0, 32},
                                      .form = F::Text};
inline constexpr TNTideField rawConfig{.field = &N::rawConfig,
                                       .name = "rawConfig",
                                       .inFile = false,
                                       .bits = {regConfig, 0, 32},
                                       .counts = rgf::registerCounts,
                                       .form = F::Raw};
inline constexpr TNTideField analogOut{.field = &N::analogOut,
                                       .name = "analogOut",
                                       .inFile = true,
                                       .bits = {regConfig, 0, 2},
                                       .counts = rgf::typeCounts,
                                       .form = F::TypeCode,
                                       .use = U::Collected};
inline constexpr TNTideField fourOutCalibration =
    calibration(&N::fourOutCalibration, "fourOutCalibration", 4, 0);
inline constexpr TNTideField twentyOutCalibration =
    calibration(&N::twentyOutCalibration, "twentyOutCalibration", 4, 16);
inline constexpr TNTideField zeroOutCalibration =
    calibration(&N::zeroOutCalibration, "zeroOutCalibration", 5, 0);
inline constexpr TNTideField tenOutCalibration =
    calibration(&N::tenOutCalibration, "tenOutCalibration", 5, 16);
// Thousandths of m/s, shown as the instrument holds them.
inline constexpr TNTideField FullScale{.field = &N::FullScale,
                                       .name = "FullScale",
                                       .inFile = true,
                                       .bits = {6, 0, 32},
                                       .counts = {-2147483648.0, 2147483647.0},
                                       .sign = TFieldSign::Signed,
                                       .unit = "mm/s",
                                       .form = F::Decimal,
                                       .use = U::Collected};
// Point i in register 7 + i: the velocity in the high word, the converter count in the low.
inline constexpr TNTideField linearizationV{.field = &N::linearizationV,
                                            .name = "linearizationV",
                                            .inFile = true,
                                            .bits = {nTideFirstFlowRegister, 16, 16},
                                            .entries = N::LinPointCount,
                                            .counts = rgf::wordCounts,
                                            .unit = "cm/s",
                                            .form = F::Decimal,
                                            .use = U::Collected};
inline constexpr TNTideField linearizationDAC{.field = &N::linearizationDAC,
                                              .name = "linearizationDAC",
                                              .inFile = true,
                                              .bits = {nTideFirstFlowRegister, 0, 16},
                                              .entries = N::LinPointCount,
                                              .counts = rgf::wordCounts,
                                              .unit = "counts",
                                              .form = F::Decimal,
                                              .use = U::Collected};
inline constexpr TNTideField LinPoint{.field = &N::LinPoint,
                                      .name = "LinPoint",
                                      .inFile = true,
                                      .bits = {28, 0, 32},
                                      .counts = rgf::registerCounts,
                                      .form = F::Decimal,
                                      .use = U::Collected};
inline constexpr TNTideField OutFilter{.field = &N::OutFilter,
                                       .name = "OutFilter",
                                       .inFile = true,
                                       .bits = {29, 0, 32},
                                       .counts = rgf::registerCounts,
                                       .form = F::Decimal,
                                       .use = U::Collected};
} // namespace ntf
