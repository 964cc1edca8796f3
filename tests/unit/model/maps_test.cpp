/*
 * Checks the register maps built into each model object and the model table that links names, file
 * numbers and identification codes to model kinds. It also checks how model objects and makeDevice
 * take their kind from a scanned instrument descriptor. The map checks walk each device's
 * variables: row count, first and last number, strictly ascending numbers, writable count, and a
 * zeroed, invalid start. The table checks compare each row against its own register map, so every
 * register a row names can be found.
 */
#include "model_fixture.h"

#include "model/model_table.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace modeltest;

namespace {

struct TMapCase {
    const char* model;
    // Builds a fresh model object for each run of the loop.
    std::function<std::unique_ptr<TDevice>()> make;
    int rows;
    int first;
    int last;
    int writable;
};

// R-GAUGE and K-BAROSTAT have 38 rows over numbers 1 to 40, so two numbers are absent, 8 among
// them. N-TIDE has 29 rows over 1 to 29, so each number appears once.
const TMapCase mapCases[] = {
    {"R-GAUGE", [] { return std::make_unique<TRGauge>(scannedRGauge()); }, 38, 1, 40, 31},
    {"K-BAROSTAT", [] { return std::make_unique<TKBarostat>(scannedKBarostat()); }, 38, 1, 40, 31},
    {"N-TIDE", [] { return std::make_unique<TNTide>(scannedNTide()); }, 29, 1, 29, 25},
};

TEST(RegisterMap, ModelObjectsHoldTheirMapInOrder) {
    for (const TMapCase& c : mapCases) {
        SCOPED_TRACE(c.model);
        const std::unique_ptr<TDevice> device = c.make();
        const TVariableList& list = device->variables;
        ASSERT_EQ(static_cast<int>(list.size()), c.rows);
        EXPECT_EQ(list.front().number, c.first);
        EXPECT_EQ(list.back().number, c.last);
        // With <= as the comparison, is_sorted fails wherever a number is less than or equal to
        // the one before it, so equal neighbours fail and the numbers must strictly ascend.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.number <= b.number;
        })) << "numbers ascend without repeats";
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& v) { return v.writable; }),
                  c.writable);
        // Before any read each value is 0 and marked invalid.
        for (const TVariable& v : list) {
            EXPECT_EQ(v.value, 0u);
            EXPECT_FALSE(v.valid);
        }
        // A model object always has a data record, unlike the blank TDevice checked last.
        EXPECT_NE(device->getData(), nullptr);
    }
}

// Descriptions are compared exactly, trailing spaces, percent signs and UTF-8 letters included.
TEST(RegisterMap, NamesAndDescriptionsAreKeptCharacterForCharacter) {
    TRGauge gauge(scannedRGauge());
    EXPECT_EQ(findRegister(gauge.variables, 8), nullptr);
    EXPECT_EQ(findRegister(gauge.variables, 14)->description,
              QString::fromUtf8("Valore % rispetto ingresso "));
    EXPECT_EQ(findRegister(gauge.variables, 15)->description,
              QString::fromUtf8("Velocit\xC3\xA0 PID"));
    EXPECT_EQ(findRegister(gauge.variables, 39)->description,
              QString::fromUtf8("Fondoscala minimo per linearizzazione con unit\xC3\xA0 di misura "
                                "custom"));
    EXPECT_EQ(findRegister(gauge.variables, 9)->name, QStringLiteral("Val%InLed_1_2"));
    const TVariable* reserved = findRegister(gauge.variables, 38);
    EXPECT_EQ(reserved->name, QStringLiteral("x"));
    EXPECT_FALSE(reserved->writable);

    // The K-BAROSTAT map matches the R-GAUGE map row by row in number, name, description and
    // writability.
    TKBarostat barostat(scannedKBarostat());
    ASSERT_EQ(barostat.variables.size(), gauge.variables.size());
    for (std::size_t i = 0; i < gauge.variables.size(); ++i) {
        const TVariable& a = gauge.variables[i];
        const TVariable& b = barostat.variables[i];
        EXPECT_TRUE(a.number == b.number && a.name == b.name && a.description == b.description &&
                    a.writable == b.writable)
            << "row " << i;
    }
}

