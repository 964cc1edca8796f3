#include "app/cli/cli_calibrate.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_signals.h"

#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/ntide.h"
#include "model/register_maps.h"
#include "model/rgauge.h"
#include "session/instrument_session.h"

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

const char* const usageText = "usage: vestrima-cli calibrate PORT [--input=4-20mA|0-20mA|0-10V]";
const char* const stepsText =
    "steps: in POINT | out POINT RAW | lin N VELOCITY | live raw | live eng | end | finish "
    "(POINT: 0V, 0mA, 4mA, 10V, 20mA)";

// The point captions in the order of the output points (0 to 4). The input points count from 1
// and take 0 V and 0 mA as the same point.
constexpr std::array<const char*, 5> pointCaptions{"0V", "0mA", "4mA", "10V", "20mA"};
constexpr std::array<int, 5> inputPointOfCaption{1, 1, 2, 3, 4};

struct TInputTypeName {
    const char* name;
    int type;
};
constexpr std::array<TInputTypeName, 3> inputTypeNames{{
    {"4-20mA", TypeFourTwenty},
    {"0-20mA", TypeZeroTwenty},
    {"0-10V", TypeZeroTen},
}};

// Flow linearisation point N (1 to 21) is register N + 6.
constexpr int linPointCount = TNTideData::LinPointCount;
constexpr int firstLinRegister = 7;
// After the configuration word is put back, register 1 is read, as the window does.
constexpr std::uint8_t closingReadRegister = 1;
// A step line longer than this is cut there (and then is no step).
constexpr std::size_t maxLineBytes = 4096;

// A bad argument or step: the session ends with CliUsage.
struct TUsage {
    QString message;
};

QString inputTypeName(int type) {
    for (const TInputTypeName& t : inputTypeNames) {
        if (t.type == type)
            return QString::fromLatin1(t.name);
    }
    return QStringLiteral("type %1").arg(type);
}

std::optional<int> inputTypeOf(const QString& text) {
    for (const TInputTypeName& t : inputTypeNames) {
        if (text.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    }
    return std::nullopt;
}

QString hex8(std::uint32_t value) {
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0'));
}

// A whole decimal number within [0, max].
std::optional<std::uint32_t> wholeNumber(const QString& text, std::uint32_t max) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 10);
    if (!ok || text.startsWith(QLatin1Char('+')) || v > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The half of a calibration register that holds a point's word.
std::uint32_t pointWord(const TVariable& variable, bool lowPoint) {
    return lowPoint ? (variable.value & 0xFFFFu) : (variable.value >> 16);
}

// The step lines: from the given stream, or from the standard input, waited for together with
// the signal pipe so that a signal ends a wait for the next line at once.
class TLineSource {
public:
    explicit TLineSource(QTextStream* in) : stream(in) {}

    // The next line; nullopt at the end of the input or once a signal came.
    std::optional<QString> next() {
        if (TEndingSignals::caught() != 0)
            return std::nullopt;
        if (stream) {
            if (stream->atEnd())
                return std::nullopt;
            return stream->readLine();
        }
        for (;;) {
            if (TEndingSignals::caught() != 0)
                return std::nullopt;
            const std::size_t end = pending.find('\n');
            if (end != std::string::npos || pending.size() >= maxLineBytes ||
                (eof && !pending.empty())) {
                const std::size_t length = std::min({end, pending.size(), maxLineBytes});
                const QString line = QString::fromUtf8(pending.data(), qsizetype(length));
                pending.erase(0, std::min(pending.size(), length + 1));
                return line;
            }
            if (eof)
                return std::nullopt;
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {TEndingSignals::wakeFd(), POLLIN, 0}};
            if (::poll(fds, TEndingSignals::wakeFd() >= 0 ? 2 : 1, -1) < 0) {
                if (errno != EINTR)
                    eof = true;
                continue;
            }
            if (fds[0].revents == 0)
                continue;
            char buffer[1024];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                eof = true;
        }
    }

private:
    QTextStream* stream;
    std::string pending;
    bool eof = false;
};

// One calibration session on an identified instrument. An output calibration runs from the
// first output point whose configuration register was read until it is ended; only a word
// that was read is ever written back. With a history, the points from the first one to "end" of
// the output calibration, "finish" or the end of the steps form one session of the history.
class TCalibrationRun {
public:
    TCalibrationRun(TInstrumentSession& session, const QString& port_, QTextStream& out_,
                    QTextStream& err_, TCliHistory* history_)
        : device(session.device()), thread(session.thread()), model(*device.model()), port(port_),
          out(out_), err(err_), history(history_) {}

