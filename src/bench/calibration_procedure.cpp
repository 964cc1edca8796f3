#include "bench/calibration_procedure.h"

#include "history/calibration_results.h"
#include "history/history_journal.h"
#include "i18n/translator.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/register_coding.h"
#include "model/register_maps.h"
#include "model/rgauge_data.h"
#include "model/working_copy.h"

#include <array>
#include <cmath>

namespace {

constexpr std::array<const char*, TCalibrationProcedure::pointCount> captions{"0V", "0mA", "4mA",
                                                                              "10V", "20mA"};
// Input points count from 1 and take 0 V and 0 mA as the same point.
constexpr std::array<int, TCalibrationProcedure::pointCount> inputPointOf{1, 1, 2, 3, 4};

TVariable* registerOf(TDevice& device, std::uint8_t number) {
    return findRegister(device.variables, number);
}

// The half of a register that holds a point's calibration word; a flow row keeps the whole
// register (velocity and converter count).
std::uint32_t wordOf(std::uint32_t value, TCalibrationDirection direction, bool lowPoint) {
    if (direction == TCalibrationDirection::Flow)
        return value;
    return lowPoint ? lowWord(value) : highWord(value);
}

const char* directionName(TCalibrationDirection direction) {
    switch (direction) {
    case TCalibrationDirection::Input:
        return "input";
    case TCalibrationDirection::Output:
        return "output";
    case TCalibrationDirection::Flow:
        return "flow";
    case TCalibrationDirection::Check:
        return "check";
    }
    return "";
}

} // namespace

QString TCalibrationProcedure::pointCaption(int point) {
    if (point < 0 || point >= pointCount)
        return {};
    return QLatin1String(captions[std::size_t(point)]);
}

