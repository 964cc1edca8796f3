// Service level: the calibration controls it unlocks and the PID switch.

#include "ui/device_configuration_form.h"

#include "link/device.h"

#include <QCheckBox>

namespace {
const char* const RGaugeCalibrationControls[] = {
    "rGaugeZeroVInButton",   "rGaugeZeroVInEdit",   "rGaugeZeromAInButton",  "rGaugeZeromAInEdit",
    "rGaugeFourInButton",    "rGaugeFourInEdit",    "rGaugeTenInButton",     "rGaugeTenInEdit",
    "rGaugeTwentyInButton",  "rGaugeTwentyInEdit",  "rGaugeZeroVOutButton",  "rGaugeZeroVOutEdit",
    "rGaugeZeromAOutButton", "rGaugeZeromAOutEdit", "rGaugeFourOutButton",   "rGaugeFourOutEdit",
    "rGaugeTenOutButton",    "rGaugeTenOutEdit",    "rGaugeTwentyOutButton", "rGaugeTwentyOutEdit",
};
const char* const NTideCalibrationControls[] = {
    "nTideZeroButton",   "nTideZeroEdit",   "nTideZeromAButton", "nTideZeromAEdit",
    "nTideFourButton",   "nTideFourEdit",   "nTideTenButton",    "nTideTenEdit",
    "nTideTwentyButton", "nTideTwentyEdit",
};
const char* const PidControls[] = {
    "VelSpinEdit",  "VelLabel",         "CostGroupBox", "KpSpinEdit",     "KiSpinEdit",
    "KdSpinEdit",   "KpLabel",          "KiLabel",      "KdLabel",        "PositiveGroupBox",
    "IncPSpinEdit", "IncISpinEdit",     "IncDSpinEdit", "IncPLabel",      "IncILabel",
    "IncDLabel",    "NegativeGroupBox", "DecPSpinEdit", "DecISpinEdit",   "DecDSpinEdit",
    "DecPLabel",    "DecILabel",        "DecDLabel",    "OptionGroupBox", "ReversPidCheckBox",
};
} // namespace

void TDeviceConfigurationForm::showServiceControls(bool enabled) {
    if (!device)
        return;
    const int kind = device->modelKind;
    if (kind == TDevice::KindRGauge || kind == TDevice::KindKBarostat) {
        for (const char* name : RGaugeCalibrationControls)
            control<QWidget>(name)->setEnabled(enabled);
    } else if (kind == TDevice::KindNTide) {
        setTabVisible(page("nTideInputTabSheet"), enabled);
        for (const char* name : NTideCalibrationControls)
            control<QWidget>(name)->setEnabled(enabled);
    }
}

void TDeviceConfigurationForm::PidCheckBoxClick() {
    const bool on = control<QCheckBox>("PidCheckBox")->isChecked();
    for (const char* name : PidControls)
        control<QWidget>(name)->setEnabled(on);
}
