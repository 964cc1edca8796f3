// Every record field's description against the places that read it: the register coding holds
// the whole valid range, the configuration file's check accepts exactly that range, the window's
// controls offer it, and every file member reaches a control or is described as not shown.

#include "config/config_file.h"
#include "model/device.h"
#include "model/field_description.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/register_maps.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"
#include "ui/tab_builders.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// The tab pages of both record types, built as the main window builds them.
class Tabs {
public:
    Tabs() {
        for (auto build :
             {buildRGaugeInputTab, buildRGaugeOutputTab, buildRGaugeConfigurationTab,
              buildNTideInputTab, buildNTideOutputTab, buildNTideLiveTab, buildServiceTab}) {
            pages.push_back(std::make_unique<QWidget>());
            build(pages.back().get());
        }
    }
    template <class T> T* find(const QString& name) const {
        for (const auto& page : pages)
            if (T* w = page->findChild<T*>(name))
                return w;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<QWidget>> pages;
};

std::unique_ptr<TDevice> deviceOf(const char* model, double scale) {
    auto device = makeDevice(
        TInstrumentDescriptor::named(QString::fromLatin1(model), QStringLiteral("COM1")));
    device->scale = scale;
    return device;
}

// Entry `entry` of a numeric field as a number, and set from one.
template <class Record>
double entryValue(const Record& r, const TFieldDescription<Record>& d, int entry) {
    return std::visit(
        [&](auto member) -> double {
            const auto& field = r.*member;
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_arithmetic_v<T>)
                return double(field);
            else if constexpr (std::is_arithmetic_v<typename T::value_type>)
                return double(field[std::size_t(entry)]);
            else
                return 0.0;
        },
        d.field);
}

template <class Record>
void setEntry(Record& r, const TFieldDescription<Record>& d, int entry, double value) {
    std::visit(
        [&](auto member) {
            auto& field = r.*member;
            using T = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>)
                field = value != 0;
            else if constexpr (std::is_arithmetic_v<T>)
                field = static_cast<T>(value);
            else if constexpr (std::is_same_v<typename T::value_type, bool>)
                field[std::size_t(entry)] = value != 0;
            else if constexpr (std::is_arithmetic_v<typename T::value_type>)
                field[std::size_t(entry)] = static_cast<typename T::value_type>(value);
        },
        d.field);
}

// Both ends of the valid range go into the registers and come back unchanged, in the first and
// the last entry, on every scale the record meets; the bits can also hold no count outside the
// range that the coding would send instead.
template <class Record, class Encode, class Decode>
void checkCodingHoldsRange(std::span<const TFieldDescription<Record>* const> fields,
                           std::span<const TRegisterRow> map, std::initializer_list<double> scales,
                           Encode encode, Decode decode) {
    for (const auto* d : fields) {
        if (!d->numeric())
            continue;
        SCOPED_TRACE(d->name);
        const int width = d->bits.width;
        const double lowest = d->sign == TFieldSign::Signed ? -std::ldexp(1.0, width - 1) : 0.0;
        const double highest = d->sign == TFieldSign::Signed ? std::ldexp(1.0, width - 1) - 1
                                                             : std::ldexp(1.0, width) - 1;
        EXPECT_GE(d->counts.min, lowest);
        EXPECT_LE(d->counts.max, highest);
        EXPECT_LE(d->counts.min, d->counts.max);
        for (int entry : {0, d->entries - 1})
            EXPECT_NE(findRegister(buildRegisterList(map), d->bits.registerOf(entry)), nullptr)
                << "entry " << entry;
        for (double scale : scales) {
            const TValueRange range = valueRange(*d, scale);
            for (double value : {range.min, range.max}) {
                for (int entry : {0, d->entries - 1}) {
                    TVariableList list = buildRegisterList(map);
                    Record written;
                    setEntry(written, *d, entry, value);
                    encode(list, written, scale);
                    Record read;
                    decode(list, read, scale);
                    EXPECT_NEAR(entryValue(read, *d, entry), value, range.step / 4)
                        << "scale " << scale << ", entry " << entry;
                }
            }
        }
    }
}

