#include "bench/calibration_procedure.h"

#include "history/calibration_results.h"
#include "history/history_journal.h"
#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/register_coding.h"
#include "model/register_maps.h"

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

bool TCalibrationProcedure::sameInstrument() {
    if (!instrumentCheck)
        return true;
    const TInstrumentCheck check = instrumentCheck();
    if (check == TInstrumentCheck::Same)
        return true;
    feedback.otherInstrument(check);
    return false;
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

// A register the step's record needs is read from the instrument once, when this run has not
// seen it yet; the record is decoded from it so that the step's encoding sends it back unchanged.
bool TCalibrationProcedure::ensureRead(std::uint8_t number) {
    TVariable* variable = registerOf(device, number);
    if (!variable)
        return false;
    if (variable->valid)
        return true;
    bool ok = false;
    const std::uint32_t value = thread.readRegister(number, ok);
    if (!ok)
        return false;
    variable->value = value;
    variable->valid = true;
    device.decodeRegisters();
    return true;
}

// The word of a point's partner as the instrument holds it now: read once when the step is
// recorded and this run has not seen its register, else as the record has it when valid.
std::optional<std::uint32_t> TCalibrationProcedure::partnerWord(const TCalibrationPoint& partner,
                                                                bool recorded) {
    if (recorded)
        ensureRead(partner.number);
    const TVariable* variable = registerOf(device, partner.number);
    if (!variable || !variable->valid)
        return std::nullopt;
    return partner.lowPoint ? lowWord(variable->value) : highWord(variable->value);
}

// The transfer marks the register valid only when the instrument's reply came in; a step that
// was refused or never answered leaves the word as it was, as valid as before.
std::optional<TCalibrationStep> TCalibrationProcedure::step(const TStepPlan& plan,
                                                            const std::function<void()>& send) {
    TVariable* target = registerOf(device, plan.number);
    if (!target)
        return std::nullopt;
    // The word as found is worth an exchange only when it is recorded; a flow row always goes
    // out with the converter count the instrument holds, so its register is needed anyway.
    const bool recorded = journal && journal->available();
    // The session names the instrument by its serial number and revision: read once, before
    // the first point, when this run has not seen them.
    if (recorded && journal->calibrationSession() == 0 && device.model()) {
        for (const std::uint8_t n :
             {device.model()->serialRegister, device.model()->revisionRegister}) {
            TVariable* v = registerOf(device, n);
            if (!v || v->valid)
                continue;
            bool ok = false;
            const std::uint32_t value = thread.readRegister(n, ok);
            if (ok) {
                v->value = value;
                v->valid = true;
            }
        }
    }
    if (plan.direction == TCalibrationDirection::Flow || recorded)
        ensureRead(plan.number);
    TCalibrationStep done;
    done.direction = plan.direction;
    done.point = plan.point;
    done.registerNumber = plan.number;
    done.lowPoint = plan.lowPoint;
    done.rawSent = plan.rawSent;
    done.signalType = plan.signalType;
    // The instrument maps its words linearly between the two points of a pair: the partner's
    // word before the step tells what the word found stood for.
    if (plan.partner)
        done.otherWord = partnerWord(*plan.partner, recorded);
    done.asFound = wordOf(target->value, plan.direction, plan.lowPoint);
    const bool before = target->valid;
    target->valid = false;
    send();
    done.answered = target->valid;
    if (!done.answered)
        target->valid = before;
    done.asLeft =
        done.answered ? wordOf(target->value, plan.direction, plan.lowPoint) : done.asFound;
    // The indication as left: live converter counts at the applied signal, under the new word.
    if (done.answered && plan.direction == TCalibrationDirection::Input) {
        for (int i = 0; i < readingsPerInput; ++i) {
            try {
                done.readings.push_back(double(device.readRawValue(thread)));
            } catch (const TError&) {
                break;
            }
        }
    }
    // The user sees the point's result before the history is written.
    feedback.stepDone(done);
    record(done);
    return done;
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

std::optional<TCalibrationStep> TCalibrationProcedure::inputPoint(int point, int inputType) {
    if (!hasInput() || point < 0 || point >= pointCount)
        return std::nullopt;
    const int inputPoint = inputPointOf[std::size_t(point)];
    const auto& table = device.model()->inputPoints;
    if (std::size_t(inputPoint) > table.size())
        return std::nullopt;
    const TCalibrationPoint where = table[std::size_t(inputPoint - 1)];
    if (!sameInstrument())
        return std::nullopt;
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
    return step(plan, [&] { device.calibrateInput(thread, inputPoint, inputType); });
}

std::optional<TCalibrationStep> TCalibrationProcedure::outputPoint(int point,
                                                                   std::uint32_t rawValue) {
    if (!hasOutput() || point < 0 || std::size_t(point) >= device.model()->outputPoints.size())
        return std::nullopt;
    const TCalibrationPoint where = device.model()->outputPoints[std::size_t(point)];
    if (!registerOf(device, where.number) || !sameInstrument())
        return std::nullopt;
    if (!savedWord) {
        // The word goes back at the end, so it must really come from the instrument: without
        // it no point is sent.
        const std::uint8_t config = device.model()->outputType.number;
        bool ok = false;
        const std::uint32_t value = thread.readRegister(config, ok);
        if (!ok) {
            feedback.configurationNotRead(config);
            return std::nullopt;
        }
        savedWord = value;
    }
    const auto& table = device.model()->outputPoints;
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
    std::optional<TCalibrationStep> done =
        step(plan, [&] { device.calibrateOutput(thread, point, rawValue); });
    if (done && done->answered)
        driven = point;
    return done;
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

std::optional<TCalibrationStep> TCalibrationProcedure::flowRow(int row, double velocity) {
    if (row < 1 || row > flowRows())
        return std::nullopt;
    const auto number = std::uint8_t(device.model()->flowPoints.firstRegister + row - 1);
    if (!sameInstrument())
        return std::nullopt;
    // The velocity goes to the instrument as a whole number in the register's upper half.
    const std::optional<std::int64_t> sent =
        std::isfinite(velocity) && std::fabs(velocity) < 9.0e18
            ? std::optional<std::int64_t>(std::int64_t(velocity))
            : std::nullopt;
    return step({TCalibrationDirection::Flow, QString::number(row), number, true, sent, {}, {}},
                [&] { device.calibrateFlowRow(thread, row, velocity); });
}

namespace {

// A live reading the instrument did not answer is told in the user's language; the link's
// own words name the command, not what the user pressed.
template <class Read> std::uint32_t liveReading(Read read) {
    try {
        return read();
    } catch (const TError&) {
        throw TError(TTranslator::instance().messageOr(
            QStringLiteral("MSG_LIVE_READ_FAILED"),
            QStringLiteral("The instrument did not answer the reading of its live value.")));
    }
}

} // namespace

std::uint32_t TCalibrationProcedure::liveRaw() {
    return liveReading([this] { return device.readRawValue(thread); });
}

std::uint32_t TCalibrationProcedure::liveEngineering() {
    return liveReading([this] { return device.readEngineeringValue(thread); });
}

bool TCalibrationProcedure::endOutput(bool keepOnFailure) {
    if (!savedWord)
        return true;
    const std::uint8_t config = device.model()->outputType.number;
    const std::uint32_t word = *savedWord;
    if (instrumentCheck && instrumentCheck() != TInstrumentCheck::Same) {
        // The instrument that was calibrating is gone from the port: its word must not go to
        // whatever answers there now, and the calibration cannot be ended on it.
        feedback.outputNotRestored(
            {config, word, std::nullopt,
             QStringLiteral("another instrument, or none, answers on the port now")});
        savedWord.reset();
        driven.reset();
        device.endOutputCalibration(thread);
        return false;
    }
    std::uint32_t echo = 0;
    try {
        echo = device.writeRegister(thread, config, word);
    } catch (const TError& e) {
        feedback.outputNotRestored({config, word, std::nullopt, e.message()});
        if (keepOnFailure)
            return false;
        savedWord.reset();
        driven.reset();
        device.endOutputCalibration(thread);
        return false;
    }
    device.readRegister(thread, device.model()->calibrationEndRead);
    device.endOutputCalibration(thread);
    savedWord.reset();
    driven.reset();
    if (echo != word) {
        feedback.outputNotRestored({config, word, echo, {}});
        return false;
    }
    feedback.outputRestored(config, word);
    return true;
}

bool TCalibrationProcedure::stopOutput() {
    const bool running = outputRunning();
    const bool ended = endOutput(true);
    if (outputRunning())
        return false;
    // The end of the output calibration ends the calibration session.
    if (running)
        finish();
    return ended;
}

bool TCalibrationProcedure::leave() {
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
