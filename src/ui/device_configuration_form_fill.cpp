// The exchange between the instrument's data record and the controls of the main window.

#include "ui/device_configuration_form.h"

#include "config/form_numbers.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"
#include "ui/led_bar.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/record_fill.h"
#include "ui/record_views.h"
#include "ui/serialization_form.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {
// The text of a serial register that was never programmed.
const QString UnprogrammedSerial = QStringLiteral("65535/65535");
} // namespace

void TDeviceConfigurationForm::dataToForm() {
    loading = true;
    QString serial;
    // takeDevice keeps the record of the connected model's type; the other stays empty.
    if (rGaugeData) {
        recordFill->fillRGauge();
        serial = rGaugeData->serialNumber;
        if (rGaugeData->demoMode)
            StartDemoActionExecute();
    } else if (nTideData) {
        recordFill->fillNTide();
        serial = nTideData->serialNumber;
    }

    for (TRecordType record : allRecordTypes()) {
        for (const char* name : recordView(record).filledTabs)
            page(name)->setEnabled(true);
    }
    loading = false;
    modified = false;
    // What the controls show now is what was read or written: the edits start here. A file or a
    // snapshot is what the instrument does not hold until it is uploaded.
    if (fillShowsInstrument)
        editState->markShownAsSent();
    editState->followChanges();

    if (serial == UnprogrammedSerial && askMessage(this, "MSG_SERIALIZATION") && serializationForm)
        showModal(serializationForm, this);
}