TEST(FieldDescriptions, theCodingBitsHoldTheWholeValidRange) {
    checkCodingHoldsRange<TRGaugeData>(
        rGaugeFields(), rGaugeRegisterMap(), {10.0, 100.0},
        [](TVariableList& list, const TRGaugeData& r, double scale) {
            // A revision x.x.2.x sets hundredths; the encoding leaves the register alone.
            if (TVariable* revision = findRegister(list, rgf::revision.bits.reg))
                revision->value = scale == 100.0 ? 0x0200u : 0x0100u;
            encodeRGaugeRegisters(list, r, scale, TConfigWordCoding::KeepRawConfig);
        },
        [](const TVariableList& list, TRGaugeData& r, double scale) {
            double decodedScale = 0;
            decodeRGaugeRegisters(list, r, decodedScale, TConfigWordCoding::KeepRawConfig);
            EXPECT_EQ(decodedScale, scale);
        });
    checkCodingHoldsRange<TNTideData>(
        nTideFields(), nTideRegisterMap(), {10.0},
        [](TVariableList& list, const TNTideData& r, double) { encodeNTideRegisters(list, r); },
        [](const TVariableList& list, TNTideData& r, double) {
            double scale = 0;
            decodeNTideRegisters(list, r, scale);
        });
}

// Whether the file check refuses value as member (entry `entry` of an array member): a range
// problem, or a value the reader does not take at all.
bool refused(TDevice& device, const QString& member, int entries, int entry,
             const QJsonValue& value) {
    QJsonObject o = QJsonDocument::fromJson(configurationText(device)).object();
    if (entries > 1) {
        QJsonArray a = o[member].toArray();
        a[entry] = value;
        o[member] = a;
    } else {
        o[member] = value;
    }
    try {
        return !configurationRangeProblems(device, QJsonDocument(o).toJson()).empty();
    } catch (const TConfigFileError&) {
        return true;
    }
}

template <class Record>
void checkFileAcceptsExactlyTheRange(std::span<const TFieldDescription<Record>* const> fields,
                                     const char* model, std::initializer_list<double> scales) {
    for (const auto* d : fields) {
        // Every value of a flag fits; the unit has a check of its own.
        if (!d->inFile || !d->numeric() || d->form == TFieldForm::Flag)
            continue;
        SCOPED_TRACE(d->name);
        const QString member = QString::fromLatin1(d->name);
        for (double scale : scales) {
            SCOPED_TRACE(scale);
            std::unique_ptr<TDevice> device = deviceOf(model, scale);
            const TValueRange range = valueRange(*d, scale);
            for (int entry : {0, d->entries - 1}) {
                SCOPED_TRACE(entry);
                EXPECT_FALSE(refused(*device, member, d->entries, entry, range.min));
                EXPECT_FALSE(refused(*device, member, d->entries, entry, range.max));
                EXPECT_TRUE(refused(*device, member, d->entries, entry, range.min - range.step));
                EXPECT_TRUE(refused(*device, member, d->entries, entry, range.max + range.step));
            }
        }
    }
}

TEST(FieldDescriptions, theFileCheckAcceptsExactlyTheValidRange) {
    checkFileAcceptsExactlyTheRange<TRGaugeData>(rGaugeFields(), "R-GAUGE", {10.0, 100.0});
    checkFileAcceptsExactlyTheRange<TRGaugeData>(rGaugeFields(), "K-BAROSTAT", {10.0});
    checkFileAcceptsExactlyTheRange<TNTideData>(nTideFields(), "N-TIDE", {10.0});
}

