// Calibration from the window: the analog input and output points, the flow linearisation and
// the live readings.

#include "ui/device_configuration_form.h"

#include "config/form_numbers.h"
#include "link/comm_thread.h"
#include "model/device.h"
#include "model/ntide.h"
#include "model/ntide_data.h"
#include "model/register_coding.h"
#include "model/rgauge.h"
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
    int inputPoint;  // 1 to 4
    int outputPoint; // 0 to 4
    const char* promptKey;
    const char* rGaugeOutEdit;
    const char* nTideOutEdit;
};

constexpr TCalibrationTag CalibrationTags[] = {
    {0, 1, 0, "MSG_INPUT_CAL_0V", "rGaugeZeroVOutEdit", "nTideZeroEdit"},
    {1, 1, 1, "MSG_INPUT_CAL_0mA", "rGaugeZeromAOutEdit", "nTideZeromAEdit"},
    {4, 2, 2, "MSG_INPUT_CAL_4mA", "rGaugeFourOutEdit", "nTideFourEdit"},
    {10, 3, 3, "MSG_INPUT_CAL_10V", "rGaugeTenOutEdit", "nTideTenEdit"},
    {20, 4, 4, "MSG_INPUT_CAL_20mA", "rGaugeTwentyOutEdit", "nTideTwentyEdit"},
};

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

constexpr int FlowPoints = TNTideData::LinPointCount;
// Flow point N lives in register N + 6.
constexpr int FlowRegisterOffset = 6;
constexpr std::uint8_t StatusRegister = 1;

const char* const RGaugeEditingTabs[] = {"rGaugeInputTabSheet", "rGaugeOutputTabSheet",
                                         "rGaugeConfigurationTabSheet"};
const char* const RGaugeLockedButtons[] = {
    "RadioButtonIn020",  "RadioButtonIn420",  "RadioButtonIn010", "RadioButtonOut020",
    "RadioButtonOut420", "RadioButtonOut010", "PidCheckBox",      "VelSpinEdit",
    "KpSpinEdit",        "KiSpinEdit",        "KdSpinEdit",       "IncPSpinEdit",
    "IncISpinEdit",      "IncDSpinEdit",      "DecPSpinEdit",     "DecISpinEdit",
    "DecDSpinEdit",      "ReversPidCheckBox",
};
const char* const NTideLockedControls[] = {"nTideRadioButtonOut020", "nTideRadioButtonOut420",
                                           "nTideRadioButtonOut010", "OutFilterEdit",
                                           "OutFilterLabel"};
const char* const StopButtons[] = {"StopCalibrationButton", "StopCalibrationNTideButton",
                                   "StopCalibrationInputButton"};

// Runs one calibration or linearisation step and tells whether the instrument answered it. The
// transfer marks the register valid only when the instrument's reply came in; a step that was
// refused or never answered leaves the record's word as it was, still valid as read before.
bool stepAnswered(TDevice& device, std::uint8_t number, const std::function<void()>& step) {
    TVariable* target = nullptr;
    for (TVariable& v : device.variables) {
        if (v.number == number)
            target = &v;
    }
    if (!target)
        return false;
    const bool before = target->valid;
    target->valid = false;
    step();
    const bool answered = target->valid;
    if (!answered)
        target->valid = before;
    return answered;
}

// What a calibration step did, for the calibration session of the history: the calibration
// word of the record before the step and the word it holds after it.
struct TStepRecord {
    const char* direction;
    QString point;
    TCalibrationPoint where;
    std::optional<std::int64_t> rawSent;
    std::uint32_t asFound;
};

TStepRecord stepRecord(TDevice& device, const char* direction, const QString& point,
                       TCalibrationPoint where, std::optional<std::int64_t> rawSent = {}) {
    return {direction, point, where, rawSent, registerValue(device.variables, where.number)};
}

void recordStep(TDeviceConfigurationForm& window, TDevice& device, const TStepRecord& step,
                bool answered) {
    TCalibrationPointRecord point;
    point.direction = QString::fromLatin1(step.direction);
    point.point = step.point;
    point.registerNumber = step.where.number;
    point.lowPoint = step.where.lowPoint;
    point.rawSent = step.rawSent;
    point.asFound = step.asFound;
    point.asLeft = registerValue(device.variables, step.where.number);
    point.succeeded = answered;
    THistoryRecorder::instance().addCalibrationPoint(&window, device, point);
    window.updateFinishCalibrationAction();
}

// The point as its button names it ("4mA").
QString pointText(const QAbstractButton* button) {
    return button->text().remove(QLatin1Char('&'));
}

} // namespace

void TDeviceConfigurationForm::bindCalibrationHandlers() {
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
    for (int n = 1; n <= FlowPoints; ++n)
        onClick(QString("Button%1").arg(n),
                [this](QAbstractButton* b) { CalibrationButtonClick(b); });
    onClick("nTideReadDigButton", [this](QAbstractButton*) { nTideReadDigButtonClick(); });
    onClick("nTideReadIngButton", [this](QAbstractButton*) { nTideReadIngButtonClick(); });
}

