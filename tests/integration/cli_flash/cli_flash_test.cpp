/*
 * Integration tests that run the flash command in-process against simulated instruments, which are
 * bound to COM names through an environment variable, with a shell script standing in for the
 * flash tool. The fixture builds the simulators, a program folder with that tool, and a private
 * temporary folder. Its sleeper switches the simulators to a new revision at the reconnect wait,
 * so a run can read back a changed revision. Each test calls run() and then inspects the captured
 * stdout and stderr, the requests each simulator received, the file where the tool records its
 * arguments, and any leftover temporary folders. The last tests drive the installed stm32flash
 * wrapper as a separate process, and interrupt a run with signals.
 */
#include "app/cli/cli.h"
#include "app/cli/cli_flash.h"
#include "firmware/fw_update.h"
#include "i18n/translator.h"
#include "model/register_coding.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/recording_sleeper.h"
#include "support/ser2net_server.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

// Register values the simulators report before and after a flash; revisionLine() formats both into
// the line a successful run prints.
constexpr std::uint32_t OldRevision = 0x01020003;
constexpr std::uint32_t NewRevision = 0x01030000;

// A shell script the user may run.
bool writeScript(const QString& path, const QByteArray& script) {
    // Removing first makes the script a fresh file rather than a rewrite of whatever was at that
    // path.
    QFile::remove(path);
    QFile file(path);
    // A short write counts as failure, so the caller's ASSERT catches a truncated script.
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return false;
    file.close();
    // The owner's execute bit is what lets the run start the script as a program; the result of
    // setting it is the function's result.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// While the user is told to reconnect the instrument (the 30 ms steps) the simulated
// instruments are switched off and on and come back with the new firmware revision; a silent
// port stays silent.
class TReconnectingSleeper : public TRecordingSleeper {
public:
    // Every wait is recorded as in the base class, and the hook runs on each 30 ms wait, not only
    // the first, so the simulators are set and restarted again at every step of the countdown.
    void sleepMs(int ms) override {
        TRecordingSleeper::sleepMs(ms);
        if (ms == 30 && atReconnect)
            atReconnect();
    }
    // Empty means the simulators are left alone, so an instrument in its loader stays there.
    std::function<void()> atReconnect;
};

// Simulated instruments on COM3 (N-TIDE), COM4 (R-GAUGE) and a silent COM9, a program folder
// with a fake flash tool, and the command run in-process.
class FlashCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The silent simulator never answers, like a port with nothing on it.
        silent.setSilent(true);
        // The command resolves COM names through this variable, so COM3, COM4 and COM9 lead to the
        // three simulators' device paths.
        qputenv("VESTRIMA_PORTS", QStringLiteral("COM3=%1;COM4=%2;COM9=%3")
                                      .arg(QString::fromStdString(ntide.devicePath()),
                                           QString::fromStdString(rgauge.devicePath()),
                                           QString::fromStdString(silent.devicePath()))
                                      .toUtf8());
        program = dir.path() + "/bin";
        ASSERT_TRUE(QDir().mkpath(program + "/FlashLoader"));
        record = dir.path() + "/tool-run.txt";
        // The fake tool appends each argument it gets to the record file, one per line, which
        // toolRun() reads back.
        QFile tool(program + "/FlashLoader/STMFlashLoader.exe");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n")
                       .arg(record)
                       .toUtf8());
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The N-TIDE keeps its revision in register 2 and the R-GAUGE in register 1; both start at
        // the old value.
        ntide.setReg(2, OldRevision);
        rgauge.setReg(1, OldRevision);
        // At the reconnect wait both instruments take the new revision and restart, so the
        // read-back after the flash sees a changed revision.
        sleeper.atReconnect = [this] {
            ntide.setReg(2, NewRevision);
            ntide.restart();
            rgauge.setReg(1, NewRevision);
            rgauge.restart();
        };
        // The temporary folders of the packages land here, where the tests can look for them.
        temp = dir.path() + "/tmp";
        ASSERT_TRUE(QDir().mkpath(temp));
        // Setting TMPDIR makes the packages' temporary folders land under temp, where
        // tempFolders() can look for leftovers.
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    void TearDown() override {
        // Environment variables are process-wide, and some tests overwrite VESTRIMA_PORTS, so both
        // are cleared for the tests that follow.
        qunsetenv("VESTRIMA_PORTS");
        qunsetenv("TMPDIR");
    }
    // Replaces the flash tool with the given script; the old file is removed first so the script
    // starts from an empty file.
    void installTool(const QByteArray& script) {
        const QString path = program + "/FlashLoader/STMFlashLoader.exe";
        QFile::remove(path);
        QFile tool(path);
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(script);
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList tempFolders() const {
        // Lists the entries that match the packages' temporary folder prefix; tests expect the
        // list to be empty once a run has cleaned up.
        return QDir(temp).entryList({"tarvik*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Builds a package for the given model number, holding an update.cfg and a minimal hex image.
    // With package(3), the COMMAND template gives the tool "--pn 3 --fn <folder>/fw.hex", which is
    // the four lines the first test reads back. Calls that keep the default name overwrite the
    // same pkg.fw.
    QString package(int device, const char* name = "pkg.fw") {
        const QString path = dir.path() + "/" + name;
        writeZip(path, {{"update.cfg", QStringLiteral("[FW]\nVersion=3.4\nDevice=%1\n[Update]\n"
                                                      "COMMAND=\"%s\" --pn %s --fn \"%s\"\n")
                                           .arg(device)
                                           .toUtf8()},
                        {"fw.hex", ":00000001FF\n"}});
        return path;
    }
    // Same layout as package(), but with the given update.cfg taken verbatim, for malformed or
    // unusual configurations.
    QString packageFrom(const QByteArray& cfg, const char* name) {
        const QString path = dir.path() + "/" + name;
        writeZip(path, {{"update.cfg", cfg}, {"fw.hex", ":00000001FF\n"}});
        return path;
    }
    int run(const QStringList& args, QTextStream* in = nullptr, TSleeper* waits = nullptr) {
        TFlashOptions options;
        // A short read timeout keeps the attempts on a silent port from slowing the tests.
        options.readTimeoutMs = 100;
        // A test may pass its own sleeper; otherwise the fixture's reconnecting sleeper answers
        // every wait.
        options.sleeper = waits ? waits : &sleeper;
        options.programFolder = program;
        options.languageFolder = QStringLiteral(VESTRIMA_LANG_DIR);
        options.in = in;
        options.terminal = terminal;
        const TCliRun run = captureCli([&](QTextStream& out, QTextStream& err) {
            return runFlashCommand(args, out, err, options);
        });
        // Output and errors are overwritten on each call, so after a loop they hold only the last
        // run's text.
        output = run.out;
        errors = run.err;
        return run.status;
    }
    QStringList toolRun() const {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Gives one entry per tool argument, or an empty list when the tool never ran and wrote no
        // file; SkipEmptyParts also drops empty arguments.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    vsim::TInstrumentSim ntide{vsim::Model::NTide};
    vsim::TInstrumentSim rgauge{vsim::Model::RGauge};
    // An R-GAUGE model that SetUp makes silent; it stands behind COM9.
    vsim::TInstrumentSim silent{vsim::Model::RGauge};
    QTemporaryDir dir;
    QString program;
    QString record;
    QString temp;
    QString output;
    QString errors;
    TReconnectingSleeper sleeper;
    // Decides whether the command may ask questions and show a progress line.
    bool terminal = false; // whether a person answers at a terminal
};

// The expected result line, such as "COM3: N-TIDE revision <old> -> <new>"; before replaces the
// old revision's text when given.
QString revisionLine(const char* port, const char* model, const char* before = nullptr) {
    return QStringLiteral("%1: %2 revision %3 -> %4")
        .arg(port, model, before ? QString(before) : revisionText(OldRevision),
             revisionText(NewRevision));
}

TEST_F(FlashCli, FlashesAnNTideWithItsOwnPackage) {
    EXPECT_EQ(run({"COM3", package(3), "--yes"}), CliOk) << errors.toStdString();
    // The N-TIDE is sent into its loader over its own port, so the '*' 'U' request must be among
    // the ones it received.
    const auto requests = ntide.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), std::vector<std::uint8_t>{'*', 'U'}),
              requests.end()); // sent to its loader
    const QStringList args = toolRun();
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--pn", "3"}));
    // The fourth argument is the image path, filled into the template's last %s.
    EXPECT_TRUE(args[3].endsWith("/fw.hex"));
    // The image lay in a temporary folder, and that folder is gone once the run ends.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(args[3]).path())); // temporary folder removed
    // The instructions come from the language file, in the command line's own wording.
    const QString disconnect = TTranslator::instance().message("MSG_DISCONNECT_DEV_CLI");
    ASSERT_FALSE(disconnect.isEmpty());
    EXPECT_TRUE(output.contains(disconnect));
    // The reconnect countdown is a terminal's progress line, nothing in a log.
    EXPECT_FALSE(output.contains("progress")) << output.toStdString();
    EXPECT_FALSE(errors.contains("flash ")) << errors.toStdString();
    // Back from its loader with the new firmware.
    EXPECT_TRUE(output.contains(revisionLine("COM3", "N-TIDE"))) << output.toStdString();
}

TEST_F(FlashCli, RGaugeWaitsForItsLoaderAndAsksForEnter) {
    // After two answers the R-GAUGE stops responding, which the command takes as its loader having
    // started.
    rgauge.silenceAfter(2); // the loader takes over: register 1 stops answering
    terminal = true;
    // The "y" confirms the flash, and the four empty lines answer the four [Enter] prompts counted
    // below.
    QString answers = "y\n\n\n\n\n";
    QTextStream in(&answers);
    EXPECT_EQ(run({"COM4", package(1)}, &in), CliOk) << errors.toStdString();
    EXPECT_EQ(output.count("[Enter]"), 4); // step 1, step 2, disconnect, connect
    // The command line's own wording: Enter, not the window's OK button.
    for (const char* key : {"MSG_STEP_1", "MSG_STEP_2", "MSG_DISCONNECT_DEV", "MSG_CONNECT_DEV"}) {
        const QString own = TTranslator::instance().message(QString::fromLatin1(key) + "_CLI");
        ASSERT_FALSE(own.isEmpty()) << key;
        EXPECT_TRUE(output.contains(own)) << key;
    }
    EXPECT_FALSE(output.contains("press OK")) << output.toStdString();
    // With silence after two answers, this run waits exactly 50 times for 250 ms.
    EXPECT_EQ(std::count(sleeper.waits.begin(), sleeper.waits.end(), 250), 50);
    // The second tool argument is the port number of COM4.
    EXPECT_EQ(toolRun().value(1), "4");
    // What the wait for the loader waits for, and the way out.
    EXPECT_TRUE(output.contains(TTranslator::instance().message("MSG_WAIT_LOADER")));
    EXPECT_TRUE(output.contains("Ctrl-C cancels the update"));
    EXPECT_TRUE(output.contains(revisionLine("COM4", "R-GAUGE"))) << output.toStdString();
}

TEST_F(FlashCli, RefusesWhatDoesNotFit) {
    const QString notZip = dir.path() + "/bad.fw";
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    // Each case gives the arguments, the exit status expected, and a text that stderr must
    // contain.
    const struct {
        QStringList args;
        int status;
        const char* mentions;
    } cases[] = {
        {{"COM4", package(3, "ntide.fw"), "--yes"}, CliFile, "another model (Device=3)"},
        // A Device no int holds is named as written, not as the -1 it was read as.
        {{"COM4",
          packageFrom("[FW]\nDevice=99999999999\n[Update]\nCOMMAND=\"%s\" --pn %s --fn \"%s\"\n",
                      "big.fw"),
          "--yes"},
         CliFile,
         "Device=99999999999 is not a model number"},
        {{"COM4",
          packageFrom("[FW]\nDevice=R1\n[Update]\nCOMMAND=\"%s\" --pn %s --fn \"%s\"\n", "word.fw"),
          "--yes"},
         CliFile,
         "Device=R1 is not a model number"},
        {{"COM4",
          packageFrom("[FW]\nVersion=1\n[Update]\nCOMMAND=\"%s\" --pn %s --fn \"%s\"\n", "none.fw"),
          "--yes"},
         CliFile,
         "gives no Device"},
        {{"COM4", notZip, "--yes"}, CliFile, "bad.fw"},
        {{"COM7", package(1), "--yes"}, CliCommunication, "COM7"},
        {{"COM4"}, CliUsage, "usage"},
        {{"COM4", package(1), "--now"}, CliUsage, "--now"},
    };
    // All cases run against the same fixture; none may start the tool, which the check after the
    // loop confirms.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), c.status)
            << c.args.join(' ').toStdString() << output.toStdString() << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.mentions)) << errors.toStdString();
    }
    EXPECT_TRUE(toolRun().isEmpty());
}

