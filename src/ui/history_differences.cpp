#include "ui/history_differences.h"

#include "config/config_file.h"
#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "model/field_description.h"
#include "ui/accessible_names.h"
#include "ui/form_bindings.h"
#include "ui/form_frame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// "valLedOn[3]" is entry 3 of valLedOn.
struct TMemberName {
    QString name;
    int entry = 0;
};
TMemberName parseMember(const QString& member) {
    static const QRegularExpression indexed(QStringLiteral("^(\\w+)\\[(\\d+)\\]$"));
    const QRegularExpressionMatch m = indexed.match(member);
    if (m.hasMatch())
        return {m.captured(1), m.captured(2).toInt()};
    return {member, 0};
}

// What the window shows a scaled value in: the scale and its unit, the input's range and unit.
struct TRangesWithUnits {
    std::optional<TScale> scale;
    QString scaleUnit;
    std::optional<TScale> input;
    QString inputUnit;
};

// The ranges the window is left with after it filled an R-GAUGE record: the input's range from
// its type; the scale is the input's range under the "Input" unit, or the custom limits as their
// edits show them (to the hundredth) under a custom unit.
TRangesWithUnits shownRangesOf(const TRGaugeData& d, TModelKind kind) {
    TRangesWithUnits r;
    if (const std::optional<TInputRange> input = inputRangeOfType(d.analogIn)) {
        r.input = input->range;
        r.inputUnit = input->unit;
    }
    const std::optional<int> item = measureUnitItemOfPreset(d.presetMeasUnit);
    if (item == MeasureUnitCustomItem) {
        r.scale =
            TScale{roundedToHundredth(d.linLimitLowCustom), roundedToHundredth(d.linLimitHiCustom)};
        const auto& unit = d.customMeasUnit;
        r.scaleUnit = QString::fromLatin1(unit.data(), qsizetype(strnlen(unit.data(), unit.size())))
                          .trimmed();
        const TModelRow* model = modelByKind(kind);
        if (r.scaleUnit.isEmpty() && model)
            r.scaleUnit = QString::fromLatin1(model->defaultUnit);
    } else {
        r.scale = r.input;
        r.scaleUnit = r.inputUnit;
    }
    return r;
}

// The value of one entry of a record field as a number, or its text.
template <class Record>
std::variant<double, QString> fieldValue(const Record& record, const TFieldDescription<Record>& d,
                                         int entry) {
    return std::visit(
        [&](auto member) -> std::variant<double, QString> {
            using T = std::remove_cvref_t<decltype(record.*member)>;
            const T& value = record.*member;
            if constexpr (std::is_same_v<T, QString>)
                return value;
            else if constexpr (std::is_arithmetic_v<T>)
                return double(value);
            else if constexpr (std::is_same_v<typename T::value_type, char>)
                return QString::fromLatin1(value.data(),
                                           qsizetype(strnlen(value.data(), value.size())))
                    .trimmed();
            else
                return double(value[std::size_t(std::clamp(entry, 0, int(value.size()) - 1))]);
        },
        d.field);
}

// Where the window shows a field: its control's name (entries numbered from 1) and how.
struct TShownControl {
    QString name;
    std::optional<TTextForm> form; // none for a field shown through a conversion of its own
};

template <class Record>
std::optional<TShownControl> controlOf(const TFieldDescription<Record>& d, int entry,
                                       std::span<const TFieldBinding<Record>> bindings) {
    for (const TFieldBinding<Record>& b : bindings) {
        if (b.description != &d)
            continue;
        QString name = QString::fromLatin1(b.control);
        if (name.contains(QLatin1String("%1")))
            name = name.arg(entry + 1);
        return TShownControl{name, b.form};
    }
    if constexpr (std::is_same_v<Record, TRGaugeData>) {
        for (const TConvertedField& c : rGaugeConvertedFields()) {
            if (c.field == &d) {
                QString name = QString::fromLatin1(c.control);
                if (name.contains(QLatin1String("%1")))
                    name = name.arg(entry + 1);
                return TShownControl{name, d.form == TFieldForm::TypeCode
                                               ? std::optional(TTextForm::TypeButtons)
                                               : std::nullopt};
            }
        }
    }
    return std::nullopt;
}

// The three type buttons of a prefix, by type code: 0 is 4-20 mA, 1 is 0-20 mA, 2 is 0-10 V.
QString typeButtonName(const QString& prefix, int code) {
    switch (code) {
    case InputType4To20mA:
        return prefix + QStringLiteral("420");
    case InputType0To20mA:
        return prefix + QStringLiteral("020");
    case InputType0To10V:
        return prefix + QStringLiteral("010");
    default:
        return {};
    }
}

QString withUnit(const QString& value, const QString& unit) {
    return unit.isEmpty() ? value : value + QLatin1Char(' ') + unit;
}

// The title of the window's tab the control is on; empty outside the tabs.
QString tabOf(const QWidget* control) {
    for (const QWidget* w = control; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* stack = w->parentWidget();
        const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs && tabs->indexOf(const_cast<QWidget*>(w)) >= 0)
            return withoutMnemonic(tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w))))
                .simplified();
    }
    return {};
}

