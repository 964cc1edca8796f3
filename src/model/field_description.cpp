/*
 * Holds the ordered lists of field descriptions for the R-GAUGE and N-TIDE records. Each list is
 * handed out as a span over a static constexpr array, so callers iterate every field without
 * copying, and the spans stay valid for the program's whole life.
 */
#include "model/field_description.h"

namespace {

// rawConfig is listed before the type codes and flags that share register 2. A pass in list order
// therefore sets the whole word first and then those fields' own bits.
constexpr const TRGaugeField* rGaugeList[] = {
    &rgf::revision,
    &rgf::rawConfig,
    &rgf::analogIn,
    &rgf::analogOut,
    &rgf::ledAsLinear,
    &rgf::ledSelection,
    &rgf::outRipLin,
    &rgf::peakOldEnable,
    &rgf::alarm,
    &rgf::customLin,
    &rgf::pidOut,
    &rgf::reversePid,
    &rgf::reverseLed,
    &rgf::protectedConfig,
    &rgf::demoMode,
    &rgf::greenLed,
    &rgf::ledMod,
    &rgf::redLed,
    &rgf::fourInCalibration,
    &rgf::twentyInCalibration,
    &rgf::zeroInCalibration,
    &rgf::tenInCalibration,
    &rgf::fourOutCalibration,
    &rgf::twentyOutCalibration,
    &rgf::zeroOutCalibration,
    &rgf::tenOutCalibration,
    &rgf::valLedOn,
    &rgf::alarmThreshold,
    &rgf::pidSetPoint,
    &rgf::pidVel,
    &rgf::serialNumber,
    &rgf::outValMin,
    &rgf::outValMax,
    &rgf::presetMeasUnit,
    &rgf::EEScalCalOutMin,
    &rgf::EEScalCalOutMax,
    &rgf::linInReal,
    &rgf::linIn,
    &rgf::KP,
    &rgf::KI,
    &rgf::KD,
    &rgf::Pp,
    &rgf::Ip,
    &rgf::Dp,
    &rgf::Pm,
    &rgf::Im,
    &rgf::Dm,
    &rgf::customMeasUnit,
    &rgf::linLimitLowCustom,
    &rgf::linLimitHiCustom,
};

// Here the serial number and revision sit in registers 1 and 2, whereas the R-GAUGE keeps the
// serial number in register 16.
constexpr const TNTideField* nTideList[] = {
    &ntf::serialNumber,       &ntf::revision,           &ntf::rawConfig,
    &ntf::analogOut,          &ntf::fourOutCalibration, &ntf::twentyOutCalibration,
    &ntf::zeroOutCalibration, &ntf::tenOutCalibration,  &ntf::FullScale,
    &ntf::linearizationV,     &ntf::linearizationDAC,   &ntf::LinPoint,
    &ntf::OutFilter,
};

} // namespace

std::span<const TRGaugeField* const> rGaugeFields() {
    return rGaugeList;
}

std::span<const TNTideField* const> nTideFields() {
    return nTideList;
}
