/*
 * Builds the binding tables of the two records' plain fields from their field descriptions, and
 * lists every control name the fill writes. Each row gets its field, text form and collection rule
 * through bind, which throws std::logic_error on a row that cannot work; the tables are
 * namespace-scope constants, so such a throw happens during static initialisation and ends the
 * program through std::terminate before any window opens. The accessors hand the tables out as
 * spans, and filledControlNames expands rows, type-button groups and numbered patterns into object
 * names.
 */
#include "ui/form_bindings.h"

#include "model/field_description.h"
#include "ui/control_names.h"
#include "ui/record_views.h"

#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

using F = TTextForm;
using G = TFillGroup;
using C = TCollect;

// The text form follows from the field's description: its form, and one edit per entry for a
// field with several.
template <class Record> TTextForm textFormOf(const TFieldDescription<Record>& d) {
    // Only the description's form decides the control: a Decimal field with more than one entry
    // gets one edit per entry (DisplayArray), a single Decimal gets one edit (Display).
    switch (d.form) {
    case TFieldForm::Flag:
        return F::Checked;
    case TFieldForm::TypeCode:
        return F::TypeButtons;
    case TFieldForm::Count:
        return F::Count;
    case TFieldForm::Whole:
        return F::Spin;
    case TFieldForm::Decimal:
        return d.entries > 1 ? F::DisplayArray : F::Display;
    case TFieldForm::Text:
    case TFieldForm::Raw:
        break;
    }
    // Reached for Text and Raw fields, and for any form value outside the listed cases; such
    // fields have to be shown through a converted field instead of a binding row.
    throw std::logic_error(std::string("no plain control can show ") + d.name);
}

// One row of the table: the control's name and fill step here, every fact of the field from its
// description. keepOnFailure: a text that does not convert leaves the field as it was.
template <class Record>
TFieldBinding<Record> bind(TControlName control, const TFieldDescription<Record>& d,
                           TFillGroup group, bool keepOnFailure = false) {
    // A row names one control, a numbered row of edits or a group of type buttons.
    if (control.number() != 0)
        throw std::logic_error(control.text().toStdString() + " is one control of a numbered row");
    // A NotShown field has no control at all, while a ShownOnly field still gets a row but is
    // marked ShownOnly below.
    if (d.use == TFieldUse::NotShown)
        throw std::logic_error(std::string(d.name) + " is not shown");
    // The description's member pointer is taken over only when the binding's Field variant can
    // hold its type; any other member type, such as a QString member, makes the row throw.
    const auto field = std::visit(
        [&](auto member) -> typename TFieldBinding<Record>::Field {
            if constexpr (std::is_constructible_v<typename TFieldBinding<Record>::Field,
                                                  decltype(member)>)
                return member;
            else
                throw std::logic_error(std::string("no plain control can show ") + d.name);
        },
        d.field);
    // ShownOnly wins over keepOnFailure, so a ShownOnly field passed KeepOnFailure is still never
    // collected.
    const TCollect collect = d.use == TFieldUse::ShownOnly ? C::ShownOnly
                             : keepOnFailure               ? C::KeepOnFailure
                                                           : C::Required;
    return {control.entryText(), field, textFormOf(d), group, collect, &d};
}

// Names bind's last argument so that the rows using it read as what they do.
constexpr bool KeepOnFailure = true;

// Both "0V" and "0mA" show the one zero point of the input and of the output.
const TRGaugeBinding RGauge[] = {
    bind("rGaugeZeroVInEdit", rgf::zeroInCalibration, G::InputCalibration),
    bind("rGaugeZeromAInEdit", rgf::zeroInCalibration, G::InputCalibration),
    bind("rGaugeTenInEdit", rgf::tenInCalibration, G::InputCalibration),
    bind("rGaugeFourInEdit", rgf::fourInCalibration, G::InputCalibration),
    bind("rGaugeTwentyInEdit", rgf::twentyInCalibration, G::InputCalibration),
    bind("LinLimitLowEdit", rgf::linLimitLowCustom, G::CustomLimits, KeepOnFailure),
    bind("LinLimitHiEdit", rgf::linLimitHiCustom, G::CustomLimits, KeepOnFailure),
    bind("LinearizationCheckBox", rgf::customLin, G::Linearisation),
    bind("RadioButtonOut", rgf::analogOut, G::Output),
    bind("rGaugeZeroVOutEdit", rgf::zeroOutCalibration, G::Output),
    bind("rGaugeZeromAOutEdit", rgf::zeroOutCalibration, G::Output),
    bind("rGaugeTenOutEdit", rgf::tenOutCalibration, G::Output),
    bind("rGaugeFourOutEdit", rgf::fourOutCalibration, G::Output),
    bind("rGaugeTwentyOutEdit", rgf::twentyOutCalibration, G::Output),
    bind("PidCheckBox", rgf::pidOut, G::Pid),
    bind("ReversPidCheckBox", rgf::reversePid, G::Pid),
    bind("VelSpinEdit", rgf::pidVel, G::PidConstants),
    bind("KpSpinEdit", rgf::KP, G::PidConstants),
    bind("KiSpinEdit", rgf::KI, G::PidConstants),
    bind("KdSpinEdit", rgf::KD, G::PidConstants),
    bind("IncPSpinEdit", rgf::Pp, G::PidConstants),
    bind("IncISpinEdit", rgf::Ip, G::PidConstants),
    bind("IncDSpinEdit", rgf::Dp, G::PidConstants),
    bind("DecPSpinEdit", rgf::Pm, G::PidConstants),
    bind("DecISpinEdit", rgf::Im, G::PidConstants),
    bind("DecDSpinEdit", rgf::Dm, G::PidConstants),
    // "10 Led" is the other button of the pair; the exclusive pair follows this one.
    bind("NineLedRadioButton", rgf::ledSelection, G::LedView),
    bind("BarLedCheckBox", rgf::ledMod, G::LedView),
    bind("RevLedCheckBox", rgf::reverseLed, G::LedView),
    bind("LedScaleCheckBox", rgf::ledAsLinear, G::Options),
    bind("AlarmCheckBox", rgf::alarm, G::Options),
    bind("RescaleCheckBox", rgf::outRipLin, G::Options),
};