// The version is the package's text: its control characters (an escape sequence, a carriage
// return, a C1 CSI) never reach the terminal.
TEST_F(FlashCli, APackageVersionCannotDriveTheTerminal) {
    // The Version value holds control characters between "3.4" and the trailing text; none of them
    // may appear in the output.
    const QString pkg = packageFrom("[FW]\nVersion=3.4\x1b[2J\rX\xc2\x9b"
                                    "31m\nDevice=3\n"
                                    "[Update]\nCOMMAND=\"%s\" --pn %s --fn \"%s\"\n",
                                    "ctl.fw");
    EXPECT_EQ(run({"COM3", pkg, "--yes"}), CliOk) << errors.toStdString();
    // The visible start of the version survives, so the output is cleaned rather than the version
    // being dropped.
    EXPECT_TRUE(output.contains("package ctl.fw: version 3.4")) << output.toStdString();
    // Checks the three characters separately; the message prints the one that leaked as a hex code
    // point.
    for (const QChar c : {QChar(0x1b), QChar(u'\r'), QChar(0x9b)})
        EXPECT_FALSE(output.contains(c)) << "U+" << std::hex << int(c.unicode());
}

TEST_F(FlashCli, ASilentPortIsFlashedOnlyWithForceAndAsksAtATerminal) {
    // Nothing answers on COM9 before or after: a mistyped number looks the same, so only
    // --force flashes it, and the instrument's coming back cannot be confirmed.
    const struct {
        const char* name;
        QStringList args;
        bool terminal;
        const char* answers;
        int status;
        bool asked;
        bool flashed;
        const char* mentions; // in stderr
    } cases[] = {
        {"no --force",
         {"COM9", package(7), "--yes"},
         false,
         "",
         CliUsage,
         false,
         false,
         "--force flashes it anyway"},
        {"no --force at a terminal",
         {"COM9", package(7)},
         true,
         "y\n",
         CliUsage,
         false,
         false,
         "--force flashes it anyway"},
        {"--force",
         {"COM9", package(7), "--yes", "--force"},
         false,
         "",
         CliCommunication,
         false,
         true,
         "did not answer afterwards"},
        {"--force at a terminal, no",
         {"COM9", package(7), "--force"},
         true,
         "n\n",
         CliUsage,
         true,
         false,
         "not confirmed; nothing was flashed"},
        {"--force at a terminal, yes",
         {"COM9", package(7), "--force"},
         true,
         "y\n\n\n",
         CliCommunication,
         true,
         true,
         "did not answer afterwards"},
    };
    // The record file is removed before each case, so toolRun() shows only that case's tool run.
    for (const auto& c : cases) {
        QFile::remove(record);
        terminal = c.terminal;
        QString answers = QString::fromLatin1(c.answers);
        QTextStream in(&answers);
        EXPECT_EQ(run(c.args, &in), c.status) << c.name << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.mentions)) << c.name << errors.toStdString();
        // The question appears only where --force and a terminal come together.
        EXPECT_EQ(output.contains("onto the unidentified instrument on COM9? [y/N]"), c.asked)
            << c.name << output.toStdString();
        // QStringList::value gives an empty string for a missing index, so an unflashed case
        // compares as "", and a flashed one shows port number 9.
        EXPECT_EQ(toolRun().value(1), c.flashed ? "9" : "") << c.name;
        // Every case, including refused and failed ones, must leave no temporary folder behind.
        EXPECT_EQ(tempFolders(), QStringList()) << c.name;
    }
}

