/*
 * Exercises TFwUpdateProcedure through the firmware update steps: choosing a zip package holding
 * update.cfg and fw.hex for the connected model, entering the loader, running an external flash
 * tool, and reading the revision back. FlashFixture builds a temporary program folder whose
 * FlashLoader/STMFlashLoader.exe is a shell script recording its working folder and arguments.
 * This lets the tests check the command line the procedure builds. Waits go through
 * TRecordingSleeper and user output through TRecordingFeedback, so timings and messages are
 * compared as lists without real delays. choosePackage comes before flash, and the full run adds
 * enterLoader before flash and readBack after it.
 */
#include "firmware/fw_update.h"
#include "link/comm_thread.h"
#include "sim/instrument_sim.h"
#include "support/recording_serial_port.h"
#include "support/recording_sleeper.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Records each feedback call as a string. setProgress also resets steps, so steps counts the
// stepProgress calls since the last setProgress.
class TRecordingFeedback : public TFwUpdateFeedback {
public:
    void showMessage(const QString& key, const QString& captionKey) override {
        events << key + "|" + captionKey;
    }
    void setStatus(const QString& key) override { events << "status:" + key; }
    void setProgress(int position) override {
        events << "progress:" + QString::number(position);
        steps = 0;
    }
    void stepProgress() override { ++steps; }
    void setCancellable(bool cancellable) override {
        events << QStringLiteral("cancellable:%1").arg(cancellable);
    }
    QStringList events;
    int steps = 0;
};

// Counts how many recorded waits lasted exactly ms milliseconds.
int count(const std::vector<int>& waits, int ms) {
    return static_cast<int>(std::count(waits.begin(), waits.end(), ms));
}