// The caption of a control: the group's title for the type buttons, which name the choices.
QString captionOf(const QWidget* window, const TShownControl& control) {
    if (control.form == TTextForm::TypeButtons) {
        const QWidget* button =
            window->findChild<const QWidget*>(typeButtonName(control.name, InputType4To20mA));
        for (const QWidget* w = button ? button->parentWidget() : nullptr; w;
             w = w->parentWidget()) {
            if (const auto* box = qobject_cast<const QGroupBox*>(w))
                return withoutMnemonic(box->title()).simplified();
        }
        return {};
    }
    const QWidget* shown = window->findChild<const QWidget*>(control.name);
    return shown ? shown->accessibleName() : QString();
}

// The caption of one entry of a field: the control's caption, told apart from the field's other
// entries by their number ("LED thresholds 6") and a calibration word by its tab and the point of
// the button beside it ("Input: Calibration 4mA").
template <class Record>
QString entryCaption(const QWidget* window, const TFieldDescription<Record>& d, int entry,
                     const TShownControl& control) {
    QString caption = captionOf(window, control);
    if (caption.isEmpty())
        return caption;
    if (d.entries > 1)
        return caption + QLatin1Char(' ') + QString::number(entry + 1);
    if (d.form == TFieldForm::Count) {
        QString buttonName = control.name;
        buttonName.replace(QLatin1String("Edit"), QLatin1String("Button"));
        if (const auto* button = window->findChild<const QAbstractButton*>(buttonName))
            caption += QLatin1Char(' ') + withoutMnemonic(button->text()).simplified();
        const QString tab = tabOf(window->findChild<const QWidget*>(control.name));
        if (!tab.isEmpty())
            caption = tab + QStringLiteral(": ") + caption;
    }
    return caption;
}

QString colourText(TLedColour colour) {
    switch (colour) {
    case TLedColour::Red:
        return message("MSG_HISTORY_RED");
    case TLedColour::Yellow:
        return message("MSG_HISTORY_YELLOW");
    case TLedColour::Green:
        return message("MSG_HISTORY_GREEN");
    }
    return {};
}

// One value as the window's control shows it.
template <class Record>
QString shownValue(const Record& record, TModelKind kind, const TFieldDescription<Record>& d,
                   int entry, const std::optional<TShownControl>& control, const QWidget* window) {
    // An LED's two colour flags show as one colour.
    if constexpr (std::is_same_v<Record, TRGaugeData>) {
        if (&d == &rgf::redLed || &d == &rgf::greenLed) {
            const auto e = std::size_t(std::clamp(entry, 0, TRGaugeData::LedCount - 1));
            return colourText(ledColourOfFlags(record.redLed[e], record.greenLed[e]));
        }
    }
    const std::variant<double, QString> raw = fieldValue(record, d, entry);
    if (const QString* text = std::get_if<QString>(&raw))
        return *text;
    const double value = std::get<double>(raw);
    const QWidget* shown = control ? window->findChild<const QWidget*>(control->name) : nullptr;
    switch (d.form) {
    case TFieldForm::Text:
    case TFieldForm::Raw:
        return QString::number(value, 'f', 0);
    case TFieldForm::Flag:
        return message(value != 0.0 ? "MSG_HISTORY_ON" : "MSG_HISTORY_OFF");
    case TFieldForm::TypeCode: {
        const auto* button = control ? window->findChild<const QAbstractButton*>(
                                           typeButtonName(control->name, int(value)))
                                     : nullptr;
        return button ? withoutMnemonic(button->text()).simplified()
                      : QString::number(value, 'f', 0);
    }
    case TFieldForm::Count:
        return countText(std::uint32_t(std::int64_t(value)));
    case TFieldForm::Whole:
        // A spin edit shows the value limited to what it offers.
        if (const auto* spin = qobject_cast<const QSpinBox*>(shown))
            return QString::number(std::clamp(double(std::trunc(value)), double(spin->minimum()),
                                              double(spin->maximum())),
                                   'f', 0);
        return QString::number(std::trunc(value), 'f', 0);
    case TFieldForm::Decimal:
        break;
    }
    // The measuring-unit box shows the item of the preset.
    if (const auto* box = qobject_cast<const QComboBox*>(shown)) {
        const std::optional<int> item = measureUnitItemOfPreset(int(value));
        return item && *item < box->count() ? box->itemText(*item) : QString::number(value);
    }
    // A percentage the window shows in the input's range or in the scale, with their unit.
    if constexpr (std::is_same_v<Record, TRGaugeData>) {
        const TRangesWithUnits ranges = shownRangesOf(record, kind);
        const bool ofInput = d.shownAs == TShownAs::PercentOfInput;
        const std::optional<TScale>& range = ofInput ? ranges.input : ranges.scale;
        if (d.shownAs != TShownAs::Value && range)
            return withUnit(
                displayText(shownValueOf(d.shownAs, value, TShownRanges{*range, *range})),
                ofInput ? ranges.inputUnit : ranges.scaleUnit);
        // A value in the measuring unit.
        if (QLatin1String(d.unit) == QLatin1String("unit"))
            return withUnit(displayText(value), ranges.scaleUnit);
    } else {
        (void)kind;
    }
    return withUnit(displayText(value), QString::fromLatin1(d.unit));
}

