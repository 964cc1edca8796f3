/*
 * Checks the language setting: it reads English until a language is written, reading creates no
 * settings file, and a stored value that is not plain text also reads as English. A failed write
 * returns false, and when the disk is full the file keeps the bytes it had. One test uses the
 * user's real settings; the others use QSettings files in temporary folders.
 */
#include "i18n/language_setting.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The test runs with XDG_CONFIG_HOME in a private folder, so these are the real user settings.
TEST(LanguageSetting, readsEnglishUntilWrittenAndCreatesNothingWhenReading) {
    // The user's settings file is removed so the test starts with no stored language.
    const QString path = QSettings("Tarvik", "Vestrima").fileName();
    QFile::remove(path);

    EXPECT_EQ(readLanguage(), "English");
    EXPECT_FALSE(QFileInfo::exists(path));

    EXPECT_TRUE(writeLanguage("Italiano"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(readLanguage(), "Italiano");

    // A stored empty name reads back empty; only a missing or unusable value gives English.
    EXPECT_TRUE(writeLanguage(""));
    EXPECT_EQ(readLanguage(), ""); // a stored empty name stays empty

    EXPECT_TRUE(writeLanguage("English"));
    EXPECT_EQ(readLanguage(), "English");
    QFile::remove(path);
}

TEST(LanguageSetting, unusableStoredValuesGiveEnglish) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray contents;
        const char* expected;
    } cases[] = {
        {"other values only", "[Ports]\nCOM3=/dev/ttyUSB0\n", "English"},
        {"a list", "[General]\nLanguage=Italiano, English\n", "English"},
        {"a byte array", "[General]\nLanguage=@ByteArray(Italiano)\n", "English"},
        {"a plain text", "[General]\nLanguage=Deutsch\n", "Deutsch"},
        {"an empty text", "[General]\nLanguage=\n", ""},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same file from scratch, so nothing of the previous case remains.
        const QString path = QDir(dir.path()).filePath("Vestrima.conf");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.contents);
        f.close();
        const QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(readLanguage(settings), c.expected) << c.name;
    }
}

TEST(LanguageSetting, writeReportsFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The settings file cannot be created where a folder of that name stands.
    const QString path = QDir(dir.path()).filePath("Vestrima.conf");
    // The folder stands where the file should be created, so both writing and reading the setting
    // fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Vestrima.conf"));
    QSettings blocked(path, QSettings::IniFormat);
    EXPECT_FALSE(writeLanguage(blocked, "Italiano"));
    EXPECT_EQ(readLanguage(blocked), "English");
}

TEST(LanguageSetting, aFullDiskKeepsTheStoredLanguage) {
    TSmallDisk disk;
    // Without a small disk of its own the test skips, giving the reason.
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    const QString path = disk.filePath("Vestrima.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        // A long value from another group fills the file well beyond the language line, and all of
        // it must survive the failed write.
        settings.setValue("Ports/COM3", QString(3000, 'p')); // the rest of the file, kept whole
        ASSERT_TRUE(writeLanguage(settings, "Italiano"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    // The disk is filled only after the good write, so the second write has no room to succeed.
    ASSERT_TRUE(disk.fill());
    {
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_FALSE(writeLanguage(settings, "English"));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared with the file read before the disk was filled: the failed write
    // changed nothing.
    EXPECT_EQ(file.readAll(), stored);
    EXPECT_TRUE(stored.contains("Language=Italiano"));
}