// Each bound control exists with the kind its field's form asks for; a spin edit offers the
// field's valid range (or the narrower one its description gives it, inside the valid range).
template <class Record>
void checkBoundControls(const Tabs& tabs, std::span<const TFieldBinding<Record>> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_NE(row.description, nullptr);
        const TFieldDescription<Record>& d = *row.description;
        const QString name = QString::fromLatin1(row.control);
        EXPECT_NE(d.use, TFieldUse::NotShown);
        EXPECT_EQ(row.collect == TCollect::ShownOnly, d.use == TFieldUse::ShownOnly);
        switch (row.form) {
        case TTextForm::Spin: {
            auto* spin = tabs.find<QSpinBox>(name);
            ASSERT_NE(spin, nullptr);
            const TFieldRange limits = spinLimits(d);
            EXPECT_EQ(spin->minimum(), limits.min);
            EXPECT_EQ(spin->maximum(), limits.max);
            EXPECT_GE(limits.min, d.counts.min);
            EXPECT_LE(limits.max, d.counts.max);
            if (!d.controlLimits) {
                EXPECT_EQ(limits.min, d.counts.min);
                EXPECT_EQ(limits.max, d.counts.max);
            }
            break;
        }
        case TTextForm::Checked:
            EXPECT_NE(tabs.find<QAbstractButton>(name), nullptr);
            EXPECT_EQ(d.counts.min, 0);
            EXPECT_EQ(d.counts.max, 1);
            break;
        case TTextForm::TypeButtons:
            // One button per valid code.
            for (const char* suffix : {"020", "420", "010"})
                EXPECT_NE(tabs.find<QRadioButton>(name + suffix), nullptr) << suffix;
            EXPECT_EQ(d.counts.min, 0);
            EXPECT_EQ(d.counts.max, 2);
            break;
        case TTextForm::Count:
        case TTextForm::Display:
            EXPECT_NE(tabs.find<QLineEdit>(name), nullptr);
            break;
        case TTextForm::DisplayArray:
            for (int k = 1; k <= d.entries; ++k)
                EXPECT_NE(tabs.find<QLineEdit>(name.arg(k)), nullptr) << k;
            break;
        }
    }
}

TEST(FieldDescriptions, theWindowControlsOfferTheValidRange) {
    const Tabs tabs;
    checkBoundControls<TRGaugeData>(tabs, rGaugeBindings());
    checkBoundControls<TNTideData>(tabs, nTideBindings());
    for (const TConvertedField& shown : rGaugeConvertedFields()) {
        SCOPED_TRACE(shown.control);
        const QString name = QString::fromLatin1(shown.control);
        if (shown.field->form == TFieldForm::TypeCode)
            EXPECT_NE(tabs.find<QWidget>(name + "020"), nullptr);
        else
            EXPECT_NE(tabs.find<QWidget>(name.contains(QLatin1String("%1"))
                                             ? name.arg(shown.field->entries)
                                             : name),
                      nullptr);
    }
}

// Every member the file holds has a description saying so, and every described member is
// written; each one is bound to a control, shown by one of the window's conversions, or
// described as not shown (and then nowhere shown).
template <class Record>
void checkMembersAreShownOrListed(std::span<const TFieldDescription<Record>* const> fields,
                                  std::span<const TFieldBinding<Record>> bindings,
                                  std::span<const TConvertedField> converted, const char* model) {
    std::unique_ptr<TDevice> device = deviceOf(model, 10.0);
    QStringList written = QJsonDocument::fromJson(configurationText(*device)).object().keys();
    written.removeOne(QStringLiteral("Device"));
    QStringList described;
    for (const auto* d : fields) {
        if (!d->inFile)
            continue;
        SCOPED_TRACE(d->name);
        described << QString::fromLatin1(d->name);
        const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                       [&](const auto& row) { return row.description == d; });
        const bool shownByConversion =
            std::any_of(converted.begin(), converted.end(), [&](const TConvertedField& c) {
                return static_cast<const void*>(c.field) == static_cast<const void*>(d);
            });
        if (d->use == TFieldUse::NotShown)
            EXPECT_FALSE(bound || shownByConversion);
        else
            EXPECT_TRUE(bound || shownByConversion);
    }
    written.sort();
    described.sort();
    EXPECT_EQ(written, described);
}

TEST(FieldDescriptions, everyFileMemberIsBoundOrListedAsNotShown) {
    checkMembersAreShownOrListed<TRGaugeData>(rGaugeFields(), rGaugeBindings(),
                                              rGaugeConvertedFields(), "R-GAUGE");
    checkMembersAreShownOrListed<TNTideData>(nTideFields(), nTideBindings(), {}, "N-TIDE");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
