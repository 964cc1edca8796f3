#include "ui/form_bindings.h"

#include "ui/record_views.h"

namespace {

using R = TRGaugeData;
using N = TNTideData;
using F = TTextForm;
using G = TFillGroup;
using C = TCollect;

// Both "0V" and "0mA" show the one zero point of the input and of the output.
const TRGaugeBinding RGauge[] = {
    {"rGaugeZeroVInEdit", &R::zeroInCalibration, F::Count, G::InputCalibration, C::ShownOnly},
    {"rGaugeZeromAInEdit", &R::zeroInCalibration, F::Count, G::InputCalibration, C::ShownOnly},
    {"rGaugeTenInEdit", &R::tenInCalibration, F::Count, G::InputCalibration, C::ShownOnly},
    {"rGaugeFourInEdit", &R::fourInCalibration, F::Count, G::InputCalibration, C::ShownOnly},
    {"rGaugeTwentyInEdit", &R::twentyInCalibration, F::Count, G::InputCalibration, C::ShownOnly},
    {"LinLimitLowEdit", &R::linLimitLowCustom, F::Display, G::CustomLimits, C::KeepOnFailure},
    {"LinLimitHiEdit", &R::linLimitHiCustom, F::Display, G::CustomLimits, C::KeepOnFailure},
    {"LinearizationCheckBox", &R::customLin, F::Checked, G::Linearisation},
    {"RadioButtonOut", &R::analogOut, F::TypeButtons, G::Output},
    {"rGaugeZeroVOutEdit", &R::zeroOutCalibration, F::Count, G::Output, C::ShownOnly},
    {"rGaugeZeromAOutEdit", &R::zeroOutCalibration, F::Count, G::Output, C::ShownOnly},
    {"rGaugeTenOutEdit", &R::tenOutCalibration, F::Count, G::Output, C::ShownOnly},
    {"rGaugeFourOutEdit", &R::fourOutCalibration, F::Count, G::Output, C::ShownOnly},
    {"rGaugeTwentyOutEdit", &R::twentyOutCalibration, F::Count, G::Output, C::ShownOnly},
    {"PidCheckBox", &R::pidOut, F::Checked, G::Pid},
    {"ReversPidCheckBox", &R::reversePid, F::Checked, G::Pid},
    {"VelSpinEdit", &R::pidVel, F::Spin, G::PidConstants},
    {"KpSpinEdit", &R::KP, F::Spin, G::PidConstants},
    {"KiSpinEdit", &R::KI, F::Spin, G::PidConstants},
    {"KdSpinEdit", &R::KD, F::Spin, G::PidConstants},
    {"IncPSpinEdit", &R::Pp, F::Spin, G::PidConstants},
    {"IncISpinEdit", &R::Ip, F::Spin, G::PidConstants},
    {"IncDSpinEdit", &R::Dp, F::Spin, G::PidConstants},
    {"DecPSpinEdit", &R::Pm, F::Spin, G::PidConstants},
    {"DecISpinEdit", &R::Im, F::Spin, G::PidConstants},
    {"DecDSpinEdit", &R::Dm, F::Spin, G::PidConstants},
    // "10 Led" is the other button of the pair; the exclusive pair follows this one.
    {"NineLedRadioButton", &R::ledSelection, F::Checked, G::LedView},
    {"BarLedCheckBox", &R::ledMod, F::Checked, G::LedView},
    {"RevLedCheckBox", &R::reverseLed, F::Checked, G::LedView},
    {"LedScaleCheckBox", &R::ledAsLinear, F::Checked, G::Options},
    {"AlarmCheckBox", &R::alarm, F::Checked, G::Options},
    {"RescaleCheckBox", &R::outRipLin, F::Checked, G::Options},
};

// "nTideZeromAEdit" shows no record field: its point is calibrated but not kept.
const TNTideBinding NTide[] = {
    {"LinLwEdit%1", &N::linearizationV, F::DisplayArray, G::FlowTable},
    {"LinHiEdit%1", &N::linearizationDAC, F::DisplayArray, G::FlowTable},
    {"nTideRadioButtonOut", &N::analogOut, F::TypeButtons, G::FlowOutput},
    {"nTideFourEdit", &N::fourOutCalibration, F::Count, G::FlowOutput},
    {"nTideTwentyEdit", &N::twentyOutCalibration, F::Count, G::FlowOutput},
    {"nTideZeroEdit", &N::zeroOutCalibration, F::Count, G::FlowOutput},
    {"nTideTenEdit", &N::tenOutCalibration, F::Count, G::FlowOutput},
    {"OutFilterEdit", &N::OutFilter, F::Display, G::FlowSettings},
    // Thousandths of m/s, shown as the instrument holds them.
    {"FullScaleEdit", &N::FullScale, F::Display, G::FlowSettings},
    {"LinPointEdit", &N::LinPoint, F::Display, G::FlowSettings},
};

template <class Record>
void addBoundNames(QStringList& names, std::span<const TFieldBinding<Record>> rows) {
    for (const auto& row : rows) {
        const QString name = QString::fromLatin1(row.control);
        if (row.form == TTextForm::TypeButtons) {
            for (const char* suffix : {"020", "420", "010"})
                names << name + suffix;
        } else if (row.form == TTextForm::DisplayArray) {
            for (int k = 1; k <= TNTideData::LinPointCount; ++k)
                names << name.arg(k);
        } else {
            names << name;
        }
    }
}

void addNumbered(QStringList& names, const char* pattern, int count) {
    for (int k = 1; k <= count; ++k)
        names << QString::fromLatin1(pattern).arg(k);
}

} // namespace

std::span<const TRGaugeBinding> rGaugeBindings() {
    return RGauge;
}

std::span<const TNTideBinding> nTideBindings() {
    return NTide;
}

QStringList filledControlNames(TRecordType record) {
    QStringList names{"FooterLabel"};
    switch (record) {
    case TRecordType::NTide:
        addBoundNames(names, nTideBindings());
        break;
    case TRecordType::RGauge:
        addBoundNames(names, rGaugeBindings());
        names << "RadioButtonIn020"
              << "RadioButtonIn420"
              << "RadioButtonIn010"
              << "UnitMeasureEdit"
              << "MeasureUnitComboBox"
              << "PidGroupBox"
              << "TenLedRadioButton"
              << "IngMinEdit"
              << "IngMaxEdit"
              << "AlarmThresholdEdit"
              << "LinLimitLowEditDisable"
              << "LinLimitHiEditDisable"
              << "MeasureUnitLabel"
              << "UnitMeasureLabel"
              << "MeasureUnitLedLabel";
        addNumbered(names, "RealValue%1Edit", TRGaugeData::LinPointCount);
        addNumbered(names, "LinValue%1Edit", TRGaugeData::LinPointCount);
        addNumbered(names, "Led%1Edit", TRGaugeData::LedCount);
        for (const char* colour : {"Red", "Yellow", "Green"})
            addNumbered(names, (QByteArray(colour) + "Led%1RadioButton").constData(),
                        TRGaugeData::LedCount);
        addNumbered(names, "Led%1Panel", TRGaugeData::LedCount);
        break;
    }
    for (TRecordType type : allRecordTypes()) {
        for (const char* page : recordView(type).filledTabs)
            names << page;
    }
    return names;
}