// A program folder with a fake flash tool that records its arguments and working folder.
class FlashFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The record file sits beside the program folder, not inside it, so it outlives the
        // procedure's own folders.
        program = dir.path() + "/bin";
        ASSERT_TRUE(QDir().mkpath(program + "/FlashLoader"));
        record = dir.path() + "/tool-run.txt";
    }
    void installTool() {
        const QString tool = program + "/FlashLoader/STMFlashLoader.exe";
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes pwd first and then appends each argument on its own line. The record's
        // first line is therefore the working folder and the rest are the arguments in order,
        // without the program's own name.
        f.write(QStringLiteral("#!/bin/sh\npwd > '%1'\nfor a in \"$@\"; do echo \"$a\" >> '%1'; "
                               "done\n")
                    .arg(record)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // An empty updateCfg leaves out update.cfg, and withImage false leaves out fw.hex. Every call
    // rewrites the same pkg.fw.
    QString package(const QByteArray& updateCfg, bool withImage = true) {
        std::vector<TZipMember> members;
        if (!updateCfg.isEmpty())
            members.push_back({"update.cfg", updateCfg});
        if (withImage)
            members.push_back({"fw.hex", ":00000001FF\n"});
        const QString path = dir.path() + "/pkg.fw";
        writeZip(path, members);
        return path;
    }
    QStringList toolRun() const {
        QFile f(record);
        // A missing record means the tool never ran, which gives an empty list.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
    QString program;
    QString record;
    TRecordingSleeper sleeper;
    TRecordingFeedback ui;
};

// The update.cfg template: cfgFor fills %1 with the device code, and the procedure fills the three
// %s. The flash test shows the second becoming the port's number and the third the extracted image
// path.
const QByteArray kCommand = "[FW]\nVersion=1.2\nDevice=%1\n[Update]\n"
                            "COMMAND=\"%s\" -c --pn %s -i STM32_Med-density_128K --fn \"%s\"\n";

QByteArray cfgFor(int device) {
    // QString::arg replaces only %1, so the %s placeholders pass through unchanged.
    return QString::fromLatin1(kCommand).arg(device).toLatin1();
}

// The table pairs the device code in update.cfg with the model. A matching code gives Accepted,
// and a different one WrongDevice. Model NotSet gives Forced whatever the package, and a package
// with only fw.hex is WrongDevice for a known model. A COMMAND whose placeholders differ from the
// template's gives BadCommand.
TEST_F(FlashFixture, PackageChoiceFollowsTheCompatibilityRules) {
    TCommThread thread(100);
    const struct {
        QByteArray cfg;
        bool image;
        TModelKind kind;
        TFwUpdateProcedure::Choice expected;
    } cases[] = {
        {cfgFor(3), true, TModelKind::NTide, TFwUpdateProcedure::Choice::Accepted},
        {cfgFor(3), true, TModelKind::RGauge, TFwUpdateProcedure::Choice::WrongDevice},
        {cfgFor(1), true, TModelKind::RGauge, TFwUpdateProcedure::Choice::Accepted},
        {cfgFor(2), true, TModelKind::KBarostat, TFwUpdateProcedure::Choice::Accepted},
        {cfgFor(7), true, TModelKind::NotSet, TFwUpdateProcedure::Choice::Forced},
        {QByteArray(), true, TModelKind::RGauge,
         TFwUpdateProcedure::Choice::WrongDevice}, // only fw.hex
        {QByteArray(), true, TModelKind::NotSet, TFwUpdateProcedure::Choice::Forced},
        {"[FW]\nDevice=1\n[Update]\nCOMMAND=%s %d %s\n", true, TModelKind::RGauge,
         TFwUpdateProcedure::Choice::BadCommand},
    };
    for (const auto& c : cases) {
        TFwUpdateProcedure proc(thread, c.kind, sleeper);
        EXPECT_EQ(proc.choosePackage(package(c.cfg, c.image)), c.expected) << c.cfg.constData();
        removeFolder(proc.tempFolder());
    }
    // Neither member: the extracted folder is there but the package fails the member test.
    writeZip(dir.path() + "/empty.fw", {{"notes.txt", "x"}});
    TFwUpdateProcedure proc(thread, TModelKind::RGauge, sleeper);
    EXPECT_EQ(proc.choosePackage(dir.path() + "/empty.fw"),
              TFwUpdateProcedure::Choice::MissingMembers);
    removeFolder(proc.tempFolder());
}

TEST_F(FlashFixture, FlashRunsTheToolWithThePortAndImageThenCleansUp) {
    installTool();
    for (const char* port : {"COM3", "COM12"}) {
        TCommThread thread(100);
        thread.setPort(port);
        TFwUpdateProcedure proc(thread, TModelKind::NotSet, sleeper);
        proc.setProgramFolder(program);
        // With model NotSet the choice is Forced, which still lets flash run.
        ASSERT_EQ(proc.choosePackage(package(cfgFor(1))), TFwUpdateProcedure::Choice::Forced);
        const QString temp = proc.tempFolder();
        ASSERT_TRUE(QFileInfo::exists(temp + "/fw.hex"));
        // The record and the recorders are cleared, so each port's pass is judged on its own.
        QFile::remove(record);
        sleeper.waits.clear();
        ui.events.clear();
        ui.steps = 0;

        EXPECT_EQ(proc.flash(ui), TFwUpdateProcedure::FlashResult::Done);
        EXPECT_FALSE(thread.isPortOpen());
        // The tool runs in the canonical FlashLoader folder. The port goes to --pn from its fourth
        // character onward, so "COM3" gives "3" and "COM12" gives "12".
        EXPECT_EQ(toolRun(), (QStringList{QDir(program + "/FlashLoader").canonicalPath(), "-c",
                                          "--pn", QString(port).mid(3), "-i",
                                          "STM32_Med-density_128K", "--fn", temp + "/fw.hex"}));
        // flash removes the extracted folder once the tool is done.
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(ui.events, (QStringList{"MSG_DISCONNECT_DEV|MSG_DISCONNECT_DEV_C",
                                          "MSG_CONNECT_DEV|MSG_CONNECT_DEV_C"}));
        // Fifty 30 ms waits, each with one stepProgress, follow the reconnect message. They come
        // with a single 2000 ms wait and a single 1000 ms wait.
        EXPECT_EQ(ui.steps, 50);
        EXPECT_EQ(count(sleeper.waits, 2000), 1);
        EXPECT_EQ(count(sleeper.waits, 1000), 1);
        EXPECT_EQ(count(sleeper.waits, 30), 50);
    }
}

TEST_F(FlashFixture, ToolThatDidNotFlashIsReportedAndTheFolderGoes) {
    // Each case leaves the instrument in its loader; none may pass for a done flash.
    const struct {
        const char* script; // nullptr: no tool installed
        TFwUpdateProcedure::FlashResult result;
        const char* message;
        TToolRun::Outcome outcome;
    } cases[] = {
        {nullptr, TFwUpdateProcedure::FlashResult::ToolNotStarted,
         "MSG_FW_TOOL_START|MSG_FW_TOOL_START_C", TToolRun::Outcome::NotStarted},
        {"#!/bin/sh\nexit 5\n", TFwUpdateProcedure::FlashResult::ToolFailed,
         "MSG_FW_TOOL_FAILED|MSG_FW_TOOL_FAILED_C", TToolRun::Outcome::Exited},
        {"#!/bin/sh\nkill -9 $$\n", TFwUpdateProcedure::FlashResult::ToolFailed,
         "MSG_FW_TOOL_FAILED|MSG_FW_TOOL_FAILED_C", TToolRun::Outcome::Killed},
        {"no interpreter line, so not a program\n", TFwUpdateProcedure::FlashResult::ToolNotStarted,
         "MSG_FW_TOOL_START|MSG_FW_TOOL_START_C", TToolRun::Outcome::NotStarted},
    };
    const QString tool = program + "/FlashLoader/STMFlashLoader.exe";
    for (const auto& c : cases) {
        // Removed first, so one case's script never serves the next.
        QFile::remove(tool);
        if (c.script) {
            QFile f(tool);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.script);
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        TCommThread thread(100);
        thread.setPort("COM4");
        TFwUpdateProcedure proc(thread, TModelKind::NTide, sleeper);
        proc.setProgramFolder(program);
        ASSERT_EQ(proc.choosePackage(package(cfgFor(3))), TFwUpdateProcedure::Choice::Accepted);
        const QString temp = proc.tempFolder();
        ui.events.clear();
        EXPECT_EQ(proc.flash(ui), c.result) << c.message;
        // toolRun's outcome tells an exit code from a kill and from a failed start, even where
        // flash gives the same result for them.
        EXPECT_EQ(proc.toolRun().outcome, c.outcome) << c.message;
        EXPECT_FALSE(QFileInfo::exists(temp)) << c.message;
        EXPECT_EQ(ui.events, QStringList{c.message});
    }
}

// Stops waiting as soon as it is asked.
class TStoppingFeedback : public TRecordingFeedback {
public:
    // Says stop at the first question.
    bool keepWaiting() override { return false; }
};

TEST_F(FlashFixture, StoppedWhileTheToolRunsEndsTheToolAndRemovesTheFolder) {
    const QString tool = program + "/FlashLoader/STMFlashLoader.exe";
    QFile f(tool);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // exec makes sleep the tool process itself, so ending the tool ends the 30 s sleep too.
    f.write(QStringLiteral("#!/bin/sh\necho started > '%1'\nexec sleep 30\n").arg(record).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TCommThread thread(100);
    thread.setPort("COM4");
    TFwUpdateProcedure proc(thread, TModelKind::NTide, sleeper);
    proc.setProgramFolder(program);
    ASSERT_EQ(proc.choosePackage(package(cfgFor(3))), TFwUpdateProcedure::Choice::Accepted);
    const QString temp = proc.tempFolder();
    TStoppingFeedback stopping;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(proc.flash(stopping), TFwUpdateInterrupted);
    // Finishing well under the tool's 30 s shows the tool was ended, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(FlashFixture, EveryExtractedPackageGoesWithItsProcedure) {
    TCommThread thread(100);
    QString first, second;
    {
        TFwUpdateProcedure proc(thread, TModelKind::RGauge, sleeper);
        ASSERT_EQ(proc.choosePackage(package(cfgFor(3))), TFwUpdateProcedure::Choice::WrongDevice);
        first = proc.tempFolder();
        ASSERT_TRUE(QFileInfo::exists(first));
        // Its choice is not checked; only the folder handling is.
        proc.choosePackage(package(cfgFor(1)));
        second = proc.tempFolder();
        // A second choice drops the first; within the same millisecond the new folder may take
        // the freed name again.
        EXPECT_TRUE(second == first || !QFileInfo::exists(first));
        EXPECT_TRUE(QFileInfo::exists(second));
    }
    // Leaving the scope destroys the procedure and takes its last folder with it.
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(FlashFixture, NoToolAndNoImageIsAFirmwareError) {
    TCommThread thread(100);
    thread.setPort("COM4");
    TFwUpdateProcedure proc(thread, TModelKind::NotSet, sleeper);
    proc.setProgramFolder(program);
    // Without fw.hex and with no tool installed, flash gives NoFiles and shows one error message.
    ASSERT_EQ(proc.choosePackage(package(cfgFor(3), false)), TFwUpdateProcedure::Choice::Forced);
    EXPECT_EQ(proc.flash(ui), TFwUpdateProcedure::FlashResult::NoFiles);
    EXPECT_EQ(ui.events, QStringList{"MSG_FW_ERROR|MSG_FW_ERROR_C"});
    removeFolder(proc.tempFolder());
}

bool waitOpen(TCommThread& thread) {
    // Up to 2000 polls of 1 ms each, about two seconds, before giving up.
    for (int i = 0; i < 2000 && !thread.isPortOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread.isPortOpen();
}

TEST(LoaderEntry, RGaugeReadsRegisterOneUntilTheInstrumentFallsSilent) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    TCommThread thread(100);
    thread.start();
    thread.setPort(QString::fromStdString(sim.devicePath()));
    ASSERT_TRUE(waitOpen(thread));
    sim.clearRequests();
    // After three more answers the simulator goes silent.
    sim.silenceAfter(3); // the loader takes over after three more answers

    TRecordingSleeper sleeper;
    TRecordingFeedback ui;
    TFwUpdateProcedure proc(thread, TModelKind::RGauge, sleeper);
    proc.enterLoader(ui);

    // The revision first (register 1 too), then the wait.
    const auto requests = sim.requests();
    // The three answered reads plus the one that meets silence make four requests.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests)
        EXPECT_EQ(r, (std::vector<std::uint8_t>{'R', 1, '?'}));
    // The user is told what is waited for, and may cancel only until the flash step.
    EXPECT_EQ(ui.events, (QStringList{"progress:0", "MSG_STEP_1|MSG_STEP_C",
                                      "status:MSG_WAIT_LOADER", "cancellable:1", "status:MSG_PAUSE",
                                      "cancellable:0", "MSG_STEP_2|MSG_STEP_C"}));
    // Fifty steps of 250 ms each follow once the loader is silent, matching the MSG_PAUSE status.
    EXPECT_EQ(ui.steps, 50);
    EXPECT_EQ(sleeper.waits, std::vector<int>(50, 250));
}

TEST(LoaderEntry, NTideGetsTheLoaderCommandAndNoWait) {
    vsim::TInstrumentSim sim(vsim::Model::NTide);
    TCommThread thread(100);
    thread.start();
    thread.setPort(QString::fromStdString(sim.devicePath()));
    ASSERT_TRUE(waitOpen(thread));
    sim.clearRequests();

    TRecordingSleeper sleeper;
    TRecordingFeedback ui;
    TFwUpdateProcedure proc(thread, TModelKind::NTide, sleeper);
    proc.enterLoader(ui);
    // NTide reads register 2 and is then sent the loader command. Nothing is waited for, and only
    // the initial progress is reported.
    EXPECT_EQ(sim.requests(), (std::vector<std::vector<std::uint8_t>>{{'R', 2, '?'}, {'*', 'U'}}));
    EXPECT_TRUE(sim.inLoader());
    EXPECT_EQ(ui.events, QStringList{"progress:0"});
    EXPECT_TRUE(sleeper.waits.empty());
}

// Says stop at its nth question.
class TCancellingFeedback : public TRecordingFeedback {
public:
    explicit TCancellingFeedback(int at_) : at(at_) {}
    // Returns true for the first at-1 calls and false on call number at. With at 3, the calls
    // return true, true, false.
    bool keepWaiting() override { return ++asked < at; }
    int at;
    int asked = 0;
};

std::vector<std::uint8_t> answer(std::uint32_t value) {
    // 'R' then the value high byte first, so 0x01020304 gives 'R', 1, 2, 3, 4.
    return {'R', std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

TEST(LoaderEntry, ACancelledWaitFlashesNothingAndPutsTheBootLinesBack) {
    // The modem lines show on a port double, not on a pseudo-terminal.
    using Stage = TFwUpdateInterrupted::Stage;
    const struct {
        const char* name;
        int answers; // register 1 reads answered after the revision; then the loader is silent
        int stopAt;  // the keepWaiting call that says stop
        Stage stage;
    } cases[] = {
        {"still answering", 1000, 3, Stage::BeforeLoader},
        {"in the pause", 2, 5, Stage::InLoader},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<TRecordingSerialPort>();
        TRecordingSerialPort& port = *owned;
        // An empty directory for port lookup keeps the fake port name from resolving to a real
        // device.
        QTemporaryDir noDevices; // no port directory entry may reach a real device
        auto client = std::make_unique<TTarvikClient>(std::move(owned), 100,
                                                      TPortDirectory(noDevices.path()));
        client->setPortName(QStringLiteral("/dev/fake0"));
        ASSERT_TRUE(client->openPort());
        // One reply for the revision read, then c.answers replies for the register 1 polls.
        for (int i = 0; i < 1 + c.answers; ++i)
            port.queueReply(answer(0x01020304));
        // The thread uses the already opened client and is not started, so no worker polls the
        // port double.
        TCommThread thread(std::move(client));
        TRecordingSleeper sleeper;
        TCancellingFeedback ui(c.stopAt);
        TFwUpdateProcedure proc(thread, TModelKind::RGauge, sleeper);
        try {
            proc.enterLoader(ui);
            ADD_FAILURE() << c.name << ": not stopped";
        } catch (const TFwUpdateInterrupted& stopped) {
            EXPECT_EQ(stopped.stage, c.stage) << c.name;
        }
        // Run-mode lines again after the loader's: switched off and on, the instrument starts
        // its own firmware.
        EXPECT_NE(std::find(port.calls.begin(), port.calls.end(), "dtr 1"), port.calls.end());
        EXPECT_TRUE(port.rts) << c.name;
        EXPECT_FALSE(port.dtr) << c.name;
        // Whatever the stage, the last feedback call turns cancelling off, and the flash step is
        // never announced.
        EXPECT_EQ(ui.events.last(), "cancellable:0") << c.name;
        EXPECT_FALSE(ui.events.contains("MSG_STEP_2|MSG_STEP_C")) << c.name;
    }
}

// Switches the instrument off and on while the user is told to reconnect it (the 30 ms steps),
// with a new revision when one is given.
class TPowerCyclingSleeper : public TRecordingSleeper {
public:
    TPowerCyclingSleeper(vsim::TInstrumentSim& sim_, std::optional<std::uint32_t> revision_)
        : sim(sim_), revision(revision_) {}
    // On each 30 ms wait with a revision given, register 2 takes that revision and the simulator
    // restarts. With nullopt it is never restarted and stays silent.
    void sleepMs(int ms) override {
        TRecordingSleeper::sleepMs(ms);
        if (ms == 30 && revision) {
            sim.setReg(2, *revision);
            sim.restart();
        }
    }
    vsim::TInstrumentSim& sim;
    std::optional<std::uint32_t> revision;
};

TEST_F(FlashFixture, AfterTheFlashTheRevisionIsReadBack) {
    installTool();
    const struct {
        const char* name;
        std::optional<std::uint32_t> newRevision; // nullopt: it never comes back
        bool cameBack;
    } cases[] = {
        {"comes back", 0x02000105u, true},
        {"stays silent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        vsim::TInstrumentSim sim(vsim::Model::NTide);
        sim.setReg(2, 0x01000003);
        // The flash tool is given the COM name's number.
        qputenv("VESTRIMA_PORTS", QByteArray("COM7=") + sim.devicePath().c_str());
        TCommThread thread(100);
        thread.start();
        // The environment entry maps COM7 to the simulator's device, so the thread opens it under
        // the COM name.
        thread.setPort(QStringLiteral("COM7"));
        ASSERT_TRUE(waitOpen(thread));
        TPowerCyclingSleeper cycling(sim, c.newRevision);
        TFwUpdateProcedure proc(thread, TModelKind::NTide, cycling);
        proc.setProgramFolder(program);
        ASSERT_EQ(proc.choosePackage(package(cfgFor(3))), TFwUpdateProcedure::Choice::Accepted);
        proc.enterLoader(ui);
        ASSERT_TRUE(sim.inLoader());
        ASSERT_EQ(proc.flash(ui), TFwUpdateProcedure::FlashResult::Done);
        const TFwReadBack back = proc.readBack(ui);
        EXPECT_EQ(back.cameBack, c.cameBack) << c.name;
        // The revision read before the loader is kept, whether or not the instrument returns.
        EXPECT_EQ(back.before, std::optional<std::uint32_t>(0x01000003u)) << c.name;
        EXPECT_EQ(back.after, c.newRevision) << c.name;
        // An instrument that stays silent is not identified, so kind is NotSet.
        EXPECT_EQ(back.kind, c.cameBack ? TModelKind::NTide : TModelKind::NotSet) << c.name;
        EXPECT_TRUE(ui.events.contains("status:MSG_FW_READ_BACK")) << c.name;
        // An instrument that stays away is asked a bounded number of times.
        EXPECT_EQ(count(cycling.waits, TFwUpdateProcedure::ReadBackPauseMs),
                  1 + (c.cameBack ? 0 : TFwUpdateProcedure::ReadBackAttempts - 1))
            << c.name;
        // The worker is stopped and joined within each iteration, before the next case builds a
        // new simulator and thread.
        thread.terminate();
        thread.waitFor();
    }
}

} // namespace
