/*
 * Runs the calibrate command: it opens an instrument on the given port, then reads step lines
 * (from options.in or the standard input) and hands each one to a TCalibrationProcedure, printing
 * one text line or JSON object per step. runCalibrateCommand parses the arguments, holds the
 * ending-signal scope, opens the session, sets up the history and the remembered defaults, and
 * then drives a TCalibrationRun through a TLineSource. TCalibrationRun is also the procedure's
 * feedback. Its step methods set label, refusal, answer and nothingSent before calling the
 * procedure, and the overridden callbacks read them to word each result. Bad arguments or steps
 * surface as TUsage and end with CliUsage; link errors fail only their step and lead to
 * CliCommunication.
 */
#include "app/cli/cli_calibrate.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/cli_details.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_session.h"
#include "app/cli/cli_signals.h"
#include "bench/calibration_procedure.h"
#include "config/excerpt.h"
#include "history/calibration_results.h"

#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/model_table.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Printed after an unknown step and in the prompt shown on a terminal.
const char* const stepsText =
    "steps: in POINT | out POINT RAW | check out POINT READING... | lin N VELOCITY | live raw | "
    "live eng | end | finish (POINT: 0V, 0mA, 4mA, 10V, 20mA)";

// A step line longer than this is cut there (and then is no step).
constexpr std::size_t maxLineBytes = 4096;

// A bad argument or step: the session ends with CliUsage.
struct TUsage {
    QString message;
};

// Codes the analog type table does not know are still printable, as "type N".
QString inputTypeName(int type) {
    if (const TAnalogType* t = analogTypeOf(type))
        return QString::fromLatin1(t->name);
    return QStringLiteral("type %1").arg(type);
}

