/*
 * Holds each record type's view as constexpr data: arrays of control names for each role, bundled
 * into one TRecordView per type. recordView picks a view by a switch, and allRecordTypes lists the
 * types in a fixed order. The arrays and views have static storage, so the spans and name pointers
 * they hand out stay valid for the whole program.
 */
#include "ui/record_views.h"

#include "ui/control_names.h"

namespace {

// Every name is checked against the control table when this file is compiled.

constexpr const char* RGaugeAlsoShown[] = {controlName("rGaugeConfigurationTabSheet")};
// The configuration page is both always shown and held back until the first fill, so it appears in
// two lists.
constexpr const char* RGaugeFilled[] = {controlName("rGaugeInputTabSheet"),
                                        controlName("rGaugeOutputTabSheet"),
                                        controlName("rGaugeConfigurationTabSheet")};
// There is one button and edit pair per calibration point, followed by the trend box of the input
// reading.
constexpr const char* RGaugeInputCalibration[] = {
    controlName("rGaugeZeroVInButton"),   controlName("rGaugeZeroVInEdit"),
    controlName("rGaugeZeromAInButton"),  controlName("rGaugeZeromAInEdit"),
    controlName("rGaugeFourInButton"),    controlName("rGaugeFourInEdit"),
    controlName("rGaugeTenInButton"),     controlName("rGaugeTenInEdit"),
    controlName("rGaugeTwentyInButton"),  controlName("rGaugeTwentyInEdit"),
    controlName("rGaugeCalTrendGroupBox")};
// These are the same five point pairs as on the input side, plus one meter edit per point.
constexpr const char* RGaugeOutputCalibration[] = {
    controlName("rGaugeZeroVOutButton"),    controlName("rGaugeZeroVOutEdit"),
    controlName("rGaugeZeromAOutButton"),   controlName("rGaugeZeromAOutEdit"),
    controlName("rGaugeFourOutButton"),     controlName("rGaugeFourOutEdit"),
    controlName("rGaugeTenOutButton"),      controlName("rGaugeTenOutEdit"),
    controlName("rGaugeTwentyOutButton"),   controlName("rGaugeTwentyOutEdit"),
    controlName("rGaugeZeroVOutMeterEdit"), controlName("rGaugeZeromAOutMeterEdit"),
    controlName("rGaugeFourOutMeterEdit"),  controlName("rGaugeTenOutMeterEdit"),
    controlName("rGaugeTwentyOutMeterEdit")};
// These edits keep the order of the edits in the output calibration pairs above, so index i names
// the same point in both.
constexpr const char* RGaugeOutputPointEdits[] = {
    controlName("rGaugeZeroVOutEdit"), controlName("rGaugeZeromAOutEdit"),
    controlName("rGaugeFourOutEdit"), controlName("rGaugeTenOutEdit"),
    controlName("rGaugeTwentyOutEdit")};
// These are the analog type buttons of both directions and every PID control.
constexpr const char* RGaugeLocked[] = {
    controlName("RadioButtonIn020"),  controlName("RadioButtonIn420"),
    controlName("RadioButtonIn010"),  controlName("RadioButtonOut020"),
    controlName("RadioButtonOut420"), controlName("RadioButtonOut010"),
    controlName("PidCheckBox"),       controlName("VelSpinEdit"),
    controlName("KpSpinEdit"),        controlName("KiSpinEdit"),
    controlName("KdSpinEdit"),        controlName("IncPSpinEdit"),
    controlName("IncISpinEdit"),      controlName("IncDSpinEdit"),
    controlName("DecPSpinEdit"),      controlName("DecISpinEdit"),
    controlName("DecDSpinEdit"),      controlName("ReversPidCheckBox"),
};

// The live page is always shown but is not among the pages held back until the first fill.
constexpr const char* NTideAlsoShown[] = {controlName("nTideLiveTabSheet")};
constexpr const char* NTideFilled[] = {controlName("nTideInputTabSheet"),
                                       controlName("nTideOutputTabSheet")};
constexpr const char* NTideOutputCalibration[] = {
    controlName("nTideZeroButton"),     controlName("nTideZeroEdit"),
    controlName("nTideZeromAButton"),   controlName("nTideZeromAEdit"),
    controlName("nTideFourButton"),     controlName("nTideFourEdit"),
    controlName("nTideTenButton"),      controlName("nTideTenEdit"),
    controlName("nTideTwentyButton"),   controlName("nTideTwentyEdit"),
    controlName("nTideZeroMeterEdit"),  controlName("nTideZeromAMeterEdit"),
    controlName("nTideFourMeterEdit"),  controlName("nTideTenMeterEdit"),
    controlName("nTideTwentyMeterEdit")};
constexpr const char* NTideOutputPointEdits[] = {
    controlName("nTideZeroEdit"), controlName("nTideZeromAEdit"), controlName("nTideFourEdit"),
    controlName("nTideTenEdit"), controlName("nTideTwentyEdit")};
// Besides the output type buttons, an output calibration locks the output filter edit and its
// label.
constexpr const char* NTideLocked[] = {controlName("nTideRadioButtonOut020"),
                                       controlName("nTideRadioButtonOut420"),
                                       controlName("nTideRadioButtonOut010"),
                                       controlName("OutFilterEdit"), controlName("OutFilterLabel")};

// The positional fields follow the struct's declaration order, and the final true makes an output
// calibration lock the frame's actions as well.
constexpr TRecordView RGaugeView{
    controlName("rGaugeInputTabSheet"),
    controlName("rGaugeOutputTabSheet"),
    RGaugeAlsoShown,
    RGaugeFilled,
    RGaugeInputCalibration,
    RGaugeOutputCalibration,
    RGaugeOutputPointEdits,
    controlName("StopCalibrationButton"),
    RGaugeLocked,
    true,
};

// The empty braces give an empty span, since this record has no input calibration controls; false
// leaves the frame's actions free during an output calibration.
constexpr TRecordView NTideView{
    controlName("nTideInputTabSheet"),
    controlName("nTideOutputTabSheet"),
    NTideAlsoShown,
    NTideFilled,
    {},
    NTideOutputCalibration,
    NTideOutputPointEdits,
    controlName("StopCalibrationNTideButton"),
    NTideLocked,
    false,
};

// allRecordTypes hands back the types in this order.
constexpr TRecordType RecordTypes[] = {TRecordType::RGauge, TRecordType::NTide};

} // namespace

const TRecordView& recordView(TRecordType record) {
    switch (record) {
    case TRecordType::RGauge:
        return RGaugeView;
    case TRecordType::NTide:
        return NTideView;
    }
    // Not reached: the switch names every record type.
    return RGaugeView;
}

std::span<const TRecordType> allRecordTypes() {
    return RecordTypes;
}