TEST_F(FlashCli, AtATerminalTheFlashIsConfirmedFirst) {
    // The N-TIDE goes to its loader without a step to confirm: the question is all that stands
    // between a typo and a flash.
    terminal = true;
    const struct {
        const char* name;
        QStringList args;
        const char* answers;
        int status;
        bool flashed;
    } cases[] = {
        {"yes", {"COM3", package(3)}, "y\n\n\n", CliOk, true},
        {"no", {"COM3", package(3)}, "n\n", CliUsage, false},
        {"just Enter", {"COM3", package(3)}, "\n", CliUsage, false},
        {"--yes", {"COM3", package(3), "--yes"}, "", CliOk, true},
        // Without a terminal only --yes confirms: a "y" in a pipe is no person's answer.
        {"piped y", {"COM3", package(3)}, "y\n\n\n", CliUsage, false},
    };
    for (const auto& c : cases) {
        QFile::remove(record);
        // Only the "piped y" case runs without a terminal, so its "y" comes from a pipe and does
        // not count as an answer.
        terminal = QString(c.name) != "piped y";
        QString answers = QString::fromLatin1(c.answers);
        QTextStream in(&answers);
        EXPECT_EQ(run(c.args, &in), c.status) << c.name << errors.toStdString();
        // The question is expected whenever a person is at the terminal and --yes was not given.
        EXPECT_EQ(output.contains("Flash pkg.fw onto the N-TIDE on COM3? [y/N]"),
                  QString(c.name) != "--yes" && terminal)
            << c.name << output.toStdString();
        EXPECT_EQ(!toolRun().isEmpty(), c.flashed) << c.name;
        // Either the instrument was never sent to its loader, or the reconnect hook brought it
        // back.
        EXPECT_EQ(ntide.inLoader(), false) << c.name; // not flashed, or back from the loader
        if (!c.flashed) {
            EXPECT_TRUE(errors.contains("nothing was flashed")) << c.name;
        }
    }
}