// The comparison ignores case, so any capitalisation of a table name is accepted for --input.
std::optional<int> inputTypeOf(const QString& text) {
    for (const TAnalogType& t : analogTypes()) {
        if (text.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.code;
    }
    return std::nullopt;
}

// Zero-padded to eight lowercase hex digits: 26 gives "0x0000001a".
QString hex8(std::uint32_t value) {
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// A whole decimal number within [0, max].
std::optional<std::uint32_t> wholeNumber(const QString& text, std::uint32_t max) {
    // A leading '+' is refused even though toULongLong accepts it; with max 65535, "65535" passes
    // and "65536" gives nullopt.
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok || text.startsWith(QLatin1Char('+')) || v > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The step lines: from the given stream, or from the standard input, waited for together with
// the signal pipe so that a signal ends a wait for the next line at once.
class TLineSource {
public:
    // With a null stream, lines come from the standard input through poll and read.
    explicit TLineSource(QTextStream* in) : stream(in) {}

    // The next line; nullopt at the end of the input or once a signal came.
    std::optional<QString> next() {
        // Once a signal has been caught, no further line is returned, even one already buffered.
        if (TEndingSignals::caught() != 0)
            return std::nullopt;
        // A given stream is read with readLine, with no byte cap and no wait on the signal pipe.
        if (stream) {
            if (stream->atEnd())
                return std::nullopt;
            return stream->readLine();
        }
        for (;;) {
            if (TEndingSignals::caught() != 0)
                return std::nullopt;
            // pending holds raw bytes; a line is cut when a newline is there, when the buffer has
            // reached the cap, or when the input ended with an unterminated last line.
            const std::size_t end = pending.find('\n');
            if (end != std::string::npos || pending.size() >= maxLineBytes ||
                (eof && !pending.empty())) {
                // The smallest of newline position, buffered size and cap; the +1 in the erase
                // drops the newline together with the line.
                const std::size_t length = std::min({end, pending.size(), maxLineBytes});
                const QString line = QString::fromUtf8(pending.data(), qsizetype(length));
                pending.erase(0, std::min(pending.size(), length + 1));
                return line;
            }
            if (eof)
                return std::nullopt;
            // poll waits with no time-out on both the standard input and the signal wake pipe, so
            // a signal ends the wait; without a wake descriptor only the standard input is
            // watched.
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {TEndingSignals::wakeFd(), POLLIN, 0}};
            if (::poll(fds, TEndingSignals::wakeFd() >= 0 ? 2 : 1, -1) < 0) {
                // On EINTR the loop retries and first checks caught() again; any other poll
                // failure is treated as the end of input.
                if (errno != EINTR)
                    eof = true;
                continue;
            }
            // An event only on the wake pipe loops back, so caught() ends the wait.
            if (fds[0].revents == 0)
                continue;
            char buffer[1024];
            // Zero bytes, or a read error other than EINTR or EAGAIN, marks the end; bytes already
            // buffered are still handed out as a last line by the next pass.
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                eof = true;
        }
    }

private:
    QTextStream* stream;
    // Bytes read but not yet returned as lines.
    std::string pending;
    // Set once the standard input ended or failed; after that only the buffer is drained.
    bool eof = false;
};

// One calibration session on an identified instrument, driven step by step from the lines: the
// procedure runs the steps and keeps the history; this prints one line a step.
class TCalibrationRun : private TCalibrationFeedback {
public:
    // The procedure gets this object as its feedback. The instrument check captures session by
    // reference, so the session must outlive the run.
    TCalibrationRun(TInstrumentSession& session, const QString& port, QTextStream& out_,
                    QTextStream& err_, THistoryJournal* history)
        : device(session.device()), out(out_), err(err_), journal(history),
          procedure(session.device(), session.thread(), *this, history, port) {
        procedure.setInstrumentCheck([&session] { return session.stillSameInstrument(); });
    }

    // From --input or read from the instrument; when unset, input steps fail instead of being
    // sent.
    std::optional<int> inputType;
    // One JSON object a step on out instead of a text line.
    bool json = false;
    // What the technician gave for the certificate, stored with the session when it ends.
    TCalibrationDetails details;
    // True only when the input type was asked for and the instrument gave none, so the failure can
    // point to --input.
    bool inputTypeUnread = false;

    // The number of readings the procedure takes per input point.
    void setReadings(int count) { procedure.setReadingsPerInputPoint(count); }

    // The instrument's own input type, from its configuration word as the model decodes it.
    void readInputType() {
        // Without an analog input, inputType stays unset and inputTypeUnread stays false.
        if (!procedure.hasInput())
            return;
        inputType = procedure.readInputType();
        inputTypeUnread = !inputType;
    }

    // Runs the steps until the input ends, a signal comes or a step is not understood; then
    // ends a running output calibration. Raises TUsage after that for a bad step.
    int run(TLineSource& lines) {
        // A usage error is held until the output calibration is stopped and the session finished,
        // and only then rethrown.
        std::optional<TUsage> usage;
        int lineNumber = 0;
        while (const std::optional<QString> line = lines.next()) {
            ++lineNumber;
            // The number parsers stop at a NUL, so "12<NUL>00" would be sent as 12.
            if (line->contains(QChar(0))) {
                usage = TUsage{QStringLiteral("line %1 holds a NUL character and is not "
                                              "understood")
                                   .arg(lineNumber)};
                break;
            }
            // simplified() collapses tabs and runs of spaces into one separator; blank lines are
            // skipped but still counted in lineNumber.
            const QStringList words =
                line->simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            try {
                step(words);
            } catch (const TUsage& u) {
                usage = TUsage{QStringLiteral("line %1: %2").arg(lineNumber).arg(u.message)};
                break;
            }
        }
        // The reason put into endLabel is shown by outputRestored or outputNotRestored when
        // stopping the output reports back.
        const int sig = TEndingSignals::caught();
        if (procedure.outputRunning()) {
            const QString why = sig != 0 ? signalName(sig)
                                : usage  ? QStringLiteral("stopped")
                                         : QStringLiteral("end of input");
            endLabel = QStringLiteral("end (%1)").arg(why);
            procedure.stopOutput();
        }
        // finish() runs on every way out, including after a "finish" step.
        procedure.finish();
        if (usage)
            throw *usage;
        // The status shells use for a signal: SIGINT (2) gives 130.
        if (sig != 0)
            return 128 + sig;
        // One failed step anywhere in the session is enough for CliCommunication, even when later
        // steps succeeded.
        return failures > 0 ? CliCommunication : CliOk;
    }

private:
    void step(const QStringList& words) {
        // Step names ignore case, so "IN 4mA" is taken like "in 4mA".
        const QString name = words[0].toLower();
        // expect demands an exact word count, the step name included.
        const auto expect = [&](qsizetype count, const char* form) {
            if (words.size() != count)
                throw TUsage{QStringLiteral("\"%1\" takes the form \"%2\"")
                                 .arg(words.join(QLatin1Char(' ')), QLatin1String(form))};
        };
        // While an output calibration runs only its points and its end are open: the input
        // points rewrite the configuration word the calibration holds.
        if (procedure.outputRunning() && name != QLatin1String("out") &&
            name != QLatin1String("check") && name != QLatin1String("end") &&
            name != QLatin1String("finish"))
            throw TUsage{QStringLiteral("\"%1\" waits until the output calibration is ended "
                                        "with \"end\"")
                             .arg(words.join(QLatin1Char(' ')))};
        // Set before any work so that a TError caught below names the step as typed; the step
        // methods then replace it with a normalised form.
        label = words.join(QLatin1Char(' '));
        try {
            if (name == QLatin1String("in")) {
                expect(2, "in POINT");
                inputStep(pointIndex(words[1]));
            } else if (name == QLatin1String("out")) {
                expect(3, "out POINT RAW");
                const int point = pointIndex(words[1]);
                // RAW must fit 16 bits, from 0 to 65535.
                const std::optional<std::uint32_t> raw = wholeNumber(words[2], 0xFFFF);
                if (!raw)
                    throw TUsage{QStringLiteral("RAW \"%1\" is not a whole number from 0 to 65535")
                                     .arg(words[2])};
                outputStep(point, *raw);
            } else if (name == QLatin1String("check")) {
                // At least one READING is needed after "check out POINT".
                if (words.size() < 4 || words[1].toLower() != QLatin1String("out"))
                    throw TUsage{QStringLiteral("\"%1\" takes the form \"check out POINT "
                                                "READING...\"")
                                     .arg(words.join(QLatin1Char(' ')))};
                checkStep(pointIndex(words[2]), words.mid(3));
            } else if (name == QLatin1String("lin")) {
                expect(3, "lin N VELOCITY");
                linStep(words[1], words[2]);
            } else if (name == QLatin1String("live")) {
                expect(2, "live raw|eng");
                liveStep(words[1].toLower());
            } else if (name == QLatin1String("end")) {
                expect(1, "end");
                if (procedure.outputRunning()) {
                    endLabel = QStringLiteral("end");
                    procedure.stopOutput();
                } else {
                    note(QStringLiteral("end"), QStringLiteral("no output calibration running"));
                }
            } else if (name == QLatin1String("finish")) {
                expect(1, "finish");
                // Reset so that only a sessionFinished call during this step counts; the note
                // appears only when finish() returns 0 and no session was reported.
                sessionReported = false;
                if (procedure.outputRunning()) {
                    endLabel = QStringLiteral("end");
                    procedure.stopOutput();
                }
                if (procedure.finish() == 0 && !sessionReported)
                    note(QStringLiteral("finish"),
                         QStringLiteral("no calibration session running"));
            } else {
                throw TUsage{QStringLiteral("unknown step \"%1\"; %2")
                                 .arg(words[0], QLatin1String(stepsText))};
            }
        } catch (const TError& e) {
            // Anything the link raises in a step ends that step only.
            failed(label, e.message());
        }
    }

    // An unknown caption is a usage error and ends the whole run.
    static int pointIndex(const QString& caption) {
        if (const std::optional<int> point = TCalibrationProcedure::pointOfCaption(caption))
            return *point;
        throw TUsage{
            QStringLiteral("\"%1\" is not a point (0V, 0mA, 4mA, 10V or 20mA)").arg(caption)};
    }

    // A missing feature is a usage error that ends the run, unlike a refused point, which only
    // fails its step.
    [[noreturn]] void lacks(const char* what) const {
        throw TUsage{QStringLiteral("the %1 has no %2").arg(device.modelName, QLatin1String(what))};
    }

    // Each failure is counted, and the count decides CliCommunication at the end.
    void failed(const QString& what, const QString& why) {
        ++failures;
        result(what, QStringLiteral("failed, ") + why, {{"ok", false}, {"error", why}});
    }

    // One result line a step: "STEP: TEXT", or with --json one object holding the step as
    // given, "ok" and the step's values.
    void result(const QString& step, const QString& text, QJsonObject values) {
        // In JSON mode the step is added to the values; text mode ignores the values and prints
        // only the text.
        if (json) {
            values.insert(QStringLiteral("step"), step);
            jsonLine(out, values);
        } else {
            out << step << ": " << text << Qt::endl;
        }
    }
    void note(const QString& step, const QString& text) {
        result(step, text, {{"ok", true}, {"note", text}});
    }

    void inputStep(int point) {
        if (!procedure.hasInput())
            lacks("analog input to calibrate");
        label = QStringLiteral("in %1").arg(TCalibrationProcedure::pointCaption(point));
        // Without an input type the step fails and is counted, but the run goes on.
        if (!inputType) {
            failed(label, inputTypeUnread ? QStringLiteral("the input type could not be read at "
                                                           "the start; give --input")
                                          : QStringLiteral("the input type is not known"));
            return;
        }
        // refusal, answer and nothingSent are set before the call because stepDone,
        // otherInstrument and configurationNotRead read them while the procedure runs.
        refusal = QStringLiteral("the instrument refused the point or did not answer; its "
                                 "calibration word is unchanged");
        answer = QStringLiteral("%1, calibration word ").arg(inputTypeName(*inputType));
        nothingSent = false;
        // A false return with nothingSent still false means no callback reported anything, so the
        // point is taken as one the model lacks.
        if (!procedure.inputPoint(point, *inputType) && !nothingSent)
            lacks("such input point");
    }

    void outputStep(int point, std::uint32_t raw) {
        if (!procedure.hasOutput())
            lacks("analog output to calibrate");
        label =
            QStringLiteral("out %1 %2").arg(TCalibrationProcedure::pointCaption(point)).arg(raw);
        nothingSent = false;
        refusal = QStringLiteral("the instrument refused the point or did not answer; the output "
                                 "calibration goes on");
        answer = QStringLiteral("calibration word ");
        const std::optional<TCalibrationStep> done = procedure.outputPoint(point, raw);
        if (!done && !nothingSent)
            lacks("such output point");
    }

    // An external meter's readings of the output point being driven, in its unit.
    void checkStep(int point, const QStringList& texts) {
        if (!procedure.hasOutput())
            lacks("analog output to calibrate");
        std::vector<double> readings;
        for (const QString& text : texts) {
            bool ok = false;
            const double value = text.toDouble(&ok);
            if (!ok || !std::isfinite(value))
                throw TUsage{QStringLiteral("READING \"%1\" is not a number (a dot before the "
                                            "decimals)")
                                 .arg(excerpt(text))};
            readings.push_back(value);
        }
        const QString caption = TCalibrationProcedure::pointCaption(point);
        label = QStringLiteral("check out %1 %2").arg(caption, texts.join(QLatin1Char(' ')));
        const TCalibrationProcedure::TCheck check = procedure.checkOutput(point, readings);
        // A check is recorded only for the point the output is driving now; the message tells
        // whether another point or none is driven.
        if (check.refusal != TCalibrationProcedure::TCheckRefusal::None) {
            const std::optional<int> driven = procedure.drivenPoint();
            failed(label, driven ? QStringLiteral("the output drives %1 now, not %2; not recorded")
                                       .arg(TCalibrationProcedure::pointCaption(*driven), caption)
                                 : QStringLiteral("no output point is driven now (send it with "
                                                  "\"out %1 RAW\" first); not recorded")
                                       .arg(caption));
            return;
        }
        // The step's signal type, or the 4–20 mA type when it has none, picks the unit; when
        // pointSignal finds nothing, the unit is left empty.
        const std::optional<TPointSignal> signal =
            pointSignal(caption, check.step->signalType.value_or(TypeFourTwenty));
        // With readings 4.01 and 3.99, the line shows a meter mean of 4 (mean of 2).
        const TReadingStatistics statistics = readingStatistics(readings);
        QJsonArray values;
        for (const double r : readings)
            values.append(r);
        result(label,
               QStringLiteral("meter %1 %2 (mean of %3)")
                   .arg(quantityText(statistics.mean), signal ? signal->unit : QString())
                   .arg(readings.size()),
               {{"ok", true}, {"readings", values}, {"mean", statistics.mean}});
    }

    void linStep(const QString& rowText, const QString& velocityText) {
        // Zero rows means the model has no flow linearisation.
        const int rows = procedure.flowRows();
        if (rows == 0)
            lacks("flow linearisation");
        // wholeNumber allows 0, so zero is refused separately: N runs from 1 to rows.
        const std::optional<std::uint32_t> n = wholeNumber(rowText, std::uint32_t(rows));
        if (!n || *n == 0)
            throw TUsage{QStringLiteral("N \"%1\" is not a linearisation point (1 to %2)")
                             .arg(rowText)
                             .arg(rows)};
        const std::optional<std::uint32_t> velocity = wholeNumber(velocityText, 0xFFFF);
        if (!velocity)
            throw TUsage{QStringLiteral("VELOCITY \"%1\" is not a whole number of m/s*100 from 0 "
                                        "to 65535")
                             .arg(velocityText)};
        label = QStringLiteral("lin %1 %2").arg(*n).arg(*velocity);
        refusal = QStringLiteral("the instrument refused the point or did not answer");
        // Flow results are worded from the device's row, not from answer.
        answer.clear();
        nothingSent = false;
        if (!procedure.flowRow(int(*n), double(*velocity)) && !nothingSent)
            lacks("such linearisation point");
    }

    // A step's result line, before the procedure writes the point to the history.
    void stepDone(const TCalibrationStep& done) override {
        // An unanswered step is a failure worded by the refusal set in its step method.
        if (!done.answered) {
            failed(label, refusal);
            return;
        }
        if (done.direction == TCalibrationDirection::Flow) {
            // The row is read back from the device after the step; a missing row shows as a
            // default TFlowRow.
            const TFlowRow row = device.flowRow(done.point.toInt()).value_or(TFlowRow{});
            result(label,
                   QStringLiteral("velocity %1, ADC %2")
                       .arg(number2(row.velocity), number2(row.converterCount)),
                   {{"ok", true},
                    {"velocity", hundredths(row.velocity)},
                    {"adc", hundredths(row.converterCount)}});
            return;
        }
        // asFound and asLeft go in as qint64 so unsigned 32-bit words are not taken as negative
        // numbers.
        QJsonObject values{{"ok", true},
                           {"register", done.registerNumber},
                           {"asFound", qint64(done.asFound)},
                           {"asLeft", qint64(done.asLeft)}};
        if (done.direction == TCalibrationDirection::Input && inputType)
            values.insert(QStringLiteral("inputType"), inputTypeName(*inputType));
        if (!done.readings.empty()) {
            QJsonArray readings;
            for (const double r : done.readings)
                readings.append(r);
            values.insert(QStringLiteral("readings"), readings);
        }
        result(label, answer + QString::number(done.asLeft), values);
    }

    // A flow row's values as the line and the JSON give them: to the hundredth.
    static double hundredths(double value) { return std::round(value * 100.0) / 100.0; }
    // With 'g' and twelve digits, the rounded value prints without trailing zeros, e.g. 3.14 and
    // not 3.140000.
    static QString number2(double value) { return QString::number(hundredths(value), 'g', 12); }

    void liveStep(const QString& which) {
        if (which == QLatin1String("raw") || which == QLatin1String("eng")) {
            const std::uint32_t value =
                which == QLatin1String("raw") ? procedure.liveRaw() : procedure.liveEngineering();
            result(QStringLiteral("live ") + which, QString::number(value),
                   {{"ok", true}, {"value", qint64(value)}});
        } else
            throw TUsage{QStringLiteral("live takes raw or eng, not \"%1\"").arg(which)};
    }

    // The procedure's word.
    void otherInstrument(TInstrumentCheck check) override {
        // Tells the step method that a false return has already been reported here.
        nothingSent = true; // nothing was sent for the step
        failed(label, check == TInstrumentCheck::NoAnswer
                          ? QStringLiteral("the port was reopened and nothing answers on it; "
                                           "nothing sent")
                          : QStringLiteral("the port was reopened and holds another instrument "
                                           "than the %1 identified; nothing sent")
                                .arg(device.modelName));
    }
    // Also marks the step as reported, so no "has no such point" usage error follows.
    void configurationNotRead(std::uint8_t number) override {
        nothingSent = true;
        failed(label, QStringLiteral("configuration register %1 could not be read; "
                                     "nothing sent, no output calibration started")
                          .arg(number));
    }
    // Reported under endLabel, "end" or "end (reason)", whichever way the output calibration was
    // stopped.
    void outputRestored(std::uint8_t number, std::uint32_t word) override {
        result(endLabel,
               QStringLiteral("configuration register %1 written back with %2")
                   .arg(number)
                   .arg(hex8(word)),
               {{"ok", true}, {"register", number}, {"restored", static_cast<qint64>(word)}});
    }
    // With an echo the write went through but the register reads back another word; without one,
    // the write itself failed with n.error.
    void outputNotRestored(const TNotRestored& n) override {
        if (n.echo)
            failed(endLabel,
                   QStringLiteral("configuration register %1 holds %2 after writing back %3")
                       .arg(n.number)
                       .arg(hex8(*n.echo), hex8(n.word)));
        else
            failed(endLabel, QStringLiteral("configuration register %1 could not be written back "
                                            "with %2 (%3); the output may still be in calibration")
                                 .arg(n.number)
                                 .arg(hex8(n.word), n.error));
    }
    // Details are stored only when any were given; the session number always goes to err, and in
    // JSON mode also to out.
    void sessionFinished(qint64 session) override {
        if (journal && details != TCalibrationDetails{})
            journal->setCalibrationDetails(session, details);
        err << "certificate session " << session << Qt::endl;
        // A script takes the number from the data stream.
        if (json)
            jsonLine(out, {{"session", session}});
        sessionReported = true;
    }

    TDevice& device;
    QTextStream& out;
    QTextStream& err;
    THistoryJournal* journal;
    TCalibrationProcedure procedure;
    // The step as reported in its result line.
    QString label;
    // What the step's result line says when the instrument refused it, and before the word.
    QString refusal;
    QString answer;
    // The label for results of stopping the output calibration.
    QString endLabel;
    // True once a callback has reported that nothing was sent for the current step.
    bool nothingSent = false;
    bool sessionReported = false;
    int failures = 0;
};

// readings defaults to 5 when --readings is not given.
struct TCalibrateArgs {
    QString port;
    std::optional<int> inputType;
    std::optional<QString> technician;
    TCalibrationDetails details;
    bool json = false;
    int readings = 5;
};

// TUsageError becomes TUsage so the command's one catch handles both kinds of usage error.
TCalibrateArgs parseArgs(const QStringList& args) {
    TCommandArgs given;
    try {
        given = parseCommandWords(*findCommandSpec(QStringLiteral("calibrate")), args);
    } catch (const TUsageError& e) {
        throw TUsage{e.message};
    }
    TCalibrateArgs parsed;
    parsed.port = given.words[0];
    parsed.technician = given.value("--technician");
    parsed.details = calibrationDetailsOf(given);
    parsed.json = given.has("--json");
    if (const std::optional<QString> n = given.value("--readings"))
        parsed.readings = n->toInt();
    // An unknown --input name is a usage error before any port is opened.
    if (const std::optional<QString> input = given.value("--input")) {
        parsed.inputType = inputTypeOf(*input);
        if (!parsed.inputType)
            throw TUsage{QStringLiteral("\"%1\" is not an input type (4-20mA, 0-20mA or 0-10V)")
                             .arg(excerpt(*input))};
    }
    return parsed;
}

} // namespace

// recordHistory is always true here; the sleeper, input and terminal fields of TCliOptions are not
// carried over.
TCalibrateOptions calibrateOptions(const TCliOptions& options) {
    TCalibrateOptions o;
    o.readTimeoutMs = options.readTimeoutMs;
    o.openTimeoutMs = options.openTimeoutMs;
    o.directory = options.directory;
    o.recordHistory = true;
    return o;
}

int runCalibrateCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                        const TCalibrateOptions& options) {
    int status = CliOk;
    try {
        const TCalibrateArgs parsed = parseArgs(args);
        const TEndingSignals signalScope(true);
        TInstrumentSession session(sessionOptionsOf(options));
        // openInstrument writes its own reason to err; the command ends with CliCommunication.
        if (!openInstrument(session, parsed.port, err))
            return CliCommunication;
        // The history exists only when recordHistory is set; otherwise the run gets a null
        // journal.
        std::optional<TCliHistory> history;
        if (options.recordHistory)
            history.emplace(err);
        // The name goes on this session and stays the technician of the sessions after it, as
        // the window keeps it; settings that cannot be written cost only the second part.
        if (parsed.technician) {
            if (history)
                history->setTechnician(*parsed.technician);
            if (!setHistoryTechnician(*parsed.technician))
                err << "vestrima-cli: warning: the technician's name could not be remembered in "
                       "the settings for later sessions; this session is recorded with it"
                    << Qt::endl;
        }
        // The reference standard and the tolerance given here are what the window's details
        // dialog starts from next, as it remembers the ones typed there.
        TCalibrationDetails remembered;
        // Only these reference and tolerance fields are copied into the remembered defaults; any
        // other field of details stays out of the settings.
        remembered.reference = parsed.details.reference;
        remembered.referenceCertificate = parsed.details.referenceCertificate;
        remembered.referenceDue = parsed.details.referenceDue;
        remembered.referenceUncertainty = parsed.details.referenceUncertainty;
        remembered.tolerance = parsed.details.tolerance;
        remembered.decisionRule = parsed.details.decisionRule;
        // The defaults are updated only when at least one of these fields was given; a failed
        // write only warns.
        if (remembered != TCalibrationDetails{} &&
            !setCalibrationDetailDefaults(calibrationDetailDefaults().overriddenBy(remembered)))
            err << "vestrima-cli: warning: the reference standard and tolerance could not be "
                   "remembered in the settings; this session is recorded with them all the same"
                << Qt::endl;
        TCalibrationRun calibration(session, parsed.port, out, err, history ? &*history : nullptr);
        calibration.details = parsed.details;
        calibration.json = parsed.json;
        calibration.setReadings(parsed.readings);
        calibration.inputType = parsed.inputType;
        // The instrument is asked for its input type only when --input did not give one.
        if (!parsed.inputType)
            calibration.readInputType();
        if (calibration.inputTypeUnread)
            err << "vestrima-cli: warning: " << parsed.port
                << ": the input type could not be read; input points need --input" << Qt::endl;
        // The prompt is shown only when steps come from the real standard input and it is a
        // terminal.
        if (!options.in && ::isatty(STDIN_FILENO)) {
            err << parsed.port << ": " << session.device().modelName;
            if (calibration.inputType)
                err << ", input " << inputTypeName(*calibration.inputType);
            err << Qt::endl << stepsText << "; Ctrl-D ends" << Qt::endl;
        }
        TLineSource lines(options.in);
        // A TUsage thrown by run lands in the catch below, after the run has stopped the output
        // and finished.
        status = calibration.run(lines);
    } catch (const TUsage& u) {
        err << "vestrima-cli: " << u.message << " (see vestrima-cli --help)" << Qt::endl;
        status = CliUsage;
    }
    // Both streams are flushed on every way out, including after a usage error.
    out.flush();
    err.flush();
    return status;
}
