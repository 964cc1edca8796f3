// Calibration from the window: the analog input and output points, the flow linearisation and
// the live readings.

#include "ui/device_configuration_form.h"

void TDeviceConfigurationForm::bindCalibrationHandlers() {}
void TDeviceConfigurationForm::rGaugeInCalibrationButtonClick(QAbstractButton*) {}
void TDeviceConfigurationForm::rGaugeOutCalibrationButtonClick(QAbstractButton*) {}
void TDeviceConfigurationForm::nTideCalibrationButtonClick(QAbstractButton*) {}
void TDeviceConfigurationForm::StopCalibrationButtonClick() {}
void TDeviceConfigurationForm::CalibrationButtonClick(QAbstractButton*) {}
void TDeviceConfigurationForm::nTideReadDigButtonClick() {}
void TDeviceConfigurationForm::nTideReadIngButtonClick() {}
void TDeviceConfigurationForm::setEditingEnabled(bool) {}