TEST_F(FlashCli, AnInstrumentThatDoesNotComeBackIsAWarning) {
    // With no hook, the reconnect steps leave the N-TIDE in its loader, so no read-back gets an
    // answer.
    sleeper.atReconnect = nullptr; // the N-TIDE stays in its loader
    EXPECT_EQ(run({"COM3", package(3), "--yes"}), CliCommunication);
    EXPECT_FALSE(toolRun().isEmpty());
    EXPECT_TRUE(errors.contains("warning: the flash tool finished, but the instrument on COM3 "
                                "did not answer afterwards"))
        << errors.toStdString();
    // No revision line is printed, since no new revision was read back.
    EXPECT_FALSE(output.contains("->"));
    // Asked a bounded number of times, a pause apart.
    EXPECT_EQ(
        std::count(sleeper.waits.begin(), sleeper.waits.end(), TFwUpdateProcedure::ReadBackPauseMs),
        TFwUpdateProcedure::ReadBackAttempts); // with the pause after the tool's end
}

TEST_F(FlashCli, AToolThatDidNotFlashIsNoSuccess) {
    const struct {
        const char* name;
        QByteArray script; // empty: no tool at all
        const char* mentions;
    } cases[] = {
        {"failing", "#!/bin/sh\nexit 7\n", "ended with status 7"},
        {"printing and failing", "#!/bin/sh\necho writing\nexit 1\n", "ended with status 1"},
    };
    for (const auto& c : cases) {
        // Each case sends the N-TIDE to its loader before the tool fails, so it is restarted to
        // answer again.
        ntide.restart(); // out of the loader the last case left it in
        QFile::remove(program + "/FlashLoader/STMFlashLoader.exe");
        if (!c.script.isEmpty())
            installTool(c.script);
        if (QByteArray(c.name) == "not executable")
            QFile::setPermissions(program + "/FlashLoader/STMFlashLoader.exe",
                                  QFile::ReadOwner | QFile::WriteOwner);
        // A tool that exits with a nonzero status is a communication failure, not a success.
        EXPECT_EQ(run({"COM3", package(3), "--yes"}), CliCommunication) << c.name;
        EXPECT_TRUE(errors.contains(c.mentions)) << c.name << errors.toStdString();
        // The message says the instrument waits in its loader, because it was sent there before
        // the tool ran.
        EXPECT_TRUE(errors.contains("waits in its loader")) << c.name;
        const QString disconnect = TTranslator::instance().message("MSG_DISCONNECT_DEV_CLI");
        // The reconnect instructions come only after a flash that worked.
        EXPECT_FALSE(output.contains(disconnect)) << c.name; // no "finished" for a failed flash
        EXPECT_EQ(tempFolders(), QStringList()) << c.name;
    }
}

