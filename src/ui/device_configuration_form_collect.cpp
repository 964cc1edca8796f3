// The collection: what the user set in the controls goes back into the instrument's data record,
// converted into the record's units and percentages, with the repairs and fallbacks of each field.

#include "ui/device_configuration_form.h"

#include "config/config_file.h"
#include "config/excerpt.h"
#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/field_description.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"
#include "ui/led_bar.h"
#include "ui/message_interface.h"
#include "ui/progress_bar_indicator.h"
#include "ui/shown_values.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>

namespace {

// A message of the language files with its arguments; the English text stands in while no
// language file is loaded, so an error box is never empty.
QString messageText(const char* key, const char* english) {
    return TFallbackTexts(TTranslator::instance())(key, english);
}

QString notANumber(const QString& text) {
    return messageText("MSG_NOT_A_NUMBER", "\"%1\" is not a valid number.").arg(excerpt(text));
}

QString notAnInteger(const QString& text) {
    return messageText("MSG_NOT_AN_INTEGER", "\"%1\" is not a valid whole number.")
        .arg(excerpt(text));
}

QString outOfRange(const QString& text, double low, double high) {
    return messageText("MSG_OUT_OF_RANGE",
                       "\"%1\" is outside the range the instrument holds (%2 to %3).")
        .arg(excerpt(text), QLocale().toString(low, 'f', 0), QLocale().toString(high, 'f', 0));
}

// Sets a flag of the window (`loading`, the quiet collection) for as long as it lives, however
// the collection ends.
class TLoadingScope {
public:
    explicit TLoadingScope(bool& flag_) : flag(flag_) { flag = true; }
    ~TLoadingScope() { flag = false; }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    bool& flag;
};

// A field without fallback failed: the copy stops with the field's own text, and the control is
// brought to the front so the user sees what to correct.
[[noreturn]] void collectionFailure(QTabWidget* pages, QWidget* control, const QString& text) {
    if (pages && control) {
        for (int i = 0; i < pages->count(); ++i) {
            QWidget* sheet = pages->widget(i);
            if (pages->isTabVisible(i) && sheet->isAncestorOf(control)) {
                pages->setCurrentIndex(i);
                control->setFocus();
                break;
            }
        }
    }
    throw TError(text);
}

// Collects the plain fields of one group from their controls, in table order. DisplayArray rows
// are taken entry by entry across the rows of the group (entry 1 of every row, then entry 2...).
template <class Record, class Lookup, class Fail>
void collectBindings(Record& record, std::span<const TFieldBinding<Record>> rows, TFillGroup group,
                     Lookup&& find, Fail&& fail, const TShownValues& values,
                     const TShownRanges& ranges) {
    std::vector<const TFieldBinding<Record>*> arrays;
    for (const auto& row : rows) {
        if (row.group != group || row.collect == TCollect::ShownOnly)
            continue;
        const QString name = QString::fromLatin1(row.control);
        std::visit(
            [&](auto member) {
                auto& field = record.*member;
                using T = std::remove_cvref_t<decltype(field)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    switch (row.form) {
                    case TTextForm::Display: {
                        auto* edit = find.template operator()<QLineEdit>(name);
                        const std::optional<double> number =
                            values.collected(edit, row.description->shownAs, ranges);
                        if (!number) {
                            if (row.collect == TCollect::Required)
                                fail(edit, notANumber(edit->text()));
                            return;
                        }
                        if constexpr (std::is_same_v<T, double>) {
                            field = *number;
                        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                            const std::optional<std::uint32_t> whole = truncatedUInt32(*number);
                            if (!whole)
                                fail(edit, outOfRange(edit->text(), 0.0, 4294967295.0));
                            field = *whole;
                        } else {
                            const std::optional<std::int32_t> whole = truncatedInt32(*number);
                            if (!whole)
                                fail(edit, outOfRange(edit->text(), -2147483648.0, 2147483647.0));
                            field = static_cast<T>(*whole);
                        }
                        break;
                    }
                    case TTextForm::Count: {
                        auto* edit = find.template operator()<QLineEdit>(name);
                        const std::optional<std::uint16_t> count = parseCountText(edit->text());
                        if (!count)
                            fail(edit, notAnInteger(edit->text()));
                        field = static_cast<T>(*count);
                        break;
                    }
                    case TTextForm::Spin: {
                        auto* spin = find.template operator()<QSpinBox>(name);
                        if (const std::optional<double> asRead = values.collected(spin)) {
                            field = static_cast<T>(*asRead);
                            break;
                        }
                        const int value = spinValueOfText(spin->cleanText(), spin->minimum());
                        if constexpr (std::is_same_v<T, std::uint16_t>)
                            field = lowWord(value);
                        else
                            field = static_cast<T>(value);
                        break;
                    }
                    case TTextForm::Checked:
                        field = find.template operator()<QAbstractButton>(name)->isChecked();
                        break;
                    case TTextForm::TypeButtons: {
                        const auto checked = [&](const char* suffix) {
                            return find.template operator()<QRadioButton>(name + suffix)
                                ->isChecked();
                        };
                        field = static_cast<T>(typeOfButtons(checked("020"), checked("420"),
                                                             checked("010"), int(field)));
                        break;
                    }
                    case TTextForm::DisplayArray:
                        break;
                    }
                } else if (row.form == TTextForm::DisplayArray) {
                    arrays.push_back(&row);
                }
            },
            row.field);
    }
    if (arrays.empty())
        return;
    const std::size_t entries = TNTideData::LinPointCount;
    for (std::size_t k = 0; k < entries; ++k) {
        for (const auto* row : arrays) {
            std::visit(
                [&](auto member) {
                    auto& field = record.*member;
                    using T = std::remove_cvref_t<decltype(field)>;
                    if constexpr (!std::is_arithmetic_v<T>) {
                        auto* edit = find.template operator()<QLineEdit>(
                            QString::fromLatin1(row->control).arg(k + 1));
                        const std::optional<double> number =
                            values.collected(edit, row->description->shownAs, ranges);
                        if (!number)
                            fail(edit, notANumber(edit->text()));
                        field[k] = *number;
                    }
                },
                row->field);
        }
    }
}

} // namespace

