#include "app/cli/cli.h"
#include "app/cli/cli_flash.h"
#include "i18n/translator.h"
#include "sim/instrument_sim.h"
#include "support/recording_sleeper.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Simulated instruments on COM3 (N-TIDE), COM4 (R-GAUGE) and a silent COM9, a program folder
// with a fake flash tool, and the command run in-process.
class FlashCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        silent.setSilent(true);
        qputenv("VESTRIMA_PORTS", QStringLiteral("COM3=%1;COM4=%2;COM9=%3")
                                      .arg(QString::fromStdString(ntide.devicePath()),
                                           QString::fromStdString(rgauge.devicePath()),
                                           QString::fromStdString(silent.devicePath()))
                                      .toUtf8());
        program = dir.path() + "/bin";
        ASSERT_TRUE(QDir().mkpath(program + "/FlashLoader"));
        record = dir.path() + "/tool-run.txt";
        QFile tool(program + "/FlashLoader/STMFlashLoader.exe");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n")
                       .arg(record)
                       .toUtf8());
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override { qunsetenv("VESTRIMA_PORTS"); }

    QString package(int device, const char* name = "pkg.fw") {
        const QString path = dir.path() + "/" + name;
        writeZip(path, {{"update.cfg", QStringLiteral("[FW]\nVersion=3.4\nDevice=%1\n[Update]\n"
                                                      "COMMAND=\"%s\" --pn %s --fn \"%s\"\n")
                                           .arg(device)
                                           .toUtf8()},
                        {"fw.hex", ":00000001FF\n"}});
        return path;
    }
    int run(const QStringList& args, QTextStream* in = nullptr) {
        output.clear();
        errors.clear();
        QTextStream out(&output), err(&errors);
        TFlashOptions options;
        options.readTimeoutMs = 100;
        options.sleeper = &sleeper;
        options.programFolder = program;
        options.languageFolder = QStringLiteral(VESTRIMA_LANG_DIR);
        options.in = in;
        return runFlashCommand(args, out, err, options);
    }
    QStringList toolRun() const {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    vsim::TInstrumentSim ntide{vsim::Model::NTide};
    vsim::TInstrumentSim rgauge{vsim::Model::RGauge};
    vsim::TInstrumentSim silent{vsim::Model::RGauge};
    QTemporaryDir dir;
    QString program;
    QString record;
    QString output;
    QString errors;
    TRecordingSleeper sleeper;
};

TEST_F(FlashCli, FlashesAnNTideWithItsOwnPackage) {
    EXPECT_EQ(run({"COM3", package(3), "--yes"}), CliOk) << errors.toStdString();
    EXPECT_TRUE(ntide.inLoader());
    const QStringList args = toolRun();
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--pn", "3"}));
    EXPECT_TRUE(args[3].endsWith("/fw.hex"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(args[3]).path())); // temporary folder removed
    // The instructions come from the language file.
    const QString disconnect = TTranslator::instance().message("MSG_DISCONNECT_DEV");
    ASSERT_FALSE(disconnect.isEmpty());
    EXPECT_TRUE(output.contains(disconnect));
    EXPECT_TRUE(output.contains("progress 100%"));
}

TEST_F(FlashCli, RGaugeWaitsForItsLoaderAndAsksForEnter) {
    rgauge.silenceAfter(2); // the loader takes over: register 1 stops answering
    QString answers = "\n\n\n\n";
    QTextStream in(&answers);
    EXPECT_EQ(run({"COM4", package(1)}, &in), CliOk) << errors.toStdString();
    EXPECT_EQ(output.count("[Enter]"), 4); // step 1, step 2, disconnect, connect
    EXPECT_EQ(std::count(sleeper.waits.begin(), sleeper.waits.end(), 250), 50);
    EXPECT_EQ(toolRun().value(1), "4");
}

TEST_F(FlashCli, RefusesWhatDoesNotFit) {
    const QString notZip = dir.path() + "/bad.fw";
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    const struct {
        QStringList args;
        int status;
        const char* mentions;
    } cases[] = {
        {{"COM4", package(3, "ntide.fw"), "--yes"}, CliFile, "another model"},
        {{"COM4", notZip, "--yes"}, CliFile, "bad.fw"},
        {{"COM7", package(1), "--yes"}, CliCommunication, "COM7"},
        {{"COM4"}, CliUsage, "usage"},
        {{"COM4", package(1), "--force"}, CliUsage, "--force"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), c.status)
            << c.args.join(' ').toStdString() << output.toStdString() << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.mentions)) << errors.toStdString();
    }
    EXPECT_TRUE(toolRun().isEmpty());
}

TEST_F(FlashCli, SilentPortGetsAForcedUpdate) {
    EXPECT_EQ(run({"COM9", package(7), "--yes"}), CliOk) << errors.toStdString();
    EXPECT_TRUE(output.contains("forced update"));
    EXPECT_EQ(toolRun().value(1), "9");
}

} // namespace