TEST_F(FlashCli, ADevicePathIsTakenUnderItsComNameOrRefused) {
    // A device path that appears in VESTRIMA_PORTS is accepted and reported under its COM name.
    EXPECT_EQ(run({QString::fromStdString(ntide.devicePath()), package(3), "--yes"}), CliOk)
        << errors.toStdString();
    EXPECT_TRUE(output.contains("is COM3"));
    EXPECT_EQ(toolRun().value(1), "3");

    // This simulator is missing from the port map, so its path has no COM name; it is refused
    // before any request reaches it.
    vsim::TInstrumentSim unnamed(vsim::Model::RGauge);
    const QString path = QString::fromStdString(unnamed.devicePath());
    EXPECT_EQ(run({path, package(1), "--yes"}), CliUsage);
    EXPECT_TRUE(errors.contains(path + " has no COM name")) << errors.toStdString();
    EXPECT_TRUE(unnamed.requests().empty());
}

TEST_F(FlashCli, JsonGivesEachStepAsAnObject) {
    ASSERT_EQ(run({"COM3", package(3), "--yes", "--json"}), CliOk) << errors.toStdString();
    QStringList events;
    QList<int> percents;
    QJsonObject flashed;
    // Each line of stdout must be a complete JSON object. Progress events are collected apart from
    // the rest, and messages are listed by their key.
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8());
        ASSERT_TRUE(doc.isObject()) << "not JSON: " << line.toStdString();
        const QJsonObject o = doc.object();
        const QString event = o.value("event").toString();
        if (event == "progress") {
            percents << o.value("percent").toInt();
            continue;
        }
        events << (event == "message" ? "message " + o.value("key").toString() : event);
        if (event == "instrument") {
            EXPECT_EQ(o.value("model").toString(), "N-TIDE");
        } else if (event == "package") {
            EXPECT_EQ(o.value("version").toString(), "3.4");
        } else if (event == "flashed") {
            flashed = o;
        }
    }
    EXPECT_EQ(events, (QStringList{"instrument", "package", "message MSG_DISCONNECT_DEV",
                                   "message MSG_CONNECT_DEV", "status", "flashed"}))
        << events.join(", ").toStdString();
    // Without a terminal, the reconnect countdown appears only as progress events, in steps of ten
    // from 0 to 100.
    EXPECT_EQ(percents, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(flashed.value("before").toString(), revisionText(OldRevision));
    EXPECT_EQ(flashed.value("after").toString(), revisionText(NewRevision));
    EXPECT_TRUE(flashed.value("cameBack").toBool());
}

TEST_F(FlashCli, TheToolIsTheOneNamedThenTheSettingThenTheProgramsOwn) {
    const QString other = dir.path() + "/other tool";
    ASSERT_TRUE(
        writeScript(other, QStringLiteral("#!/bin/sh\necho other >> '%1'\n").arg(record).toUtf8()));
    const struct {
        const char* name;
        QStringList extra;
        const char* setting;
        const char* ran; // first line the tool wrote
    } cases[] = {
        {"the program's own FlashLoader tool", {}, "", "--pn"},
        {"--flash-tool", {"--flash-tool", other}, "", "other"},
        {"--flash-tool=", {"--flash-tool=" + other}, "", "other"},
        {"the FlashTool setting", {}, "set", "other"},
        {"--flash-tool before the setting", {"--flash-tool", other}, "/nowhere/tool", "other"},
    };
    for (const auto& c : cases) {
        // The setting is prepared for each case: "set" points it at the other tool, any other text
        // is stored as a path, and an empty text removes it.
        QSettings settings("Tarvik", "Vestrima");
        if (QByteArray(c.setting) == "set")
            settings.setValue("FlashTool", other);
        else if (*c.setting)
            settings.setValue("FlashTool", QString::fromLatin1(c.setting));
        else
            settings.remove("FlashTool");
        settings.sync();
        QFile::remove(record);
        // The previous case left the N-TIDE after a flash, so it is restarted before the next one.
        ntide.restart();
        EXPECT_EQ(run(QStringList{"COM3", package(3), "--yes"} + c.extra), CliOk)
            << c.name << errors.toStdString();
        // The program's own fake tool writes its first argument, "--pn", first, while the other
        // tool writes "other"; the first line tells which of the two ran.
        EXPECT_EQ(toolRun().value(0), c.ran) << c.name;
    }
    // The setting is stored persistently, so it is removed before the test ends.
    QSettings("Tarvik", "Vestrima").remove("FlashTool");
    // --flash-tool as the last argument has no value, which is a usage error.
    EXPECT_EQ(run({"COM3", package(3), "--flash-tool"}), CliUsage);
    EXPECT_TRUE(errors.contains("--flash-tool needs a value")) << errors.toStdString();
}

