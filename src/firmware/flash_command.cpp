/*
 * Turns a flash-tool template into an argument list and runs the tool as a child process.
 * splitWindowsCommandLine cuts the template into items, and fillArgument fills the placeholders
 * inside each item, taking the values in order. flashArguments then drops the first item. runTool
 * forks and execs without a shell and learns through a close-on-exec pipe whether the exec
 * happened. It then waits and maps the wait status to a TToolRun.
 */
#include "firmware/flash_command.h"

#include "link/port_directory.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

QStringList splitWindowsCommandLine(const QString& commandLine, bool* unclosed) {
    QStringList args;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    const qsizetype n = commandLine.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = commandLine.at(i);
        if (!inQuotes && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument) {
                args.append(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        // This is set before quotes are examined, so a bare "" still yields an empty argument.
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype slashes = 0;
            while (i < n && commandLine.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
            // Backslashes are counted as one run: three before a quote, as in a\\\"b, give one
            // backslash and a literal quote, so the argument becomes a\"b.
            if (i < n && commandLine.at(i) == QLatin1Char('"')) {
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2 == 1) {
                    current += QLatin1Char('"');
                    ++i;
                }
                // An even count leaves the quote to toggle the group below.
            } else {
                current += QString(slashes, QLatin1Char('\\'));
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Inside a group, two quotes in a row give one literal quote, and the group stays
            // open.
            if (inQuotes && i + 1 < n && commandLine.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1Char('"');
                i += 2;
                continue;
            }
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        args.append(current);
    if (unclosed)
        *unclosed = inQuotes;
    return args;
}

namespace {

// Fills the "%s" placeholders of one argument from values, starting at next; false for any
// other "%" form. "%%" stands for "%".
bool fillArgument(const QString& item, const QStringList& values, int& next, QString& out) {
    out.clear();
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 >= item.size())
            return false;
        // A lone '%' at the end of an item was refused just above; any character other than 's' or
        // '%' after it is refused below.
        const QChar f = item.at(++i);
        if (f == QLatin1Char('%')) {
            out += QLatin1Char('%');
        } else if (f == QLatin1Char('s')) {
            if (next >= values.size())
                return false;
            // next is shared across all items, so the values are taken in template order,
            // whichever item they sit in.
            out += values.at(next++);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QStringList> flashArguments(const QString& templ, const QString& toolPath,
                                          const QString& portNumber, const QString& imagePath) {
    // An empty template names no tool, and an open quote would swallow what follows it: both
    // are mistakes of the package, refused before anything runs.
    bool unclosed = false;
    const QStringList items = splitWindowsCommandLine(templ, &unclosed);
    if (items.isEmpty() || unclosed)
        return std::nullopt;
    // For example, the template %s -p %s -f "%s" splits into the items %s, -p, %s, -f and %s. With
    // tool, 3 and image these become tool, -p, 3, -f, image, and the first item is then dropped.
    const QStringList values{toolPath, portNumber, imagePath};
    int next = 0;
    QStringList filled;
    for (const QString& item : items) {
        QString out;
        if (!fillArgument(item, values, next, out))
            return std::nullopt;
        filled.append(out);
    }
    // Fewer than three placeholders leave values unused, and the template is refused just as one
    // with too many is.
    if (next != values.size())
        return std::nullopt;
    // The first item names the program; the program started is always the tool itself.
    filled.removeFirst();
    return filled;
}

bool isValidFlashTemplate(const QString& templ) {
    // The values given here are not kept; only whether the filling succeeds is returned.
    return flashArguments(templ, QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("i"))
        .has_value();
}

QString flashPortNumber(const QString& portName) {
    const int number = TPortDirectory::comNumber(portName);
    return number > 0 ? QString::number(number) : QString();
}

TToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingFolder,
                 const std::function<bool()>& keepWaiting, const TToolStart& start) {
    TToolRun run;
    std::vector<QByteArray> storage;
    // The program is encoded as a file name, and execv does not search PATH, so it must be a path
    // to the file.
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    // argv is built only after storage holds every string, so the pointers into their data stay
    // valid until execv.
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingFolder);

    // The child reports a failed chdir or exec through this pipe; it closes on a good exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        run.why = QString::fromLocal8Bit(strerror(errno));
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        run.why = QString::fromLocal8Bit(strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return run;
    }
    if (pid == 0) {
        ::close(report[0]);
        // The tool starts with the signals as a program started from the shell has them.
        struct sigaction standard {};
        // Handlers set to ignore survive exec and the signal mask is inherited, so both are reset
        // here rather than passed on to the tool.
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            ::sigaction(sig, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Only the child's environment, directory and streams change after fork; the parent's stay
        // as they were.
        for (const auto& [name, value] : start.environment)
            ::setenv(name.constData(), value.constData(), 1);
        if (start.outputToErrorStream)
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        int err = 0;
        if (::chdir(dir.constData()) != 0)
            err = errno;
        else {
            ::execv(argv[0], argv.data());
            err = errno;
        }
        // The exit code 127 follows this write, but the parent tells a failed start apart by the
        // bytes it reads, not by the status.
        [[maybe_unused]] ssize_t w = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t got;
    // The parent closed its own write end first, so this read blocks until the child either execs
    // (got 0, end of file) or writes its errno.
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);

    bool interrupted = false;
    bool timedOut = false;
    int status = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    Clock::time_point killAt = Clock::time_point::max();
    // Without a callback or a limit, the wait blocks. Otherwise waitpid returns 0 while the child
    // runs, and the loop sleeps 20 ms between checks.
    const bool polling = keepWaiting || start.timeLimitMs > 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, polling ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            status = 0;
            break;
        }
        // Still running: let the caller paint or notice an interruption.
        const Clock::time_point now = Clock::now();
        // Once SIGTERM has been sent, the callback and the limit are not consulted again; only the
        // SIGKILL deadline two seconds later is.
        if (!interrupted && !timedOut) {
            if (keepWaiting && !keepWaiting()) {
                interrupted = true;
            } else if (start.timeLimitMs > 0 &&
                       now - began >= std::chrono::milliseconds(start.timeLimitMs)) {
                timedOut = true;
            }
            if (interrupted || timedOut) {
                ::kill(pid, SIGTERM);
                killAt = now + std::chrono::seconds(2);
            }
        } else if (now >= killAt) {
            // A tool that does not end on SIGTERM is not waited for for ever.
            ::kill(pid, SIGKILL);
            killAt = Clock::time_point::max();
        }
        ::usleep(20 * 1000);
    }
    // A failed start is reported only after the child has been reaped, so no zombie is left.
    if (got != 0) {
        run.why = QString::fromLocal8Bit(strerror(childError));
        return run;
    }
    // A tool that had finished its work with status 0 when the wait was given up did its job.
    const bool finishedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A tool ended by SIGTERM has a signal status, so finishedWell is false and the run counts as
    // TimedOut or Interrupted, whichever flag was set.
    if (timedOut && !finishedWell) {
        run.outcome = TToolRun::Outcome::TimedOut;
    } else if (interrupted && !finishedWell) {
        run.outcome = TToolRun::Outcome::Interrupted;
    } else if (WIFEXITED(status)) {
        run.outcome = TToolRun::Outcome::Exited;
        run.exitStatus = WEXITSTATUS(status);
    } else {
        run.outcome = TToolRun::Outcome::Killed;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return run;
}

bool runAndWait(const QString& program, const QStringList& arguments,
                const QString& workingFolder) {
    // Any start counts as true, whatever the tool's exit status.
    return runTool(program, arguments, workingFolder).outcome != TToolRun::Outcome::NotStarted;
}
