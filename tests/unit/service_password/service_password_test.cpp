#include "config/service_password.h"
#include "link/checked_file.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Settings in a file of their own, so no test sees another's password.
class ServicePassword : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("Vestrima.conf"); }
    QByteArray fileContents() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void storeRaw(const QVariant& value) {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue("ServicePassword", value);
    }

    QTemporaryDir dir;
};

} // namespace

TEST(Pbkdf2HmacSha256, knownVectors) {
    struct Case {
        QByteArray password;
        QByteArray salt;
        int iterations;
        int length;
        const char* hex;
    } cases[] = {
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        // Two blocks, the second one whole.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        // A second block cut short.
        {"passwd", "salt", 1, 40,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length).toHex(),
                  QByteArray(c.hex))
            << c.password.constData() << " x" << c.iterations << " len " << c.length;
    }
}

TEST(ConstantTimeEquals, comparesWholeStrings) {
    struct Case {
        QByteArray a;
        QByteArray b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "xbc", false}, // first byte
        {"abc", "abx", false}, // last byte
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {QByteArray("a\0b", 3), QByteArray("a\0c", 3), false}, // past a zero byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal)
            << c.a.toHex().constData() << " " << c.b.toHex().constData();
}

TEST_F(ServicePassword, defaultOpensUntilAnotherIsStoredAndCaseCounts) {
    QSettings settings(path(), QSettings::IniFormat);
    struct Typed {
        const char* text;
        bool accepted;
    } defaults[] = {
        {"Morvane", true},   {"morvane", false},  {"MORVANE", false},
        {"Morvane ", false}, {" Morvane", false}, {"", false},
    };
    for (const Typed& t : defaults)
        EXPECT_EQ(verifyServicePassword(settings, QString::fromUtf8(t.text)), t.accepted) << t.text;
    // Checking creates nothing.
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(storeServicePassword(settings, QString::fromUtf8("Öffne-Sesam 7")));
    EXPECT_TRUE(verifyServicePassword(settings, QString::fromUtf8("Öffne-Sesam 7")));
    EXPECT_FALSE(verifyServicePassword(settings, QString::fromUtf8("öffne-sesam 7")));
    EXPECT_FALSE(verifyServicePassword(settings, "Morvane"));

    // Another reader of the same file sees the new password.
    const QSettings other(path(), QSettings::IniFormat);
    EXPECT_TRUE(verifyServicePassword(other, QString::fromUtf8("Öffne-Sesam 7")));
}

TEST_F(ServicePassword, storesASaltedSlowHashNeverTheText) {
    QSettings settings(path(), QSettings::IniFormat);
    ASSERT_TRUE(storeServicePassword(settings, "Calibra2024"));
    const QByteArray first = fileContents();
    EXPECT_FALSE(first.contains("Calibra2024"));

    const std::optional<TPasswordHash> stored = readServicePasswordHash(settings);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->iterations, servicePasswordIterations);
    EXPECT_EQ(stored->salt.size(), 16);
    EXPECT_EQ(stored->hash.size(), 32);
    EXPECT_EQ(stored->hash, pbkdf2HmacSha256("Calibra2024", stored->salt, stored->iterations, 32));

    // The same password stored again gets a salt of its own, so its hash differs too.
    ASSERT_TRUE(storeServicePassword(settings, "Calibra2024"));
    const std::optional<TPasswordHash> again = readServicePasswordHash(settings);
    ASSERT_TRUE(again);
    EXPECT_NE(again->salt, stored->salt);
    EXPECT_NE(again->hash, stored->hash);
    EXPECT_TRUE(verifyServicePassword(settings, "Calibra2024"));
}

TEST_F(ServicePassword, emptyPasswordIsNeverStored) {
    QSettings settings(path(), QSettings::IniFormat);
    EXPECT_FALSE(storeServicePassword(settings, ""));
    EXPECT_FALSE(QFile::exists(path()));
    // A cancelled dialog gives the empty text; it opens nothing even if such a hash is stored.
    storeRaw(
        TPasswordHash{1000, "0123456789abcdef", pbkdf2HmacSha256("", "0123456789abcdef", 1000, 32)}
            .text());
    EXPECT_FALSE(verifyServicePassword(QSettings(path(), QSettings::IniFormat), ""));
}

TEST_F(ServicePassword, aStoredHashKeepsItsOwnWorkFactor) {
    const TPasswordHash light = hashServicePassword("Taratura", 5000);
    storeRaw(light.text());
    const QSettings settings(path(), QSettings::IniFormat);
    EXPECT_TRUE(verifyServicePassword(settings, "Taratura"));
    EXPECT_FALSE(verifyServicePassword(settings, "taratura"));
}

// A value that is not a usable hash lets no password in, the default neither: falling back to
// it would reopen the built-in password whenever the setting is damaged.
TEST_F(ServicePassword, unusableStoredValuesOpenNothing) {
    const TPasswordHash good = hashServicePassword("Morvane", 1000);
    const QString salt = QString::fromLatin1(good.salt.toBase64());
    const QString hash = QString::fromLatin1(good.hash.toBase64());
    struct Case {
        const char* name;
        QVariant value;
    } cases[] = {
        {"the password as text", QString("Morvane")},
        {"empty", QString()},
        {"other scheme", QString("pbkdf2-sha1$1000$%1$%2").arg(salt, hash)},
        {"missing part", QString("pbkdf2-sha256$1000$%1").arg(salt)},
        {"extra part", QString("pbkdf2-sha256$1000$%1$%2$x").arg(salt, hash)},
        {"count not a number", QString("pbkdf2-sha256$many$%1$%2").arg(salt, hash)},
        {"count too low", QString("pbkdf2-sha256$999$%1$%2").arg(salt, hash)},
        {"count that would freeze the window",
         QString("pbkdf2-sha256$2000000000$%1$%2").arg(salt, hash)},
        {"salt not base64", QString("pbkdf2-sha256$1000$%%%%$%1").arg(hash)},
        {"salt too short", QString("pbkdf2-sha256$1000$AAAA$%1").arg(hash)},
        {"hash cut short", QString("pbkdf2-sha256$1000$%1$%2").arg(salt, hash.left(20))},
        {"a list", QStringList{"pbkdf2-sha256", "1000"}},
    };
    for (const Case& c : cases) {
        QFile::remove(path());
        storeRaw(c.value);
        const QSettings settings(path(), QSettings::IniFormat);
        EXPECT_FALSE(readServicePasswordHash(settings)) << c.name;
        EXPECT_FALSE(verifyServicePassword(settings, "Morvane")) << c.name;
    }
    // The well-formed value of the same parts is taken.
    QFile::remove(path());
    storeRaw(good.text());
    EXPECT_TRUE(verifyServicePassword(QSettings(path(), QSettings::IniFormat), "Morvane"));
}

