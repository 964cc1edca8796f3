// The exchange between the instrument's data record and the controls of the main window.

#include "ui/device_configuration_form.h"

#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/serialization_form.h"

#include <QLabel>

namespace {
// The text of a serial register that was never programmed.
const QString UnprogrammedSerial = QStringLiteral("65535/65535");

QString footerText(const QString& revision, const QString& serialNumber) {
    return QString("REV. %1 - S/N: %2").arg(revision, serialNumber);
}
} // namespace

void TDeviceConfigurationForm::dataToForm() {
    loading = true;
    QString serial;
    // takeDevice keeps the record of the connected model's type; the other stays empty.
    if (rGaugeData) {
        FooterLabel->setText(footerText(rGaugeData->revision, rGaugeData->serialNumber));
        serial = rGaugeData->serialNumber;
    } else if (nTideData) {
        FooterLabel->setText(footerText(nTideData->revision, nTideData->serialNumber));
        serial = nTideData->serialNumber;
    }
    // Only the footer is filled so far: the tab controls are not yet shown from the record.

    for (const char* name :
         {"rGaugeInputTabSheet", "rGaugeOutputTabSheet", "rGaugeConfigurationTabSheet",
          "nTideInputTabSheet", "nTideOutputTabSheet"})
        page(name)->setEnabled(true);
    loading = false;
    modified = false;

    if (serial == UnprogrammedSerial && askMessage(this, "MSG_SERIALIZATION") && serializationForm)
        showModal(serializationForm, this);
}

void TDeviceConfigurationForm::formToData() {
    // Until the controls are converted, the record keeps the values last read, so "Upload"
    // writes back what the instrument holds.
}
