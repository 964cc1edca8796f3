// Handlers of the editing check boxes that other parts of the window run as if clicked.

#include "ui/device_configuration_form.h"

// The enabling that follows "Lin. ingresso", "Scala Led" and "Riscala uscita" comes with the
// editing functions of the tabs; until then the tabs keep the states they were built with.
void TDeviceConfigurationForm::LinearizationCheckBoxClick() {}

void TDeviceConfigurationForm::LedScaleCheckBoxClick() {}

void TDeviceConfigurationForm::RescaleCheckBoxClick() {}