// What would keep the flash from running is found while the instrument still runs its own
// firmware: the N-TIDE is never sent to its loader ('*' 'U') for a flash that cannot happen.
TEST_F(FlashCli, WhatCannotFlashIsFoundBeforeTheLoader) {
    // Builds a package from a raw configuration, with or without the image, to cover a package
    // that holds no fw.hex.
    const auto packageWith = [&](const QByteArray& cfg, bool image, const char* name) {
        const QString path = dir.path() + "/" + name;
        std::vector<TZipMember> members{{"update.cfg", cfg}};
        if (image)
            members.push_back({"fw.hex", ":00000001FF\n"});
        writeZip(path, members);
        return path;
    };
    const QByteArray good = "[FW]\nVersion=3.4\nDevice=3\n[Update]\n"
                            "COMMAND=\"%s\" --pn %s --fn \"%s\"\n";
    const struct {
        const char* name;
        QString package;
        bool tool; // the tool is there and may run
        int status;
        const char* mentions;
    } cases[] = {
        {"missing tool", package(3), false, CliFile, "is missing or cannot be run"},
        {"tool not executable", package(3), true, CliFile, "is missing or cannot be run"},
        {"no image", packageWith(good, false, "noimage.fw"), true, CliFile, "holds no fw.hex"},
        {"unclosed quote",
         packageWith("[FW]\nDevice=3\n[Update]\nCOMMAND=\"%s\" --pn %s --fn \"%s\n", true,
                     "quote.fw"),
         true, CliFile, "not usable"},
        {"empty command", packageWith("[FW]\nDevice=3\n[Update]\nCOMMAND=\n", true, "empty.fw"),
         true, CliFile, "not usable"},
    };
    for (const auto& c : cases) {
        // Clearing the requests makes the later '*' 'U' check see only this case's traffic.
        ntide.clearRequests();
        // A fresh tool is installed for each case and then removed or made non-executable, so one
        // case's tool never carries over to the next.
        installTool("#!/bin/sh\nexit 0\n");
        if (!c.tool) {
            QFile::remove(program + "/FlashLoader/STMFlashLoader.exe");
        } else if (QByteArray(c.name) == "tool not executable") {
            QFile::setPermissions(program + "/FlashLoader/STMFlashLoader.exe",
                                  QFile::ReadOwner | QFile::WriteOwner);
        }
        EXPECT_EQ(run({"COM3", c.package, "--yes"}), c.status) << c.name;
        EXPECT_TRUE(errors.contains(c.mentions)) << c.name << errors.toStdString();
        const auto requests = ntide.requests();
        EXPECT_EQ(std::find(requests.begin(), requests.end(), std::vector<std::uint8_t>{'*', 'U'}),
                  requests.end())
            << c.name;
        EXPECT_FALSE(ntide.inLoader()) << c.name;
        EXPECT_EQ(tempFolders(), QStringList()) << c.name;
    }
}

// A COM name that stands for a port on the network passes the COM check, but the flash tool
// opens only a serial device of this computer: the flash is refused before the loader, with the
// instrument left running its firmware and nothing extracted left behind.
TEST_F(FlashCli, ANetworkPortIsRefusedBeforeTheLoader) {
    // The test is skipped rather than failed on systems without ser2net.
    if (!TSer2net::available())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
    vsim::TInstrumentSim remoteTide(vsim::Model::NTide);
    vsim::TInstrumentSim remoteGauge(vsim::Model::RGauge);
    TSer2net server;
    // Each serve() call gives the network name under which ser2net offers a simulator's device,
    // here over RFC 2217 and raw TCP.
    const QString rfc2217 = server.serve(remoteTide.devicePath(), TSer2net::Protocol::Rfc2217);
    const QString raw = server.serve(remoteGauge.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());
    // This replaces the fixture's port map for this test; TearDown clears it afterwards.
    qputenv("VESTRIMA_PORTS", QStringLiteral("COM5=%1;COM6=%2").arg(rfc2217, raw).toUtf8());
    const struct {
        const char* port;
        vsim::TInstrumentSim& sim;
        int device;
        QString name;
    } cases[] = {{"COM5", remoteTide, 3, rfc2217}, {"COM6", remoteGauge, 1, raw}};
    for (const auto& c : cases) {
        EXPECT_EQ(run({c.port, package(c.device), "--yes"}), CliUsage) << c.port;
        EXPECT_TRUE(
            errors.contains(QStringLiteral("%1 is the network port %2").arg(c.port, c.name)))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains("nothing was sent to the instrument")) << errors.toStdString();
        // Identified, then left alone: no loader entry, no boot lines, no flash.
        const auto requests = c.sim.requests();
        // Requests did arrive, so the instrument was identified over the network before the flash
        // was refused.
        EXPECT_FALSE(requests.empty()) << c.port;
        EXPECT_EQ(std::find(requests.begin(), requests.end(), std::vector<std::uint8_t>{'*', 'U'}),
                  requests.end())
            << c.port;
        EXPECT_FALSE(c.sim.inLoader()) << c.port;
        EXPECT_TRUE(toolRun().isEmpty()) << c.port;
        EXPECT_EQ(tempFolders(), QStringList()) << c.port;
    }
}

