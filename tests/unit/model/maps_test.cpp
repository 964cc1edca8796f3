#include "model_fixture.h"

#include "model/device_factory.h"

#include <algorithm>
#include <functional>
#include <memory>

using namespace modeltest;

namespace {

struct TMapCase {
    const char* model;
    std::function<std::unique_ptr<TDevice>()> make;
    int rows;
    int first;
    int last;
    int writable;
};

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
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.number <= b.number;
        })) << "numbers ascend without repeats";
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& v) { return v.writable; }),
                  c.writable);
        for (const TVariable& v : list) {
            EXPECT_EQ(v.value, 0u);
            EXPECT_FALSE(v.valid);
        }
        EXPECT_NE(device->getData(), nullptr);
    }
}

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

TEST(ModelObject, CopiesTheScannedNamesAndTakesItsKindOnlyForItsOwnName) {
    struct {
        QString scannedName;
        std::function<std::unique_ptr<TDevice>(const TDevice&)> make;
        int kind;
    } const cases[] = {
        {"R-GAUGE", [](const TDevice& d) { return std::make_unique<TRGauge>(d); }, 0},
        {"r-gauge", [](const TDevice& d) { return std::make_unique<TRGauge>(d); }, 0},
        {"k-barostat", [](const TDevice& d) { return std::make_unique<TKBarostat>(d); }, 2},
        {"N-Tide", [](const TDevice& d) { return std::make_unique<TNTide>(d); }, 1},
        {"R-GAUGE ", [](const TDevice& d) { return std::make_unique<TRGauge>(d); }, -1},
        {"N-TIDE", [](const TDevice& d) { return std::make_unique<TRGauge>(d); }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scannedName.toStdString());
        const TDevice scanned(c.scannedName, QStringLiteral("COM7"));
        const std::unique_ptr<TDevice> device = c.make(scanned);
        EXPECT_EQ(device->modelKind, c.kind);
        EXPECT_EQ(device->modelName, c.scannedName);
        EXPECT_EQ(device->portName, QStringLiteral("COM7"));
        EXPECT_TRUE(scanned.variables.empty()) << "the scanned descriptor is left alone";
    }
}

TEST(ModelObject, FactoryBuildsTheClassOfTheScannedKind) {
    const auto built = [](const QString& name) { return makeDevice(TDevice(name, "COM1")); };
    EXPECT_NE(dynamic_cast<TRGauge*>(built("R-GAUGE").get()), nullptr);
    EXPECT_NE(dynamic_cast<TKBarostat*>(built("K-BAROSTAT").get()), nullptr);
    EXPECT_NE(dynamic_cast<TNTide*>(built("N-TIDE").get()), nullptr);
    EXPECT_EQ(built("X-METER"), nullptr);
    EXPECT_EQ(built(QString()), nullptr);
    TDevice odd(QStringLiteral("R-GAUGE"), QStringLiteral("COM1"));
    odd.modelKind = 7;
    EXPECT_EQ(makeDevice(odd), nullptr);
}

} // namespace
