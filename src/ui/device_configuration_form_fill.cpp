// The exchange between the instrument's data record and the controls of the main window.

#include "ui/device_configuration_form.h"

#include "config/form_numbers.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"
#include "ui/led_bar.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/record_views.h"
#include "ui/serialization_form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {
// The text of a serial register that was never programmed.
const QString UnprogrammedSerial = QStringLiteral("65535/65535");

QString footerText(const QString& revision, const QString& serialNumber) {
    return QString("REV. %1 - S/N: %2").arg(revision, serialNumber);
}

// The value of a numeric field as a double; other alternatives give 0.
template <class Record>
double numberOf(const Record& record, const typename TFieldBinding<Record>::Field& field) {
    return std::visit(
        [&](auto member) -> double {
            using T = std::remove_cvref_t<decltype(record.*member)>;
            if constexpr (std::is_arithmetic_v<T>)
                return double(record.*member);
            else
                return 0.0;
        },
        field);
}
} // namespace

namespace {
// Writes the plain fields of one fill step into their controls. Controls are looked up by name;
// a name the window lacks raises the lookup's error.
template <class Record, class Lookup>
void fillBindings(const Record& record, std::span<const TFieldBinding<Record>> rows,
                  TFillGroup group, Lookup&& find, TShownValues& values,
                  const TShownRanges& ranges) {
    for (const auto& row : rows) {
        if (row.group != group)
            continue;
        const QString name = QString::fromLatin1(row.control);
        switch (row.form) {
        case TTextForm::Display:
            values.show(find.template operator()<QLineEdit>(name), numberOf(record, row.field),
                        row.description->shownAs, ranges);
            break;
        case TTextForm::Count:
            find.template operator()<QLineEdit>(name)->setText(
                countText(std::uint32_t(std::int64_t(numberOf(record, row.field)))));
            break;
        case TTextForm::Spin: {
            values.show(find.template operator()<QSpinBox>(name), numberOf(record, row.field));
            break;
        }
        case TTextForm::Checked:
            find.template operator()<QAbstractButton>(name)->setChecked(
                numberOf(record, row.field) != 0.0);
            break;
        case TTextForm::TypeButtons: {
            const int type = int(numberOf(record, row.field));
            // 0-20 mA first, as the instrument's older programs did; a checked button only
            // unchecks the others of its group.
            auto* first = find.template operator()<QRadioButton>(
                name + QLatin1String(analogTypes().front().buttonSuffix));
            QButtonGroup* exclusiveGroup = first->group();
            const bool none = analogTypeOf(type) == nullptr;
            if (none && exclusiveGroup)
                exclusiveGroup->setExclusive(false);
            for (const TAnalogType& t : analogTypes())
                find.template operator()<QRadioButton>(name + QLatin1String(t.buttonSuffix))
                    ->setChecked(type == t.code);
            if (none && exclusiveGroup)
                exclusiveGroup->setExclusive(true);
            break;
        }
        case TTextForm::DisplayArray:
            std::visit(
                [&](auto member) {
                    using T = std::remove_cvref_t<decltype(record.*member)>;
                    if constexpr (!std::is_arithmetic_v<T>) {
                        const auto& entries = record.*member;
                        for (std::size_t k = 0; k < entries.size(); ++k)
                            values.show(find.template operator()<QLineEdit>(name.arg(k + 1)),
                                        entries[k], row.description->shownAs, ranges);
                    }
                },
                row.field);
            break;
        }
    }
}
} // namespace

void TDeviceConfigurationForm::dataToForm() {
    loading = true;
    QString serial;
    // takeDevice keeps the record of the connected model's type; the other stays empty.
    if (rGaugeData) {
        fillRGauge();
        serial = rGaugeData->serialNumber;
    } else if (nTideData) {
        fillNTide();
        serial = nTideData->serialNumber;
    }

    for (TRecordType record : allRecordTypes()) {
        for (const char* name : recordView(record).filledTabs)
            page(name)->setEnabled(true);
    }
    loading = false;
    modified = false;
    // What the controls show now is what was read or written: the edits start here. A file or a
    // snapshot is what the instrument does not hold until it is uploaded.
    if (fillShowsInstrument)
        markShownAsSent();
    editStateTimer->start();

    if (serial == UnprogrammedSerial && askMessage(this, "MSG_SERIALIZATION") && serializationForm)
        showModal(serializationForm, this);
}

