#include "app/cli/cli_flash.h"

#include "app/cli/cli.h"
#include "app/cli/cli_arguments.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_output.h"
#include "app/cli/cli_session.h"
#include "app/cli/cli_signals.h"
#include "config/excerpt.h"
#include "firmware/flash_tool.h"
#include "firmware/fw_update.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/port_directory.h"
#include "link/sleeper.h"
#include "model/register_coding.h"

#include <QFileInfo>
#include <QJsonValue>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Why a package for another model is refused, with its "Device" as update.cfg writes it: a
// number no int holds is not shown as the -1 it was read as.
QString wrongDeviceText(const TFwPackageInfo& info) {
    if (info.deviceText.isEmpty())
        return QStringLiteral("names no model (update.cfg gives no Device)");
    if (info.device < 0)
        return QStringLiteral("names no model (Device=%1 is not a model number)")
            .arg(excerpt(info.deviceText));
    return QStringLiteral("is made for another model (Device=%1)").arg(excerpt(info.deviceText));
}

// A signal ends the waits of the update: the procedure unwinds, a running flash tool is ended
// and the temporary folder is removed.
void checkSignal() {
    if (TEndingSignals::caught() != 0)
        throw TFwUpdateInterrupted();
}

// Waits until the descriptor (when one is given) can be read, a signal came or the time is up;
// false once a signal came.
bool waitReadable(int fd, int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (fd >= 0)
        fds[count++] = {fd, POLLIN, 0};
    if (TEndingSignals::wakeFd() >= 0)
        fds[count++] = {TEndingSignals::wakeFd(), POLLIN, 0};
    [[maybe_unused]] const int ready = ::poll(fds, count, timeoutMs);
    return TEndingSignals::caught() == 0;
}

// The procedure's waits, ended early by a signal.
class TInterruptibleSleeper : public TSleeper {
public:
    explicit TInterruptibleSleeper(TSleeper* injected_) : injected(injected_) {}
    void sleepMs(int ms) override {
        checkSignal();
        if (injected) {
            injected->sleepMs(ms);
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            for (auto now = std::chrono::steady_clock::now();
                 now < end && TEndingSignals::caught() == 0; now = std::chrono::steady_clock::now())
                waitReadable(
                    -1,
                    static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) +
                        1);
        }
        checkSignal();
    }

private:
    TSleeper* injected;
};

// Reads one line of the standard input, waiting together with the signal pipe.
std::string readInputLine() {
    std::string line;
    for (;;) {
        checkSignal();
        if (!waitReadable(STDIN_FILENO, -1))
            checkSignal();
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || c == '\n')
            return line;
        if (line.size() < 256)
            line.push_back(c);
    }
}

void waitForEnter() {
    readInputLine();
}

// Prints the procedure's instructions in the user's language and waits for Enter unless the
// user said --yes up front. With --json every instruction, status and progress step is one
// JSON object on out ("event": "message", "status", "progress"); without it the progress is a
// line redrawn on a terminal's error stream and nothing where no person watches.
class TConsoleFeedback : public TFwUpdateFeedback {
public:
    // in null: Enter is read from the standard input.
    TConsoleFeedback(QTextStream& out_, QTextStream& err_, QTextStream* in_, bool ask_, bool json_,
                     bool showProgress_)
        : out(out_), err(err_), in(in_), ask(ask_), json(json_), showProgress(showProgress_) {}

