/*
 * Turns the errno of a failed open into a TOpenFailure, and a TOpenFailure into one sentence for
 * the user. openFailureFromError sorts the error into a Reason and, only for a permission error,
 * looks up the device's group through deviceGroup. openFailureText then picks the port or path to
 * name and the advice that goes with that Reason. Wherever an errno is shown, its text comes from
 * systemErrorText.
 */
#include "link/open_failure.h"

#include <QFile>
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The group whose members may read and write the device file, by name (its number when the
// group database has no name for it). Empty when the file cannot be examined, when the group
// itself has no read and write access, or when it is root's group: joining would not help, or
// should not be suggested.
QString deviceGroup(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || info.st_gid == 0)
        return {};
    // The size hint may be -1 when no limit is known, so the buffer then starts at 1024 bytes. On
    // ERANGE it doubles until it reaches 1 MiB, after which the loop stops with ERANGE still in
    // rc.
    const long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    struct group entry {};
    struct group* found = nullptr;
    int rc = 0;
    while ((rc = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A failed lookup, a gid the database lacks, or an empty name all fall back to the gid as
    // decimal text, so a group that passed the access test is never returned empty.
    if (rc == 0 && found != nullptr && found->gr_name != nullptr && found->gr_name[0] != '\0')
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(info.st_gid);
}

QString systemErrorText(int error) {
    // Error 0 means no system call failed, so there is no system message to fetch.
    if (error == 0)
        return QStringLiteral("unknown error");
    // The case test below lowers only a capital followed by a lower-case letter, so a text such as
    // "I/O error" keeps its capital.
    QString text = qt_error_string(error);
    // The system's texts start with a capital; here they continue a sentence.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

// Only EACCES and EPERM fill group. Any errno not listed becomes Other, so the text shows the
// system's own message for it.
TOpenFailure openFailureFromError(const QString& path, int error) {
    TOpenFailure failure;
    failure.error = error;
    failure.path = path;
    switch (error) {
    // All four mean that no device could be reached at the path, so the user is told to check that
    // the instrument is plugged in.
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        failure.reason = TOpenFailure::Reason::Missing;
        break;
    case EBUSY:       // another program set exclusive mode (TIOCEXCL)
    case EWOULDBLOCK: // another program holds the lock
        failure.reason = TOpenFailure::Reason::Busy;
        break;
    case EACCES:
    case EPERM:
        failure.reason = TOpenFailure::Reason::NoPermission;
        failure.group = deviceGroup(path);
        break;
    // The path names a folder, which is reported like any other file that is no serial device.
    case EISDIR:
        failure.reason = TOpenFailure::Reason::NotASerialDevice;
        break;
    default:
        failure.reason = TOpenFailure::Reason::Other;
        break;
    }
    return failure;
}

QString openFailureText(const TOpenFailure& failure) {
    using Reason = TOpenFailure::Reason;
    // None gives an empty text before any port name is examined.
    if (failure.reason == Reason::None)
        return {};
    if (failure.port.isEmpty() && failure.path.isEmpty())
        return QStringLiteral("cannot open a port: no port was chosen");

    // The user's name comes first, and the device path follows in parentheses only when both exist
    // and differ. Port COM3 with path /dev/ttyUSB0 gives "COM3 (/dev/ttyUSB0)", and a path alone
    // is named bare.
    QString where = failure.port.isEmpty() ? failure.path : failure.port;
    if (!failure.port.isEmpty() && !failure.path.isEmpty() && failure.path != failure.port)
        where += QStringLiteral(" (%1)").arg(failure.path);

    QString why;
    switch (failure.reason) {
    // None has already returned above; this case only completes the switch.
    case Reason::None:
        break;
    case Reason::NoSuchPort:
        why = QStringLiteral("no such port");
        break;
    case Reason::Missing:
        why = QStringLiteral("the device is not there; check that the instrument is plugged in");
        break;
    case Reason::Busy:
        why = QStringLiteral("held by another program");
        break;
    case Reason::NoPermission:
        // Without a group to join, the advice names the device path, or where when the path is
        // empty. With a group, it names the group twice: once in the sentence and once in the
        // command.
        if (failure.group.isEmpty())
            why = QStringLiteral("permission denied; ask the administrator for read and write "
                                 "access to %1")
                      .arg(failure.path.isEmpty() ? where : failure.path);
        else
            why = QStringLiteral("permission denied; add your user to the group \"%1\" (sudo "
                                 "usermod -aG %1 $USER) and log in again")
                      .arg(failure.group);
        break;
    case Reason::NotASerialDevice:
        why = QStringLiteral("not a serial device");
        break;
    case Reason::SettingsRefused:
        why = QStringLiteral("the device refused the line settings (38400 baud, 8N1)");
        // The network port stores ECONNRESET or ETIMEDOUT here, and the user sees that text after
        // a colon. A refused value leaves error at 0 and adds no suffix.
        if (failure.error != 0)
            why += QStringLiteral(": ") + systemErrorText(failure.error);
        break;
    case Reason::UnknownHost:
        why = QStringLiteral("the host is not known; check its name");
        break;
    case Reason::ConnectionRefused:
        why = QStringLiteral("the connection was refused; check that the port server (ser2net) "
                             "runs and offers this TCP port");
        break;
    case Reason::NoAnswer:
        why = QStringLiteral("the host did not answer; check the address and the network");
        break;
    case Reason::NotRfc2217:
        why = QStringLiteral("the port server does not speak RFC 2217; a raw TCP port is named "
                             "socket://HOST:PORT");
        break;
    // Other depends on error; with 0 the sentence ends in "unknown error".
    case Reason::Other:
        why = systemErrorText(failure.error);
        break;
    }
    // Every failure that gets this far reads "cannot open WHERE: WHY".
    return QStringLiteral("cannot open %1: %2").arg(where, why);
}
