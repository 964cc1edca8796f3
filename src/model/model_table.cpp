/*
 * Holds the one table of instrument models and the look-ups over it. Each row gathers what sets a
 * model apart: identification code, name, loader entry, register numbers, calibration points,
 * register map and a factory. Every look-up walks the rows in order through find and returns a
 * pointer into the static table, or nullptr when nothing matches. TInstrumentDescriptor::named
 * takes its kind from the model name, and makeDevice turns that kind into a model object through
 * the row's make pointer. The analog types live in a second static array with their own look-up by
 * code.
 */
#include "model/model_table.h"

#include "model/kbarostat.h"
#include "model/ntide.h"
#include "model/register_maps.h"
#include "model/rgauge.h"

#include <array>

namespace {

// Input points 1 to 4: 0 V / 0 mA, 4 mA, 10 V, 20 mA. The input type announced with each is the
// one the user chose, so the table carries none.
constexpr std::array<TCalibrationPoint, 4> rGaugeInputPoints{{
    {5, true, -1},
    {4, true, -1},
    {5, false, -1},
    {4, false, -1},
}};

// Output points 0 to 4: 0 V, 0 mA, 4 mA, 10 V, 20 mA.
constexpr std::array<TCalibrationPoint, 5> rGaugeOutputPoints{{
    {7, true, TypeZeroTen},
    {7, true, TypeZeroTwenty},
    {6, true, TypeFourTwenty},
    {7, false, TypeZeroTen},
    {6, false, TypeFourTwenty},
}};

// Output points 0 to 4 in the same order and types as the R-GAUGE family, but on registers 5 and
// 4. In the N-TIDE record, register 4 holds the 4 mA (low word) and 20 mA (high word) words, and
// register 5 holds the 0 (low) and 10 V (high) words. 0 V and 0 mA therefore share register 5's
// low word, each with its own announced type.
constexpr std::array<TCalibrationPoint, 5> nTideOutputPoints{{
    {5, true, TypeZeroTen},
    {5, true, TypeZeroTwenty},
    {4, true, TypeFourTwenty},
    {5, false, TypeZeroTen},
    {4, false, TypeFourTwenty},
}};

// One instantiation per model class, so each row can store a plain function pointer with the same
// signature.
template <typename T> std::unique_ptr<TDevice> make(const TInstrumentDescriptor& descriptor) {
    return std::make_unique<T>(descriptor);
}

// Rows are searched and returned by modelRows in this order. Kinds and identification codes are
// each distinct here, so a look-up by either finds at most one row. Kind number and identification
// code differ: the N-TIDE is kind 1 but answers 3. The K-BAROSTAT shares the R-GAUGE's record
// type, points and register layout, and differs in code 2, input tab, fixed unit and default unit
// "Pa".
const std::array<TModelRow, 3> rows{{
    {
        .kind = TModelKind::RGauge,
        .identCode = 1,
        .name = "R-GAUGE",
        .loaderEntry = TLoaderEntry::ControlLines,
        .revisionRegister = 1,
        .serialRegister = 16,
        .outputType = {2, 2},
        .inputPoints = rGaugeInputPoints,
        .outputPoints = rGaugeOutputPoints,
        .flowPoints = {},
        .calibrationEndRead = 1,
        .record = TRecordType::RGauge,
        .inputTab = TInputTab::Always,
        .demoAllowed = true,
        .unitFixed = false,
        .defaultUnit = "%",
        .registerMap = rGaugeRegisterMap,
        .make = make<TRGauge>,
    },
    {
        .kind = TModelKind::NTide,
        .identCode = 3,
        .name = "N-TIDE",
        .loaderEntry = TLoaderEntry::Command,
        .revisionRegister = 2,
        .serialRegister = 1,
        .outputType = {3, 0},
        .inputPoints = {},
        .outputPoints = nTideOutputPoints,
        .flowPoints = {nTideFirstFlowRegister, TNTideData::LinPointCount},
        .calibrationEndRead = 1,
        .record = TRecordType::NTide,
        .inputTab = TInputTab::ServiceLevel,
        .demoAllowed = false,
        .unitFixed = false,
        .defaultUnit = "",
        .registerMap = nTideRegisterMap,
        .make = make<TNTide>,
    },
    {
        .kind = TModelKind::KBarostat,
        .identCode = 2,
        .name = "K-BAROSTAT",
        .loaderEntry = TLoaderEntry::ControlLines,
        .revisionRegister = 1,
        .serialRegister = 16,
        .outputType = {2, 2},
        .inputPoints = rGaugeInputPoints,
        .outputPoints = rGaugeOutputPoints,
        .flowPoints = {},
        .calibrationEndRead = 1,
        .record = TRecordType::RGauge,
        .inputTab = TInputTab::DevelopmentMode,
        .demoAllowed = true,
        .unitFixed = true,
        .defaultUnit = "Pa",
        .registerMap = kBarostatRegisterMap,
        .make = make<TKBarostat>,
    },
}};

// The first matching row wins. The pointer stays valid for the whole run because rows is a
// namespace-scope object.
template <typename Match> const TModelRow* find(Match match) {
    for (const TModelRow& row : rows) {
        if (match(row))
            return &row;
    }
    return nullptr;
}

} // namespace