// COM123 is flashed as COM123, not as COM12: the tool gets the whole number, and the device the
// port stands for in its environment.
TEST_F(FlashCli, TheToolGetsTheWholePortNumberAndItsDevice) {
    // COM12 leads to the silent simulator, so a port number cut to its first digits would show up
    // as requests there.
    qputenv("VESTRIMA_PORTS", QStringLiteral("COM12=%1;COM123=%2")
                                  .arg(QString::fromStdString(silent.devicePath()),
                                       QString::fromStdString(ntide.devicePath()))
                                  .toUtf8());
    // The tool records its arguments and then two environment variables, so a run gives four lines
    // plus two.
    installTool(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n"
                               "echo \"$VESTRIMA_FLASH_PORT\" >> '%1'\n"
                               "echo \"$VESTRIMA_FLASH_DEVICE\" >> '%1'\n")
                    .arg(record)
                    .toUtf8());
    EXPECT_EQ(run({"COM123", package(3), "--yes"}), CliOk) << errors.toStdString();
    const QStringList args = toolRun();
    ASSERT_EQ(args.size(), 6) << args.join(' ').toStdString();
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--pn", "123"}));
    EXPECT_EQ(args[4], "COM123");
    EXPECT_EQ(args[5], QString::fromStdString(ntide.devicePath()));
    EXPECT_TRUE(silent.requests().empty()); // COM12 was never touched
}

// With --json the standard output carries JSON objects only, however much the tool prints: the
// tool's own output goes to the standard error stream.
TEST_F(FlashCli, JsonStaysJsonWhenTheToolPrints) {
    // The tool prints to both of its streams; with --json the command must keep all of this off
    // stdout.
    installTool("#!/bin/sh\necho 'stm32flash 0.7'\necho 'Wrote and verified address 0x08000000'\n"
                "echo 'a warning' >&2\n");
    QTemporaryDir streams;
    ASSERT_TRUE(streams.isValid());
    const QString toolOut = streams.path() + "/out";
    const QString toolErr = streams.path() + "/err";
    // The tool writes to the process's own descriptors; they are caught in files for the run.
    std::fflush(stdout);
    std::fflush(stderr);
    // The original descriptors are kept so that they can be restored after the run.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    const int outFd = ::open(QFile::encodeName(toolOut).constData(), O_WRONLY | O_CREAT, 0600);
    const int errFd = ::open(QFile::encodeName(toolErr).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(outFd, 0);
    ASSERT_GE(errFd, 0);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    const int status = run({"COM3", package(3), "--yes", "--json"});
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    for (int fd : {savedOut, savedErr, outFd, errFd})
        ::close(fd);
    EXPECT_EQ(status, CliOk) << errors.toStdString();
    QFile out(toolOut);
    QFile err(toolErr);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly) && err.open(QIODevice::ReadOnly));
    // The stdout file stays empty, and the tool's stdout is found with its stderr in the other
    // file.
    EXPECT_EQ(out.readAll(), QByteArray()); // nothing of the tool on the standard output
    const QByteArray aside = err.readAll();
    EXPECT_TRUE(aside.contains("Wrote and verified address 0x08000000")) << aside.constData();
    EXPECT_TRUE(aside.contains("a warning"));
    // The text captured from the command is still one JSON object per line.
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(QJsonDocument::fromJson(line.toUtf8()).isObject()) << line.toStdString();
}

