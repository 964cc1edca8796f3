#include "firmware/flash_command.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

QStringList splitWindowsCommandLine(const QString& commandLine) {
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
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            qsizetype slashes = 0;
            while (i < n && commandLine.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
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
        const QChar f = item.at(++i);
        if (f == QLatin1Char('%')) {
            out += QLatin1Char('%');
        } else if (f == QLatin1Char('s')) {
            if (next >= values.size())
                return false;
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
    if (templ.trimmed().isEmpty())
        return QStringList();
    const QStringList values{toolPath, portNumber, imagePath};
    int next = 0;
    QStringList filled;
    for (const QString& item : splitWindowsCommandLine(templ)) {
        QString out;
        if (!fillArgument(item, values, next, out))
            return std::nullopt;
        filled.append(out);
    }
    if (next != values.size())
        return std::nullopt;
    // The first item names the program; the program started is always the tool itself.
    filled.removeFirst();
    return filled;
}

bool isValidFlashTemplate(const QString& templ) {
    return flashArguments(templ, QStringLiteral("t"), QStringLiteral("1"), QStringLiteral("i"))
        .has_value();
}

QString flashPortNumber(const QString& portName) {
    return portName.mid(3, 2);
}

bool runAndWait(const QString& program, const QStringList& arguments,
                const QString& workingFolder) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingFolder);

    // The child reports a failed chdir or exec through this pipe; it closes on a good exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        ::close(report[0]);
        int err = 0;
        if (::chdir(dir.constData()) != 0)
            err = errno;
        else {
            ::execv(argv[0], argv.data());
            err = errno;
        }
        [[maybe_unused]] ssize_t w = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got == 0;
}
