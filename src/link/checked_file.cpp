#include "link/checked_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failWrite(const QString& path, const QString& reason) {
    throw TFileWriteError(QStringLiteral("cannot write %1").arg(path), reason);
}

[[noreturn]] void failWrite(const QString& path, int error) {
    failWrite(path, systemReason(error));
}

// Writes all of bytes to fd; returns 0 or the errno of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a write that takes nothing and says nothing: the device is full
        p += n;
        left -= n;
    }
    return 0;
}

// The file a link points to is the one replaced, not the link.
QString resolvedTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// A device or a pipe has no folder entry to replace: it gets the bytes directly.

void writeToSpecialFile(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        failWrite(path, errno);
    int error = writeAll(fd, bytes);
    // A device or a pipe that cannot be synced says so with EINVAL; that is no failure.
    if (!error && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (error)
        failWrite(path, error);
}

void syncFolder(const QString& path, const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failWrite(path, errno);
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        error = errno;
    ::close(fd);
    if (error)
        failWrite(path, error);
}

} // namespace

void writeFileChecked(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        failWrite(path, systemReason(ENOENT));
    const QString target = resolvedTarget(path);
    const QByteArray targetName = QFile::encodeName(target);

    struct stat existing {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        failWrite(path, EISDIR);
    if (exists && !S_ISREG(existing.st_mode))
        return writeToSpecialFile(path, bytes);

    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // A replaced file keeps its permissions exactly; a new one gets the user's umask.
    std::optional<mode_t> exact;
    if (exists)
        exact = existing.st_mode & 07777;
    const mode_t createMode = exact ? (*exact & 0600) : 0666;

    QString temporary;
    QByteArray temporaryName;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // One pass, so that a "%2" in the file's own name stays as it is.
        temporary = folder + QStringLiteral("/.%1.%2").arg(
                                 info.fileName(),
                                 QString::number(QRandomGenerator::global()->generate(), 16));
        temporaryName = QFile::encodeName(temporary);
        fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    createMode);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            failWrite(path, errno);
    }

    int error = 0;
    // The file that takes the old one's place belongs to whom the old one belonged (a user's
    // file saved over by root stays the user's); then its mode, which a change of owner may clear.
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
        error = errno;
    if (!error && exact && ::fchmod(fd, *exact) != 0)
        error = errno;
    if (!error)
        error = writeAll(fd, bytes);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporaryName.constData(), targetName.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporaryName.constData());
        failWrite(path, error);
    }
    // The new name must reach the disk too, or a power cut could bring the old file back.
    syncFolder(path, folder);
}

bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0222) == 0;
}

QString settingsWriteRefusal(const QSettings& settings) {
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return QStringLiteral("%1 cannot be written").arg(settings.fileName());
    return settingsPathRefusal(settings.fileName());
}

QString userSettingsFile() {
    // Where QSettings keeps a user's settings in its native format.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tarvik/Vestrima.conf");
}

QString userSettingsWriteRefusal() {
    return settingsPathRefusal(userSettingsFile());
}

QString settingsPathRefusal(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat own {};
    if (::lstat(name.constData(), &own) != 0)
        return errno == ENOENT ? QString()
                               : QStringLiteral("%1: %2").arg(file, systemReason(errno));
    if (S_ISLNK(own.st_mode)) {
        struct stat target {};
        if (::stat(name.constData(), &target) != 0)
            return QStringLiteral("%1 is a link that leads nowhere (%2); it is left as it is")
                .arg(file, systemReason(errno));
        if (!S_ISREG(target.st_mode) || target.st_uid != ::geteuid())
            return QStringLiteral("%1 is a link to something other than a regular file of the "
                                  "user; it is left as it is")
                .arg(file);
        return QString();
    }
    if (!S_ISREG(own.st_mode))
        return QStringLiteral("%1 is not a regular file; it is left as it is").arg(file);
    return QString();
}

bool syncPrivateSettings(QSettings& settings) {
    if (!settingsWriteRefusal(settings).isEmpty())
        return false;
    const QString file = settings.fileName();
    const QByteArray name = QFile::encodeName(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Created for the owner alone before anything is written into it.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    const auto tighten = [&name] {
        struct stat st {};
        // Through a link the checked target is tightened: a regular file of the user.
        if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077))
            return ::chmod(name.constData(), st.st_mode & 07700) == 0;
        return true;
    };
    if (!tighten())
        return false;
    settings.sync();
    // The settings are replaced through a new file that takes the old one's permissions; a file
    // replaced by another program may not have, so they are checked again.
    const bool tight = tighten();
    return settings.status() == QSettings::NoError && tight;
}