    void showMessage(const QString& key, const QString& captionKey) override {
        bar.reset();
        const QString caption = text(captionKey);
        if (json) {
            jsonLine(out, {{"event", "message"},
                           {"key", key},
                           {"caption", caption},
                           {"text", text(key)},
                           {"waitsForEnter", ask}});
        } else {
            out << Qt::endl;
            if (!caption.isEmpty())
                out << "== " << caption << " ==" << Qt::endl;
            out << text(key) << Qt::endl;
        }
        if (ask) {
            if (!json)
                out << "[Enter] " << Qt::flush;
            if (in)
                in->readLine();
            else
                waitForEnter();
        }
        checkSignal();
    }
    void setStatus(const QString& key) override {
        bar.reset();
        if (json)
            jsonLine(out, {{"event", "status"}, {"key", key}, {"text", text(key)}});
        else
            out << text(key) << Qt::endl;
    }
    bool keepWaiting() override { return TEndingSignals::caught() == 0; }
    bool toolOutputAside() const override { return json; }
    void setCancellable(bool cancellable) override {
        if (cancellable && !json)
            out << "Ctrl-C cancels the update: nothing has been flashed yet." << Qt::endl;
    }
    void setProgress(int position) override {
        progress = position;
        draw();
    }
    void stepProgress() override {
        // 50 steps of 2 make the bar's 100.
        progress += 2;
        draw();
    }

private:
    void draw() {
        if (json) {
            // A step of ten at a time keeps a log readable.
            if (progress % 10 == 0 && progress != lastEvent) {
                lastEvent = progress;
                jsonLine(out, {{"event", "progress"}, {"percent", progress}});
            }
            return;
        }
        if (!showProgress)
            return;
        if (!bar)
            bar = std::make_unique<TCliProgress>(err, QStringLiteral("flash"), 100,
                                                 TCliProgress::Form::Percent);
        bar->setPosition(progress);
    }
    // The window's instructions say "press OK"; where the command line words them its own way
    // (key + "_CLI": "press Enter"), that wording is used.
    static QString text(const QString& key) {
        const TTranslator& translator = TTranslator::instance();
        const QString own = translator.message(key + QStringLiteral("_CLI"));
        if (!own.isEmpty())
            return own;
        const QString t = translator.message(key);
        return t.isEmpty() ? key : t;
    }
    QTextStream& out;
    QTextStream& err;
    QTextStream* in;
    bool ask;
    bool json;
    bool showProgress;
    int progress = 0;
    int lastEvent = -1;
    std::unique_ptr<TCliProgress> bar;
};

} // namespace

int runFlashCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                    const TFlashOptions& options) {
    TCommandArgs given;
    try {
        given = parseCommandWords(*findCommandSpec(QStringLiteral("flash")), args);
    } catch (const TUsageError& e) {
        err << "vestrima-cli: " << e.message << " (see vestrima-cli --help)" << Qt::endl;
        return CliUsage;
    }
    const bool yes = given.has("--yes");
    const bool force = given.has("--force");
    const bool json = given.has("--json");
    // A relative path means the current folder, whatever folder the tool runs in.
    const QString flashTool = given.value("--flash-tool")
                                  ? QFileInfo(*given.value("--flash-tool")).absoluteFilePath()
                                  : QString();
    QString port = given.words[0];
    const QString package = given.words[1];

    // The flash tool is given the port's COM number: a device path is taken under the COM name
    // the port directory lists it with, and refused when it has none.
    if (TPortDirectory::comNumber(port) == 0) {
        const QString wanted = QFileInfo(port).canonicalFilePath();
        QString comName;
        for (const TPortEntry& entry : options.directory.ports()) {
            if (!wanted.isEmpty() && QFileInfo(entry.devicePath).canonicalFilePath() == wanted) {
                comName = entry.name;
                break;
            }
        }
        if (comName.isEmpty()) {
            err << "vestrima-cli: flash: " << port
                << " has no COM name, and the flash tool is given the port's COM number. Use the "
                   "COM name \"vestrima-cli ports\" lists for it, or name the device in "
                   "VESTRIMA_PORTS or the settings group Ports (COM<n>="
                << port << ")" << Qt::endl;
            return CliUsage;
        }
        if (json)
            jsonLine(out, {{"event", "port"}, {"device", port}, {"port", comName}});
        else
            out << port << " is " << comName << Qt::endl;
        port = comName;
    }

    TTranslator& translator = TTranslator::instance();
    if (!options.languageFolder.isEmpty())
        translator.setSearchFolders({options.languageFolder});
    translator.open(readLanguage());

    TInstrumentSession session(sessionOptionsOf(options));
    try {
        session.connect(port);
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliCommunication;
    }
    // The model on the port decides which packages fit; no answer, or a model this program does
    // not know, means a forced update.
    const std::optional<std::uint32_t> code = session.thread().identify();
    const TModelRow* model = code ? modelByIdentCode(*code) : nullptr;
    // A port where nothing answers may just be a mistyped number: flashing it skips the model
    // check, so the user must ask for that.
    if (!model && !force) {
        err << "vestrima-cli: flash: no instrument answered on " << port
            << ", so the package cannot be checked against its model. --force flashes it anyway "
               "(a forced update, for an instrument whose firmware does not start); check the "
               "port first"
            << Qt::endl;
        return CliUsage;
    }
    if (json)
        jsonLine(out, {{"event", "instrument"},
                       {"port", port},
                       {"model", model ? QJsonValue(QString::fromLatin1(model->name))
                                       : QJsonValue(QJsonValue::Null)},
                       {"forced", !model}});
    else
        out << port << ": "
            << (model ? QString::fromLatin1(model->name)
                      : QStringLiteral("no instrument answered, forced update"))
            << Qt::endl;

    TCommThread& thread = session.thread();
    const TEndingSignals signalScope;
    TInterruptibleSleeper sleeper(options.sleeper);
    TFwUpdateProcedure procedure(thread, model ? model->kind : TModelKind::NotSet, sleeper);
    if (!options.programFolder.isEmpty())
        procedure.setProgramFolder(options.programFolder);
    procedure.setToolPath(flashTool);

    using Choice = TFwUpdateProcedure::Choice;
    Choice choice;
    try {
        choice = procedure.choosePackage(package);
    } catch (const TError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    const auto refuse = [&](const QString& key, const QString& why) {
        const QString text = translator.message(key);
        err << "vestrima-cli: " << package << ": " << why;
        if (!text.isEmpty())
            err << " (" << text << ")";
        err << Qt::endl;
        return CliFile;
    };
    switch (choice) {
    case Choice::MissingMembers:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("holds neither update.cfg nor fw.hex"));
    case Choice::BadCommand:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("the flash command of update.cfg is not usable"));
    case Choice::WrongDevice:
        return refuse(QStringLiteral("MSG_FW_DEVICE"), wrongDeviceText(procedure.info()));
    case Choice::Accepted:
    case Choice::Forced:
        break;
    }
    // Everything that would keep the flash from running is found now, while the instrument still
    // runs its own firmware.
    using Readiness = TFwUpdateProcedure::Readiness;
    switch (procedure.readiness()) {
    case Readiness::Ready:
        break;
    case Readiness::BadCommand:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("the flash command of update.cfg is not usable; nothing was "
                                     "sent to the instrument"));
    case Readiness::NoImage:
        return refuse(QStringLiteral("MSG_FW_ERROR"),
                      QStringLiteral("holds no fw.hex; nothing was sent to the instrument"));
    case Readiness::BadPort:
        err << "vestrima-cli: flash: " << port
            << " has no COM number to give the flash tool; nothing was sent to the instrument"
            << Qt::endl;
        return CliUsage;
    case Readiness::NetworkPort:
        err << "vestrima-cli: flash: " << port << " is the network port "
            << thread.requestedDevice()
            << "; the flash tool writes the firmware only through a serial port of this "
               "computer, so nothing was sent to the instrument, which runs its firmware as "
               "before. Connect it to a serial port of this computer to update it"
            << Qt::endl;
        return CliUsage;
    case Readiness::NoTool:
        err << "vestrima-cli: flash: the flash tool " << procedure.toolPath()
            << " is missing or cannot be run; nothing was sent to the instrument, which runs its "
               "firmware as before"
            << Qt::endl;
        return CliFile;
    }
    // The version is the package's own text: shown without its control characters, which
    // could otherwise move the cursor or rewrite what the terminal showed before.
    const QString version = procedure.info().version.isEmpty() ? QStringLiteral("?")
                                                               : excerpt(procedure.info().version);
    if (json)
        jsonLine(out, {{"event", "package"},
                       {"file", QFileInfo(package).fileName()},
                       {"version", procedure.info().version},
                       {"tool", procedure.toolPath()}});
    else
        out << "package " << QFileInfo(package).fileName() << ": version " << version << Qt::endl;

    // A person at a terminal confirms the flash, forced or not, unless --yes said so up front.
    // Without a terminal nobody can be asked: a "y" in a pipe is no person's answer.
    const bool terminal = options.terminal.value_or(::isatty(STDIN_FILENO) == 1);
    if (!terminal && !yes) {
        err << "vestrima-cli: flash: the standard input is not a terminal, so nobody can confirm "
               "the flash; give --yes to flash without asking; nothing was flashed"
            << Qt::endl;
        return CliUsage;
    }
    if (terminal && !yes) {
        // With --json the question stays off the data stream.
        QTextStream& ask = json ? err : out;
        ask << "Flash " << QFileInfo(package).fileName() << " onto "
            << (model ? QStringLiteral("the %1").arg(QString::fromLatin1(model->name))
                      : QStringLiteral("the unidentified instrument"))
            << " on " << port << "? [y/N] " << Qt::flush;
        QString answer;
        try {
            answer = options.in ? options.in->readLine()
                                : QString::fromLocal8Bit(readInputLine().c_str());
        } catch (const TFwUpdateInterrupted&) {
            answer.clear();
        }
        answer = answer.trimmed().toLower();
        if (answer != QLatin1String("y") && answer != QLatin1String("yes")) {
            err << "vestrima-cli: flash not confirmed; nothing was flashed" << Qt::endl;
            return CliUsage;
        }
    }

    TConsoleFeedback feedback(out, err, options.in, !yes, json, options.showProgress);
    using Result = TFwUpdateProcedure::FlashResult;
    Result result;
    TFwReadBack back;
    try {
        checkSignal();
        procedure.enterLoader(feedback);
        result = procedure.flash(feedback);
        // The flash tool's status says the image was written; the instrument answering with
        // its new revision says it runs.
        if (result == Result::Done)
            back = procedure.readBack(feedback);
    } catch (const TFwUpdateInterrupted& stopped) {
        // The procedure's destructor removes the temporary folder on the way out.
        using Stage = TFwUpdateInterrupted::Stage;
        err << "vestrima-cli: flash interrupted by " << signalName(TEndingSignals::caught()) << "; "
            << (stopped.stage == Stage::BeforeLoader
                    ? "nothing was flashed and the instrument runs its firmware as before"
                : stopped.stage == Stage::InLoader
                    ? "nothing was flashed; an instrument waiting in its loader starts its "
                      "firmware again when switched off and on"
                : stopped.stage == Stage::Flashing
                    ? "the flash tool was ended while it ran: the firmware may be half written "
                      "and the instrument waits in its loader; run the update again"
                    : "the flash tool had finished; switch the instrument off and on and check "
                      "it with \"vestrima-cli read\"")
            << Qt::endl;
        return 128 + TEndingSignals::caught();
    }
    const TToolRun& run = procedure.toolRun();
    switch (result) {
    case Result::Done: {
        const auto revision = [](const std::optional<std::uint32_t>& value) {
            return value ? revisionText(*value) : QStringLiteral("?");
        };
        if (json)
            jsonLine(out, {{"event", "flashed"},
                           {"port", port},
                           {"cameBack", back.cameBack},
                           {"model", back.cameBack ? QJsonValue(modelNameOfKind(back.kind))
                                                   : QJsonValue(QJsonValue::Null)},
                           {"before", back.before ? QJsonValue(revisionText(*back.before))
                                                  : QJsonValue(QJsonValue::Null)},
                           {"after", back.after ? QJsonValue(revisionText(*back.after))
                                                : QJsonValue(QJsonValue::Null)}});
        else if (back.cameBack)
            out << port << ": " << modelNameOfKind(back.kind) << " revision "
                << revision(back.before) << " -> " << revision(back.after) << Qt::endl;
        if (!back.cameBack)
            err << "vestrima-cli: warning: the flash tool finished, but the instrument on " << port
                << " did not answer afterwards; the new firmware is not confirmed. Switch it off "
                   "and on, then check it with \"vestrima-cli read "
                << port << "\"" << Qt::endl;
        // The update gives no chance to read the serial number; the model and port say which
        // instrument it was.
        THistoryInstrument instrument;
        if (model) {
            instrument.model = model->kind;
            instrument.modelName = QString::fromLatin1(model->name);
        }
        instrument.port = port;
        TCliHistory(err).recordEvent(
            THistoryKind::FirmwareUpdate, instrument,
            QStringLiteral("%1, version %2").arg(QFileInfo(package).fileName(), version));
        return back.cameBack ? CliOk : CliCommunication;
    }
    case Result::NoFiles:
        err << "vestrima-cli: " << package << ": the flash tool " << procedure.toolPath()
            << " and the image are both missing" << Qt::endl;
        return CliFile;
    case Result::BadCommand:
        err << "vestrima-cli: " << package << ": the flash command of update.cfg is not usable"
            << Qt::endl;
        return CliFile;
    case Result::ToolNotStarted:
        err << "vestrima-cli: the flash tool " << procedure.toolPath() << " could not be started ("
            << run.why << "); the firmware has not been written and the instrument waits in its "
            << "loader" << Qt::endl;
        return CliCommunication;
    case Result::BadPort:
        err << "vestrima-cli: flash: " << port
            << " has no COM number to give the flash tool; nothing was flashed" << Qt::endl;
        return CliUsage;
    case Result::ToolFailed:
        err << "vestrima-cli: the flash tool " << procedure.toolPath()
            << (run.outcome == TToolRun::Outcome::Exited
                    ? QStringLiteral(" ended with status %1").arg(run.exitStatus)
                : run.outcome == TToolRun::Outcome::TimedOut
                    ? QStringLiteral(" was still running after %1 s (setting %2) and was ended")
                          .arg(flashToolTimeLimitMs() / 1000)
                          .arg(QLatin1String(FlashToolTimeoutSettingKey))
                    : QStringLiteral(" was ended by %1").arg(signalName(run.signal)))
            << "; the firmware may not have been written and the instrument waits in its loader"
            << Qt::endl;
        return CliCommunication;
    }
    return CliCommunication;
}