void TDeviceConfigurationForm::formToData() {
    if (!rGaugeData && !nTideData)
        return;
    TLoadingScope scope(loading);
    const auto find = [this]<class T>(const QString& name) { return control<T>(name); };
    const auto fail = [this](QWidget* where, const QString& text) {
        // A comparison does not move the user to the field; an upload or a save does.
        collectionFailure(quietCollection ? nullptr : PageControl, where, text);
    };

    if (nTideData) {
        for (TFillGroup group :
             {TFillGroup::FlowTable, TFillGroup::FlowOutput, TFillGroup::FlowSettings})
            collectBindings(*nTideData, nTideBindings(), group, find, fail, shownValues,
                            shownRanges());
        return;
    }

    TRGaugeData& d = *rGaugeData;
    const auto plain = [&](TFillGroup group) {
        collectBindings(d, rGaugeBindings(), group, find, fail, shownValues, shownRanges());
    };
    const auto edit = [this](TControlName name) { return control<QLineEdit>(name); };

    d.analogIn = typeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                               control<QRadioButton>("RadioButtonIn420")->isChecked(),
                               control<QRadioButton>("RadioButtonIn010")->isChecked(), d.analogIn);
    d.presetMeasUnit = presetOfMeasureUnitItem(
        control<QComboBox>("MeasureUnitComboBox")->currentIndex(), d.analogIn, d.presetMeasUnit);

    // The linearisation points: an empty point takes the one before it, and so does a point
    // below it, in the window itself (a comparison only takes the repaired text); a point that
    // does not convert leaves it and the points after it as they were.
    const TShownRanges ranges = shownRanges();
    const auto number = [this](const QString& text) { return shownValues.typedNumber(text); };
    const auto collectPoints = [&](TControlName pattern, const TRGaugeField& field, auto& points) {
        QString before;
        for (int k = 1; k <= int(points.size()); ++k) {
            QLineEdit* point = edit(pattern.at(k));
            QString text = point->text();
            if (k >= 2) {
                if (text.isEmpty())
                    text = before;
                const std::optional<double> own = number(text);
                const std::optional<double> previous = number(before);
                if (own && previous && *own < *previous)
                    text = before;
                if (!quietCollection && text != point->text())
                    point->setText(text);
            }
            before = text;
            const std::optional<double> percent =
                shownValues.collected(point, text, field.shownAs, ranges);
            if (!percent)
                return;
            points[std::size_t(k - 1)] = clampedPercent(*percent);
        }
    };
    collectPoints("RealValue%1Edit", rgf::linInReal, d.linInReal);
    collectPoints("LinValue%1Edit", rgf::linIn, d.linIn);
    plain(TFillGroup::Linearisation);

    for (auto [name, field] : {std::pair{TControlName("LinLimitLowEditDisable"), &d.outValMin},
                               std::pair{TControlName("LinLimitHiEditDisable"), &d.outValMax}}) {
        QLineEdit* limit = edit(name);
        const std::optional<double> value = shownValues.collected(limit, TShownAs::Value);
        if (!value)
            fail(limit, notANumber(limit->text()));
        *field = *value;
    }
    plain(TFillGroup::CustomLimits);

    // The unit register holds eight one-byte characters: Latin-1, as the fill reads it. A text
    // with a character outside that set leaves the instrument's unit as it was.
    const QString unit = edit("UnitMeasureEdit")->text().left(TRGaugeData::CustomUnitSize - 1);
    if (std::all_of(unit.begin(), unit.end(), [](QChar c) { return c.unicode() <= 0xFF; })) {
        d.customMeasUnit.fill('\0');
        const QByteArray bytes = unit.toLatin1();
        std::copy(bytes.begin(), bytes.end(), d.customMeasUnit.begin());
    }

    plain(TFillGroup::Output);
    // The PID switch is disabled while the demo or an output calibration holds the controls;
    // what it shows then is not the user's choice.
    if (state.editingOpen()) {
        plain(TFillGroup::Pid);
        plain(TFillGroup::PidConstants);
    }
    plain(TFillGroup::LedView);
    plain(TFillGroup::Options);

    QLineEdit* alarmEdit = edit("AlarmThresholdEdit");
    d.alarmThreshold =
        shownValues.collected(alarmEdit, rgf::alarmThreshold.shownAs, ranges).value_or(0.0);

    d.EEScalCalOutMin =
        shownValues.collected(edit("IngMinEdit"), rgf::EEScalCalOutMin.shownAs, ranges)
            .value_or(0.0);
    d.EEScalCalOutMax =
        shownValues.collected(edit("IngMaxEdit"), rgf::EEScalCalOutMax.shownAs, ranges)
            .value_or(100.0);

    for (int k = 1; k <= TRGaugeData::LedCount; ++k) {
        QLineEdit* threshold = edit(TControlName("Led%1Edit").at(k));
        if (!number(threshold->text()) && !shownValues.asShown(threshold))
            fail(threshold, notANumber(threshold->text()));
        const std::optional<double> percent =
            shownValues.collected(threshold, rgf::valLedOn.shownAs, ranges);
        if (!percent)
            fail(threshold, messageText("MSG_ZERO_SPAN",
                                        "The lower and upper ends of the scale are equal, so the "
                                        "LED thresholds cannot be converted.\nCorrect the limits "
                                        "of the measuring scale."));
        d.valLedOn[std::size_t(k - 1)] = *percent;
    }
    // A threshold above the scale is only a warning: it is written as it stands.
    for (double& threshold : d.valLedOn) {
        if (threshold > 100.0) {
            if (!quietCollection)
                showMessage(this, "MSG_OVER_MAX");
        } else if (threshold < 0.0) {
            threshold = 0.0;
        }
    }

    for (int led = TRGaugeData::LedCount; led >= 1; --led) {
        const auto button = [&](TLedColour colour) {
            return control<QAbstractButton>(LedColourButtons[int(colour) - 1].at(led));
        };
        ledBar->collectColour(led - 1, button(TLedColour::Red), button(TLedColour::Yellow));
    }
}

