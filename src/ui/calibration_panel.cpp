// Calibration from the window: the analog input and output points, the flow linearisation and
// the live readings.

#include "ui/calibration_panel.h"

#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/application.h"
#include "ui/calibration_details_form.h"
#include "ui/history_recorder.h"
#include "ui/live_trend_panel.h"
#include "ui/message_interface.h"
#include "ui/record_views.h"
#include "ui/shown_values.h"
#include "ui/tab_widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <functional>

namespace {

// The calibration buttons carry the caption's number as their tag (1 stands for 0 mA).
struct TCalibrationTag {
    int tag;
    int point; // the procedure's point, 0 to 4
    const char* promptKey;
};

constexpr TCalibrationTag CalibrationTags[] = {
    {0, 0, "MSG_INPUT_CAL_0V"},   {1, 1, "MSG_INPUT_CAL_0mA"},   {4, 2, "MSG_INPUT_CAL_4mA"},
    {10, 3, "MSG_INPUT_CAL_10V"}, {20, 4, "MSG_INPUT_CAL_20mA"},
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
// Live readings taken after an input point for its indication as left.
constexpr int InputReadings = 5;

const char* const StopButtons[] = {"StopCalibrationButton", "StopCalibrationNTideButton",
                                   "StopCalibrationInputButton"};

// The raw output value typed for a point: a whole number that fits 32 bits.
std::optional<std::int32_t> outputValueOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The field for a meter's reading beside an output point's edit: "rGaugeFourOutEdit" has
// "rGaugeFourOutMeterEdit".
QString meterEditName(const char* pointEdit) {
    QString name = QString::fromLatin1(pointEdit);
    name.chop(4);
    return name + QStringLiteral("MeterEdit");
}

// The readings typed in a meter field, separated by blanks or semicolons, in the window's
// notation; nullopt when one does not read or there is none.
std::optional<std::vector<double>> meterReadingsOf(const QString& text) {
    std::vector<double> readings;
    static const QRegularExpression separators(QStringLiteral("[\\s;]+"));
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const std::optional<double> value = typedNumber(part);
        if (!value)
            return std::nullopt;
        readings.push_back(*value);
    }
    if (readings.empty())
        return std::nullopt;
    return readings;
}

} // namespace

TCalibrationPanel::TCalibrationPanel(TFormFrame& frame_) : TWindowPart(frame_) {
    bindHandlers();
    driveTrends();
}

TCalibrationPanel::~TCalibrationPanel() = default;

void TCalibrationPanel::bindHandlers() {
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
        onClick(name, [this](QAbstractButton* b) {
            outputCalibrationButtonClick(b, TRecordType::RGauge);
        });
    for (const char* name : {"nTideZeroButton", "nTideZeromAButton", "nTideFourButton",
                             "nTideTenButton", "nTideTwentyButton"})
        onClick(name, [this](QAbstractButton* b) {
            outputCalibrationButtonClick(b, TRecordType::NTide);
        });
    for (TRecordType record : allRecordTypes()) {
        const TRecordView& view = recordView(record);
        for (std::size_t point = 0; point < view.outputPointEdits.size(); ++point) {
            auto* meter = control<QLineEdit>(meterEditName(view.outputPointEdits[point]));
            connect(meter, &QLineEdit::returnPressed, this, guarded([this, meter, point] {
                        outputMeterReadingEntered(meter, int(point));
                    }));
        }
    }
    for (const char* name : StopButtons)
        onClick(name, [this](QAbstractButton*) { StopCalibrationButtonClick(); });
    for (int n = 1; n <= FlowPoints; ++n)
        onClick(QString("Button%1").arg(n),
                [this](QAbstractButton* b) { CalibrationButtonClick(b); });
    onClick("nTideReadDigButton", [this](QAbstractButton*) { nTideReadDigButtonClick(); });
    onClick("nTideReadIngButton", [this](QAbstractButton*) { nTideReadIngButtonClick(); });
    connect(frame.frameAction("FinishCalibrationAction"), &QAction::triggered, this,
            guarded([this] { FinishCalibrationActionExecute(); }));
}

