// Calibration from the window: the analog input and output points, the flow linearisation and
// the live readings.

#include "ui/device_configuration_form.h"

#include "bench/calibration_procedure.h"
#include "config/form_numbers.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/application.h"
#include "ui/history_recorder.h"
#include "ui/message_interface.h"
#include "ui/tab_widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

namespace {

// The calibration buttons carry the caption's number as their tag (1 stands for 0 mA).
struct TCalibrationTag {
    int tag;
    int point; // the procedure's point, 0 to 4
    const char* promptKey;
    const char* rGaugeOutEdit;
    const char* nTideOutEdit;
};

// Each entry ties a button's tag to the procedure's point, the prompt shown before an input point
// and the edits holding the raw output value. For example, a button tagged 4 gives point 2, the
// prompt MSG_INPUT_CAL_4mA, and the edits rGaugeFourOutEdit or nTideFourEdit.
constexpr TCalibrationTag CalibrationTags[] = {
    {0, 0, "MSG_INPUT_CAL_0V", "rGaugeZeroVOutEdit", "nTideZeroEdit"},
    {1, 1, "MSG_INPUT_CAL_0mA", "rGaugeZeromAOutEdit", "nTideZeromAEdit"},
    {4, 2, "MSG_INPUT_CAL_4mA", "rGaugeFourOutEdit", "nTideFourEdit"},
    {10, 3, "MSG_INPUT_CAL_10V", "rGaugeTenOutEdit", "nTideTenEdit"},
    {20, 4, "MSG_INPUT_CAL_20mA", "rGaugeTwentyOutEdit", "nTideTwentyEdit"},
};

// Looks the clicked button's tag up in the table. A null button or a tag with no entry gives null,
// and every caller then does nothing.
const TCalibrationTag* calibrationTag(const QAbstractButton* button) {
    if (!button)
        return nullptr;
    const int tag = tabw::tag(button);
    for (const TCalibrationTag& entry : CalibrationTags) {
        if (entry.tag == tag)
            return &entry;
    }
    return nullptr;
}

// The flow rows are numbered from 1 to this count in the names Button%1, LinLwEdit%1 and
// LinHiEdit%1.
constexpr int FlowPoints = TNTideData::LinPointCount;

// When editing reopens on an R-Gauge, these whole pages are enabled again.
const char* const RGaugeEditingTabs[] = {"rGaugeInputTabSheet", "rGaugeOutputTabSheet",
                                         "rGaugeConfigurationTabSheet"};
// These are locked while an output calibration holds an R-Gauge, and unlocked when editing
// reopens.
const char* const RGaugeLockedButtons[] = {
    "RadioButtonIn020",  "RadioButtonIn420",  "RadioButtonIn010", "RadioButtonOut020",
    "RadioButtonOut420", "RadioButtonOut010", "PidCheckBox",      "VelSpinEdit",
    "KpSpinEdit",        "KiSpinEdit",        "KdSpinEdit",       "IncPSpinEdit",
    "IncISpinEdit",      "IncDSpinEdit",      "DecPSpinEdit",     "DecISpinEdit",
    "DecDSpinEdit",      "ReversPidCheckBox",
};
// On an N-TIDE these follow the enabled flag in both directions.
const char* const NTideLockedControls[] = {"nTideRadioButtonOut020", "nTideRadioButtonOut420",
                                           "nTideRadioButtonOut010", "OutFilterEdit",
                                           "OutFilterLabel"};
// All three are disabled together when a calibration ends. Only the first two mark a running
// output calibration.
const char* const StopButtons[] = {"StopCalibrationButton", "StopCalibrationNTideButton",
                                   "StopCalibrationInputButton"};

// An output calibration runs exactly while one of its stop buttons is enabled.
bool outputCalibrationRunning(const QWidget* window) {
    // The input calibration's stop button is left out here, so it never marks an output
    // calibration as running.
    for (const char* name : {"StopCalibrationButton", "StopCalibrationNTideButton"}) {
        // A stop button that is not found counts as not running.
        const auto* stop = window->findChild<const QWidget*>(QString::fromLatin1(name));
        if (stop && stop->isEnabled())
            return true;
    }
    return false;
}

// The raw output value typed for a point: a whole number that fits 32 bits.
std::optional<std::int32_t> outputValueOf(const QString& text) {
    bool ok = false;
    // The text is trimmed and read in base 10. An empty text, a decimal or a number beyond int
    // range gives nullopt. For example, " 1200 " gives 1200 and "12.5" gives nullopt.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Each button is connected to the handler for its group. The handler gets the button itself so it
// can read the button's tag.
void TDeviceConfigurationForm::bindCalibrationHandlers() {
    // Looks up the control by name and wraps the handler with guarded before connecting it to
    // clicked.
    const auto onClick = [this](const QString& name, std::function<void(QAbstractButton*)> f) {
        auto* button = control<QAbstractButton>(name);
        connect(button, &QAbstractButton::clicked, this,
                guarded([button, f = std::move(f)] { f(button); }));
    };
    for (const char* name : {"rGaugeZeroVInButton", "rGaugeZeromAInButton", "rGaugeFourInButton",
                             "rGaugeTenInButton", "rGaugeTwentyInButton"})
        onClick(name, [this](QAbstractButton* b) { rGaugeInCalibrationButtonClick(b); });
    for (const char* name : {"rGaugeZeroVOutButton", "rGaugeZeromAOutButton", "rGaugeFourOutButton",
                             "rGaugeTenOutButton", "rGaugeTwentyOutButton"})
        onClick(name, [this](QAbstractButton* b) { rGaugeOutCalibrationButtonClick(b); });
    for (const char* name : {"nTideZeroButton", "nTideZeromAButton", "nTideFourButton",
                             "nTideTenButton", "nTideTwentyButton"})
        onClick(name, [this](QAbstractButton* b) { nTideCalibrationButtonClick(b); });
    for (const char* name : StopButtons)
        onClick(name, [this](QAbstractButton*) { StopCalibrationButtonClick(); });
    // The flow buttons carry their row number as their tag. CalibrationButtonClick checks that tag
    // against the procedure's row count.
    for (int n = 1; n <= FlowPoints; ++n)
        onClick(QString("Button%1").arg(n),
                [this](QAbstractButton* b) { CalibrationButtonClick(b); });
    onClick("nTideReadDigButton", [this](QAbstractButton*) { nTideReadDigButtonClick(); });
    onClick("nTideReadIngButton", [this](QAbstractButton*) { nTideReadIngButtonClick(); });
}

// The byte argument is not used; only the message is shown.
void TDeviceConfigurationForm::TCalibrationBoxes::configurationNotRead(std::uint8_t) {
    showMessage(&window, "MSG_CAL_CONFIG_NOT_READ");
}

// A check that got no answer reports only the failed step. Any other result also names a different
// instrument.
void TDeviceConfigurationForm::TCalibrationBoxes::otherInstrument(TInstrumentCheck check) {
    if (check == TInstrumentCheck::NoAnswer)
        showMessage(&window, "MSG_CAL_STEP_FAILED");
    else
        showMessage(&window, "MSG_OTHER_INSTRUMENT", "MSG_CAL_STEP_FAILED");
}

void TDeviceConfigurationForm::TCalibrationBoxes::sessionFinished(qint64) {
    window.updateFinishCalibrationAction();
}

// The procedure is built lazily and kept. It is rebuilt whenever the device or the worker differs
// from the ones it was built with, so a new connection never reuses one bound to the old pair.
// Without a device, a model or a worker it returns null.
TCalibrationProcedure* TDeviceConfigurationForm::calibration() {
    if (!device || !device->model() || !commThread())
        return nullptr;
    if (!calibrationJob || calibrationDevice != device.get() || calibrationThread != commThread()) {
        calibrationJob = std::make_unique<TCalibrationProcedure>(
            *device, *commThread(), calibrationBoxes, &THistoryRecorder::instance().journal(this),
            device->portName);
        // Before each step, the procedure asks the session whether the same instrument is still
        // connected.
        calibrationJob->setInstrumentCheck([this] { return session->stillSameInstrument(); });
        calibrationDevice = device.get();
        calibrationThread = commThread();
    }
    THistoryRecorder::instance().journal(this);
    return calibrationJob.get();
}

// Clearing the remembered device and worker forces the next calibration() call to build a new
// procedure.
void TDeviceConfigurationForm::forgetCalibration() {
    calibrationJob.reset();
    calibrationDevice = nullptr;
    calibrationThread = nullptr;
}

void TDeviceConfigurationForm::rGaugeInCalibrationButtonClick(QAbstractButton* button) {
    const TCalibrationTag* entry = calibrationTag(button);
    TCalibrationProcedure* job = calibration();
    if (!entry || !job || !job->hasInput() || !rGaugeData)
        return;
    // The radio buttons choose the input type. The record's analogIn goes in as the fourth
    // argument, as in the collection.
    const int type =
        typeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                      control<QRadioButton>("RadioButtonIn420")->isChecked(),
                      control<QRadioButton>("RadioButtonIn010")->isChecked(), rGaugeData->analogIn);
    // The technician applies the reference signal and confirms.
    showMessage(this, entry->promptKey, "MSG_INPUT_CAL");

    // nullopt means the step was not taken. The finish action is still refreshed either way.
    const std::optional<TCalibrationStep> done = job->inputPoint(entry->point, type);
    updateFinishCalibrationAction();
    if (!done)
        return;
    const TRGaugeData& d = *rGaugeData;
    control<QLineEdit>("rGaugeZeroVInEdit")->setText(countText(d.zeroInCalibration));
    // Both zero edits show the one field zeroInCalibration, since the 0 V and 0 mA points share
    // it.
    control<QLineEdit>("rGaugeZeromAInEdit")->setText(countText(d.zeroInCalibration));
    control<QLineEdit>("rGaugeTenInEdit")->setText(countText(d.tenInCalibration));
    control<QLineEdit>("rGaugeFourInEdit")->setText(countText(d.fourInCalibration));
    control<QLineEdit>("rGaugeTwentyInEdit")->setText(countText(d.twentyInCalibration));
    // When the step was not answered, the edits are still refreshed from the record before the
    // failure is shown.
    if (!done->answered)
        showMessage(this, "MSG_CAL_STEP_FAILED");
}

// One output point: the raw value typed beside the button drives the output. The first point
// saves the configuration register, to be put back at the end; when it does not answer nothing is
// sent and the technician is told. The window stays locked until the calibration is stopped.
void TDeviceConfigurationForm::outputCalibrationPoint(QLineEdit* edit, QWidget* stop, int point) {
    TCalibrationProcedure* job = calibration();
    if (!job || !job->hasOutput())
        return;
    // A text that is not a whole number sends nothing and returns the focus to the edit.
    const std::optional<std::int32_t> value = outputValueOf(edit->text());
    if (!value) {
        showMessage(this, "MSG_ERROR_INTEGER");
        edit->setFocus();
        return;
    }
    // The typed int32 is handed to the procedure as an unsigned 32-bit value.
    const std::optional<TCalibrationStep> done = job->outputPoint(point, std::uint32_t(*value));
    if (!done)
        return;
    // Enabling the stop button is what outputCalibrationRunning later reads as an output
    // calibration in progress.
    setEditingEnabled(false);
    stop->setEnabled(true);
    updateFinishCalibrationAction();
    if (!done->answered)
        showMessage(this, "MSG_CAL_STEP_FAILED");
}

// The R-Gauge output points use StopCalibrationButton and act only while an R-Gauge record is
// loaded.
void TDeviceConfigurationForm::rGaugeOutCalibrationButtonClick(QAbstractButton* button) {
    if (const TCalibrationTag* entry = calibrationTag(button); entry && rGaugeData)
        outputCalibrationPoint(control<QLineEdit>(entry->rGaugeOutEdit),
                               control<QWidget>("StopCalibrationButton"), entry->point);
}

// The N-TIDE output points use StopCalibrationNTideButton and act only while an N-TIDE record is
// loaded.
void TDeviceConfigurationForm::nTideCalibrationButtonClick(QAbstractButton* button) {
    if (const TCalibrationTag* entry = calibrationTag(button); entry && nTideData)
        outputCalibrationPoint(control<QLineEdit>(entry->nTideOutEdit),
                               control<QWidget>("StopCalibrationNTideButton"), entry->point);
}

void TDeviceConfigurationForm::StopCalibrationButtonClick() {
    if (TCalibrationProcedure* job = calibration()) {
        // notRestored is cleared first, so only a report from this stop is seen below.
        calibrationBoxes.notRestored.reset();
        // A word that could not be written back keeps the window locked: the stop can be
        // repeated once the instrument answers again.
        if (!job->stopOutput() && job->outputRunning())
            throw TError(calibrationBoxes.notRestored ? calibrationBoxes.notRestored->error
                                                      : QString());
        // Written back but answered with another word: the output type is not what it was.
        if (calibrationBoxes.notRestored)
            showMessage(this, "MSG_CAL_NOT_RESTORED");
    }
    // This point is reached when there is no procedure or the stop went through; then the controls
    // unlock and every stop button goes off.
    setEditingEnabled(true);
    for (const char* name : StopButtons)
        control<QWidget>(name)->setEnabled(false);
    // The end of the output calibration ends the calibration session.
    THistoryRecorder::instance().finishCalibration(this);
    updateFinishCalibrationAction();
}

// The window is closed or the instrument left while an output calibration runs: the
// configuration register is put back if that is possible, and the technician is told when the
// instrument may have been left calibrating.
void TDeviceConfigurationForm::endCalibrationBeforeLeaving() {
    // Nothing happens unless an output stop button is enabled.
    if (!outputCalibrationRunning(this))
        return;
    TCalibrationProcedure* job = calibration();
    // Without a procedure, the register counts as not restored, so the technician is warned.
    const bool restored = job && job->leave();
    if (device && device->model())
        setEditingEnabled(true);
    for (const char* name : StopButtons)
        control<QWidget>(name)->setEnabled(false);
    THistoryRecorder::instance().finishCalibration(this);
    updateFinishCalibrationAction();
    if (!restored)
        showMessage(this, "MSG_CAL_NOT_RESTORED");
}

void TDeviceConfigurationForm::CalibrationButtonClick(QAbstractButton* button) {
    // The flag is set before any check, so even a click that returns early marks the window as
    // modified.
    modified = true;
    TCalibrationProcedure* job = calibration();
    if (!button || !nTideData || !job)
        return;
    const int n = tabw::tag(button);
    // A tag outside 1 to flowRows() is ignored.
    if (n < 1 || n > job->flowRows())
        return;
    auto* velocityEdit = control<QLineEdit>(QString("LinLwEdit%1").arg(n));
    const std::optional<double> velocity = parseDisplayText(velocityEdit->text());
    if (!velocity) {
        showMessage(this, "MSG_ERROR_INT");
        velocityEdit->setFocus();
        return;
    }
    const std::optional<TCalibrationStep> done = job->flowRow(n, *velocity);
    updateFinishCalibrationAction();
    if (!done)
        return;
    // The row's edits are rewritten from the record at index n - 1. For example, Button3 shows
    // linearizationV[2] in LinLwEdit3 and linearizationDAC[2] in LinHiEdit3.
    velocityEdit->setText(displayText(nTideData->linearizationV[std::size_t(n - 1)]));
    control<QLineEdit>(QString("LinHiEdit%1").arg(n))
        ->setText(displayText(nTideData->linearizationDAC[std::size_t(n - 1)]));
    if (!done->answered)
        showMessage(this, "MSG_CAL_STEP_FAILED");
}

void TDeviceConfigurationForm::nTideReadDigButtonClick() {
    TCalibrationProcedure* job = calibration();
    if (!job)
        return;
    // The raw reading is shown unconverted, in general number format.
    const std::uint32_t raw = job->liveRaw();
    control<QLineEdit>("nTideReadDigEdit")->setText(generalText(double(raw)));
}

void TDeviceConfigurationForm::nTideReadIngButtonClick() {
    TCalibrationProcedure* job = calibration();
    if (!job || !nTideData)
        return;
    const std::uint32_t value = job->liveEngineering();
    // The reading is scaled by FullScale and divided by 10000. For example, FullScale 200 with a
    // reading of 5000 shows 200 × 5000 / 10000 = 100.
    const double shown = double(nTideData->FullScale) * double(value) / 100.0 / 100.0;
    control<QLineEdit>("nTideReadIngEdit")->setText(displayText(shown));
}

// Without a model this does nothing. The checkbox handlers run below can set modified, so the flag
// is saved here and put back on every path out.
void TDeviceConfigurationForm::setEditingEnabled(bool enabled) {
    if (!device || !device->model())
        return;
    const TModelRow& model = *device->model();
    // Re-running the handlers that restore the dependent states is no change of the user's.
    const bool wasModified = modified;
    // The N-TIDE branch returns before any R-Gauge control is touched. The service tab's
    // visibility follows developmentMode alone, whichever way editing goes.
    if (model.record == TRecordType::NTide) {
        for (int n = 1; n <= FlowPoints; ++n) {
            control<QWidget>(QString("LinLwEdit%1").arg(n))->setEnabled(enabled);
            control<QWidget>(QString("Button%1").arg(n))->setEnabled(enabled);
        }
        setTreeEnabled(page("nTideLiveTabSheet"), enabled);
        for (const char* name : NTideLockedControls)
            control<QWidget>(name)->setEnabled(enabled);
        setTabVisible(page("ServiceTabSheet"), developmentMode);
        showServiceControls(serviceLevel || developmentMode);
        // The file, read and write actions stay usable during an N-TIDE calibration.
        for (QAction* action :
             {DisconnectAction, OpenAction, SaveAction, UpdateAction, UploadAction, Psw1Action})
            action->setEnabled(true);
        // On an N-TIDE both demo actions are disabled in either direction.
        StartDemoAction->setEnabled(false);
        StopDemoAction->setEnabled(false);
        modified = wasModified;
        return;
    }

    if (!enabled) {
        // The output tab stays usable: the calibration goes on there.
        const auto lockTabs = [this] {
            setTreeEnabled(page("rGaugeInputTabSheet"), false);
            setTreeEnabled(page("rGaugeConfigurationTabSheet"), false);
        };
        // The tabs are locked before and after the handlers, because those handlers can re-enable
        // controls inside them.
        lockTabs();
        LinearizationCheckBoxClick();
        LedScaleCheckBoxClick();
        // The unit box's handler, run by the linearisation's, frees the custom unit's edits by
        // its own rule; the locked tabs stay locked.
        lockTabs();
        for (const char* name : RGaugeLockedButtons)
            control<QWidget>(name)->setEnabled(false);
        // Every listed action is disabled, including Disconnect, until the stop reopens editing.
        for (QAction* action : {DisconnectAction, OpenAction, SaveAction, UpdateAction,
                                UploadAction, StartDemoAction, StopDemoAction, Psw1Action})
            action->setEnabled(false);
        modified = wasModified;
        return;
    }

    // The pages and buttons are enabled first; the handlers then reapply the dependent states on
    // top of them.
    for (const char* name : RGaugeEditingTabs)
        setTreeEnabled(page(name), true);
    for (const char* name : RGaugeLockedButtons)
        control<QWidget>(name)->setEnabled(true);
    LinearizationCheckBoxClick();
    LedScaleCheckBoxClick();
    RescaleCheckBoxClick();
    AlarmCheckBoxClick();
    // The custom unit's edits follow the unit box; the box keeps the unit the form shows.
    const bool customUnit =
        control<QComboBox>("MeasureUnitComboBox")->currentIndex() == MeasureUnitCustomItem;
    for (const char* name : {"UnitMeasureEdit", "LinLimitLowEdit", "LinLimitHiEdit"})
        control<QWidget>(name)->setEnabled(customUnit);

    freeOptionControls();

    // The demo actions are reset to their not-running state.
    setDemoActionsRunning(false);
    modified = wasModified;
}