// 21 rows share the name Lin, so lookups must go by number; number 9 still appears only once.
TEST(RegisterMap, NTideLinearisationRowsShareOneName) {
    TNTide tide(scannedNTide());
    const auto lin = std::count_if(tide.variables.begin(), tide.variables.end(),
                                   [](const TVariable& v) { return v.name == "Lin"; });
    EXPECT_EQ(lin, 21);
    const auto byNumber = std::count_if(tide.variables.begin(), tide.variables.end(),
                                        [](const TVariable& v) { return v.number == 9; });
    EXPECT_EQ(byNumber, 1);
    EXPECT_EQ(findRegister(tide.variables, 9)->description, QStringLiteral("Linearizzazione"));
    EXPECT_FALSE(findRegister(tide.variables, 1)->writable) << "serial number";
    EXPECT_FALSE(findRegister(tide.variables, 2)->writable) << "revision";
}

// Kind matching ignores case but not spaces or a missing hyphen, and the empty name gives NotSet.
// modelName keeps the text as given, and modelByName returns null where no kind matches.
TEST(ModelTable, ModelNameDecidesKindWithoutRegardToCase) {
    struct {
        const char* name;
        TModelKind kind;
    } const cases[] = {
        {"R-GAUGE", TModelKind::RGauge},
        {"N-TIDE", TModelKind::NTide},
        {"K-BAROSTAT", TModelKind::KBarostat},
        {"k-barostat", TModelKind::KBarostat},
        {"r-Gauge", TModelKind::RGauge},
        {"R-GAUGE ", TModelKind::NotSet},
        {" N-TIDE", TModelKind::NotSet},
        {"RGAUGE", TModelKind::NotSet},
        {"", TModelKind::NotSet},
    };
    for (const auto& c : cases) {
        const TInstrumentDescriptor scanned = TInstrumentDescriptor::named(c.name, "COM3");
        EXPECT_EQ(scanned.kind, c.kind) << '"' << c.name << '"';
        EXPECT_EQ(scanned.modelName, QString(c.name));
        const TModelRow* row = modelByName(c.name);
        EXPECT_EQ(row ? row->kind : TModelKind::NotSet, c.kind) << '"' << c.name << '"';
    }
}

// kindFromNumber takes a 64-bit number, so 2^40, whose low 32 bits are 0, is refused rather than
// read as 0.
TEST(ModelTable, FileNumbersAndIdentificationCodesNameTheSameModels) {
    // The file's "Device" numbers and the identification codes differ; the name links them.
    struct {
        int number;
        std::uint32_t identCode;
        const char* name;
    } const cases[] = {{0, 1, "R-GAUGE"}, {1, 3, "N-TIDE"}, {2, 2, "K-BAROSTAT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TModelKind> kind = kindFromNumber(c.number);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(kindNumber(*kind), c.number);
        EXPECT_EQ(modelByIdentCode(c.identCode), modelByKind(*kind));
        EXPECT_EQ(modelNameOfKind(*kind), QString(c.name));
    }
    for (std::int64_t number : {-1LL, 3LL, 7LL, 1LL << 40})
        EXPECT_FALSE(kindFromNumber(number).has_value()) << number;
    for (std::uint32_t code : {0u, 4u, 7u, 0xFFFFFFFFu})
        EXPECT_EQ(modelByIdentCode(code), nullptr) << code;
    EXPECT_EQ(modelByKind(TModelKind::NotSet), nullptr);
    // Even an unknown kind gets a printable name built from its number.
    EXPECT_EQ(modelNameOfKind(static_cast<TModelKind>(7)), QStringLiteral("model kind 7"));
}

// Output type bits start at bit 2 of register 2 on the gauges and at bit 0 of register 3 on the
// tide, matching the configuration words in the coding tests.
TEST(ModelTable, RegistersARowNamesAreInItsMap) {
    struct {
        TModelKind kind;
        std::uint8_t revision;
        std::uint8_t serial;
        std::uint8_t outputTypeRegister;
        int outputTypeLowBit;
    } const expected[] = {
        {TModelKind::RGauge, 1, 16, 2, 2},
        {TModelKind::NTide, 2, 1, 3, 0},
        {TModelKind::KBarostat, 1, 16, 2, 2},
    };
    for (const auto& e : expected) {
        const TModelRow& row = *modelByKind(e.kind);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.revisionRegister, e.revision);
        EXPECT_EQ(row.serialRegister, e.serial);
        EXPECT_EQ(row.outputType.number, e.outputTypeRegister);
        EXPECT_EQ(row.outputType.lowBit, e.outputTypeLowBit);
    }
    // A register the row names but the map lacks would be read or calibrated in vain.
    for (const TModelRow& row : modelRows()) {
        SCOPED_TRACE(row.name);
        const TVariableList list = buildRegisterList(row.registerMap());
        std::vector<std::uint8_t> named{row.revisionRegister, row.serialRegister,
                                        row.outputType.number};
        for (const TCalibrationPoint& p : row.inputPoints)
            named.push_back(p.number);
        for (const TCalibrationPoint& p : row.outputPoints)
            named.push_back(p.number);
        for (std::uint8_t n : named)
            EXPECT_NE(findRegister(list, n), nullptr) << "register " << int(n);
        // Each row has five output calibration points and either no input points or four.
        EXPECT_EQ(row.outputPoints.size(), 5u);
        EXPECT_TRUE(row.inputPoints.empty() || row.inputPoints.size() == 4u);
    }
}

