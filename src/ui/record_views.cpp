#include "ui/record_views.h"

namespace {

constexpr const char* RGaugeAlsoShown[] = {"rGaugeConfigurationTabSheet"};
constexpr const char* RGaugeFilled[] = {"rGaugeInputTabSheet", "rGaugeOutputTabSheet",
                                        "rGaugeConfigurationTabSheet"};
constexpr const char* RGaugeInputCalibration[] = {
    "rGaugeZeroVInButton",  "rGaugeZeroVInEdit",  "rGaugeZeromAInButton",  "rGaugeZeromAInEdit",
    "rGaugeFourInButton",   "rGaugeFourInEdit",   "rGaugeTenInButton",     "rGaugeTenInEdit",
    "rGaugeTwentyInButton", "rGaugeTwentyInEdit", "rGaugeCalTrendGroupBox"};
constexpr const char* RGaugeOutputCalibration[] = {
    "rGaugeZeroVOutButton",   "rGaugeZeroVOutEdit",      "rGaugeZeromAOutButton",
    "rGaugeZeromAOutEdit",    "rGaugeFourOutButton",     "rGaugeFourOutEdit",
    "rGaugeTenOutButton",     "rGaugeTenOutEdit",        "rGaugeTwentyOutButton",
    "rGaugeTwentyOutEdit",    "rGaugeZeroVOutMeterEdit", "rGaugeZeromAOutMeterEdit",
    "rGaugeFourOutMeterEdit", "rGaugeTenOutMeterEdit",   "rGaugeTwentyOutMeterEdit"};
constexpr const char* RGaugeOutputPointEdits[] = {"rGaugeZeroVOutEdit", "rGaugeZeromAOutEdit",
                                                  "rGaugeFourOutEdit", "rGaugeTenOutEdit",
                                                  "rGaugeTwentyOutEdit"};
constexpr const char* RGaugeLocked[] = {
    "RadioButtonIn020",  "RadioButtonIn420",  "RadioButtonIn010", "RadioButtonOut020",
    "RadioButtonOut420", "RadioButtonOut010", "PidCheckBox",      "VelSpinEdit",
    "KpSpinEdit",        "KiSpinEdit",        "KdSpinEdit",       "IncPSpinEdit",
    "IncISpinEdit",      "IncDSpinEdit",      "DecPSpinEdit",     "DecISpinEdit",
    "DecDSpinEdit",      "ReversPidCheckBox",
};

constexpr const char* NTideAlsoShown[] = {"nTideLiveTabSheet"};
constexpr const char* NTideFilled[] = {"nTideInputTabSheet", "nTideOutputTabSheet"};
constexpr const char* NTideOutputCalibration[] = {
    "nTideZeroButton",    "nTideZeroEdit",     "nTideZeromAButton",   "nTideZeromAEdit",
    "nTideFourButton",    "nTideFourEdit",     "nTideTenButton",      "nTideTenEdit",
    "nTideTwentyButton",  "nTideTwentyEdit",   "nTideZeroMeterEdit",  "nTideZeromAMeterEdit",
    "nTideFourMeterEdit", "nTideTenMeterEdit", "nTideTwentyMeterEdit"};
constexpr const char* NTideOutputPointEdits[] = {
    "nTideZeroEdit", "nTideZeromAEdit", "nTideFourEdit", "nTideTenEdit", "nTideTwentyEdit"};
constexpr const char* NTideLocked[] = {"nTideRadioButtonOut020", "nTideRadioButtonOut420",
                                       "nTideRadioButtonOut010", "OutFilterEdit", "OutFilterLabel"};

constexpr TRecordView RGaugeView{
    "rGaugeInputTabSheet",  "rGaugeOutputTabSheet",
    RGaugeAlsoShown,        RGaugeFilled,
    RGaugeInputCalibration, RGaugeOutputCalibration,
    RGaugeOutputPointEdits, "StopCalibrationButton",
    RGaugeLocked,           true,
};

constexpr TRecordView NTideView{
    "nTideInputTabSheet",
    "nTideOutputTabSheet",
    NTideAlsoShown,
    NTideFilled,
    {},
    NTideOutputCalibration,
    NTideOutputPointEdits,
    "StopCalibrationNTideButton",
    NTideLocked,
    false,
};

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
