// The checked writer and the private settings file against a real full, read-only or missing
// target: afterwards a file holds either all the new bytes or exactly what it held before.
#include "link/checked_file.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes put at prev.cfg before each case and expected back unchanged after every failed write.
const QByteArray previous = "{\"Device\":\"0\",\"kept\":\"the earlier, good file\"}";
const QByteArray next(3000, 'n'); // more than a full disk has room for

// Returns a marker rather than empty bytes when the open fails, so a missing file never passes for
// an empty one.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Keeps only the permission and special bits (07777); returns 0 if stat fails, which none of the
// modes these tests expect equals.
mode_t permissions(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The C library text for an errno value, which is what TFileWriteError::reason() is expected to
// carry.
QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Each case sets up one way for writeFileChecked to fail and expects a TFileWriteError with the
// strerror text of the given errno. prev.cfg must be unchanged afterwards and the disk listing
// equal to the one taken before the write. /dev/full opens but fails every write with ENOSPC, and
// pointing at the disk's own directory gives EISDIR.
TEST(CheckedFile, aFailedWriteLeavesThePreviousFileAndSaysWhy) {
    TSmallDisk disk;
    // The test is skipped, with the reason TSmallDisk gives, when the small disk cannot be set up.
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    struct Case {
        const char* what;
        QString target;
        std::function<bool()> prepare; // after the previous file is in place
        int error;
    };
    const QString onDisk = disk.filePath(QStringLiteral("prev.cfg"));
    const Case cases[] = {
        {"full disk", onDisk, [&] { return disk.fill(); }, ENOSPC},
        {"device that is always full", QStringLiteral("/dev/full"), [] { return true; }, ENOSPC},
        {"missing folder", disk.filePath(QStringLiteral("missing/unit.cfg")), [] { return true; },
         ENOENT},
        {"folder in the way", disk.path(), [] { return true; }, EISDIR},
        // Last: the disk stays read-only.
        {"read-only disk", onDisk, [&] { return disk.makeReadOnly(); }, EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing any filler file first lets prev.cfg be rewritten after an earlier case has
        // filled the disk.
        QFile::remove(disk.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(disk.put(QStringLiteral("prev.cfg"), previous));
        ASSERT_TRUE(c.prepare());
        // The listing taken after preparation is the baseline the listing after the write must
        // match.
        const QStringList prepared = disk.entries();
        try {
            writeFileChecked(c.target, next);
            ADD_FAILURE() << "reported as written";
        } catch (const TFileWriteError& e) {
            EXPECT_EQ(e.reason(), reason(c.error));
            // The message names the target and repeats the reason, and detail() carries the same
            // text.
            EXPECT_EQ(e.message(), QStringLiteral("cannot write %1: %2").arg(c.target, e.reason()));
            EXPECT_EQ(e.detail(), e.message());
        }
        // prev.cfg is checked even when the target was another path, so no case may touch it as a
        // side effect.
        EXPECT_EQ(contents(onDisk), previous);
        EXPECT_EQ(disk.entries(), prepared) << "a temporary file was left behind";
    }
}

// A successful write replaces the whole file and keeps its 0640 mode. Through a symbolic link, the
// file the link points to is rewritten and the link survives. A new file can be created empty, and
// afterwards the folder holds only the three expected names.
TEST(CheckedFile, aWrittenFileHoldsTheBytesAndKeepsWhatItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept.cfg"));
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'o')); // longer: no tail of it stays
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    writeFileChecked(kept, next);
    EXPECT_EQ(contents(kept), next);
    EXPECT_EQ(permissions(kept), mode_t(0640));

    // Through a link the file it points to is replaced and the link stays.
    const QString link = dir.filePath(QStringLiteral("link.cfg"));
    ASSERT_TRUE(QFile::link(kept, link));
    writeFileChecked(link, previous);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(kept), previous);

    // A new file, and an empty text.
    const QString fresh = dir.filePath(QStringLiteral("new.cfg"));
    writeFileChecked(fresh, {});
    EXPECT_TRUE(QFileInfo(fresh).isFile());
    EXPECT_EQ(contents(fresh), QByteArray());
    // Hidden entries are listed too, so a dot-named temporary file left behind would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"kept.cfg", "link.cfg", "new.cfg"}));

    // A pipe takes the bytes directly; its refusal to sync is no failure, and it stays a pipe.
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // With O_NONBLOCK this read open returns at once, so a reader exists before the write; without
    // a reader, opening the FIFO for writing would block or fail.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_NO_THROW(writeFileChecked(pipe, next));
    // One byte more than expected is requested, so any extra byte written would show in the
    // comparison.
    QByteArray received(int(next.size()) + 1, '\0');
    const ssize_t got = ::read(reader, received.data(), size_t(received.size()));
    ::close(reader);
    EXPECT_EQ(received.left(int(got)), next);
    // The pipe was written in place, not replaced by a regular file.
    EXPECT_FALSE(QFileInfo(pipe).isFile());
}

// syncPrivateSettings returns true and leaves the file at 0600 both when it creates it and when
// the file was 0644 before. On a full disk it returns false and the file keeps its earlier bytes
// exactly.
TEST(CheckedFile, theSettingsFileIsTheOwnersAloneAndAFullDiskKeepsIt) {
    TSmallDisk disk;
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    const QString file = disk.filePath(QStringLiteral("Vestrima.conf"));

    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("ServicePassword"), QStringLiteral("hash"));
        EXPECT_TRUE(syncPrivateSettings(settings));
    }
    EXPECT_EQ(permissions(file), mode_t(0600)); // created so

    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Language"), QStringLiteral("English"));
        EXPECT_TRUE(syncPrivateSettings(settings));
    }
    EXPECT_EQ(permissions(file), mode_t(0600)); // tightened
    const QByteArray stored = contents(file);
    EXPECT_TRUE(stored.contains("ServicePassword=hash")) << stored.constData();

    ASSERT_TRUE(disk.fill());
    {
        QSettings settings(file, QSettings::IniFormat);
        // 8000 characters make the new text too large for the filled disk.
        settings.setValue(QStringLiteral("Language"), QString(8000, 'x'));
        EXPECT_FALSE(syncPrivateSettings(settings));
    }
    EXPECT_EQ(contents(file), stored);
}

} // namespace
