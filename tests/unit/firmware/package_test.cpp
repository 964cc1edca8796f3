/*
 * Tests extraction of firmware packages (zip archives) into a folder, the reading of update.cfg,
 * the match between a package's device code and a model kind, and the refusal of unsafe, damaged
 * or oversized archives. The fixture gives each test a fresh temporary work directory, with the
 * package folder at outside/pkg. zip() builds an archive there with the test builder, and
 * filesUnder lists every file below a root as sorted relative paths. That lets each test see
 * exactly what extraction wrote, including anything written outside the folder or left half done.
 */
#include "firmware/fw_package.h"
#include "link/errors.h"
#include "zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        // The package folder sits inside "outside", so anything escaping it is seen.
        folder = work.path() + "/outside/pkg";
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    QString zip(const std::vector<TZipMember>& members, const QString& name = "p.fw") {
        const QString path = work.path() + "/" + name;
        writeZip(path, members);
        return path;
    }
    QStringList filesUnder(const QString& root) const {
        QStringList out;
        // QDir::System also lists broken symbolic links, so a link member left on disk is counted
        // as well.
        QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // QTemporaryDir removes the whole work tree when the fixture is destroyed.
    QTemporaryDir work;
    QString folder;
};

TEST_F(PackageTest, ExtractsEveryMemberAndReadsUpdateCfg) {
    // update.cfg uses CRLF line ends and sections. The COMMAND value must come back with its inner
    // quotes intact.
    const QString p = zip({{"update.cfg", "[FW]\r\nVersion=2.1\r\nDevice=3\r\n[Update]\r\n"
                                          "COMMAND=\"%s\" -c --pn %s --fn \"%s\"\r\n"},
                           {"fw.hex", ":00000001FF\n"},
                           {"docs/readme.txt", "hello"}});
    extractFirmwarePackage(p, folder);
    EXPECT_EQ(filesUnder(folder), (QStringList{"docs/readme.txt", "fw.hex", "update.cfg"}));
    EXPECT_TRUE(hasFirmwareMembers(folder));
    const TFwPackageInfo info = readFirmwareInfo(folder);
    EXPECT_EQ(info.version, "2.1");
    EXPECT_EQ(info.device, 3);
    EXPECT_EQ(info.command, "\"%s\" -c --pn %s --fn \"%s\"");
}

TEST_F(PackageTest, MissingUpdateCfgGivesTheDefaults) {
    extractFirmwarePackage(zip({{"fw.hex", ":00000001FF\n"}}), folder);
    EXPECT_TRUE(hasFirmwareMembers(folder));
    const TFwPackageInfo info = readFirmwareInfo(folder);
    EXPECT_EQ(info.device, -1);
    EXPECT_TRUE(info.version.isEmpty());
    EXPECT_TRUE(info.command.isEmpty());
    for (const TModelRow& row : modelRows())
        EXPECT_FALSE(firmwareFitsModel(info.device, row.kind));
}

TEST_F(PackageTest, NeitherMemberFailsTheMemberTest) {
    extractFirmwarePackage(zip({{"other.bin", "x"}}), folder);
    EXPECT_FALSE(hasFirmwareMembers(folder));
}

// The device codes do not follow the kind numbers: 1 fits R-GAUGE, 2 fits K-BAROSTAT and 3 fits
// N-TIDE. Every code outside 1 to 3 fits nothing.
TEST(FirmwareCompatibility, DeviceCodeAgainstModelKind) {
    // Rows: package "Device"; columns: model kinds 0 (R-GAUGE), 1 (N-TIDE), 2 (K-BAROSTAT).
    const struct {
        int device;
        bool fits[3];
    } table[] = {{1, {true, false, false}},  {2, {false, false, true}},
                 {3, {false, true, false}},  {-1, {false, false, false}},
                 {0, {false, false, false}}, {4, {false, false, false}}};
    for (const auto& row : table)
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_EQ(firmwareFitsModel(row.device, *kindFromNumber(kind)), row.fits[kind])
                << "device " << row.device << " kind " << kind;
    for (int device : {1, 2, 3})
        EXPECT_FALSE(firmwareFitsModel(device, TModelKind::NotSet)) << "a forced update fits none";
}

TEST_F(PackageTest, RefusedPackagesWriteNothing) {
    const struct {
        const char* what;
        std::vector<TZipMember> members;
    } cases[] = {
        {"parent folder", {{"fw.hex", "x"}, {"../evil", "boom"}}},
        {"nested parent folder", {{"a/../../evil", "boom"}}},
        {"absolute path", {{"/tmp/evil", "boom"}}},
        {"drive path", {{"C:/evil", "boom"}}},
        {"backslash parent", {{"..\\evil", "boom"}}},
        {"symbolic link", {{"fw.hex", "../../evil", true}}},
    };
    for (const auto& c : cases) {
        const QString p = zip(c.members);
        try {
            extractFirmwarePackage(p, folder);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(p)) << c.what << ": " << e.what();
        }
        EXPECT_EQ(filesUnder(work.path() + "/outside"), QStringList()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(work.path() + "/evil")) << c.what;
        // The absolute-path member is checked at its absolute place, outside the work tree.
        EXPECT_FALSE(QFileInfo::exists("/tmp/evil")) << c.what;
    }
}

TEST_F(PackageTest, UnreadableFilesRaiseClearErrors) {
    const QString notZip = work.path() + "/notzip.fw";
    {
        QFile f(notZip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a zip file at all");
    }
    EXPECT_THROW(extractFirmwarePackage(notZip, folder), TError);
    EXPECT_THROW(extractFirmwarePackage(work.path() + "/missing.fw", folder), TError);

    // A member whose stored bytes were damaged fails its CRC check.
    const QByteArray payload(4096, 'A');
    // The member is stored uncompressed, so its payload appears literally in the archive and one
    // byte can be damaged in place.
    const QString p = zip({{"fw.hex", payload, false, true}}, "crc.fw");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // The offset is 100 bytes into the 4096-byte payload. If the payload is not found, indexOf
    // gives -1 and at is 99, which the next check refuses.
    const qsizetype at = bytes.indexOf(payload.left(64)) + 100; // inside the stored data
    ASSERT_GT(at, 100);
    bytes[at] = 'B';
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_THROW(extractFirmwarePackage(p, folder), TError);
    // A CRC failure leaves no partial file in the folder.
    EXPECT_EQ(filesUnder(folder), QStringList());
}

TEST_F(PackageTest, StopsAtTheSizeBound) {
    const QString p = zip({{"fw.hex", QByteArray(300 * 1024, '0')}});
    // The third argument bounds the extracted size. A 307200-byte member fails against 102400 and
    // writes nothing, but passes against 409600.
    EXPECT_THROW(extractFirmwarePackage(p, folder, 100 * 1024), TError);
    EXPECT_EQ(filesUnder(folder), QStringList());
    EXPECT_NO_THROW(extractFirmwarePackage(p, folder, 400 * 1024));
}

TEST(FirmwareTempFolder, NewPrivateFolderEachTime) {
    const QString a = makeFirmwareTempFolder();
    const QString b = makeFirmwareTempFolder();
    EXPECT_NE(a, b);
    for (const QString& f : {a, b}) {
        EXPECT_TRUE(QFileInfo(f).fileName().startsWith("tarvik"));
        // No read or write bit for group or others may be set on the new folder.
        EXPECT_EQ(QFileInfo(f).permissions() &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        removeFolder(f);
        EXPECT_FALSE(QFileInfo::exists(f));
    }
}

} // namespace