TEST_F(ServicePassword, settingsThatCannotBeReadOpenNothing) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General\nServicePassword\n\x01\x02");
    file.close();
    const QSettings settings(path(), QSettings::IniFormat);
    ASSERT_NE(settings.status(), QSettings::NoError);
    EXPECT_FALSE(verifyServicePassword(settings, "Morvane"));
}

// The test runs with XDG_CONFIG_HOME in a private folder, so these are the real user settings.
TEST(ServicePasswordUserSettings, storedWhereTheLanguageIs) {
    const QString path = QSettings("Tarvik", "Vestrima").fileName();
    QFile::remove(path);
    EXPECT_TRUE(verifyServicePassword("Morvane"));
    ASSERT_TRUE(storeServicePassword("Strumento-9"));
    EXPECT_TRUE(verifyServicePassword("Strumento-9"));
    EXPECT_FALSE(verifyServicePassword("Morvane"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("Strumento-9"));
    QFile::remove(path);
}

// The hash is worth guessing at only for those who can read it: the owner alone can, whether the
// file is new or was left readable to others by an older version or another program.
TEST_F(ServicePassword, theSettingsFileIsReadableByItsOwnerOnly) {
    const auto mode = [this] {
        struct stat st {};
        return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    {
        QSettings settings(path(), QSettings::IniFormat);
        ASSERT_TRUE(storeServicePassword(settings, "Strumento-9"));
    }
    EXPECT_EQ(mode(), 0600u);

    ASSERT_TRUE(QFile::remove(path()));
    {
        QFile open(path());
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.write("[General]\nLanguage=Italiano\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    {
        QSettings settings(path(), QSettings::IniFormat);
        ASSERT_TRUE(storeServicePassword(settings, "Strumento-9"));
    }
    EXPECT_EQ(mode(), 0600u);
    EXPECT_TRUE(fileContents().contains("Language=Italiano"));
}

// The user's settings reached through a link: a link to a regular file of the user writes that
// file, which becomes the owner's alone, and stays a link; a link to anything else (a pipe, a
// folder, nothing) is refused and left exactly as it was, nothing written through it.
TEST(ServicePasswordUserSettings, aLinkIsFollowedOnlyToARegularFileOfTheUser) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsPath = QSettings("Tarvik", "Vestrima").fileName();
    ASSERT_EQ(userSettingsFile(), settingsPath);
    const QByteArray settingsName = QFile::encodeName(settingsPath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).absolutePath()));
    const QString regular = dir.filePath("elsewhere.conf");
    {
        QFile f(regular);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("[General]\nLanguage=Italiano\n"), 28);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(regular).constData(), 0644), 0);
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char* name;
        QString target;
        bool stored;
    } cases[] = {
        {"a regular file of the user", regular, true},
        {"a pipe", fifo, false},
        {"a folder", dir.filePath("folder"), false},
        {"nothing (a dangling link)", dir.filePath("gone.conf"), false},
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settingsPath);
        ASSERT_TRUE(QFile::link(c.target, settingsPath));
        EXPECT_EQ(storeServicePassword("Strumento-9"), c.stored);
        struct stat link {};
        ASSERT_EQ(::lstat(settingsName.constData(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)); // the link stays a link
        EXPECT_EQ(QFileInfo(settingsPath).symLinkTarget(), QFileInfo(c.target).absoluteFilePath());
        struct stat target {};
        const bool exists = ::stat(QFile::encodeName(c.target).constData(), &target) == 0;
        if (c.stored) {
            ASSERT_TRUE(exists);
            EXPECT_TRUE(S_ISREG(target.st_mode));
            EXPECT_EQ(target.st_mode & 0777, 0600u); // the hash is nobody else's to read
            EXPECT_TRUE(verifyServicePassword("Strumento-9"));
            QFile f(c.target);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            EXPECT_TRUE(text.contains("Language=Italiano")) << text.constData();
            EXPECT_TRUE(text.contains("ServicePassword=")) << text.constData();
        }
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));                          // never replaced by a file
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone.conf"))); // nothing made where it led
    EXPECT_EQ(QDir(dir.filePath("folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    QFile::remove(settingsPath);
}

// A full disk keeps the password that was there, and says the new one is not stored.
TEST(ServicePasswordFullDisk, keepsTheStoredPassword) {
    TSmallDisk disk;
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    const QString path = disk.filePath("Vestrima.conf");
    {
        QSettings settings(path, QSettings::IniFormat);
        ASSERT_TRUE(storeServicePassword(settings, "Strumento-9"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    ASSERT_TRUE(disk.fill());
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("Padding", QString(8000, 'x')); // more than one free block
        EXPECT_FALSE(storeServicePassword(settings, "Altro-7"));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
}