// Points the window's record pointer at a copy for as long as it lives.
namespace {
template <class Record> class TRecordSwap {
public:
    TRecordSwap(Record*& pointer_, Record& copy) : pointer(pointer_), saved(pointer_) {
        pointer = &copy;
    }
    ~TRecordSwap() { pointer = saved; }
    TRecordSwap(const TRecordSwap&) = delete;
    TRecordSwap& operator=(const TRecordSwap&) = delete;

private:
    Record*& pointer;
    Record* saved;
};

} // namespace

template <class Record> Record TDeviceConfigurationForm::collectedCopy(Record*& record) {
    Record copy = *record;
    const bool wasModified = modified;
    {
        TRecordSwap swap(record, copy);
        formToData();
    }
    modified = wasModified;
    return copy;
}

template <class Record>
std::optional<Record> TDeviceConfigurationForm::quietlyCollectedCopy(Record*& record) {
    const TLoadingScope quiet(quietCollection);
    try {
        return collectedCopy(record);
    } catch (const TError&) {
        return std::nullopt;
    }
}

QByteArray TDeviceConfigurationForm::shownConfigurationText() {
    if (!device)
        throw TError(QStringLiteral("no instrument connected"));
    // The collection writes into a copy; the record keeps what the instrument or the file gave.
    if (rGaugeData)
        return rGaugeConfigurationText(device->modelKind, collectedCopy(rGaugeData));
    if (nTideData)
        return nTideConfigurationText(device->modelKind, collectedCopy(nTideData));
    return configurationText(*device);
}

void TDeviceConfigurationForm::loadConfigurationText(const QByteArray& text) {
    if (!device)
        throw TError(QStringLiteral("no instrument to load the configuration into"));
    applyConfiguration(*device, text);
    fillShowsInstrument = false;
    dataToForm();
}

std::optional<QByteArray> TDeviceConfigurationForm::quietlyCollectedText() {
    const TLoadingScope quiet(quietCollection);
    try {
        return shownConfigurationText();
    } catch (const TError&) {
        // A field that does not convert: the controls cannot be what was sent.
        return std::nullopt;
    }
}

template std::optional<TRGaugeData>
TDeviceConfigurationForm::quietlyCollectedCopy<TRGaugeData>(TRGaugeData*&);
template std::optional<TNTideData>
TDeviceConfigurationForm::quietlyCollectedCopy<TNTideData>(TNTideData*&);

bool TDeviceConfigurationForm::hasUnsentEdits() {
    return editState->hasUnsentEdits();
}

void TDeviceConfigurationForm::calibrationWritten() {
    editState->calibrationWritten();
}