void TCalibrationPanel::TBoxes::configurationNotRead(std::uint8_t) {
    showMessage(panel.window(), "MSG_CAL_CONFIG_NOT_READ");
}

void TCalibrationPanel::TBoxes::otherInstrument(TInstrumentCheck check) {
    if (check == TInstrumentCheck::NoAnswer)
        showMessage(panel.window(), "MSG_CAL_STEP_FAILED");
    else
        showMessage(panel.window(), "MSG_OTHER_INSTRUMENT", "MSG_OTHER_INSTRUMENT_CAL_C");
}

// The technician is asked for the certificate's details of the session that just ended.
void TCalibrationPanel::TBoxes::sessionFinished(qint64 session) {
    panel.updateFinishAction();
    askCalibrationDetails(panel.window(), session);
}

bool TCalibrationPanel::windowBusy() const {
    // Another job of the window's on the wire (a read, an upload, a step) may still change what
    // the instrument holds: a step now would work on a copy that its end would then overwrite.
    return frame.windowState().jobRunning();
}

TCalibrationProcedure* TCalibrationPanel::procedure() {
    TDevice* device = frame.currentDevice();
    TCommThread* worker = frame.currentCommThread();
    if (!device || !device->model() || !worker)
        return nullptr;
    // The procedure works on this instrument and worker until forgetInstrument drops it, which
    // the window does before either of them goes.
    if (!steps) {
        steps = std::make_unique<TCalibrationProcedure>(
            *device, *worker, boxes, &THistoryRecorder::instance().journal(window()),
            device->portName);
        // Asked on the worker, within the step's job: the window's instrument check keeps its
        // own state behind a lock, and the window drops the procedure (and waits for the worker)
        // before that state goes.
        steps->setInstrumentCheck([this] { return frame.stillSameInstrument(); });
        // The input point's indication as left, as vestrima-cli calibrate takes it by default.
        steps->setReadingsPerInputPoint(InputReadings);
    }
    THistoryRecorder::instance().journal(window());
    return steps.get();
}

void TCalibrationPanel::forgetInstrument() {
    // A step still on the wire ends for nothing: its result belongs to the instrument that goes.
    onWire.abandon();
    steps.reset();
}

void TCalibrationPanel::startJob(const std::shared_ptr<TCommJob>& job,
                                 TWindowJob::TFinished finished) {
    TCommThread* worker = frame.currentCommThread();
    if (!job || !worker)
        return;
    // Every calibration button and what a step reads from the window: no second step, stop or
    // reading goes while one is on the wire, and the values it was asked with stay shown.
    std::vector<QWidget*> controls;
    const auto add = [this, &controls](const QString& name) {
        auto* widget = control<QWidget>(name);
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget))
            controls.push_back(widget);
    };
    for (TRecordType record : allRecordTypes()) {
        const TRecordView& view = recordView(record);
        for (const char* name : view.inputCalibrationControls)
            add(QString::fromLatin1(name));
        for (const char* name : view.outputCalibrationControls)
            add(QString::fromLatin1(name));
    }
    for (const char* name : StopButtons)
        add(QString::fromLatin1(name));
    for (int n = 1; n <= FlowPoints; ++n) {
        add(QString("Button%1").arg(n));
        add(QString("LinLwEdit%1").arg(n));
    }
    for (const char* name : {"nTideReadDigButton", "nTideReadIngButton", "RadioButtonIn020",
                             "RadioButtonIn420", "RadioButtonIn010"})
        add(QString::fromLatin1(name));
    if (!onWire.start(*worker, job, controls, std::move(finished)))
        return;
    updateFinishAction();
}

