#pragma once
// A small file system of the test's own, a 64 kB tmpfs on a temporary folder, that can be filled
// up or made read-only, so that writes fail as they do on a full or read-only disk. Mounting
// needs root, as the CI runs the tests; elsewhere unavailable() says why and the test skips.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class TSmallDisk {
public:
    TSmallDisk() {
        if (!dir.isValid()) {
            why = QStringLiteral("no temporary folder");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            why = QStringLiteral("a tmpfs cannot be mounted here (%1); run the tests as root")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted = true;
    }
    ~TSmallDisk() {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    // Empty when the disk is there; otherwise why it is not.
    const QString& unavailable() const { return why; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    // Writes a file, whole; false when it did not fit.
    bool put(const QString& name, const QByteArray& bytes) const {
        QFile f(filePath(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               f.write(bytes) == bytes.size() && f.flush() && f.error() == QFileDevice::NoError;
    }

    // Takes every free block, so the next write that needs one fails with ENOSPC.
    bool fill() const {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    bool makeReadOnly() const {
        return ::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    // The names in the folder, hidden ones too, to show that nothing was left behind.
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir dir;
    QString why;
    bool mounted = false;
};
