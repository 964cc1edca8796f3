#include "app/cli/cli_flash.h"

#include "app/cli/cli.h"
#include "app/cli/cli_history.h"
#include "app/cli/cli_signals.h"
#include "config/excerpt.h"
#include "firmware/fw_update.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/port_directory.h"
#include "link/sleeper.h"
#include "session/instrument_session.h"

#include <QFileInfo>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const char* const usageText = "usage: vestrima-cli flash PORT PACKAGE [--yes]";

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
void waitForEnter() {
    std::string pending;
    for (;;) {
        checkSignal();
        if (!waitReadable(STDIN_FILENO, -1))
            checkSignal();
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0 || c == '\n')
            return;
    }
}

// Prints the procedure's instructions in the user's language and waits for Enter unless the
// user said --yes up front.
class TConsoleFeedback : public TFwUpdateFeedback {
public:
    // in null: Enter is read from the standard input.
    TConsoleFeedback(QTextStream& out_, QTextStream* in_, bool ask_)
        : out(out_), in(in_), ask(ask_) {}

    void showMessage(const QString& key, const QString& captionKey) override {
        const QString caption = text(captionKey);
        out << Qt::endl;
        if (!caption.isEmpty())
            out << "== " << caption << " ==" << Qt::endl;
        out << text(key) << Qt::endl;
        if (ask) {
            out << "[Enter] " << Qt::flush;
            if (in)
                in->readLine();
            else
                waitForEnter();
        }
        checkSignal();
    }
    void setStatus(const QString& key) override { out << text(key) << Qt::endl; }
    bool keepWaiting() override { return TEndingSignals::caught() == 0; }
    void setProgress(int position) override { progress = position; }
    void stepProgress() override {
        // 50 steps of 2 make the bar's 100; a line every tenth keeps a log readable.
        progress += 2;
        if (progress % 20 == 0)
            out << "progress " << progress << "%" << Qt::endl;
    }

private:
    static QString text(const QString& key) {
        const QString t = TTranslator::instance().message(key);
        return t.isEmpty() ? key : t;
    }
    QTextStream& out;
    QTextStream* in;
    bool ask;
    int progress = 0;
};

} // namespace

int runFlashCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                    const TFlashOptions& options) {
    QStringList words;
    bool yes = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            err << "vestrima-cli: flash does not take " << excerpt(a) << Qt::endl
                << usageText << Qt::endl;
            return CliUsage;
        } else {
            words << a;
        }
    }
    if (words.size() != 2) {
        err << "vestrima-cli: " << usageText << Qt::endl;
        return CliUsage;
    }
    QString port = words[0];
    const QString package = words[1];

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
        out << port << " is " << comName << Qt::endl;
        port = comName;
    }

    TTranslator& translator = TTranslator::instance();
    if (!options.languageFolder.isEmpty())
        translator.setSearchFolders({options.languageFolder});
    translator.open(readLanguage());

    TSessionOptions sessionOptions;
    sessionOptions.readTimeoutMs = options.readTimeoutMs;
    sessionOptions.openTimeoutMs = options.openTimeoutMs;
    sessionOptions.directory = options.directory;
    TInstrumentSession session(sessionOptions);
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
        return refuse(
            QStringLiteral("MSG_FW_DEVICE"),
            QStringLiteral("is made for another model (Device=%1)").arg(procedure.info().device));
    case Choice::Accepted:
    case Choice::Forced:
        break;
    }
    out << "package " << QFileInfo(package).fileName() << ": version "
        << (procedure.info().version.isEmpty() ? QStringLiteral("?") : procedure.info().version)
        << Qt::endl;

    TConsoleFeedback feedback(out, options.in, !yes);
    using Result = TFwUpdateProcedure::FlashResult;
    Result result;
    try {
        checkSignal();
        procedure.enterLoader(feedback);
        result = procedure.flash(feedback);
    } catch (const TFwUpdateInterrupted&) {
        // The procedure's destructor removes the temporary folder on the way out.
        err << "vestrima-cli: flash interrupted by " << signalName(TEndingSignals::caught())
            << "; the firmware has not been written, the instrument may wait in its loader"
            << Qt::endl;
        return 128 + TEndingSignals::caught();
    }
    const TToolRun& run = procedure.toolRun();
    switch (result) {
    case Result::Done: {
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
            QStringLiteral("%1, version %2")
                .arg(QFileInfo(package).fileName(), procedure.info().version.isEmpty()
                                                        ? QStringLiteral("?")
                                                        : procedure.info().version));
        return CliOk;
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
    case Result::ToolFailed:
        err << "vestrima-cli: the flash tool " << procedure.toolPath()
            << (run.outcome == TToolRun::Outcome::Exited
                    ? QStringLiteral(" ended with status %1").arg(run.exitStatus)
                    : QStringLiteral(" was ended by %1").arg(signalName(run.signal)))
            << "; the firmware may not have been written and the instrument waits in its loader"
            << Qt::endl;
        return CliCommunication;
    }
    return CliCommunication;
}