template <class Record>
std::vector<TShownDifference>
shownOf(TModelKind kind, const QByteArray& a, const QByteArray& b, const QWidget* window,
        const Record* base, std::span<const TFieldDescription<Record>* const> fields,
        std::span<const TFieldBinding<Record>> bindings, bool calibrationOnly) {
    const std::vector<TConfigDifference> differences = configurationTextDifferences(kind, a, b);
    // Loaded as the window loads a configuration, over the record it holds (which keeps what no
    // file has, such as the custom scale's limits); the second over the first.
    Record first = base ? *base : Record{};
    if constexpr (std::is_same_v<Record, TRGaugeData>)
        applyRGaugeConfiguration(kind, first, a);
    else
        applyNTideConfiguration(kind, first, a);
    Record second = first;
    if constexpr (std::is_same_v<Record, TRGaugeData>)
        applyRGaugeConfiguration(kind, second, b);
    else
        applyNTideConfiguration(kind, second, b);

    std::vector<TShownDifference> out;
    for (const TConfigDifference& difference : differences) {
        const TMemberName member = parseMember(difference.member);
        const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto* d) {
            return member.name == QLatin1String(d->name);
        });
        if (found == fields.end()) {
            if (!calibrationOnly)
                out.push_back(
                    {difference.member, difference.current, difference.file, difference.member});
            continue;
        }
        const TFieldDescription<Record>& d = **found;
        if (calibrationOnly && d.form != TFieldForm::Count)
            continue;
        const std::optional<TShownControl> control = controlOf(d, member.entry, bindings);
        TShownDifference row;
        row.member = difference.member;
        row.caption = control ? entryCaption(window, d, member.entry, *control) : QString();
        if (row.caption.isEmpty())
            row.caption = difference.member;
        row.first = shownValue(first, kind, d, member.entry, control, window);
        row.second = shownValue(second, kind, d, member.entry, control, window);
        // Both colour flags of an LED that changed colour give one row.
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const auto& o) {
            return o.caption == row.caption && o.first == row.first && o.second == row.second;
        });
        if (row.first != row.second && !repeated)
            out.push_back(row);
    }
    return out;
}

std::vector<TShownDifference> differencesOf(TFormFrame& frame, TModelKind kind, const QByteArray& a,
                                            const QByteArray& b, bool calibrationOnly) {
    const QWidget* window = frame.frameWindow();
    const TModelRow* row = modelByKind(kind);
    if (!row)
        return {};
    switch (row->record) {
    case TRecordType::RGauge:
        return shownOf<TRGaugeData>(kind, a, b, window, frame.rGaugeRecord(), rGaugeFields(),
                                    rGaugeBindings(), calibrationOnly);
    case TRecordType::NTide:
        return shownOf<TNTideData>(kind, a, b, window, frame.nTideRecord(), nTideFields(),
                                   nTideBindings(), calibrationOnly);
    }
    return {};
}

} // namespace

std::vector<TShownDifference> shownDifferences(TFormFrame& frame, TModelKind kind,
                                               const QByteArray& first, const QByteArray& second) {
    return differencesOf(frame, kind, first, second, false);
}

std::vector<TShownDifference> calibrationWordDifferences(TFormFrame& frame, TModelKind kind,
                                                         const QByteArray& first,
                                                         const QByteArray& second) {
    return differencesOf(frame, kind, first, second, true);
}

namespace {

template <class Record>
QByteArray keepingWords(TModelKind kind, const QByteArray& snapshot, const QByteArray& current,
                        std::span<const TFieldDescription<Record>* const> fields) {
    const auto apply = [kind](Record& record, const QByteArray& text) {
        if constexpr (std::is_same_v<Record, TRGaugeData>)
            applyRGaugeConfiguration(kind, record, text);
        else
            applyNTideConfiguration(kind, record, text);
    };
    Record now;
    apply(now, current);
    Record restored = now;
    apply(restored, snapshot);
    for (const TFieldDescription<Record>* d : fields) {
        if (d->form == TFieldForm::Count)
            std::visit([&](auto member) { restored.*member = now.*member; }, d->field);
    }
    if constexpr (std::is_same_v<Record, TRGaugeData>)
        return rGaugeConfigurationText(kind, restored);
    else
        return nTideConfigurationText(kind, restored);
}

} // namespace

QByteArray withCalibrationWordsOf(TModelKind kind, const QByteArray& snapshot,
                                  const QByteArray& current) {
    const TModelRow* row = modelByKind(kind);
    if (!row)
        return snapshot;
    switch (row->record) {
    case TRecordType::RGauge:
        return keepingWords<TRGaugeData>(kind, snapshot, current, rGaugeFields());
    case TRecordType::NTide:
        return keepingWords<TNTideData>(kind, snapshot, current, nTideFields());
    }
    return snapshot;
}