std::optional<int> TCalibrationProcedure::pointOfCaption(const QString& caption) {
    for (std::size_t i = 0; i < captions.size(); ++i) {
        if (caption.compare(QLatin1String(captions[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return std::nullopt;
}

TCalibrationProcedure::TCalibrationProcedure(TDevice& device_, TCommThread& thread_,
                                             TCalibrationFeedback& feedback_,
                                             THistoryJournal* journal_, const QString& port_)
    : device(device_), thread(thread_), feedback(feedback_), journal(journal_), port(port_) {}

bool TCalibrationProcedure::hasInput() const {
    return device.model() && !device.model()->inputPoints.empty();
}

bool TCalibrationProcedure::hasOutput() const {
    return device.model() && !device.model()->outputPoints.empty();
}

int TCalibrationProcedure::flowRows() const {
    return device.model() ? device.model()->flowPoints.count : 0;
}

std::optional<int> TCalibrationProcedure::readInputType() {
    if (!hasInput())
        return std::nullopt;
    const std::uint8_t number = device.model()->outputType.number;
    TVariable* config = registerOf(device, number);
    bool ok = false;
    const std::uint32_t value = thread.readRegister(number, ok);
    if (!config || !ok)
        return std::nullopt;
    config->value = value;
    config->valid = true;
    device.decodeRegisters();
    return device.inputType();
}

// What one job of the procedure's carries to the worker and back. The caller's thread fills the
// inputs before the job is submitted and reads the results once it is over; the worker touches
// nothing else, and the caller touches none of it while the job runs.
struct TCalibrationProcedure::TWork {
    enum class Kind { Step, EndOutput } kind = Kind::Step;
    // Which job carries the work (the job holds the work, not the other way round).
    std::weak_ptr<TCommJob> job;
    std::function<TInstrumentCheck()> instrumentCheck;

    // A step: the model object it works on (a copy of the instrument's), what it sends, and the
    // exchanges the history needs around it.
    TStepPlan plan;
    std::unique_ptr<TDevice> copy;
    TSend send;
    bool recorded = false;
    bool readIdentity = false; // the serial number and revision, before the session's first point
    int readings = 0;
    std::optional<std::uint8_t> saveConfig; // read first: the output's first point
    std::optional<int> outputPoint;

    // The end of an output calibration.
    std::uint8_t config = 0;
    std::uint32_t word = 0;
    std::uint8_t endRead = 0;
    bool keepOnFailure = true;

    // Results.
    bool ran = false; // the body got to its end
    TInstrumentCheck check = TInstrumentCheck::Same;
    bool configRead = true;
    std::uint32_t configWord = 0;
    std::optional<TCalibrationStep> done;
    std::optional<std::uint32_t> echo;
    std::optional<QString> writeError;
};

namespace {

// A register the step's record needs is read from the instrument once, when this run has not
// seen it yet; the record is decoded from it so that the step's encoding sends it back unchanged.
bool ensureRead(TDevice& device, TCommThread& link, std::uint8_t number) {
    TVariable* variable = registerOf(device, number);
    if (!variable)
        return false;
    if (variable->valid)
        return true;
    bool ok = false;
    const std::uint32_t value = link.readRegister(number, ok);
    if (!ok)
        return false;
    variable->value = value;
    variable->valid = true;
    device.decodeRegisters();
    return true;
}

// The word of a point's partner as the instrument holds it now: read once when the step is
// recorded and this run has not seen its register, else as the record has it when valid.
std::optional<std::uint32_t> partnerWord(TDevice& device, TCommThread& link,
                                         const TCalibrationPoint& partner, bool recorded) {
    if (recorded)
        ensureRead(device, link, partner.number);
    const TVariable* variable = registerOf(device, partner.number);
    if (!variable || !variable->valid)
        return std::nullopt;
    return partner.lowPoint ? lowWord(variable->value) : highWord(variable->value);
}

// Element by element: the caller keeps pointers to the instrument's registers.
void takeRegisters(TVariableList& into, const TVariableList& from) {
    if (into.size() != from.size()) {
        into = from;
        return;
    }
    std::copy(from.begin(), from.end(), into.begin());
}

} // namespace

std::shared_ptr<TCommJob> TCalibrationProcedure::makeJob(const std::shared_ptr<TWork>& work) {
    work->instrumentCheck = instrumentCheck;
    // The job keeps the work alive while it runs, also when the procedure has gone meanwhile.
    auto job = std::make_shared<TCommJob>(
        TJobKind::Custom, TJobLane::User,
        [work](TCommThread& link, TCommJob&, TProgressIndicator&) {
            TWork& w = *work;
            // After the worker reopened the port another instrument may answer there: it gets
            // neither a calibration point nor the saved word.
            if (w.instrumentCheck)
                w.check = w.instrumentCheck();
            if (w.kind == TWork::Kind::EndOutput) {
                if (w.check != TInstrumentCheck::Same) {
                    link.forgetConfigWord();
                    w.ran = true;
                    return;
                }
                try {
                    w.echo = link.writeRegister(w.config, w.word);
                } catch (const TError& e) {
                    w.writeError = e.message();
                    if (!w.keepOnFailure)
                        link.forgetConfigWord();
                    w.ran = true;
                    return;
                }
                bool ok = false;
                link.readRegister(w.endRead, ok); // the value is not used
                link.forgetConfigWord();
                w.ran = true;
                return;
            }
            if (w.check != TInstrumentCheck::Same) {
                w.ran = true;
                return;
            }
            TDevice& device = *w.copy;
            if (w.saveConfig) {
                // The word goes back at the end, so it must really come from the instrument:
                // without it no point is sent.
                bool ok = false;
                w.configWord = link.readRegister(*w.saveConfig, ok);
                if (!ok) {
                    w.configRead = false;
                    w.ran = true;
                    return;
                }
            }
            const TStepPlan& plan = w.plan;
            TVariable* target = registerOf(device, plan.number);
            // The session names the instrument by its serial number and revision: read once,
            // before the first point, when this run has not seen them.
            if (w.readIdentity) {
                for (const std::uint8_t n :
                     {device.model()->serialRegister, device.model()->revisionRegister}) {
                    TVariable* v = registerOf(device, n);
                    if (!v || v->valid)
                        continue;
                    bool ok = false;
                    const std::uint32_t value = link.readRegister(n, ok);
                    if (ok) {
                        v->value = value;
                        v->valid = true;
                    }
                }
            }
            // The word as found is worth an exchange only when it is recorded; a flow row always
            // goes out with the converter count the instrument holds, so its register is needed
            // anyway.
            if (plan.direction == TCalibrationDirection::Flow || w.recorded)
                ensureRead(device, link, plan.number);
            TCalibrationStep done;
            done.direction = plan.direction;
            done.point = plan.point;
            done.registerNumber = plan.number;
            done.lowPoint = plan.lowPoint;
            done.rawSent = plan.rawSent;
            done.signalType = plan.signalType;
            // The instrument maps its words linearly between the two points of a pair: the
            // partner's word before the step tells what the word found stood for.
            if (plan.partner)
                done.otherWord = partnerWord(device, link, *plan.partner, w.recorded);
            // The transfer marks the register valid only when the instrument's reply came in; a
            // step that was refused or never answered leaves the word as it was, as valid as
            // before.
            done.asFound = wordOf(target->value, plan.direction, plan.lowPoint);
            const bool before = target->valid;
            target->valid = false;
            w.send(device, link);
            done.answered = target->valid;
            if (!done.answered)
                target->valid = before;
            done.asLeft =
                done.answered ? wordOf(target->value, plan.direction, plan.lowPoint) : done.asFound;
            // The indication as left: live converter counts at the applied signal, under the
            // new word.
            if (done.answered && plan.direction == TCalibrationDirection::Input) {
                for (int i = 0; i < w.readings; ++i) {
                    try {
                        done.readings.push_back(double(device.readRawValue(link)));
                    } catch (const TError&) {
                        break;
                    }
                }
            }
            w.done = done;
            w.ran = true;
        });
    work->job = job;
    pending = work;
    return job;
}

bool TCalibrationProcedure::isOut(const std::shared_ptr<TCommJob>& job) const {
    return job && pending && pending->job.lock() == job;
}

std::shared_ptr<TCalibrationProcedure::TWork>
TCalibrationProcedure::takeBack(const std::shared_ptr<TCommJob>& job) {
    if (!isOut(job))
        return nullptr;
    std::shared_ptr<TWork> work = std::move(pending);
    pending.reset();
    // Only what the exchanges raised fails the job (an instrument check that could not be made).
    if (!work->ran && job->outcome() == TJobOutcome::Failed)
        throw TError(job->error);
    return work;
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginStep(const TStepPlan& plan, TSend send,
                                                           std::optional<int> outputPoint) {
    if (pending || !registerOf(device, plan.number))
        return nullptr;
    auto work = std::make_shared<TWork>();
    work->copy = workingCopyOf(device);
    if (!work->copy)
        return nullptr;
    work->plan = plan;
    work->send = std::move(send);
    work->recorded = journal && journal->available();
    work->readIdentity = work->recorded && journal->calibrationSession() == 0;
    work->readings = readingsPerInput;
    work->outputPoint = outputPoint;
    if (outputPoint && !savedWord)
        work->saveConfig = device.model()->outputType.number;
    return makeJob(work);
}

std::optional<TCalibrationStep>
TCalibrationProcedure::endStep(const std::shared_ptr<TCommJob>& job) {
    const std::shared_ptr<TWork> work = takeBack(job);
    if (!work || work->kind != TWork::Kind::Step || !work->ran)
        return std::nullopt;
    if (work->check != TInstrumentCheck::Same) {
        feedback.otherInstrument(work->check);
        return std::nullopt;
    }
    if (work->saveConfig) {
        if (!work->configRead) {
            feedback.configurationNotRead(*work->saveConfig);
            return std::nullopt;
        }
        savedWord = work->configWord;
    }
    if (!work->done)
        return std::nullopt;
    // The registers as the step left them, and the record decoded from them.
    takeRegisters(device.variables, work->copy->variables);
    device.decodeRegisters();
    const TCalibrationStep& done = *work->done;
    if (work->outputPoint && done.answered)
        driven = *work->outputPoint;
    // The user sees the point's result before the history is written.
    feedback.stepDone(done);
    record(done);
    return done;
}

void TCalibrationProcedure::settle(const std::shared_ptr<TCommJob>& job) {
    if (!isOut(job))
        return;
    if (pending->kind == TWork::Kind::Step)
        endStep(job);
    else
        endStopOutput(job);
}

std::optional<TCalibrationStep>
TCalibrationProcedure::runStep(const std::shared_ptr<TCommJob>& job) {
    if (!job)
        return std::nullopt;
    thread.run(job);
    return endStep(job);
}

void TCalibrationProcedure::record(const TCalibrationStep& done) {
    if (!journal || !journal->available())
        return;
    TCalibrationPointRecord point;
    point.direction = QLatin1String(directionName(done.direction));
    point.point = done.point;
    point.registerNumber = done.registerNumber;
    point.lowPoint = done.lowPoint;
    point.rawSent = done.rawSent;
    point.asFound = done.asFound;
    point.asLeft = done.asLeft;
    point.succeeded = done.answered;
    point.otherWord = done.otherWord;
    point.signalType = done.signalType;
    point.readings = done.readings;
    journal->addCalibrationPoint(historyInstrumentOf(device, port), point);
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginInputPoint(int point, int inputType) {
    if (!hasInput() || point < 0 || point >= pointCount)
        return nullptr;
    const int inputPoint = inputPointOf[std::size_t(point)];
    const auto& table = device.model()->inputPoints;
    if (std::size_t(inputPoint) > table.size())
        return nullptr;
    const TCalibrationPoint where = table[std::size_t(inputPoint - 1)];
    TStepPlan plan{TCalibrationDirection::Input,
                   pointCaption(point),
                   where.number,
                   where.lowPoint,
                   {},
                   {},
                   inputType};
    if (const std::optional<TPointSignal> signal = pointSignal(plan.point, inputType))
        if (const std::optional<int> other = pointOfCaption(signal->partnerCaption)) {
            const auto partner = std::size_t(inputPointOf[std::size_t(*other)]);
            if (partner <= table.size())
                plan.partner = table[partner - 1];
        }
    return beginStep(
        plan,
        [inputPoint, inputType](TDevice& d, TCommThread& link) {
            d.calibrateInput(link, inputPoint, inputType);
        },
        std::nullopt);
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginOutputPoint(int point,
                                                                  std::uint32_t rawValue) {
    if (!hasOutput() || point < 0 || std::size_t(point) >= device.model()->outputPoints.size())
        return nullptr;
    const auto& table = device.model()->outputPoints;
    const TCalibrationPoint where = table[std::size_t(point)];
    TStepPlan plan{TCalibrationDirection::Output,
                   pointCaption(point),
                   where.number,
                   where.lowPoint,
                   std::int64_t(rawValue),
                   {},
                   where.type};
    if (const std::optional<TPointSignal> signal = pointSignal(plan.point, where.type))
        if (const std::optional<int> other = pointOfCaption(signal->partnerCaption))
            if (std::size_t(*other) < table.size())
                plan.partner = table[std::size_t(*other)];
    return beginStep(
        plan,
        [point, rawValue](TDevice& d, TCommThread& link) {
            d.calibrateOutput(link, point, rawValue);
        },
        point);
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginFlowRow(int row, double velocity) {
    if (row < 1 || row > flowRows())
        return nullptr;
    const auto number = std::uint8_t(device.model()->flowPoints.firstRegister + row - 1);
    // The velocity goes to the instrument as a whole number in the register's upper half.
    const std::optional<std::int64_t> sent =
        std::isfinite(velocity) && std::fabs(velocity) < 9.0e18
            ? std::optional<std::int64_t>(std::int64_t(velocity))
            : std::nullopt;
    return beginStep(
        {TCalibrationDirection::Flow, QString::number(row), number, true, sent, {}, {}},
        [row, velocity](TDevice& d, TCommThread& link) { d.calibrateFlowRow(link, row, velocity); },
        std::nullopt);
}

std::optional<TCalibrationStep> TCalibrationProcedure::inputPoint(int point, int inputType) {
    return runStep(beginInputPoint(point, inputType));
}

std::optional<TCalibrationStep> TCalibrationProcedure::outputPoint(int point,
                                                                   std::uint32_t rawValue) {
    return runStep(beginOutputPoint(point, rawValue));
}

std::optional<TCalibrationStep> TCalibrationProcedure::flowRow(int row, double velocity) {
    return runStep(beginFlowRow(row, velocity));
}

TCalibrationProcedure::TCheck
TCalibrationProcedure::checkOutput(int point, const std::vector<double>& readings) {
    TCheck check;
    if (!savedWord || !driven || *driven != point) {
        check.refusal = TCheckRefusal::NotDriven;
        return check;
    }
    if (readings.empty()) {
        check.refusal = TCheckRefusal::NoReadings;
        return check;
    }
    const TCalibrationPoint where = device.model()->outputPoints[std::size_t(point)];
    TCalibrationStep done;
    done.direction = TCalibrationDirection::Check;
    done.point = pointCaption(point);
    done.registerNumber = where.number;
    done.lowPoint = where.lowPoint;
    done.signalType = where.type;
    if (const TVariable* target = registerOf(device, where.number))
        done.asFound = done.asLeft = wordOf(target->value, done.direction, where.lowPoint);
    done.answered = true;
    done.readings = readings;
    record(done);
    check.step = done;
    return check;
}

namespace {

// A live reading the instrument did not answer is told in the user's language; the link's
// own words name the command, not what the user pressed.
template <class Read> std::uint32_t liveReading(Read read) {
    try {
        return read();
    } catch (const TError&) {
        throw TError(TCalibrationProcedure::liveReadingFailure());
    }
}

} // namespace

QString TCalibrationProcedure::liveReadingFailure() {
    return TTranslator::instance().messageOr(
        QStringLiteral("MSG_LIVE_READ_FAILED"),
        QStringLiteral("The instrument did not answer the reading of its live value."));
}

std::uint32_t TCalibrationProcedure::liveRaw() {
    return liveReading([this] { return device.readRawValue(thread); });
}

std::uint32_t TCalibrationProcedure::liveEngineering() {
    return liveReading([this] { return device.readEngineeringValue(thread); });
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginEndOutput(bool keepOnFailure) {
    if (!savedWord || pending)
        return nullptr;
    auto work = std::make_shared<TWork>();
    work->kind = TWork::Kind::EndOutput;
    work->config = device.model()->outputType.number;
    work->word = *savedWord;
    work->endRead = device.model()->calibrationEndRead;
    work->keepOnFailure = keepOnFailure;
    return makeJob(work);
}

bool TCalibrationProcedure::endEndOutput(const std::shared_ptr<TCommJob>& job) {
    const std::shared_ptr<TWork> work = takeBack(job);
    if (!work || work->kind != TWork::Kind::EndOutput)
        return false;
    const std::uint8_t config = work->config;
    const std::uint32_t word = work->word;
    const auto ended = [this] {
        savedWord.reset();
        driven.reset();
    };
    if (!work->ran) {
        // The worker stopped before the word went back: the output may still be in
        // calibration.
        feedback.outputNotRestored(
            {config, word, std::nullopt, QStringLiteral("the port was closed before")});
        if (!work->keepOnFailure)
            ended();
        return false;
    }
    if (work->check != TInstrumentCheck::Same) {
        // The instrument that was calibrating is gone from the port: its word must not go to
        // whatever answers there now, and the calibration cannot be ended on it.
        feedback.outputNotRestored(
            {config, word, std::nullopt,
             QStringLiteral("another instrument, or none, answers on the port now")});
        ended();
        return false;
    }
    if (work->writeError) {
        feedback.outputNotRestored({config, word, std::nullopt, *work->writeError});
        if (!work->keepOnFailure)
            ended();
        return false;
    }
    ended();
    if (work->echo != word) {
        feedback.outputNotRestored({config, word, work->echo, {}});
        return false;
    }
    feedback.outputRestored(config, word);
    return true;
}

bool TCalibrationProcedure::endOutput(bool keepOnFailure) {
    const std::shared_ptr<TCommJob> job = beginEndOutput(keepOnFailure);
    if (!job)
        return !savedWord;
    thread.run(job);
    return endEndOutput(job);
}

std::shared_ptr<TCommJob> TCalibrationProcedure::beginStopOutput() {
    return beginEndOutput(true);
}

bool TCalibrationProcedure::endStopOutput(const std::shared_ptr<TCommJob>& job) {
    if (!isOut(job))
        return false;
    const bool ended = endEndOutput(job);
    if (outputRunning())
        return false;
    // The end of the output calibration ends the calibration session.
    finish();
    return ended;
}

bool TCalibrationProcedure::stopOutput() {
    if (!outputRunning())
        return endOutput(true);
    const std::shared_ptr<TCommJob> job = beginStopOutput();
    if (!job)
        return false;
    thread.run(job);
    return endStopOutput(job);
}

bool TCalibrationProcedure::leave() {
    // A job still out is given up: its end, when it comes, changes nothing here.
    pending.reset();
    const bool restored = endOutput(false);
    finish();
    return restored;
}

qint64 TCalibrationProcedure::finish() {
    if (!journal)
        return 0;
    const qint64 id = journal->finishCalibration();
    if (id != 0)
        feedback.sessionFinished(id);
    return id;
}