void TDeviceConfigurationForm::rGaugeInCalibrationButtonClick(QAbstractButton* button) {
    const TCalibrationTag* entry = calibrationTag(button);
    auto* family = dynamic_cast<TRGaugeFamily*>(device.get());
    if (!entry || !family || !rGaugeData || !commThread)
        return;
    rGaugeData->analogIn =
        typeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                      control<QRadioButton>("RadioButtonIn420")->isChecked(),
                      control<QRadioButton>("RadioButtonIn010")->isChecked(), rGaugeData->analogIn);
    // The technician applies the reference signal and confirms.
    showMessage(this, entry->promptKey, "MSG_INPUT_CAL");

    const auto& points = family->model()->inputPoints;
    if (points.size() < std::size_t(entry->inputPoint))
        return;
    const TCalibrationPoint where = points[std::size_t(entry->inputPoint - 1)];
    const std::uint8_t number = where.number;
    const TStepRecord step = stepRecord(*family, "input", pointText(button), where);
    const bool answered = stepAnswered(
        *family, number, [&] { family->calibrateInput(*commThread, entry->inputPoint); });
    recordStep(*this, *family, step, answered);

    const TRGaugeData& d = *rGaugeData;
    control<QLineEdit>("rGaugeZeroVInEdit")->setText(countText(d.zeroInCalibration));
    control<QLineEdit>("rGaugeZeromAInEdit")->setText(countText(d.zeroInCalibration));
    control<QLineEdit>("rGaugeTenInEdit")->setText(countText(d.tenInCalibration));
    control<QLineEdit>("rGaugeFourInEdit")->setText(countText(d.fourInCalibration));
    control<QLineEdit>("rGaugeTwentyInEdit")->setText(countText(d.twentyInCalibration));
    if (!answered)
        showMessage(this, "MSG_CAL_STEP_FAILED");
}

namespace {
// The raw output value typed for a point: a whole number that fits 32 bits.
std::optional<std::int32_t> outputValueOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The configuration word saved before the first point of an output calibration, and whether
// it really was read from the instrument.
struct TSavedOutputMode {
    std::int32_t& value;
    bool& read;
};

// One output point: the raw value typed beside the button drives the output. Before the first
// point the configuration register is saved, to be put back at the end; a register that did not
// answer leaves nothing to put back, which the technician is told now, and the end of the
// calibration then writes nothing. The window stays locked until the calibration is stopped.
void outputPoint(TDeviceConfigurationForm& window, TDevice& device, QLineEdit* edit, QWidget* stop,
                 int point, const QString& caption, TSavedOutputMode saved,
                 const std::function<void(std::uint32_t)>& calibrate) {
    const std::optional<std::int32_t> value = outputValueOf(edit->text());
    if (!value) {
        showMessage(&window, "MSG_ERROR_INTEGER");
        edit->setFocus();
        return;
    }
    const TModelRow& model = *device.model();
    if (model.outputPoints.size() <= std::size_t(point))
        return;
    TCommThread& thread = *window.currentCommThread();
    if (!stop->isEnabled()) {
        const std::uint32_t word = thread.readRegister(model.outputType.number, saved.read);
        saved.value = saved.read ? std::int32_t(word) : 0;
        if (!saved.read)
            showMessage(&window, "MSG_CAL_CONFIG_NOT_READ");
    }
    const TCalibrationPoint where = model.outputPoints[std::size_t(point)];
    const TStepRecord step = stepRecord(device, "output", caption, where, std::uint32_t(*value));
    const bool answered =
        stepAnswered(device, where.number, [&] { calibrate(std::uint32_t(*value)); });
    window.setEditingEnabled(false);
    stop->setEnabled(true);
    recordStep(window, device, step, answered);
    if (!answered)
        showMessage(&window, "MSG_CAL_STEP_FAILED");
}

// An output calibration runs exactly while one of its stop buttons is enabled.
bool outputCalibrationRunning(const QWidget* window) {
    for (const char* name : {"StopCalibrationButton", "StopCalibrationNTideButton"}) {
        const auto* stop = window->findChild<const QWidget*>(QString::fromLatin1(name));
        if (stop && stop->isEnabled())
            return true;
    }
    return false;
}
} // namespace

void TDeviceConfigurationForm::rGaugeOutCalibrationButtonClick(QAbstractButton* button) {
    const TCalibrationTag* entry = calibrationTag(button);
    auto* family = dynamic_cast<TRGaugeFamily*>(device.get());
    if (!entry || !family || !commThread)
        return;
    TCommThread& thread = *commThread;
    outputPoint(*this, *family, control<QLineEdit>(entry->rGaugeOutEdit),
                control<QWidget>("StopCalibrationButton"), entry->outputPoint, pointText(button),
                {savedOutputMode, savedOutputModeRead}, [&](std::uint32_t value) {
                    family->calibrateOutput(thread, entry->outputPoint, value);
                });
}