void TCalibrationPanel::rGaugeInCalibrationButtonClick(QAbstractButton* button) {
    if (windowBusy())
        return;
    const TCalibrationTag* entry = calibrationTag(button);
    TCalibrationProcedure* p = procedure();
    TRGaugeData* record = frame.rGaugeRecord();
    if (!entry || !p || !p->hasInput() || !record)
        return;
    const int type =
        typeOfButtons(control<QRadioButton>("RadioButtonIn020")->isChecked(),
                      control<QRadioButton>("RadioButtonIn420")->isChecked(),
                      control<QRadioButton>("RadioButtonIn010")->isChecked(), record->analogIn);
    // The technician applies the reference signal and confirms; Cancel sends nothing.
    if (!confirmMessage(window(), entry->promptKey, "MSG_INPUT_CAL"))
        return;

    startJob(p->beginInputPoint(entry->point, type), [this](const std::shared_ptr<TCommJob>& job) {
        const std::optional<TCalibrationStep> done = steps ? steps->endStep(job) : std::nullopt;
        updateFinishAction();
        const TRGaugeData* d = frame.rGaugeRecord();
        if (!done || !d)
            return;
        control<QLineEdit>("rGaugeZeroVInEdit")->setText(countText(d->zeroInCalibration));
        control<QLineEdit>("rGaugeZeromAInEdit")->setText(countText(d->zeroInCalibration));
        control<QLineEdit>("rGaugeTenInEdit")->setText(countText(d->tenInCalibration));
        control<QLineEdit>("rGaugeFourInEdit")->setText(countText(d->fourInCalibration));
        control<QLineEdit>("rGaugeTwentyInEdit")->setText(countText(d->twentyInCalibration));
        frame.calibrationWritten();
        if (!done->answered)
            showMessage(window(), "MSG_CAL_STEP_FAILED");
    });
}

// One output point: the raw value typed beside the button drives the output. The first point
// saves the configuration register, to be put back at the end; when it does not answer nothing is
// sent and the technician is told. The window stays locked until the calibration is stopped.
void TCalibrationPanel::outputCalibrationPoint(QLineEdit* edit, QWidget* stop, int point) {
    if (windowBusy())
        return;
    TCalibrationProcedure* p = procedure();
    if (!p || !p->hasOutput())
        return;
    const std::optional<std::int32_t> value = outputValueOf(edit->text());
    if (!value) {
        showMessage(window(), "MSG_ERROR_INTEGER");
        edit->setFocus();
        return;
    }
    startJob(p->beginOutputPoint(point, std::uint32_t(*value)),
             [this, stop](const std::shared_ptr<TCommJob>& job) {
                 const std::optional<TCalibrationStep> done =
                     steps ? steps->endStep(job) : std::nullopt;
                 if (!done)
                     return;
                 const TDevice* device = frame.currentDevice();
                 const bool locks = !device || !device->model() ||
                                    recordView(device->model()->record).outputCalibrationLocksFrame;
                 frame.windowState().enter(TWindowMode::OutputCalibration, locks);
                 frame.setEditingEnabled(false);
                 stop->setEnabled(frame.windowState().allows(TWindowAction::StopCalibration));
                 updateFinishAction();
                 if (!done->answered)
                     showMessage(window(), "MSG_CAL_STEP_FAILED");
             });
}

void TCalibrationPanel::outputCalibrationButtonClick(QAbstractButton* button, TRecordType record) {
    const TCalibrationTag* entry = calibrationTag(button);
    // The buttons of one record type do nothing while the other type's instrument is connected.
    bool connected = false;
    switch (record) {
    case TRecordType::RGauge:
        connected = frame.rGaugeRecord() != nullptr;
        break;
    case TRecordType::NTide:
        connected = frame.nTideRecord() != nullptr;
        break;
    }
    if (!entry || !connected)
        return;
    const TRecordView& view = recordView(record);
    outputCalibrationPoint(control<QLineEdit>(view.outputPointEdits[std::size_t(entry->point)]),
                           control<QWidget>(view.outputStopButton), entry->point);
}