// A model object copies the scanned name and port as given, case included. It takes its kind only
// when that name matches its own class's model ignoring case, so a trailing space or another
// model's name leaves NotSet.
TEST(ModelObject, CopiesTheScannedNamesAndTakesItsKindOnlyForItsOwnName) {
    struct {
        QString scannedName;
        std::function<std::unique_ptr<TDevice>(const TInstrumentDescriptor&)> make;
        TModelKind kind;
    } const cases[] = {
        {"R-GAUGE", [](const auto& d) { return std::make_unique<TRGauge>(d); }, TModelKind::RGauge},
        {"r-gauge", [](const auto& d) { return std::make_unique<TRGauge>(d); }, TModelKind::RGauge},
        {"k-barostat", [](const auto& d) { return std::make_unique<TKBarostat>(d); },
         TModelKind::KBarostat},
        {"N-Tide", [](const auto& d) { return std::make_unique<TNTide>(d); }, TModelKind::NTide},
        {"R-GAUGE ", [](const auto& d) { return std::make_unique<TRGauge>(d); },
         TModelKind::NotSet},
        {"N-TIDE", [](const auto& d) { return std::make_unique<TRGauge>(d); }, TModelKind::NotSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scannedName.toStdString());
        const TInstrumentDescriptor scanned =
            TInstrumentDescriptor::named(c.scannedName, QStringLiteral("COM7"));
        const std::unique_ptr<TDevice> device = c.make(scanned);
        EXPECT_EQ(device->modelKind, c.kind);
        EXPECT_EQ(device->modelName, c.scannedName);
        EXPECT_EQ(device->portName, QStringLiteral("COM7"));
    }
}

// makeDevice goes by the descriptor's kind: unknown and empty names give null, and so does a
// descriptor named R-GAUGE whose kind is 7.
TEST(ModelObject, FactoryBuildsTheClassOfTheScannedKind) {
    const auto built = [](const QString& name) {
        return makeDevice(TInstrumentDescriptor::named(name, "COM1"));
    };
    EXPECT_NE(dynamic_cast<TRGauge*>(built("R-GAUGE").get()), nullptr);
    EXPECT_NE(dynamic_cast<TKBarostat*>(built("K-BAROSTAT").get()), nullptr);
    EXPECT_NE(dynamic_cast<TNTide*>(built("N-TIDE").get()), nullptr);
    EXPECT_EQ(built("X-METER"), nullptr);
    EXPECT_EQ(built(QString()), nullptr);
    EXPECT_EQ(makeDevice({"R-GAUGE", "COM1", static_cast<TModelKind>(7)}), nullptr);

    // A default TDevice has no kind, no map, no data record and no model row.
    TDevice blank;
    EXPECT_EQ(blank.modelKind, TModelKind::NotSet);
    EXPECT_TRUE(blank.variables.empty());
    EXPECT_EQ(blank.getData(), nullptr);
    EXPECT_EQ(blank.model(), nullptr);
}

} // namespace