void TDeviceConfigurationForm::fillRGauge() {
    const TRGaugeData& d = *rGaugeData;
    const auto find = [this]<class T>(const QString& name) { return control<T>(name); };
    const auto plain = [&](TFillGroup group) {
        fillBindings(d, rGaugeBindings(), group, find, shownValues, shownRanges());
    };

    FooterLabel->setText(footerText(d.revision, d.serialNumber));
    fillInputRange(d.analogIn);
    plain(TFillGroup::InputCalibration);
    fillCustomUnit();
    fillMeasureUnitPreset();
    plain(TFillGroup::CustomLimits);
    fillRealValues();
    plain(TFillGroup::Linearisation);
    plain(TFillGroup::Output);

    // The PID options exist on this family only.
    control<QGroupBox>("PidGroupBox")->setVisible(true);
    control<QCheckBox>("PidCheckBox")->setEnabled(true);
    plain(TFillGroup::Pid);
    plain(TFillGroup::PidConstants);
    PidCheckBoxClick();

    fillLedView();
    plain(TFillGroup::Options);
    showRescaleLimits();
    ledBar->updateScale();
    RescaleCheckBoxClick();
    MeasureUnitComboBoxChange();
    // The thresholds are read back in the final scale; shown in an earlier one they would be
    // written back wrong.
    ledBar->updateScale();
    if (d.demoMode)
        StartDemoActionExecute();
}

void TDeviceConfigurationForm::fillNTide() {
    const TNTideData& d = *nTideData;
    const auto find = [this]<class T>(const QString& name) { return control<T>(name); };
    FooterLabel->setText(footerText(d.revision, d.serialNumber));
    for (TFillGroup group :
         {TFillGroup::FlowTable, TFillGroup::FlowOutput, TFillGroup::FlowSettings})
        fillBindings(d, nTideBindings(), group, find, shownValues, shownRanges());
}

void TDeviceConfigurationForm::fillInputRange(int analogIn) {
    const std::optional<TInputRange> range = inputRangeOfType(analogIn);
    // An unknown type leaves the buttons and the range as they were.
    if (!range)
        return;
    inputMin = range->range.min;
    inputMax = range->range.max;
    inputUnit = range->unit;
    control<QRadioButton>(TControlName("RadioButtonIn").typeButton(analogIn))->setChecked(true);
}

void TDeviceConfigurationForm::fillCustomUnit() {
    const auto& unit = rGaugeData->customMeasUnit;
    const char* text = unit.data();
    const QString shown =
        QString::fromLatin1(text, qsizetype(strnlen(text, unit.size()))).trimmed();
    const TModelRow* model = device ? device->model() : nullptr;
    control<QLineEdit>("UnitMeasureEdit")
        ->setText(shown.isEmpty() && model ? QString::fromLatin1(model->defaultUnit) : shown);
}

void TDeviceConfigurationForm::fillMeasureUnitPreset() {
    const std::optional<int> item = measureUnitItemOfPreset(rGaugeData->presetMeasUnit);
    if (!item)
        return;
    control<QComboBox>("MeasureUnitComboBox")->setCurrentIndex(*item);
    if (*item == MeasureUnitCustomItem) {
        scaleMin = rGaugeData->outValMin;
        scaleMax = rGaugeData->outValMax;
    }
}

void TDeviceConfigurationForm::fillRealValues() {
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k)
        shownValues.show(control<QLineEdit>(TControlName("RealValue%1Edit").at(k)),
                         rGaugeData->linInReal[k - 1], rgf::linInReal.shownAs, shownRanges());
}

void TDeviceConfigurationForm::fillLedView() {
    fillBindings(
        *rGaugeData, rGaugeBindings(), TFillGroup::LedView,
        [this]<class T>(const QString& name) { return control<T>(name); }, shownValues,
        shownRanges());
    control<QRadioButton>("TenLedRadioButton")->setChecked(!rGaugeData->ledSelection);
}

void TDeviceConfigurationForm::showLinearisation(bool withRealValues) {
    if (!rGaugeData)
        return;
    if (withRealValues)
        fillRealValues();
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k)
        shownValues.show(control<QLineEdit>(TControlName("LinValue%1Edit").at(k)),
                         rGaugeData->linIn[k - 1], rgf::linIn.shownAs, shownRanges());
    shownValues.show(control<QLineEdit>("AlarmThresholdEdit"), rGaugeData->alarmThreshold,
                     rgf::alarmThreshold.shownAs, shownRanges());
    // A bound field shown in a range follows the range, as the points above do.
    for (const TRGaugeBinding& row : rGaugeBindings()) {
        if (row.form == TTextForm::Display && row.description->shownAs != TShownAs::Value)
            shownValues.show(control<QLineEdit>(row.control), numberOf(*rGaugeData, row.field),
                             row.description->shownAs, shownRanges());
    }
}

void TDeviceConfigurationForm::showRescaleLimits() {
    if (!rGaugeData)
        return;
    shownValues.show(control<QLineEdit>("IngMinEdit"), rGaugeData->EEScalCalOutMin,
                     rgf::EEScalCalOutMin.shownAs, shownRanges());
    shownValues.show(control<QLineEdit>("IngMaxEdit"), rGaugeData->EEScalCalOutMax,
                     rgf::EEScalCalOutMax.shownAs, shownRanges());
}