void TCalibrationPanel::outputMeterReadingEntered(QLineEdit* edit, int point) {
    TCalibrationProcedure* p = procedure();
    if (!p || !p->hasOutput())
        return;
    const std::optional<std::vector<double>> readings = meterReadingsOf(edit->text());
    if (!readings) {
        showMessage(window(), "MSG_CAL_METER_NUMBER");
        edit->setFocus();
        return;
    }
    if (p->checkOutput(point, *readings).refusal != TCalibrationProcedure::TCheckRefusal::None)
        showMessage(window(), "MSG_CAL_METER_NOT_DRIVEN");
}

void TCalibrationPanel::showNoneRunning() {
    frame.applyWindowState();
}

void TCalibrationPanel::StopCalibrationButtonClick() {
    if (windowBusy())
        return;
    TCalibrationProcedure* p = procedure();
    const std::shared_ptr<TCommJob> job = p ? p->beginStopOutput() : nullptr;
    if (!job) {
        // No word was saved: nothing goes back to the instrument.
        if (p)
            p->stopOutput();
        outputCalibrationStopped();
        return;
    }
    boxes.notRestored.reset();
    startJob(job, [this](const std::shared_ptr<TCommJob>& done) {
        if (!steps)
            return;
        // A word that could not be written back keeps the window locked: the stop can be
        // repeated once the instrument answers again.
        if (!steps->endStopOutput(done) && steps->outputRunning())
            throw TError(boxes.notRestored ? boxes.notRestored->error : QString());
        // Written back but answered with another word: the output type is not what it was.
        if (boxes.notRestored)
            showMessage(window(), "MSG_CAL_NOT_RESTORED");
        outputCalibrationStopped();
    });
}

void TCalibrationPanel::outputCalibrationStopped() {
    frame.windowState().leave(TWindowMode::OutputCalibration);
    frame.setEditingEnabled(true);
    showNoneRunning();
    frame.calibrationWritten();
    // The end of the output calibration ends the calibration session.
    THistoryRecorder::instance().finishCalibration(window());
    updateFinishAction();
}

void TCalibrationPanel::endBeforeLeaving() {
    // A step still on the wire is waited for and taken back: a first output point may have put
    // the instrument's output into calibration, which must be ended before the instrument is
    // left. Leaving waits for the worker anyway.
    if (const std::shared_ptr<TCommJob> inFlight = onWire.job()) {
        onWire.abandon();
        if (steps && steps->jobOut()) {
            inFlight->wait();
            try {
                steps->settle(inFlight);
            } catch (const TError&) {
                // What the step raised does not change how the instrument is left.
            }
        }
    }
    if (!frame.windowState().outputCalibrationRunning() && !(steps && steps->outputRunning()))
        return;
    TCalibrationProcedure* p = procedure();
    const bool restored = p && p->leave();
    frame.windowState().leave(TWindowMode::OutputCalibration);
    if (const TDevice* device = frame.currentDevice(); device && device->model())
        frame.setEditingEnabled(true);
    showNoneRunning();
    THistoryRecorder::instance().finishCalibration(window());
    updateFinishAction();
    if (!restored)
        showMessage(window(), "MSG_CAL_NOT_RESTORED");
}