// "nTideZeromAEdit" shows no record field: its point is calibrated but not kept.
const TNTideBinding NTide[] = {
    bind("LinLwEdit%1", ntf::linearizationV, G::FlowTable),
    bind("LinHiEdit%1", ntf::linearizationDAC, G::FlowTable),
    bind("nTideRadioButtonOut", ntf::analogOut, G::FlowOutput),
    bind("nTideFourEdit", ntf::fourOutCalibration, G::FlowOutput),
    bind("nTideTwentyEdit", ntf::twentyOutCalibration, G::FlowOutput),
    bind("nTideZeroEdit", ntf::zeroOutCalibration, G::FlowOutput),
    bind("nTideTenEdit", ntf::tenOutCalibration, G::FlowOutput),
    bind("OutFilterEdit", ntf::OutFilter, G::FlowSettings),
    bind("FullScaleEdit", ntf::FullScale, G::FlowSettings),
    bind("LinPointEdit", ntf::LinPoint, G::FlowSettings),
};

// The LED colours show as three buttons per LED; green and red name the bits' buttons.
const TConvertedField RGaugeConverted[] = {
    {controlName("RadioButtonIn"), &rgf::analogIn},
    {controlName("GreenLed%1RadioButton"), &rgf::greenLed},
    {controlName("RedLed%1RadioButton"), &rgf::redLed},
    {controlName("Led%1Edit"), &rgf::valLedOn},
    {controlName("AlarmThresholdEdit"), &rgf::alarmThreshold},
    {controlName("LinLimitLowEditDisable"), &rgf::outValMin},
    {controlName("LinLimitHiEditDisable"), &rgf::outValMax},
    {controlName("MeasureUnitComboBox"), &rgf::presetMeasUnit},
    {controlName("IngMinEdit"), &rgf::EEScalCalOutMin},
    {controlName("IngMaxEdit"), &rgf::EEScalCalOutMax},
    {controlName("RealValue%1Edit"), &rgf::linInReal},
    {controlName("LinValue%1Edit"), &rgf::linIn},
    {controlName("UnitMeasureEdit"), &rgf::customMeasUnit},
};

// Expands each row into object names: a type-button row gives one name per analog type, a
// DisplayArray row gives its pattern numbered from 1 up to TNTideData's count of linearisation
// points, and any other row gives its control name as it stands.
template <class Record>
void addBoundNames(QStringList& names, std::span<const TFieldBinding<Record>> rows) {
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.control);
        if (row.form == TTextForm::TypeButtons) {
            for (const TAnalogType& type : analogTypes())
                names << TControlName::checked(name).typeButton(type.code).text();
        } else if (row.form == TTextForm::DisplayArray) {
            for (int k = 1; k <= TNTideData::LinPointCount; ++k)
                names << name.arg(k);
        } else {
            names << name;
        }
    }
}

// Names pattern.at(k) for k from 1 to count; a count of 0 adds nothing.
void addNumbered(QStringList& names, TControlName pattern, int count) {
    for (int k = 1; k <= count; ++k)
        names << pattern.at(k).text();
}

} // namespace

// The span views the namespace-scope table, so it stays valid for the whole run of the program.
std::span<const TRGaugeBinding> rGaugeBindings() {
    return RGauge;
}

std::span<const TNTideBinding> nTideBindings() {
    return NTide;
}

std::span<const TConvertedField> rGaugeConvertedFields() {
    return RGaugeConverted;
}

// The footer label comes first and is listed for either record type.
QStringList filledControlNames(TRecordType record) {
    QStringList names{TControlName("FooterLabel").text()};
    switch (record) {
    case TRecordType::NTide:
        addBoundNames(names, nTideBindings());
        break;
    case TRecordType::RGauge:
        addBoundNames(names, rGaugeBindings());
        // These controls are written by the computed fills rather than by binding rows, so they
        // have to be listed here by hand.
        for (TControlName name : TControlNames{
                 "RadioButtonIn020", "RadioButtonIn420", "RadioButtonIn010", "UnitMeasureEdit",
                 "MeasureUnitComboBox", "PidGroupBox", "TenLedRadioButton", "IngMinEdit",
                 "IngMaxEdit", "AlarmThresholdEdit", "LinLimitLowEditDisable",
                 "LinLimitHiEditDisable", "MeasureUnitLabel", "UnitMeasureLabel",
                 "MeasureUnitLedLabel", "AlarmUnitLabel", "IngMinUnitLabel", "IngMaxUnitLabel"})
            names << name.text();
        addNumbered(names, "RealValue%1Edit", TRGaugeData::LinPointCount);
        addNumbered(names, "LinValue%1Edit", TRGaugeData::LinPointCount);
        addNumbered(names, "Led%1Edit", TRGaugeData::LedCount);
        // Each LED colour button pattern is numbered once per LED, giving one name for every LED
        // and colour.
        for (TControlName colour : LedColourButtons)
            addNumbered(names, colour, TRGaugeData::LedCount);
        addNumbered(names, "Led%1Panel", TRGaugeData::LedCount);
        break;
    }
    // The filled tabs of every record type are added, not only those of `record`, so the list for
    // either type includes both records' pages.
    for (TRecordType type : allRecordTypes()) {
        for (const char* page : recordView(type).filledTabs)
            names << page;
    }
    return names;
}