// The stm32flash wrapper the package installs turns the packages' template into a stm32flash
// command line on the port's device.
TEST(FlashWrapper, TurnsTheTemplateIntoAStm32flashCommand) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.path() + "/stm32flash-args";
    // The fake stm32flash writes its whole argument list to the record file, so each case can
    // compare the command line that was built.
    const QString fake = dir.path() + "/stm32flash";
    ASSERT_TRUE(
        writeScript(fake, QStringLiteral("#!/bin/sh\necho \"$*\" > '%1'\n").arg(record).toUtf8()));
    const QString image = dir.path() + "/fw.hex";
    QFile hex(image);
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(":00000001FF\n");
    hex.close();
    // The simulator serves only to provide a real device path for the port.
    vsim::TInstrumentSim port(vsim::Model::RGauge);
    const QString device = QString::fromStdString(port.devicePath());

    const struct {
        const char* name;
        QStringList args;
        int status;
        QString stm32flash; // its arguments; empty: not run
        // By default FLASH_DEVICE gives the device, as when the wrapper is run by hand;
        // fromProgram sets the variables the program passes to the tool instead.
        bool byHandDevice = true;
        bool fromProgram = false;
    } cases[] = {
        {"options of the template",
         {"-c", "--pn", "3", "--br", "57600", "-i", "rts,dtr", "--fn", image, "-r", "--a",
          "8000000"},
         0,
         "-b 57600 -w " + image + " -v -g 0x8000000 " + device},
        {"two plain values", {"3", image}, 0, "-w " + image + " -v " + device},
        {"no image", {"--pn", "3"}, 2, {}},
        {"an image that is not there", {"--pn", "3", "--fn", dir.path() + "/none.hex"}, 2, {}},
        {"a device path as the port", {"--pn", "/dev/tty0", "--fn", image}, 2, {}, false},
        // Started by the program, the template chooses neither the device nor the image.
        {"the program's values over the template's",
         {"--pn", "/dev/tty0", "--fn", "/etc/hostname"},
         0,
         "-w " + image + " -v " + device,
         false,
         true},
    };
    for (const auto& c : cases) {
        QFile::remove(record);
        QProcess wrapper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STM32FLASH", fake);
        if (c.byHandDevice)
            env.insert("FLASH_DEVICE", device);
        if (c.fromProgram) {
            env.insert("VESTRIMA_FLASH_PORT", "COM123");
            env.insert("VESTRIMA_FLASH_DEVICE", device);
            env.insert("VESTRIMA_FLASH_IMAGE", image);
        }
        wrapper.setProcessEnvironment(env);
        // The path of the wrapper under test comes from the build as a compile-time define.
        wrapper.start(QStringLiteral(VESTRIMA_FLASH_WRAPPER), c.args);
        // A wrapper that hangs fails this case after ten seconds instead of blocking the suite.
        ASSERT_TRUE(wrapper.waitForFinished(10000)) << c.name;
        EXPECT_EQ(wrapper.exitCode(), c.status) << c.name << wrapper.readAllStandardError().data();
        QFile args(record);
        // No record file means stm32flash was not run, which compares equal to an empty
        // expectation.
        const QString ran = args.open(QIODevice::ReadOnly)
                                ? QString::fromUtf8(args.readAll()).trimmed()
                                : QString();
        EXPECT_EQ(ran, c.stm32flash) << c.name;
    }
}

// Sends itself a signal at the first wait of the loader's pause.
class TSignallingSleeper : public TRecordingSleeper {
public:
    // Raises the signal once, at the first 250 ms wait, while the command waits for the R-GAUGE's
    // loader.
    explicit TSignallingSleeper(int sig_) : sig(sig_) {}
    void sleepMs(int ms) override {
        TRecordingSleeper::sleepMs(ms);
        if (ms == 250 && !sent) {
            sent = true;
            std::raise(sig);
        }
    }
    int sig;
    // Keeps the signal from being raised again on later waits.
    bool sent = false;
};

TEST_F(FlashCli, AnInterruptedFlashLeavesNoTemporaryFolder) {
    // Ctrl-C while the R-GAUGE still answers, its loader not started: nothing flashed, the
    // instrument left as it was.
    rgauge.clearRequests();
    // The thread acts as the user: once the R-GAUGE has received five requests, it sends SIGINT to
    // the whole process while the command is still talking to it.
    std::thread user([this] {
        while (rgauge.requests().size() < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(::getpid(), SIGINT);
    });
    // A run ended by a signal exits with 128 plus the signal number, as a shell reports it.
    EXPECT_EQ(run({"COM4", package(1), "--yes"}), 128 + SIGINT);
    user.join();
    EXPECT_TRUE(errors.contains("interrupted by SIGINT; nothing was flashed and the instrument "
                                "runs its firmware as before"))
        << errors.toStdString();
    EXPECT_TRUE(toolRun().isEmpty());
    EXPECT_EQ(tempFolders(), QStringList());

    // SIGINT once the loader runs: the tool never runs either.
    rgauge.silenceAfter(2);
    TSignallingSleeper interrupting(SIGINT);
    EXPECT_EQ(run({"COM4", package(1), "--yes"}, nullptr, &interrupting), 128 + SIGINT);
    EXPECT_TRUE(errors.contains("interrupted by SIGINT; nothing was flashed; an instrument "
                                "waiting in its loader"))
        << errors.toStdString();
    EXPECT_TRUE(toolRun().isEmpty());
    EXPECT_EQ(tempFolders(), QStringList());

    // SIGTERM while the tool runs: the tool is ended as well.
    installTool(QStringLiteral("#!/bin/sh\necho started > '%1'\nkill -TERM $PPID\n"
                               "exec sleep 30\n")
                    .arg(record)
                    .toUtf8());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"COM3", package(3), "--yes"}), 128 + SIGTERM) << errors.toStdString();
    // Finishing well under the tool's 30 seconds shows that the tool was ended and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The tool writes with '>', so a single line shows it started exactly once.
    EXPECT_EQ(toolRun(), QStringList{"started"});
    EXPECT_TRUE(errors.contains("may be half written")) << errors.toStdString();
    EXPECT_EQ(tempFolders(), QStringList());
}

} // namespace
