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
                  TFillGroup group, Lookup&& find, TShownValues& values) {
    for (const auto& row : rows) {
        if (row.group != group)
            continue;
        const QString name = QString::fromLatin1(row.control);
        switch (row.form) {
        case TTextForm::Display:
            values.show(find.template operator()<QLineEdit>(name), numberOf(record, row.field),
                        row.description->shownAs);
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
            const std::pair<const char*, int> buttons[] = {
                {"020", InputType0To20mA}, {"420", InputType4To20mA}, {"010", InputType0To10V}};
            auto* first = find.template operator()<QRadioButton>(name + "020");
            QButtonGroup* exclusiveGroup = first->group();
            const bool none = type < InputType4To20mA || type > InputType0To10V;
            if (none && exclusiveGroup)
                exclusiveGroup->setExclusive(false);
            for (const auto& [suffix, code] : buttons)
                find.template operator()<QRadioButton>(name + suffix)->setChecked(type == code);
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
                                        entries[k], row.description->shownAs);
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
        fillBindings(d, rGaugeBindings(), group, find, shownValues);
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
        fillBindings(d, nTideBindings(), group, find, shownValues);
}

void TDeviceConfigurationForm::fillInputRange(int analogIn) {
    const std::optional<TInputRange> range = inputRangeOfType(analogIn);
    // An unknown type leaves the buttons and the range as they were.
    if (!range)
        return;
    inputMin = range->range.min;
    inputMax = range->range.max;
    inputUnit = range->unit;
    const char* name = analogIn == InputType0To20mA   ? "RadioButtonIn020"
                       : analogIn == InputType4To20mA ? "RadioButtonIn420"
                                                      : "RadioButtonIn010";
    control<QRadioButton>(name)->setChecked(true);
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
        shownValues.show(control<QLineEdit>(QString("RealValue%1Edit").arg(k)),
                         rGaugeData->linInReal[k - 1], rgf::linInReal.shownAs, shownRanges());
}

void TDeviceConfigurationForm::fillLedView() {
    fillBindings(
        *rGaugeData, rGaugeBindings(), TFillGroup::LedView,
        [this]<class T>(const QString& name) { return control<T>(name); }, shownValues);
    control<QRadioButton>("TenLedRadioButton")->setChecked(!rGaugeData->ledSelection);
}

void TDeviceConfigurationForm::showLinearisation(bool withRealValues) {
    if (!rGaugeData)
        return;
    if (withRealValues)
        fillRealValues();
    for (int k = 1; k <= TRGaugeData::LinPointCount; ++k)
        shownValues.show(control<QLineEdit>(QString("LinValue%1Edit").arg(k)),
                         rGaugeData->linIn[k - 1], rgf::linIn.shownAs, shownRanges());
    shownValues.show(control<QLineEdit>("AlarmThresholdEdit"), rGaugeData->alarmThreshold,
                     rgf::alarmThreshold.shownAs, shownRanges());
}

void TDeviceConfigurationForm::showRescaleLimits() {
    if (!rGaugeData)
        return;
    shownValues.show(control<QLineEdit>("IngMinEdit"), rGaugeData->EEScalCalOutMin,
                     rgf::EEScalCalOutMin.shownAs, shownRanges());
    shownValues.show(control<QLineEdit>("IngMaxEdit"), rGaugeData->EEScalCalOutMax,
                     rgf::EEScalCalOutMax.shownAs, shownRanges());
}
