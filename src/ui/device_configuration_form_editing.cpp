// The window's side of the editing: the part that edits the input and output (TInputEditing)
// holds the ranges and locks its controls while an output calibration runs.

#include "ui/device_configuration_form.h"

#include "ui/input_editing.h"

TShownRanges TDeviceConfigurationForm::shownRanges() const {
    return inputEditing->shownRanges();
}

void TDeviceConfigurationForm::setEditingEnabled(bool enabled) {
    inputEditing->setEditingEnabled(enabled);
}
