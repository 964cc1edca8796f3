// The fill of the controls from the instrument's data record, step by step.

#include "ui/record_fill.h"

#include "config/form_numbers.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"
#include "ui/input_editing.h"
#include "ui/led_bar.h"
#include "ui/shown_values.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <type_traits>
#include <variant>

namespace {
// The two-argument arg fills both markers in one pass, so a % inside the revision text is not read
// as a marker.
QString footerText(const QString& revision, const QString& serialNumber) {
    return QString("REV. %1 - S/N: %2").arg(revision, serialNumber);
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
        // The table holds the rows of every group, and each call writes only one group, so the
        // caller's order of calls sets the order of the writes.
        if (row.group != group)
            continue;
        const QString name = QString::fromLatin1(row.control);
        // The row's form chooses the control type to look up and how the record's number becomes
        // its text or check state.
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
            // Any nonzero number checks the control, and only exactly zero unchecks it.
            find.template operator()<QAbstractButton>(name)->setChecked(
                numberOf(record, row.field) != 0.0);
            break;
        case TTextForm::TypeButtons: {
            // A fractional number is truncated toward zero before it is compared with the type
            // codes.
            const int type = int(numberOf(record, row.field));
            // 0-20 mA first, as the instrument's older programs did; a checked button only
            // unchecks the others of its group.
            auto* first = find.template operator()<QRadioButton>(
                name + QLatin1String(analogTypes().front().buttonSuffix));
            QButtonGroup* exclusiveGroup = first->group();
            // When the code matches no analog type, every button must end up unchecked. An
            // exclusive group does not let setChecked(false) uncheck its checked button, so
            // exclusivity is lifted around the loop and put back after it.
            const bool none = analogTypeOf(type) == nullptr;
            if (none && exclusiveGroup)
                exclusiveGroup->setExclusive(false);
            // Each button is checked only when its code equals the record's type.
            for (const TAnalogType& t : analogTypes())
                find.template operator()<QRadioButton>(name + QLatin1String(t.buttonSuffix))
                    ->setChecked(type == t.code);
            if (none && exclusiveGroup)
                exclusiveGroup->setExclusive(true);
            break;
        }
        case TTextForm::DisplayArray:
            // The field is a variant of member pointers. Each entry of an array member goes to the
            // edit whose name has its one-based index in place of the marker, so entry 0 fills the
            // name with 1.
            std::visit(
                [&](auto member) {
                    using T = std::remove_cvref_t<decltype(record.*member)>;
                    // A member of a plain number type compiles to nothing here, so such a
                    // DisplayArray row writes no control.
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

// The input-editing and LED-bar parts are held by reference and must outlive this object.
TRecordFill::TRecordFill(TFormFrame& frame_, TInputEditing& inputEditing_, TLedBar& ledBar_)
    : TWindowPart(frame_), inputEditing(inputEditing_), ledBar(ledBar_) {}

void TRecordFill::fillRGauge() {
    // The record is dereferenced without a check, so a record must be present before fillRGauge is
    // called.
    const TRGaugeData& d = *frame.rGaugeRecord();
    // This lambda lets fillBindings ask for a control of any type through this part's lookup.
    const auto find = [this]<class T>(const QString& name) { return control<T>(name); };
    const auto plain = [&](TFillGroup group) {
        fillBindings(d, rGaugeBindings(), group, find, frame.shownNumbers(), frame.shownRanges());
    };

    control<QLabel>("FooterLabel")->setText(footerText(d.revision, d.serialNumber));
    inputEditing.fillInputRange(d.analogIn);
    plain(TFillGroup::InputCalibration);
    inputEditing.fillCustomUnit();
    inputEditing.fillMeasureUnitPreset();
    plain(TFillGroup::CustomLimits);
    inputEditing.fillRealValues();
    plain(TFillGroup::Linearisation);
    plain(TFillGroup::Output);

    // The PID options exist on this family only.
    control<QGroupBox>("PidGroupBox")->setVisible(true);
    control<QCheckBox>("PidCheckBox")->setEnabled(true);
    plain(TFillGroup::Pid);
    plain(TFillGroup::PidConstants);
    // The fill sets the check box without clicking it, so the click handler is called directly
    // once the PID fields are in.
    inputEditing.PidCheckBoxClick();

    fillLedView();
    plain(TFillGroup::Options);
    inputEditing.showRescaleLimits();
    // The scale is updated twice: here after the rescale limits are shown, and again below after
    // the rescale and unit handlers have run.
    ledBar.updateScale();
    inputEditing.RescaleCheckBoxClick();
    inputEditing.MeasureUnitComboBoxChange();
    // The thresholds are read back in the final scale; shown in an earlier one they would be
    // written back wrong.
    ledBar.updateScale();
}

void TRecordFill::fillNTide() {
    // As in fillRGauge, the record must be present, because it is dereferenced unchecked.
    const TNTideData& d = *frame.nTideRecord();
    const auto find = [this]<class T>(const QString& name) { return control<T>(name); };
    control<QLabel>("FooterLabel")->setText(footerText(d.revision, d.serialNumber));
    // This family's fill is only the footer and three plain groups, with no computed steps between
    // them.
    for (TFillGroup group :
         {TFillGroup::FlowTable, TFillGroup::FlowOutput, TFillGroup::FlowSettings})
        fillBindings(d, nTideBindings(), group, find, frame.shownNumbers(), frame.shownRanges());
}

void TRecordFill::fillLedView() {
    fillBindings(
        *frame.rGaugeRecord(), rGaugeBindings(), TFillGroup::LedView,
        [this]<class T>(const QString& name) { return control<T>(name); }, frame.shownNumbers(),
        frame.shownRanges());
    // The ten-LED button is checked when ledSelection is false or zero.
    control<QRadioButton>("TenLedRadioButton")->setChecked(!frame.rGaugeRecord()->ledSelection);
}
