/*
 * Reads secret lines from a file descriptor, with the terminal's echo off when it is a terminal,
 * for the password command and, through readSecretLine, for other callers. TEchoOff saves the
 * terminal settings in file-wide state and installs a handler for the ending signals that restores
 * them and re-raises. Its destructor undoes both, and because every instance shares that one saved
 * copy, only one can be live at a time. readLine reads byte by byte up to the line end and reports
 * why it stopped. readPassword turns the line into UTF-8 text or a TFailure, which
 * runPasswordCommand catches to print the message and return its status.
 */
#include "app/cli/cli_password.h"

#include "app/cli/cli.h"
#include "config/service_password.h"
#include "link/checked_file.h"

#include <QSettings>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <termios.h>

namespace {

// Longer entries are refused rather than read without end.
constexpr qsizetype MaxPasswordBytes = 1024;

// The terminal whose echo is off, for the signal handler; -1 when none.
volatile std::sig_atomic_t silencedFd = -1;
// The settings from before the echo went off, put back by both the destructor and the signal
// handler.
termios savedTerminal{};

constexpr std::array<int, 4> EndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal that ends the program while the echo is off gives the terminal back first.
extern "C" void restoreTerminalAndRaise(int signal) {
    if (silencedFd >= 0)
        tcsetattr(silencedFd, TCSAFLUSH, &savedTerminal);
    // The default action is restored before raising again, so the process ends by that same
    // signal, with its usual status, instead of re-entering this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Turns the echo of a terminal off for its lifetime; the settings are put back however the
// command ends.
class TEchoOff {
public:
    explicit TEchoOff(int fd_) : fd(fd_) {
        // If the settings cannot be read, nothing changes: no handlers are installed, silencedFd
        // stays -1, silenced() is false and the destructor does nothing.
        if (tcgetattr(fd, &savedTerminal) != 0)
            return;
        // The handlers go in before the echo is switched off, so a signal at any moment after the
        // change finds the terminal restorable; the old handlers are kept in previous for the
        // destructor.
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            struct sigaction handler {};
            handler.sa_handler = restoreTerminalAndRaise;
            sigemptyset(&handler.sa_mask);
            sigaction(EndingSignals[i], &handler, &previous[i]);
        }
        // Set before tcsetattr, so even when switching the echo off fails, the destructor still
        // restores the settings and the old handlers.
        silencedFd = fd;
        termios silent = savedTerminal;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after Enter while the entry
        // itself stays unseen; TCSAFLUSH drops any input typed before the change.
        silent.c_lflag |= ECHONL;
        active = tcsetattr(fd, TCSAFLUSH, &silent) == 0;
    }
    ~TEchoOff() {
        if (silencedFd < 0)
            return;
        tcsetattr(fd, TCSAFLUSH, &savedTerminal);
        silencedFd = -1;
        for (std::size_t i = 0; i < EndingSignals.size(); ++i)
            sigaction(EndingSignals[i], &previous[i], nullptr);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

    bool silenced() const { return active; }

private:
    int fd;
    bool active = false;
    std::array<struct sigaction, EndingSignals.size()> previous{};
};

enum class TLine { Read, End, TooLong, Failed };

// One line of the input without its line end (a CR before the LF goes too); End when the input
// ends before anything was read.
TLine readLine(int fd, QByteArray& line) {
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        // One byte at a time, so nothing past the line end is taken from the descriptor and the
        // repetition stays there for the second read.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return TLine::Failed;
        // A last line without a line end still counts as read; only an input that ends before any
        // byte gives End.
        if (got == 0)
            return any ? TLine::Read : TLine::End;
        any = true;
        if (c == '\n')
            break;
        // The check comes before appending, so 1024 bytes followed by a line end are read, while a
        // 1025th byte before the line end gives TooLong. A CR counts toward the limit.
        if (line.size() >= MaxPasswordBytes)
            return TLine::TooLong;
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return TLine::Read;
}

struct TFailure {
    int status;
    QString message;
};

QString readPassword(int fd, QTextStream& err, bool terminal, const char* prompt) {
    if (terminal) {
        err << prompt;
        err.flush();
    }
    QByteArray bytes;
    const TLine result = readLine(fd, bytes);
    switch (result) {
    case TLine::Read:
        break;
    case TLine::End:
        throw TFailure{CliUsage, terminal ? QStringLiteral("no password entered; nothing stored")
                                          : QStringLiteral("two lines, the password and its "
                                                           "repetition, are expected on standard "
                                                           "input; nothing stored")};
    case TLine::TooLong:
        throw TFailure{CliUsage, QStringLiteral("the password is longer than %1 bytes; nothing "
                                                "stored")
                                     .arg(MaxPasswordBytes)};
    case TLine::Failed:
        throw TFailure{CliUsage, QStringLiteral("the password could not be read; nothing stored")};
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // The raw bytes are overwritten before any error is raised, so neither outcome leaves the
    // entry in this buffer.
    bytes.fill('\0');
    if (utf8.hasError())
        throw TFailure{CliUsage, QStringLiteral("the password is not UTF-8 text; nothing stored")};
    return text;
}

} // namespace

int runPasswordCommand(QTextStream& out, QTextStream& err, int inputFd) {
    const bool terminal = isatty(inputFd) == 1;
    try {
        QString first;
        QString second;
        {
            // The scope ends before the entries are compared or stored, so the echo is back on
            // before any message or settings work.
            std::optional<TEchoOff> echoOff;
            if (terminal)
                echoOff.emplace(inputFd);
            // A terminal that would show the entry is refused rather than read.
            if (terminal && !echoOff->silenced())
                throw TFailure{CliUsage, QStringLiteral("the terminal's echo cannot be switched "
                                                        "off; nothing stored")};
            first = readPassword(inputFd, err, terminal, "New service password: ");
            // Only the first entry is checked for emptiness; an empty repetition then simply
            // differs from it.
            if (first.isEmpty())
                throw TFailure{CliUsage, QStringLiteral("the password is empty; nothing stored")};
            second = readPassword(inputFd, err, terminal, "Repeat the new service password: ");
        }
        if (first != second)
            throw TFailure{CliUsage, QStringLiteral("the two entries differ; nothing stored")};
        // Asked before the settings are opened: they read their file at once.
        const QString refusal = userSettingsWriteRefusal();
        if (!refusal.isEmpty())
            throw TFailure{CliFile,
                           QStringLiteral("the service password cannot be stored: %1; nothing "
                                          "stored")
                               .arg(refusal)};
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        if (!storeServicePassword(settings, first))
            throw TFailure{CliFile, QStringLiteral("the service password cannot be written to %1")
                                        .arg(settings.fileName())};
    } catch (const TFailure& f) {
        err << "vestrima-cli: " << f.message << Qt::endl;
        return f.status;
    }
    out << "service password stored" << Qt::endl;
    return CliOk;
}

std::optional<QByteArray> readSecretLine(int inputFd, QTextStream& err, const char* prompt,
                                         QString& why) {
    const bool terminal = isatty(inputFd) == 1;
    std::optional<TEchoOff> echoOff;
    if (terminal) {
        echoOff.emplace(inputFd);
        if (!echoOff->silenced()) {
            why = QStringLiteral("the terminal's echo cannot be switched off");
            return std::nullopt;
        }
        err << prompt;
        err.flush();
    }
    QByteArray line;
    switch (readLine(inputFd, line)) {
    case TLine::Read:
        return line;
    case TLine::End:
        why = terminal ? QStringLiteral("nothing was entered")
                       : QStringLiteral("the standard input ended before a line");
        break;
    case TLine::TooLong:
        why = QStringLiteral("the entry is longer than %1 bytes").arg(MaxPasswordBytes);
        break;
    case TLine::Failed:
        why = QStringLiteral("the standard input could not be read");
        break;
    }
    // On every failure the partly read bytes are overwritten before returning; on success the
    // caller clears them.
    line.fill('\0');
    return std::nullopt;
}
