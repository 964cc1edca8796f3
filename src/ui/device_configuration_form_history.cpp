// The instrument history from the window: its view, the explicit end of a calibration session,
// and what the view takes from the window and gives back to it.

#include "ui/device_configuration_form.h"

#include "config/config_file.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/history_form.h"
#include "ui/history_recorder.h"
#include "ui/message_interface.h"
#include "ui/modal.h"

#include <QAction>
#include <QLoggingCategory>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcHistoryWindow, "vestrima.ui.history")

// Points the window's record pointer at a copy for as long as it lives.
template <class Record> class TRecordSwap {
public:
    TRecordSwap(Record*& pointer_, Record& copy) : pointer(pointer_), saved(pointer_) {
        pointer = &copy;
    }
    ~TRecordSwap() { pointer = saved; }
    TRecordSwap(const TRecordSwap&) = delete;
    TRecordSwap& operator=(const TRecordSwap&) = delete;

private:
    Record*& pointer;
    Record* saved;
};

} // namespace

void TDeviceConfigurationForm::HistoryActionExecute() {
    if (!device)
        return;
    if (!historyForm)
        historyForm = std::make_unique<THistoryForm>(this);
    historyForm->showInstrument(*device);
    showModal(historyForm.get(), this);
}

void TDeviceConfigurationForm::FinishCalibrationActionExecute() {
    THistoryRecorder::instance().finishCalibration(this);
    updateFinishCalibrationAction();
}

void TDeviceConfigurationForm::updateFinishCalibrationAction() {
    bool outputRunning = false;
    for (const char* name : {"StopCalibrationButton", "StopCalibrationNTideButton"})
        outputRunning = outputRunning || control<QWidget>(name)->isEnabled();
    FinishCalibrationAction->setEnabled(THistoryRecorder::instance().calibrationSession() != 0 &&
                                        !outputRunning);
}

QByteArray TDeviceConfigurationForm::shownConfigurationText() {
    if (!device)
        throw TError(QStringLiteral("no instrument connected"));
    // The collection writes into a copy; the record keeps what the instrument or the file gave.
    const bool wasModified = modified;
    QByteArray text;
    if (rGaugeData) {
        TRGaugeData copy = *rGaugeData;
        {
            TRecordSwap swap(rGaugeData, copy);
            formToData();
        }
        text = rGaugeConfigurationText(device->modelKind, copy);
    } else if (nTideData) {
        TNTideData copy = *nTideData;
        {
            TRecordSwap swap(nTideData, copy);
            formToData();
        }
        text = nTideConfigurationText(device->modelKind, copy);
    } else {
        text = configurationText(*device);
    }
    modified = wasModified;
    return text;
}

bool TDeviceConfigurationForm::restoreConfiguration(const QByteArray& text) {
    // A snapshot comes in where a file would: not while the demo or an output calibration holds
    // the controls.
    if (!device || !OpenAction->isEnabled())
        return false;
    try {
        loadConfigurationText(text);
    } catch (const TError& e) {
        qCWarning(lcHistoryWindow).noquote() << "snapshot not restored:" << e.message();
        showMessage(this, "MSG_OTHER_DEVICE", "MSG_OTHER_DEVICE_C");
        return false;
    }
    // Filled a second time, as after "Apri...".
    dataToForm();
    return true;
}