// The enum's underlying int, so NotSet gives -1.
int kindNumber(TModelKind kind) {
    return static_cast<int>(kind);
}

// The comparison is done in int64, so a stored 4294967296 does not wrap onto kind 0. Both -1
// (NotSet) and 5 give nullopt, because only tabled kinds are returned.
std::optional<TModelKind> kindFromNumber(std::int64_t number) {
    const TModelRow* row =
        find([number](const TModelRow& r) { return kindNumber(r.kind) == number; });
    return row ? std::optional(row->kind) : std::nullopt;
}

std::span<const TModelRow> modelRows() {
    return rows;
}

namespace {
// Kept in the window's button order (codes 1, 0, 2), which is not code order, so analogTypeOf
// searches by code rather than indexing; code 3 gives nullptr.
constexpr TAnalogType AnalogTypes[] = {
    {TypeZeroTwenty, "0-20mA", 0.0, 20.0, "mA", "020"},
    {TypeFourTwenty, "4-20mA", 4.0, 20.0, "mA", "420"},
    {TypeZeroTen, "0-10V", 0.0, 10.0, "V", "010"},
};
} // namespace

std::span<const TAnalogType> analogTypes() {
    return AnalogTypes;
}

const TAnalogType* analogTypeOf(int code) {
    for (const TAnalogType& t : AnalogTypes) {
        if (t.code == code)
            return &t;
    }
    return nullptr;
}

const TModelRow* modelByKind(TModelKind kind) {
    return find([kind](const TModelRow& r) { return r.kind == kind; });
}

const TModelRow* modelByIdentCode(std::uint32_t code) {
    return find([code](const TModelRow& r) { return r.identCode == code; });
}

const TModelRow* modelByName(const QString& name) {
    return find([&name](const TModelRow& r) {
        return name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0;
    });
}

// A kind with no row falls back to its number, e.g. NotSet gives "model kind -1".
QString modelNameOfKind(TModelKind kind) {
    const TModelRow* row = modelByKind(kind);
    return row ? QString::fromLatin1(row->name)
               : QStringLiteral("model kind %1").arg(kindNumber(kind));
}

// An unknown name keeps the given text but gets kind NotSet, so makeDevice later returns nullptr
// for it.
TInstrumentDescriptor TInstrumentDescriptor::named(const QString& modelName,
                                                   const QString& portName) {
    const TModelRow* row = modelByName(modelName);
    return {modelName, portName, row ? row->kind : TModelKind::NotSet};
}

// The kind, not the name, picks the row: a descriptor whose kind disagrees with its name gets the
// kind's model.
std::unique_ptr<TDevice> makeDevice(const TInstrumentDescriptor& descriptor) {
    const TModelRow* row = modelByKind(descriptor.kind);
    return row ? row->make(descriptor) : nullptr;
}
