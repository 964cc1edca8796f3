/*
 * Exercises saving and loading of a configuration file in a temporary folder. Each test starts
 * from an R-GAUGE model whose record holds the sample values, so saved text and record can be
 * compared byte for byte. A save must replace the file whole and leave no extra file behind. A
 * failed save must keep the previous contents and throw an error with a fixed message plus the
 * system's reason. A load must fill the record exactly, and a failed one must name the file and
 * leave the record unchanged.
 */
#include "config_fixture.h"
#include "link/checked_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

namespace {

class ConfigFileIo : public ::testing::Test {
protected:
    // A failed ASSERT here stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        device = makeModel("R-GAUGE");
        record() = sampleRGauge();
    }
    // The cast is dereferenced without a check, so the model's data must be a TRGaugeData.
    TRGaugeData& record() { return *dynamic_cast<TRGaugeData*>(device->getData()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray contents(const QString& file) {
        QFile f(file);
        // An unreadable file yields a marker text that no saved configuration matches, so a
        // comparison fails instead of matching empty contents.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& file, const QByteArray& text) {
        QFile f(file);
        // A failed ASSERT only returns from this helper; the calling test goes on and fails later
        // on the contents.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir;
    std::unique_ptr<TDevice> device;
};

TEST_F(ConfigFileIo, saveWritesTheTextAndNothingElse) {
    const QString file = path(QStringLiteral("pump.old.cfg"));
    write(file, QByteArray(4000, 'x')); // replaced whole, not overwritten in part
    saveConfiguration(*device, file);
    EXPECT_EQ(contents(file), configurationText(*device));
    // No temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("pump.old.cfg")});
}

// The window shows the fixed text; the command line adds the reason the system gave.
TEST_F(ConfigFileIo, aFailedSaveHasItsFixedTextAndTheReason) {
    const struct {
        QString file;
        const char* reason;
    } cases[] = {
        {path(QStringLiteral("missing/unit.cfg")), "No such file or directory"},
        {QStringLiteral("/dev/full"), "No space left on device"},
    };
    // /dev/full is the Linux device whose writes fail with no space left; the missing folder makes
    // the file impossible to create.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        try {
            saveConfiguration(*device, c.file);
            ADD_FAILURE() << "saved";
        } catch (const TFileWriteError& e) {
            // The message holds only the fixed text and the path; the detail appends ": " and the
            // system's reason.
            EXPECT_EQ(e.message(), QStringLiteral("Impossibile creare il file ") + c.file);
            EXPECT_EQ(e.detail(), e.message() + QStringLiteral(": ") + c.reason);
        }
    }
    // The missing folder must not have been created along the way.
    EXPECT_FALSE(QFile::exists(cases[0].file));
}

TEST_F(ConfigFileIo, failedSaveKeepsThePreviousFile) {
    const QString file = path(QStringLiteral("unit.cfg"));
    saveConfiguration(*device, file);
    const QByteArray previous = contents(file);

    // A NaN threshold makes the second save throw, so the file that already existed must come
    // through the failure unchanged.
    record().alarmThreshold = std::nan("");
    EXPECT_THROW(saveConfiguration(*device, file), TError);
    EXPECT_EQ(contents(file), previous);

    // A folder in the way of the file fails too, and leaves the folder alone.
    const QString folder = path(QStringLiteral("folder.cfg"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.cfg")));
    record().alarmThreshold = 1.0;
    EXPECT_THROW(saveConfiguration(*device, folder), TError);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ConfigFileIo, loadReadsTheFileIntoTheRecord) {
    const QString file = path(QStringLiteral("unit.cfg"));
    saveConfiguration(*device, file);
    // Resetting to a default record first means the checks below can only pass if the load filled
    // it.
    record() = TRGaugeData();
    loadConfiguration(*device, file);
    EXPECT_EQ(configurationText(*device), contents(file));
    EXPECT_EQ(record().alarmThreshold, 37.5);
}

TEST_F(ConfigFileIo, loadFailuresNameTheFile) {
    const QString rGaugeFile = path(QStringLiteral("rgauge.cfg"));
    saveConfiguration(*device, rGaugeFile);
    const QString big = path(QStringLiteral("big.cfg"));
    // 2 << 20 is 2097152 spaces, which must be reported as not being a configuration.
    write(big, QByteArray(2 << 20, ' '));

    struct Case {
        QString file;
        TConfigFileError::Reason reason;
    };
    // A missing file and a folder are both Unreadable; the R-GAUGE file is valid but loaded into
    // another model.
    const Case cases[] = {
        {path(QStringLiteral("none.cfg")), TConfigFileError::Unreadable},
        {dir.path(), TConfigFileError::Unreadable},
        {big, TConfigFileError::NotConfiguration},
        {rGaugeFile, TConfigFileError::WrongModel}, // into a K-BAROSTAT
    };
    std::unique_ptr<TDevice> barostat = makeModel("K-BAROSTAT");
    auto& data = *dynamic_cast<TRGaugeData*>(barostat->getData());
    // The marker 12 must survive every failed load, showing the record is left untouched.
    data.KP = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        try {
            loadConfiguration(*barostat, c.file);
            ADD_FAILURE() << "loaded";
        } catch (const TConfigFileError& e) {
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_TRUE(e.message().contains(c.file)) << e.message().toStdString();
        }
        EXPECT_EQ(data.KP, 12);
    }
}

} // namespace
