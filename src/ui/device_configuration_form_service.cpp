// Service level: the calibration controls it unlocks and the PID switch.

#include "ui/device_configuration_form.h"

#include "model/device.h"

#include <QCheckBox>

namespace {
// Each name is looked up with control<QWidget> and switched by showServiceControls, so every name
// must match an existing control. The list pairs a button with its edit for each input and output
// calibration point, twenty entries in all.
const char* const RGaugeCalibrationControls[] = {
    "rGaugeZeroVInButton",   "rGaugeZeroVInEdit",   "rGaugeZeromAInButton",  "rGaugeZeromAInEdit",
    "rGaugeFourInButton",    "rGaugeFourInEdit",    "rGaugeTenInButton",     "rGaugeTenInEdit",
    "rGaugeTwentyInButton",  "rGaugeTwentyInEdit",  "rGaugeZeroVOutButton",  "rGaugeZeroVOutEdit",
    "rGaugeZeromAOutButton", "rGaugeZeromAOutEdit", "rGaugeFourOutButton",   "rGaugeFourOutEdit",
    "rGaugeTenOutButton",    "rGaugeTenOutEdit",    "rGaugeTwentyOutButton", "rGaugeTwentyOutEdit",
};
// The NTide counterpart, ten entries; they are switched together with the visibility of the
// linearisation tab.
const char* const NTideCalibrationControls[] = {
    "nTideZeroButton",   "nTideZeroEdit",   "nTideZeromAButton", "nTideZeromAEdit",
    "nTideFourButton",   "nTideFourEdit",   "nTideTenButton",    "nTideTenEdit",
    "nTideTwentyButton", "nTideTwentyEdit",
};
// PidCheckBoxClick enables or disables all of these together. The group boxes and labels are
// listed too, so the whole PID area follows the check box.
const char* const PidControls[] = {
    "VelSpinEdit",  "VelLabel",         "CostGroupBox", "KpSpinEdit",     "KiSpinEdit",
    "KdSpinEdit",   "KpLabel",          "KiLabel",      "KdLabel",        "PositiveGroupBox",
    "IncPSpinEdit", "IncISpinEdit",     "IncDSpinEdit", "IncPLabel",      "IncILabel",
    "IncDLabel",    "NegativeGroupBox", "DecPSpinEdit", "DecISpinEdit",   "DecDSpinEdit",
    "DecPLabel",    "DecILabel",        "DecDLabel",    "OptionGroupBox", "ReversPidCheckBox",
};
} // namespace

// Does nothing when no instrument is connected or when its model kind has no row. Any record type
// other than RGauge is handled as NTide.
void TDeviceConfigurationForm::showServiceControls(bool enabled) {
    if (!device)
        return;
    const TModelRow* model = modelByKind(device->modelKind);
    if (!model)
        return;
    if (model->record == TRecordType::RGauge) {
        for (const char* name : RGaugeCalibrationControls)
            control<QWidget>(name)->setEnabled(enabled);
    } else {
        // The flow linearisation tab is a calibration tool: it comes and goes with the level.
        setTabVisible(page("nTideInputTabSheet"), enabled);
        for (const char* name : NTideCalibrationControls)
            control<QWidget>(name)->setEnabled(enabled);
    }
}

void TDeviceConfigurationForm::PidCheckBoxClick() {
    // Reads the box's current state instead of toggling. Repeated calls therefore give the same
    // result, and the controls always end up matching the box.
    const bool on = control<QCheckBox>("PidCheckBox")->isChecked();
    for (const char* name : PidControls)
        control<QWidget>(name)->setEnabled(on);
}

void TDeviceConfigurationForm::bindServiceHandlers() {}
void TDeviceConfigurationForm::Psw1ActionExecute() {}
void TDeviceConfigurationForm::ReadButtonClick() {}
void TDeviceConfigurationForm::WriteButtonClick() {}