void TCalibrationPanel::CalibrationButtonClick(QAbstractButton* button) {
    if (windowBusy())
        return;
    frame.setModified(true);
    TCalibrationProcedure* p = procedure();
    TNTideData* record = frame.nTideRecord();
    if (!button || !record || !p)
        return;
    const int n = tabw::tag(button);
    if (n < 1 || n > p->flowRows())
        return;
    auto* velocityEdit = control<QLineEdit>(QString("LinLwEdit%1").arg(n));
    const std::optional<double> velocity = typedNumber(velocityEdit->text());
    if (!velocity) {
        showMessage(window(), "MSG_ERROR_INT");
        velocityEdit->setFocus();
        return;
    }
    // The instrument measures the flow present when the point goes out: the technician sets it
    // first and confirms; Cancel sends nothing.
    const TTranslator& t = TTranslator::instance();
    if (!messages().askOkCancel(window(),
                                t.message("MSG_FLOW_CAL").arg(n).arg(displayText(*velocity)),
                                t.message("MSG_FLOW_CAL_C")))
        return;
    startJob(p->beginFlowRow(n, *velocity), [this, n,
                                             velocityEdit](const std::shared_ptr<TCommJob>& job) {
        const std::optional<TCalibrationStep> done = steps ? steps->endStep(job) : std::nullopt;
        updateFinishAction();
        const TNTideData* d = frame.nTideRecord();
        if (!done || !d)
            return;
        velocityEdit->setText(displayText(d->linearizationV[std::size_t(n - 1)]));
        control<QLineEdit>(QString("LinHiEdit%1").arg(n))
            ->setText(displayText(d->linearizationDAC[std::size_t(n - 1)]));
        frame.calibrationWritten();
        if (!done->answered)
            showMessage(window(), "MSG_CAL_STEP_FAILED");
    });
}

namespace {

// A live reading's value once its job has ended; a reading that did not come is an error in the
// user's words, and the edit keeps its text.
std::uint32_t liveReadingOf(const std::shared_ptr<TCommJob>& job) {
    if (job->outcome() != TJobOutcome::Succeeded)
        throw TError(TCalibrationProcedure::liveReadingFailure());
    return job->value;
}

} // namespace

void TCalibrationPanel::nTideReadDigButtonClick() {
    if (windowBusy())
        return;
    if (!procedure())
        return;
    startJob(TCommThread::liveValueJob(false, TJobLane::User),
             [this](const std::shared_ptr<TCommJob>& job) {
                 const std::uint32_t raw = liveReadingOf(job);
                 control<QLineEdit>("nTideReadDigEdit")->setText(generalText(double(raw)));
             });
}

void TCalibrationPanel::nTideReadIngButtonClick() {
    if (windowBusy())
        return;
    if (!procedure() || !frame.nTideRecord())
        return;
    startJob(TCommThread::liveValueJob(true, TJobLane::User),
             [this](const std::shared_ptr<TCommJob>& job) {
                 const std::uint32_t value = liveReadingOf(job);
                 const TNTideData* record = frame.nTideRecord();
                 if (!record)
                     return;
                 const double shown = double(record->FullScale) * double(value) / 100.0 / 100.0;
                 control<QLineEdit>("nTideReadIngEdit")->setText(displayText(shown));
             });
}

void TCalibrationPanel::FinishCalibrationActionExecute() {
    boxes.sessionFinished(THistoryRecorder::instance().finishCalibration(window()));
}

void TCalibrationPanel::updateFinishAction() {
    frame.frameAction("FinishCalibrationAction")
        ->setEnabled(THistoryRecorder::instance().calibrationSession() != 0 &&
                     !frame.windowState().outputCalibrationRunning() && !onWire.running());
}

// The trends beside the calibration points read the instrument the window holds while they are
// shown; an output calibration drives the output, so they wait until it is stopped.
void TCalibrationPanel::driveTrends() {
    TFormFrame& f = frame;
    const auto source = [&f] {
        if (f.windowState().outputCalibrationRunning())
            return TLiveTrendPanel::TSource{};
        return TLiveTrendPanel::TSource{f.currentDevice(), f.currentCommThread()};
    };
    new TLiveTrendPanel(control<QWidget>("rGaugeCalTrendGroupBox"), source, TRecordType::RGauge,
                        QStringLiteral("rGaugeCal"));
    new TLiveTrendPanel(control<QWidget>("nTideCalTrendPanel"), source, TRecordType::NTide,
                        QStringLiteral("nTideCal"));
}