    std::optional<int> inputType;
    bool inputTypeUnread = false;

    // The instrument's own input type, from its configuration word as the model decodes it.
    void readInputType() {
        const auto* family = dynamic_cast<TRGaugeFamily*>(&device);
        TVariable* config = findRegister(device.variables, model.outputType.number);
        if (!family || !config || model.inputPoints.empty())
            return;
        bool ok = false;
        const std::uint32_t value = thread.readRegister(config->number, ok);
        if (!ok) {
            inputTypeUnread = true;
            return;
        }
        config->value = value;
        config->valid = true;
        device.decodeRegisters();
        inputType = family->data.analogIn;
    }

    // Runs the steps until the input ends, a signal comes or a step is not understood; then
    // ends a running output calibration. Raises TUsage after that for a bad step.
    int run(TLineSource& lines) {
        std::optional<TUsage> usage;
        int lineNumber = 0;
        while (const std::optional<QString> line = lines.next()) {
            ++lineNumber;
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
        const int sig = TEndingSignals::caught();
        if (saved) {
            const QString why = sig != 0 ? signalName(sig)
                                : usage  ? QStringLiteral("stopped")
                                         : QStringLiteral("end of input");
            endCalibration(QStringLiteral("end (%1)").arg(why));
        }
        finishHistory();
        if (usage)
            throw *usage;
        if (sig != 0)
            return 128 + sig;
        return failures > 0 ? CliCommunication : CliOk;
    }

private:
    void step(const QStringList& words) {
        const QString name = words[0].toLower();
        const auto expect = [&](qsizetype count, const char* form) {
            if (words.size() != count)
                throw TUsage{QStringLiteral("\"%1\" takes the form \"%2\"")
                                 .arg(words.join(QLatin1Char(' ')), QLatin1String(form))};
        };
        // While an output calibration runs only its points and its end are open: the input
        // points rewrite the configuration word the calibration holds.
        if (saved && name != QLatin1String("out") && name != QLatin1String("end") &&
            name != QLatin1String("finish"))
            throw TUsage{QStringLiteral("\"%1\" waits until the output calibration is ended "
                                        "with \"end\"")
                             .arg(words.join(QLatin1Char(' ')))};
        try {
            if (name == QLatin1String("in")) {
                expect(2, "in POINT");
                inputStep(pointIndex(words[1]));
            } else if (name == QLatin1String("out")) {
                expect(3, "out POINT RAW");
                const int point = pointIndex(words[1]);
                const std::optional<std::uint32_t> raw = wholeNumber(words[2], 0xFFFF);
                if (!raw)
                    throw TUsage{QStringLiteral("RAW \"%1\" is not a whole number from 0 to 65535")
                                     .arg(words[2])};
                outputStep(point, *raw);
            } else if (name == QLatin1String("lin")) {
                expect(3, "lin N VELOCITY");
                linStep(words[1], words[2]);
            } else if (name == QLatin1String("live")) {
                expect(2, "live raw|eng");
                liveStep(words[1].toLower());
            } else if (name == QLatin1String("end")) {
                expect(1, "end");
                if (saved) {
                    endCalibration(QStringLiteral("end"));
                    finishHistory();
                } else {
                    out << "end: no output calibration running" << Qt::endl;
                }
            } else if (name == QLatin1String("finish")) {
                expect(1, "finish");
                if (saved)
                    endCalibration(QStringLiteral("end"));
                if (historySession == 0)
                    out << "finish: no calibration session running" << Qt::endl;
                finishHistory();
            } else {
                throw TUsage{QStringLiteral("unknown step \"%1\"; %2")
                                 .arg(words[0], QLatin1String(stepsText))};
            }
        } catch (const TError& e) {
            // Anything the link raises in a step ends that step only.
            failed(words.join(QLatin1Char(' ')), e.message());
        }
    }

    static int pointIndex(const QString& caption) {
        for (std::size_t i = 0; i < pointCaptions.size(); ++i) {
            if (caption.compare(QLatin1String(pointCaptions[i]), Qt::CaseInsensitive) == 0)
                return static_cast<int>(i);
        }
        throw TUsage{
            QStringLiteral("\"%1\" is not a point (0V, 0mA, 4mA, 10V or 20mA)").arg(caption)};
    }

    [[noreturn]] void lacks(const char* what) const {
        throw TUsage{QStringLiteral("the %1 has no %2").arg(device.modelName, QLatin1String(what))};
    }

    void failed(const QString& label, const QString& why) {
        ++failures;
        out << label << ": failed, " << why << Qt::endl;
    }

    void inputStep(int caption) {
        auto* family = dynamic_cast<TRGaugeFamily*>(&device);
        if (!family || model.inputPoints.empty())
            lacks("analog input to calibrate");
        const QString label =
            QStringLiteral("in %1").arg(QLatin1String(pointCaptions[std::size_t(caption)]));
        if (!inputType) {
            failed(label, inputTypeUnread ? QStringLiteral("the input type could not be read at "
                                                           "the start; give --input")
                                          : QStringLiteral("the input type is not known"));
            return;
        }
        const int point = inputPointOfCaption[std::size_t(caption)];
        const TCalibrationPoint& entry = model.inputPoints[std::size_t(point - 1)];
        TVariable* variable = findRegister(device.variables, entry.number);
        if (!variable)
            lacks("such input point");
        family->data.analogIn = *inputType;
        TCalibrationPointRecord record = pointRecord("input", caption, entry, variable);
        variable->valid = false;
        family->calibrateInput(thread, point);
        if (!variable->valid)
            failed(label, QStringLiteral("the instrument refused the point or did not answer; "
                                         "its calibration word is unchanged"));
        else
            out << label << ": " << inputTypeName(*inputType) << ", calibration word "
                << pointWord(*variable, entry.lowPoint) << Qt::endl;
        // The user sees the point's result before the history is written.
        addPoint(record, *variable, entry.lowPoint);
    }

    void outputStep(int point, std::uint32_t raw) {
        auto* family = dynamic_cast<TRGaugeFamily*>(&device);
        auto* tide = dynamic_cast<TNTide*>(&device);
        if ((!family && !tide) || model.outputPoints.empty())
            lacks("analog output to calibrate");
        const TCalibrationPoint& entry = model.outputPoints[std::size_t(point)];
        TVariable* variable = findRegister(device.variables, entry.number);
        if (!variable)
            lacks("such output point");
        const QString label = QStringLiteral("out %1 %2")
                                  .arg(QLatin1String(pointCaptions[std::size_t(point)]))
                                  .arg(raw);
        const std::uint8_t config = model.outputType.number;
        if (!saved) {
            // The word goes back at the end, so it must really come from the instrument:
            // without it no point is sent.
            bool ok = false;
            const std::uint32_t value = thread.readRegister(config, ok);
            if (!ok) {
                failed(label, QStringLiteral("configuration register %1 could not be read; "
                                             "nothing sent, no output calibration started")
                                  .arg(config));
                return;
            }
            saved = value;
        }
        TCalibrationPointRecord record = pointRecord("output", point, entry, variable);
        record.rawSent = raw;
        variable->valid = false;
        if (family)
            family->calibrateOutput(thread, point, raw);
        else
            tide->calibrateFlowOutput(thread, point, raw);
        if (!variable->valid)
            failed(label, QStringLiteral("the instrument refused the point or did not answer; "
                                         "the output calibration goes on"));
        else
            out << label << ": calibration word " << pointWord(*variable, entry.lowPoint)
                << Qt::endl;
        addPoint(record, *variable, entry.lowPoint);
    }

    void endCalibration(const QString& label) {
        const std::uint8_t config = model.outputType.number;
        std::uint32_t echo = 0;
        try {
            echo = device.writeRegister(thread, config, *saved);
        } catch (const TError& e) {
            failed(label, QStringLiteral("configuration register %1 could not be written back "
                                         "with %2 (%3); the output may still be in calibration")
                              .arg(config)
                              .arg(hex8(*saved), e.message()));
            return;
        }
        device.readRegister(thread, closingReadRegister);
        device.endOutputCalibration(thread);
        const std::uint32_t word = *saved;
        saved.reset();
        if (echo != word) {
            failed(label, QStringLiteral("configuration register %1 holds %2 after writing back %3")
                              .arg(config)
                              .arg(hex8(echo), hex8(word)));
            return;
        }
        out << label << ": configuration register " << config << " written back with " << hex8(word)
            << Qt::endl;
    }

    void linStep(const QString& pointText, const QString& velocityText) {
        auto* tide = dynamic_cast<TNTide*>(&device);
        if (!tide)
            lacks("flow linearisation");
        const std::optional<std::uint32_t> n = wholeNumber(pointText, linPointCount);
        if (!n || *n == 0)
            throw TUsage{QStringLiteral("N \"%1\" is not a linearisation point (1 to %2)")
                             .arg(pointText)
                             .arg(linPointCount)};
        const std::optional<std::uint32_t> velocity = wholeNumber(velocityText, 0xFFFF);
        if (!velocity)
            throw TUsage{QStringLiteral("VELOCITY \"%1\" is not a whole number of m/s*100 from 0 "
                                        "to 65535")
                             .arg(velocityText)};
        const auto number = static_cast<std::uint8_t>(firstLinRegister + int(*n) - 1);
        TVariable* variable = findRegister(device.variables, number);
        if (!variable)
            lacks("such linearisation point");
        const QString label = QStringLiteral("lin %1 %2").arg(*n).arg(*velocity);
        // The point goes out with the converter count the instrument holds for it.
        variable->value = device.readRegister(thread, number);
        device.decodeRegisters();
        const std::size_t index = *n - 1;
        tide->data.linearizationV[index] = *velocity;
        // A flow row's word is the whole register: velocity and converter count.
        TCalibrationPointRecord record;
        const bool recorded = recording();
        if (recorded) {
            record.direction = QStringLiteral("flow");
            record.point = QString::number(*n);
            record.registerNumber = number;
            record.rawSent = *velocity;
            record.asFound = variable->value;
        }
        variable->valid = false;
        device.sendLinearizationPoint(thread, number);
        if (!variable->valid)
            failed(label, QStringLiteral("the instrument refused the point or did not answer"));
        else
            out << label << ": velocity " << number2(tide->data.linearizationV[index]) << ", ADC "
                << number2(tide->data.linearizationDAC[index]) << Qt::endl;
        if (recorded) {
            record.succeeded = variable->valid;
            record.asLeft = variable->valid ? variable->value : record.asFound;
            recordPoint(record);
        }
    }

    static QString number2(double value) {
        return QString::number(std::round(value * 100.0) / 100.0, 'g', 12);
    }

    void liveStep(const QString& which) {
        if (which == QLatin1String("raw"))
            out << "live raw: " << device.readRawValue(thread) << Qt::endl;
        else if (which == QLatin1String("eng"))
            out << "live eng: " << device.readEngineeringValue(thread) << Qt::endl;
        else
            throw TUsage{QStringLiteral("live takes raw or eng, not \"%1\"").arg(which)};
    }

    // Whether this run records its points: the instrument's identity is read for the history
    // once, at the first point. The database itself is only written after a point's exchange,
    // so that a database another program keeps locked never delays a point.
    bool recording() {
        if (!history || history->givenUp())
            return false;
        if (identityRead)
            return true;
        identityRead = true;
        for (const std::uint8_t n : {model.serialRegister, model.revisionRegister}) {
            TVariable* v = findRegister(device.variables, n);
            if (!v || v->valid)
                continue;
            bool ok = false;
            const std::uint32_t value = thread.readRegister(n, ok);
            if (ok) {
                v->value = value;
                v->valid = true;
            }
        }
        return true;
    }

    // A point whose exchange is over; the first one begins the history's session.
    void recordPoint(const TCalibrationPointRecord& record) {
        if (historySession == 0)
            historySession = history->beginCalibration(historyInstrumentOf(device, port));
        if (historySession != 0)
            history->addCalibrationPoint(historySession, record);
    }

    // The point before its command goes out: the as-found word is the one the instrument holds,
    // read once when this run has not seen the register yet.
    TCalibrationPointRecord pointRecord(const char* direction, int caption,
                                        const TCalibrationPoint& entry, TVariable* variable) {
        TCalibrationPointRecord record;
        if (!recording())
            return record;
        if (!variable->valid) {
            bool ok = false;
            const std::uint32_t value = thread.readRegister(entry.number, ok);
            if (ok) {
                variable->value = value;
                variable->valid = true;
            }
        }
        record.direction = QLatin1String(direction);
        record.point = QLatin1String(pointCaptions[std::size_t(caption)]);
        record.registerNumber = entry.number;
        record.lowPoint = entry.lowPoint;
        record.asFound = pointWord(*variable, entry.lowPoint);
        return record;
    }

    // The point after its command: what the instrument answered, or the word unchanged.
    void addPoint(TCalibrationPointRecord& record, const TVariable& variable, bool lowPoint) {
        if (record.direction.isEmpty())
            return; // not recorded
        record.succeeded = variable.valid;
        record.asLeft = variable.valid ? pointWord(variable, lowPoint) : record.asFound;
        recordPoint(record);
    }

    void finishHistory() {
        if (historySession == 0)
            return;
        history->finishCalibration(historySession);
        err << "certificate session " << historySession << Qt::endl;
        historySession = 0;
    }

    TDevice& device;
    TCommThread& thread;
    const TModelRow& model;
    QString port;
    QTextStream& out;
    QTextStream& err;
    TCliHistory* history;
    bool identityRead = false;
    qint64 historySession = 0;
    // The configuration word read before the first output point, while a calibration runs.
    std::optional<std::uint32_t> saved;
    int failures = 0;
};

QString portArgument(const QString& text) {
    if (TPortDirectory::comNumber(text) != 0 || text.startsWith(QLatin1Char('/')))
        return text;
    throw TUsage{QStringLiteral("\"%1\" is not a port (COM<n> or a device path)").arg(text)};
}

struct TCalibrateArgs {
    QString port;
    std::optional<int> inputType;
};

TCalibrateArgs parseArgs(const QStringList& args) {
    QStringList words;
    std::optional<QString> input;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString value;
        if (a == QLatin1String("--input")) {
            if (i + 1 >= args.size())
                throw TUsage{QStringLiteral("--input needs a type; %1").arg(usageText)};
            value = args[++i];
        } else if (a.startsWith(QLatin1String("--input="))) {
            value = a.mid(8);
        } else if (a.startsWith(QLatin1String("--"))) {
            throw TUsage{QStringLiteral("calibrate does not take %1; %2").arg(a, usageText)};
        } else {
            words << a;
            continue;
        }
        if (input)
            throw TUsage{QStringLiteral("--input given twice; %1").arg(usageText)};
        input = value;
    }
    if (words.size() != 1)
        throw TUsage{QString::fromLatin1(usageText)};
    TCalibrateArgs parsed;
    parsed.port = portArgument(words[0]);
    if (input) {
        parsed.inputType = inputTypeOf(*input);
        if (!parsed.inputType)
            throw TUsage{QStringLiteral("\"%1\" is not an input type (4-20mA, 0-20mA or 0-10V)")
                             .arg(*input)};
    }
    return parsed;
}

} // namespace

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
        TSessionOptions sessionOptions;
        sessionOptions.readTimeoutMs = options.readTimeoutMs;
        sessionOptions.openTimeoutMs = options.openTimeoutMs;
        sessionOptions.directory = options.directory;
        TInstrumentSession session(sessionOptions);
        try {
            session.open(parsed.port);
        } catch (const TError& e) {
            err << "vestrima-cli: " << e.message() << Qt::endl;
            return CliCommunication;
        }
        std::optional<TCliHistory> history;
        if (options.recordHistory)
            history.emplace(err);
        TCalibrationRun calibration(session, parsed.port, out, err, history ? &*history : nullptr);
        calibration.inputType = parsed.inputType;
        if (!parsed.inputType)
            calibration.readInputType();
        if (calibration.inputTypeUnread)
            err << "vestrima-cli: warning: " << parsed.port
                << ": the input type could not be read; input points need --input" << Qt::endl;
        if (!options.in && ::isatty(STDIN_FILENO)) {
            err << parsed.port << ": " << session.device().modelName;
            if (calibration.inputType)
                err << ", input " << inputTypeName(*calibration.inputType);
            err << Qt::endl << stepsText << "; Ctrl-D ends" << Qt::endl;
        }
        TLineSource lines(options.in);
        status = calibration.run(lines);
    } catch (const TUsage& u) {
        err << "vestrima-cli: " << u.message << " (see vestrima-cli --help)" << Qt::endl;
        status = CliUsage;
    }
    out.flush();
    err.flush();
    return status;
}