void TDeviceConfigurationForm::nTideCalibrationButtonClick(QAbstractButton* button) {
    const TCalibrationTag* entry = calibrationTag(button);
    auto* tide = dynamic_cast<TNTide*>(device.get());
    if (!entry || !tide || !commThread)
        return;
    TCommThread& thread = *commThread;
    outputPoint(
        *this, *tide, control<QLineEdit>(entry->nTideOutEdit),
        control<QWidget>("StopCalibrationNTideButton"), entry->outputPoint, pointText(button),
        {savedOutputMode, savedOutputModeRead},
        [&](std::uint32_t value) { tide->calibrateFlowOutput(thread, entry->outputPoint, value); });
}

void TDeviceConfigurationForm::StopCalibrationButtonClick() {
    if (device && device->model() && commThread) {
        // A failed write raises here: the window stays locked and the stop can be repeated.
        if (savedOutputModeRead)
            device->writeRegister(*commThread, device->model()->outputType.number,
                                  std::uint32_t(savedOutputMode));
        device->readRegister(*commThread, StatusRegister);
        device->endOutputCalibration(*commThread);
    }
    savedOutputModeRead = false;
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
    if (!outputCalibrationRunning(this))
        return;
    bool restored = false;
    if (device && device->model() && commThread) {
        if (savedOutputModeRead) {
            try {
                device->writeRegister(*commThread, device->model()->outputType.number,
                                      std::uint32_t(savedOutputMode));
                device->readRegister(*commThread, StatusRegister);
                restored = true;
            } catch (const std::exception&) {
                // Told below; leaving goes on.
            }
        }
        device->endOutputCalibration(*commThread);
    }
    savedOutputModeRead = false;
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
    modified = true;
    if (!button || !nTideData || !device || !commThread)
        return;
    const int n = tabw::tag(button);
    if (n < 1 || n > FlowPoints)
        return;
    auto* velocityEdit = control<QLineEdit>(QString("LinLwEdit%1").arg(n));
    const std::optional<double> velocity = parseDisplayText(velocityEdit->text());
    if (!velocity) {
        showMessage(this, "MSG_ERROR_INT");
        velocityEdit->setFocus();
        return;
    }
    nTideData->linearizationV[std::size_t(n - 1)] = *velocity;
    const auto number = std::uint8_t(n + FlowRegisterOffset);
    // The velocity goes to the instrument as a whole number in the register's upper half.
    const std::optional<std::int64_t> sent =
        std::isfinite(*velocity) && std::fabs(*velocity) < 9.0e18
            ? std::optional<std::int64_t>(std::int64_t(*velocity))
            : std::nullopt;
    const TStepRecord step =
        stepRecord(*device, "flow", QString::number(n), TCalibrationPoint{number, true, 0}, sent);
    const bool answered =
        stepAnswered(*device, number, [&] { device->sendLinearizationPoint(*commThread, number); });
    recordStep(*this, *device, step, answered);
    velocityEdit->setText(displayText(nTideData->linearizationV[std::size_t(n - 1)]));
    control<QLineEdit>(QString("LinHiEdit%1").arg(n))
        ->setText(displayText(nTideData->linearizationDAC[std::size_t(n - 1)]));
    if (!answered)
        showMessage(this, "MSG_CAL_STEP_FAILED");
}

void TDeviceConfigurationForm::nTideReadDigButtonClick() {
    if (!device || !commThread)
        return;
    const std::uint32_t raw = device->readRawValue(*commThread);
    control<QLineEdit>("nTideReadDigEdit")->setText(generalText(double(raw)));
}

void TDeviceConfigurationForm::nTideReadIngButtonClick() {
    if (!device || !commThread || !nTideData)
        return;
    const std::uint32_t value = device->readEngineeringValue(*commThread);
    const double shown = double(nTideData->FullScale) * double(value) / 100.0 / 100.0;
    control<QLineEdit>("nTideReadIngEdit")->setText(displayText(shown));
}

void TDeviceConfigurationForm::setEditingEnabled(bool enabled) {
    if (!device || !device->model())
        return;
    const TModelRow& model = *device->model();
    // Re-running the handlers that restore the dependent states is no change of the user's.
    const bool wasModified = modified;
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
        lockTabs();
        LinearizationCheckBoxClick();
        LedScaleCheckBoxClick();
        // The unit box's handler, run by the linearisation's, frees the custom unit's edits by
        // its own rule; the locked tabs stay locked.
        lockTabs();
        for (const char* name : RGaugeLockedButtons)
            control<QWidget>(name)->setEnabled(false);
        for (QAction* action : {DisconnectAction, OpenAction, SaveAction, UpdateAction,
                                UploadAction, StartDemoAction, StopDemoAction, Psw1Action})
            action->setEnabled(false);
        modified = wasModified;
        return;
    }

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

    setDemoActionsRunning(false);
    modified = wasModified;
}
