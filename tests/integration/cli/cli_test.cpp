// vestrima-cli end to end against simulated instruments named through VESTRIMA_PORTS.
#include "app/cli/cli.h"
#include "app/cli/cli_commands.h"
#include "config/serial_number.h"
#include "history/history_store.h"
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/model_table.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/json_schema.h"
#include "support/locked_history.h"
#include "support/recording_sleeper.h"
#include "support/small_disk.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

// Read timeout in milliseconds that run() and the standard-input helper in
// optionsAnywhereEndOfOptionsAndStandardStreams pass as TCliOptions::readTimeoutMs, so in-process
// runs against a silent simulator end their reads after this long.
constexpr int ReadTimeoutMs = 200;

using TRun = TCliRun;

// Fixture shared by every test here: a temporary folder for configuration files, an isolated port
// set, a sleeper that records waits, and the simulators keyed by COM name. In-process runs go
// through run(). Tests of the built program use TCliProgram or runCliProgram and reach the
// simulators only through the VESTRIMA_PORTS variable that sim() writes.
class Cli : public ::testing::Test {
protected:
    // Both the temporary folder and the isolated port set must be usable, or the test stops before
    // any simulator exists.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ports.isValid());
    }

    // Puts a simulator on a COM name.
    TInstrumentSim& sim(const QString& com, Model model) {
        // operator[] creates the slot the first time a name is used. A second call with the same
        // name replaces the earlier simulator and destroys it, so a reference returned by the
        // earlier call must not be used afterwards. Tests that loop therefore take a fresh
        // reference on each pass.
        auto& slot = sims[com];
        slot = std::make_unique<TInstrumentSim>(model);
        // This local byte string hides the member ports inside this function. The list is rebuilt
        // from the whole map on each call, so every simulator added so far stays named. The map
        // orders names as strings, so COM1, COM12 and COM3 appear in that order, as
        // "COM1=<path>;COM12=<path>;COM3=<path>;".
        QByteArray ports;
        for (const auto& [name, s] : sims)
            ports += name.toUtf8() + '=' + QByteArray::fromStdString(s->devicePath()) + ';';
        // This is set in the test process's environment, so every run started afterwards sees it,
        // including child programs that inherit this environment.
        qputenv("VESTRIMA_PORTS", ports);
        return *slot;
    }

    // directory replaces the simulated ports' one (a fake sysfs and /dev tree).
    TRun run(const QStringList& args, const std::optional<TPortDirectory>& directory = {}) {
        // Builds the options for one in-process run: the fixed read timeout, the recording
        // sleeper, a 500 ms open timeout and no terminal. The port directory is the isolated one
        // unless the test passes its own fake machine. captureCli collects what runCli writes to
        // out and err, together with its status, into the returned TRun.
        TCliOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.sleeper = &sleeper;
        options.openTimeoutMs = 500;
        options.directory = directory ? *directory : ports.directory();
        options.terminal = false; // nobody answers questions here
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err, options); });
    }

    // Returns the path of a file in the test's temporary folder. The file need not exist; several
    // tests use such a path for a file the CLI must create or must refuse to create.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Builds the device model for the given model name and returns the numbers of its variables
    // marked writable, in the model's order. The upload tests compare source and target only on
    // these registers, taken from the model table rather than from the simulator.
    static std::vector<std::uint8_t> writableRegisters(const char* model) {
        std::vector<std::uint8_t> out;
        const std::unique_ptr<TDevice> device = makeDevice(
            TInstrumentDescriptor::named(QString::fromLatin1(model), QStringLiteral("COM1")));
        for (const TVariable& v : device->variables) {
            if (v.writable)
                out.push_back(v.number);
        }
        return out;
    }

    // Counts the requests that are register writes: seven bytes made of 'R', the register number,
    // '=' and four value bytes, as the serialWrite vector in registerCommands spells out.
    // Three-byte reads ('R', number, '?') and identification requests starting with '*' are not
    // counted.
    static int registerWrites(const TInstrumentSim& s) {
        int writes = 0;
        for (const auto& r : s.requests())
            writes += (r.size() == 7 && r[0] == 'R' && r[2] == '=') ? 1 : 0;
        return writes;
    }

    // Holds every file a test writes. QTemporaryDir removes it when the fixture is destroyed.
    QTemporaryDir dir;
    TIsolatedPorts ports; // only the simulated ports take part
    // Records the waits the CLI asks for in sleeper.waits, which
    // registerThatStopsAnsweringMidwayFailsTheRead checks.
    TRecordingSleeper sleeper;
    // Owns the simulators. sim() writes these name and device-path pairs into VESTRIMA_PORTS.
    std::map<QString, std::unique_ptr<TInstrumentSim>> sims;
};

// One line on stderr, and it names what failed.
void expectOneLine(const TRun& r, const QString& mentions) {
    // The trace names the expected text and shows the standard output, so a failure shows both
    // streams.
    SCOPED_TRACE(mentions.toStdString() + " / out: " + r.out.toStdString());
    // Exactly one newline means the message must end with one and hold no other. For example,
    // "a\nb\n" counts 2 and fails.
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(mentions)) << r.err.toStdString();
}

// For each of three models, a configuration saved from one simulator and uploaded with --store
// into a second simulator of the same model must leave every writable register equal. Only the
// target stores, and it stores once.
TEST_F(Cli, saveFromOneUploadToAnotherMakesWritableRegistersEqual) {
    struct Case {
        const char* model;
        Model sim;
        std::map<std::uint8_t, std::uint32_t> changes; // on the source, within file fields
    };
    const Case cases[] = {
        {"R-GAUGE", Model::RGauge, {{14, 0x00320190}, {32, 0x00101407}, {35, 0x6D2F7300}}},
        {"K-BAROSTAT", Model::KBarostat, {{9, 0x00C80064}, {19, 0xFFFFFFFF}, {17, 12345}}},
        {"N-TIDE", Model::NTide, {{6, 15000}, {9, 0x04D20100}, {29, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Both simulators are created again on each pass, so every model starts from fresh
        // registers. Creating them destroys the previous pass's simulators on COM3 and COM4.
        TInstrumentSim& source = sim(QStringLiteral("COM3"), c.sim);
        TInstrumentSim& target = sim(QStringLiteral("COM4"), c.sim);
        for (const auto& [n, v] : c.changes)
            source.setReg(n, v);
        // Every pass writes the same path, which replaces the previous model's file.
        const QString cfg = file("unit.cfg");

        const TRun saved = run({"save", "COM3", cfg});
        ASSERT_EQ(saved.status, CliOk) << saved.err.toStdString();
        const TRun uploaded = run({"upload", "COM4", cfg, "--store"});
        ASSERT_EQ(uploaded.status, CliOk) << uploaded.err.toStdString();

        // Registers outside the writable set may differ legitimately and are not compared.
        for (std::uint8_t n : writableRegisters(c.model))
            EXPECT_EQ(target.reg(n), source.reg(n)) << "register " << int(n);
        // --store makes the target store exactly once. The source is only read, so it never
        // stores.
        EXPECT_EQ(target.storeCount(), 1);
        EXPECT_EQ(source.storeCount(), 0);
    }
}

// An echo answers the write; only reading the register back says the instrument kept the
// value. A register that differs either way is named, nothing is stored and the status is 3.
TEST_F(Cli, uploadVerifiesEveryWrittenRegisterByReadingItBack) {
    // The source provides the file that every case uploads. Register 14 is set to 0x00320190,
    // which is 3277200 in decimal. That is the value the first case's message names as written and
    // echoed.
    TInstrumentSim& source = sim(QStringLiteral("COM3"), Model::RGauge);
    source.setReg(14, 0x00320190);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    // Each case has a fault set on a fresh target, extra arguments, the expected status, and a
    // text that the single error line must contain.
    const struct {
        const char* name;
        std::function<void(TInstrumentSim&)> fault;
        QStringList extra;
        int status;
        const char* mentions; // in the error stream; empty: none
    } cases[] = {
        {"a register that forgets the write",
         [](TInstrumentSim& t) { t.setForgottenWrites({14}); },
         {"--store"},
         CliCommunication,
         "COM4: 1 register(s) do not hold what was written: register 14 (Val%In): wrote 3277200, "
         "echo 3277200, reads "},
        {"an echo that differs",
         [](TInstrumentSim& t) { t.setEchoOffset(1); },
         {"--store"},
         CliCommunication,
         "do not hold what was written"},
        {"--no-verify believes the echo",
         [](TInstrumentSim& t) { t.setForgottenWrites({14}); },
         {"--store", "--no-verify"},
         CliOk,
         ""},
        {"a good instrument", [](TInstrumentSim&) {}, {"--store"}, CliOk, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TInstrumentSim& target = sim(QStringLiteral("COM4"), Model::RGauge);
        // The target starts from a value in register 14 that differs from the file's. A write the
        // simulator forgets therefore reads back different from what was written.
        target.setReg(14, 0x00100100);
        c.fault(target);
        const TRun r = run(QStringList{"upload", "COM4", cfg} + c.extra);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // *c.mentions tests the first character, so the error checks run only for the cases that
        // name a text.
        if (*c.mentions) {
            expectOneLine(r, QString::fromLatin1(c.mentions));
            EXPECT_TRUE(r.err.contains("not stored"));
        }
        // The instrument stores exactly when the upload succeeded. The --no-verify case and the
        // good instrument store once; the two faulty cases never store.
        EXPECT_EQ(target.storeCount(), c.status == CliOk ? 1 : 0);
    }
}

// A signal during an upload stops it at the next register boundary: the registers written are
// named, nothing is stored, and the history records the interrupted upload.
TEST_F(Cli, anInterruptedUploadStopsBetweenRegistersAndSaysWhatItWrote) {
    // The source only provides the file. Its reference is kept to the end, where the cast to void
    // marks it as used.
    TInstrumentSim& source = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    // Each of the three signals gets its own fresh target and its own child program.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TInstrumentSim& target = sim(QStringLiteral("COM4"), Model::RGauge);
        // A 15 ms delay on every reply keeps the upload running long enough for the signal to
        // arrive between its first and last write.
        target.setReplyDelayMs(15);
        TCliProgramOptions options;
        options.timeoutMs = 20000;
        // The built program runs as a separate process, so the signal reaches it and not the test.
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), {"upload", "COM4", cfg, "--store"},
                            options);
        ASSERT_TRUE(program.hasStarted());
        // Polls every 5 ms until three writes have reached the simulator, so the signal lands
        // after some registers are written.
        while (registerWrites(target) < 3)
            QThread::msleep(5);
        ::kill(pid_t(program.processId()), sig);
        const TRun ended = program.finish();
        ASSERT_TRUE(ended.finished);
        EXPECT_TRUE(ended.normalExit);
        // The status is 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15) and
        // 129 for SIGHUP (1). normalExit shows that the program exited by itself instead of being
        // ended by the signal.
        EXPECT_EQ(ended.status, 128 + sig);
        // The expression is static, so it is built once for all three passes. Its captured group
        // is the number of written registers that the message claims.
        static const QRegularExpression said(
            QStringLiteral("upload interrupted by SIG[A-Z]+: (\\d+) of 31 registers of COM4 were "
                           "written \\(2 \\(cfg\\), "));
        const QRegularExpressionMatch m = said.match(ended.err);
        ASSERT_TRUE(m.hasMatch()) << ended.err.toStdString();
        // Every write it names, and no other, reached the instrument whole.
        EXPECT_EQ(m.captured(1).toInt(), registerWrites(target));
        // Fewer than 31 writes shows the upload stopped early. A full upload of this model writes
        // 31 registers, as uploadWithoutStoreDoesNotStore counts.
        EXPECT_LT(registerWrites(target), 31);
        EXPECT_EQ(target.storeCount(), 0);
    }
    (void)source;
}

TEST_F(Cli, uploadWithoutStoreDoesNotStore) {
    // Uploads the saved file back onto the same instrument without --store. All 31 writable
    // registers are written, and nothing is stored.
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    const TRun r = run({"upload", "COM3", cfg});
    EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
    EXPECT_EQ(registerWrites(s), 31);
    EXPECT_EQ(s.storeCount(), 0);
}

TEST_F(Cli, rGaugeFileOnKBarostatExitsFourAndWritesNothing) {
    // COM3 is an R-GAUGE that only provides the file; its reference is not kept.
    sim(QStringLiteral("COM3"), Model::RGauge);
    TInstrumentSim& barostat = sim(QStringLiteral("COM4"), Model::KBarostat);
    const QString cfg = file("rgauge.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    // Register 2's value before the refused upload is compared at the end to show it is untouched.
    const std::uint32_t before = barostat.reg(2);

    const TRun r = run({"upload", "COM4", cfg, "--store"});
    // The model mismatch is a file error. The single line names the file, and it also names the
    // instrument's model.
    EXPECT_EQ(r.status, CliFile);
    expectOneLine(r, cfg);
    EXPECT_TRUE(r.err.contains(QStringLiteral("K-BAROSTAT")));
    EXPECT_EQ(registerWrites(barostat), 0);
    EXPECT_EQ(barostat.storeCount(), 0);
    EXPECT_EQ(barostat.reg(2), before);
}

// Values the registers would wrap or cut: refused with one line each and nothing written, or
// written as the registers take them with --force.
TEST_F(Cli, uploadRefusesValuesTheRegistersCannotHoldUnlessForced) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    // The saved file is read back as JSON. Four members are then given values the registers cannot
    // hold, and the file is rewritten in compact form.
    QFile saved(cfg);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(saved.readAll()).object();
    saved.close();
    o["alarmThreshold"] = 700; // hundredths of a percent in a word on this revision
    o["analogIn"] = "3";
    // 70000 does not fit in KP's ten bits, whose range the message gives as 0 to 1023.
    o["KP"] = 70000;
    // The unit is 900000 characters, far more than the instrument can hold. Its error line must
    // still stay short.
    o["customMeasUnit"] = QString(900000, QLatin1Char('m'));
    QFile edited(cfg);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    edited.close();
    // Keeps every writable register's value from before the refused upload, to show afterwards
    // that none changed.
    std::map<std::uint8_t, std::uint32_t> before;
    for (std::uint8_t n : writableRegisters("R-GAUGE"))
        before[n] = s.reg(n);
    // Forgets the save's requests, so only the refused upload's requests are checked.
    s.clearRequests();

    const TRun refused = run({"upload", "COM3", cfg, "--store"});
    EXPECT_EQ(refused.status, CliFile);
    // Expects four value lines and one closing line. The checked order is the CLI's own order, not
    // the order of the edits above.
    const QStringList lines = refused.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << refused.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\"analogIn\": 3 is outside 0 to 2")));
    EXPECT_TRUE(
        lines[1].contains(QStringLiteral("\"alarmThreshold\": 700 is outside 0 to 655.35")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("\"KP\": 70000 is outside 0 to 1023")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("\"customMeasUnit\": \"mmmm")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("nothing written; --force")));
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("vestrima-cli: ") + cfg)) << line.toStdString();
        // Each line stays within 150 characters beyond the path, so the 900000-character unit can
        // only be quoted by its start.
        EXPECT_LT(line.size(), cfg.size() + 150) << line.toStdString();
    }
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    // The instrument was identified and read, never written.
    EXPECT_EQ(registerWrites(s), 0);
    for (const auto& request : s.requests())
        EXPECT_TRUE(request[0] == '*' || (request[0] == 'R' && request.size() == 3));
    EXPECT_EQ(s.storeCount(), 0);
    for (const auto& [n, v] : before)
        EXPECT_EQ(s.reg(n), v) << "register " << int(n);

    // --force without --store: the values are written, but storeCount must stay 0.
    const TRun forced = run({"upload", "COM3", cfg, "--force"});
    EXPECT_EQ(forced.status, CliOk) << forced.err.toStdString();
    // One warning for each forced value, four in all.
    EXPECT_EQ(forced.err.count(QStringLiteral("vestrima-cli: warning: ")), 4)
        << forced.err.toStdString();
    // Written as the registers take them: 70000 hundredths keep their low word, the type its two
    // bits, KP its ten; the unit the instrument cannot hold stays as it was.
    EXPECT_EQ(s.reg(14) & 0xFFFFu, 70000u & 0xFFFFu);
    // The value 3 fits in the two bits, so 3 & 3 is 3 and the full value shows.
    EXPECT_EQ(s.reg(2) & 0x3u, 3u);
    // 70000 mod 1024 is 368, which is what KP's ten bits keep.
    EXPECT_EQ(s.reg(32) & 0x3FFu, 70000u & 0x3FFu);
    EXPECT_EQ(s.reg(35), before[35]);
    EXPECT_EQ(s.storeCount(), 0);
}

// A file whose arrays have another length than the instrument's is refused as one with a
// missing member is; a unit holding a NUL is refused rather than cut at it. Nothing is written,
// and diff refuses the same files rather than find them equal.
TEST_F(Cli, uploadAndDiffRefuseArraysOfAnotherLengthAndAUnitWithANul) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    QFile saved(cfg);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject original = QJsonDocument::fromJson(saved.readAll()).object();
    saved.close();
    // Returns the original array cut from its end, or padded with copies of its first entry, to
    // the given length. For example, valLedOn's 10 entries become 12 by appending two copies of
    // entry 0.
    const auto resized = [&](const char* member, qsizetype length) {
        QJsonArray a = original[QLatin1String(member)].toArray();
        while (a.size() > length)
            a.removeLast();
        while (a.size() < length)
            a.append(a.first());
        return a;
    };
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        const char* mentions;
    };
    // Each case breaks the file in one way. The messages give the length the instrument has, 10 or
    // 11, next to the length found.
    const Case cases[] = {
        {"alarm missing", [](QJsonObject& o) { o.remove("alarm"); }, "member \"alarm\" is missing"},
        {"valLedOn of 2", [&](QJsonObject& o) { o["valLedOn"] = resized("valLedOn", 2); },
         "member \"valLedOn\": has 2 entries, not 10"},
        {"valLedOn of 12", [&](QJsonObject& o) { o["valLedOn"] = resized("valLedOn", 12); },
         "member \"valLedOn\": has 12 entries, not 10"},
        {"redLed of 9", [&](QJsonObject& o) { o["redLed"] = resized("redLed", 9); },
         "member \"redLed\": has 9 entries, not 10"},
        {"linIn of 12", [&](QJsonObject& o) { o["linIn"] = resized("linIn", 12); },
         "member \"linIn\": has 12 entries, not 11"},
        {"unit with a NUL",
         [](QJsonObject& o) {
             // The NUL sits inside the unit, so a reader that stops at NUL would see only "m". The
             // expected message shows the NUL as a space.
             o["customMeasUnit"] = QStringLiteral("m") + QChar(0) + QStringLiteral("bar");
         },
         "\"customMeasUnit\": \"m bar\" holds a NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the untouched original, so the file has one fault at a time.
        QJsonObject o = original;
        c.edit(o);
        QFile edited(cfg);
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        edited.close();
        // diff judges the file as upload does: no "no difference" for a file upload refuses.
        for (const QStringList& args :
             {QStringList{"upload", "COM3", cfg, "--store"}, QStringList{"diff", "COM3", cfg}}) {
            SCOPED_TRACE(args.first().toStdString());
            // Requests are cleared for each run, so registerWrites counts only this command's
            // writes.
            s.clearRequests();
            const TRun r = run(args);
            EXPECT_EQ(r.status, CliFile);
            EXPECT_TRUE(r.err.contains(QLatin1String(c.mentions))) << r.err.toStdString();
            // The NUL from the file must not be copied into the error stream.
            EXPECT_FALSE(r.err.contains(QChar(0)));
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(registerWrites(s), 0);
            EXPECT_EQ(s.storeCount(), 0);
        }
    }
}

TEST_F(Cli, fileErrorsComeBeforeAnyExchange) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::NTide);
    QFile broken(file("broken.cfg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The JSON is cut off after "analogOut":, so it cannot be parsed.
    broken.write("{\"Device\":\"1\",\"analogOut\":");
    broken.close();
    // A file that does not exist and one that cannot be parsed are each given to upload and to
    // diff. All four runs must end with the file status and one line naming the path.
    for (const QString& path : {file("missing.cfg"), file("broken.cfg")}) {
        for (const char* command : {"upload", "diff"}) {
            SCOPED_TRACE(command);
            const TRun r = run({QString::fromLatin1(command), "COM3", path});
            EXPECT_EQ(r.status, CliFile);
            expectOneLine(r, path);
        }
    }
    // The broken file is refused after the identification only.
    EXPECT_EQ(registerWrites(s), 0);
    // Across all four runs, any request the simulator saw must be an identification.
    for (const auto& request : s.requests())
        EXPECT_EQ(request[0], '*');
}

TEST_F(Cli, diffFindsAChangedField) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);

    // A diff right after the save finds nothing: status 0 and no output.
    const TRun same = run({"diff", "COM3", cfg});
    EXPECT_EQ(same.status, CliOk) << same.err.toStdString();
    EXPECT_TRUE(same.out.isEmpty()) << same.out.toStdString();

    // KP, in bits 0-9 of register 32.
    s.setReg(32, (s.reg(32) & ~0x3FFu) | 777u);
    const TRun changed = run({"diff", "COM3", cfg});
    EXPECT_EQ(changed.status, CliDifferences);
    // One line per difference, with the instrument's value first and then the file's.
    EXPECT_TRUE(changed.out.startsWith(QStringLiteral("KP: instrument 777, file ")))
        << changed.out.toStdString();
    EXPECT_EQ(changed.out.count(QLatin1Char('\n')), 1);
}

TEST_F(Cli, silentInstrumentExitsThreeWithAClearMessage) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    s.setSilent(true);
    const QString cfg = file("unit.cfg");
    // Seven commands that each need the instrument. Each must fail with the communication status,
    // print nothing, and write one error line naming the port.
    const QStringList commands[] = {{"info", "COM3"},
                                    {"read", "COM3"},
                                    {"save", "COM3", cfg},
                                    {"get", "COM3", "2"},
                                    {"set", "COM3", "2", "5"},
                                    {"demo", "COM3", "on"},
                                    {"serialize", "COM3", "2024", "1"}};
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun r = run(args);
        EXPECT_EQ(r.status, CliCommunication);
        expectOneLine(r, QStringLiteral("COM3"));
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The failed save leaves no file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(cfg));
}

TEST_F(Cli, portThatCannotOpenExitsThree) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    // COM9 is not among the simulated ports.
    const TRun unknown = run({"get", "COM9", "1"});
    EXPECT_EQ(unknown.status, CliCommunication);
    expectOneLine(unknown, QStringLiteral("cannot open COM9: no such port"));

    // Held by another program: the open is exclusive.
    TTarvikClient holder;
    // holder keeps COM3 open until the end of the test, across both commands below.
    holder.setPortName(QStringLiteral("COM3"));
    ASSERT_TRUE(holder.openPort());
    for (const QStringList& args : {QStringList{"get", "COM3", "1"}, QStringList{"info", "COM3"}}) {
        const TRun held = run(args);
        EXPECT_EQ(held.status, CliCommunication);
        expectOneLine(held, QStringLiteral("held by another program"));
    }
    EXPECT_TRUE(s.requests().empty());
}

TEST_F(Cli, registerThatStopsAnsweringMidwayFailsTheRead) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::NTide);
    // Only register 9 stays silent; every other register answers.
    s.setSilentRegisters({9});
    const TRun r = run({"read", "COM3"});
    EXPECT_EQ(r.status, CliCommunication);
    // The line names the first silent register with its variable name and goes on after the comma.
    expectOneLine(r, QStringLiteral("COM3: registers 9 (Lin),"));
    // The table on standard output still holds the rows that were read, such as the row for
    // register 8.
    EXPECT_TRUE(r.out.contains(QStringLiteral("  8  Lin")));
    // Read twice, the pause between the passes.
    EXPECT_EQ(sleeper.waits, std::vector<int>{1000});
}

TEST_F(Cli, failedWriteIsReportedAndNeverStored) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("unit.cfg");
    ASSERT_EQ(run({"save", "COM3", cfg}).status, CliOk);
    // The identification and the 38 reads go through, then the instrument falls silent.
    s.clearRequests();
    // The simulator answers the identification, the 38 reads and then 29 more requests before it
    // falls silent. 29 is fewer than the 31 writes the upload needs, so at least one write gets no
    // answer.
    s.silenceAfter(1 + 38 + 29);
    const TRun r = run({"upload", "COM3", cfg, "--store"});
    EXPECT_EQ(r.status, CliCommunication);
    // The message says a register could not be written and that nothing was stored.
    EXPECT_TRUE(r.err.contains(QStringLiteral("could not be written; not stored")))
        << r.err.toStdString();
    EXPECT_EQ(s.storeCount(), 0);
}

TEST_F(Cli, registerCommands) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    // COM12 gets an N-TIDE, so serializing is checked on both register layouts.
    TInstrumentSim& n = sim(QStringLiteral("COM12"), Model::NTide);

    // 0x00320190 is accepted as hex and printed back in decimal as 3277200.
    EXPECT_EQ(run({"set", "COM3", "14", "0x00320190"}).out, QStringLiteral("3277200\n"));
    EXPECT_EQ(s.reg(14), 0x00320190u);
    EXPECT_EQ(run({"get", "COM3", "14"}).out, QStringLiteral("3277200\n"));
    // -1 is taken as a 32-bit value and printed as 4294967295, which is 2^32 - 1.
    EXPECT_EQ(run({"set", "COM3", "19", "-1"}).out, QStringLiteral("4294967295\n"));

    EXPECT_EQ(run({"demo", "COM3", "on"}).status, CliOk);
    EXPECT_TRUE(s.demoOn());
    EXPECT_EQ(run({"demo", "COM3", "off"}).status, CliOk);
    EXPECT_FALSE(s.demoOn());

    // Register 16 on the R-GAUGE, the year offset high and the number low.
    s.clearRequests();
    // The demo commands above may already have stored, so only the increase made by serialize is
    // checked.
    const int storesBefore = s.storeCount();
    EXPECT_EQ(run({"serialize", "COM3", "2024", "123", "--yes"}).status, CliOk);
    // Worked example: year 2024 gives the year offset 24 (0x0018) in the high word, and number 123
    // is 0x007B in the low word.
    const std::vector<std::uint8_t> serialWrite{'R', 16, '=', 0x00, 0x18, 0x00, 0x7B};
    // After the identification and the look at the number it has.
    EXPECT_EQ(s.requests().at(2), serialWrite);
    EXPECT_EQ(s.reg(16), 0x0018007Bu);
    EXPECT_EQ(s.storeCount(), storesBefore + 1);
    // Register 1 on the N-TIDE, then the store.
    EXPECT_EQ(run({"serialize", "COM12", "2024", "4464", "--yes"}).status, CliOk);
    // Worked example: 4464 is 0x1170, with the year offset 24 in the high word.
    EXPECT_EQ(n.reg(1), 0x00181170u);
    EXPECT_EQ(n.storeCount(), 1);
    // A number the instrument did not take is not stored.
    n.setEchoOffset(1);
    const TRun refused = run({"serialize", "COM12", "2025", "1", "--yes"});
    EXPECT_EQ(refused.status, CliCommunication);
    expectOneLine(refused, QStringLiteral("COM12: register 1 holds 25/2 after writing 25/1"));
    EXPECT_EQ(n.storeCount(), 1);
    // Removes the fault and puts back 24/4464, which the info command below reports.
    n.setEchoOffset(0);
    n.setReg(1, 0x00181170u);

    const TRun info = run({"info", "COM12"});
    EXPECT_EQ(info.status, CliOk);
    EXPECT_TRUE(info.out.contains(QStringLiteral("Model: N-TIDE\n")));
    EXPECT_TRUE(info.out.contains(QStringLiteral("Serial number: 24/4464\n")));

    // The echo is what the instrument answered, not what was sent; a register that does not
    // keep the value written is no success, whatever its echo.
    s.setEchoOffset(-1);
    const TRun echoed = run({"set", "COM3", "15", "5"});
    EXPECT_EQ(echoed.status, CliCommunication);
    // What is printed is the echo: with an offset of -1, writing 5 prints 4.
    EXPECT_EQ(echoed.out, QStringLiteral("4\n"));
    expectOneLine(echoed, QStringLiteral("COM3: register 15 holds 4 (echo 4), not 5"));
    s.setEchoOffset(0);
    s.setForgottenWrites({15});
    // kept is what register 15 holds. The write of kept + 1 is forgotten, so the register still
    // reads kept while the echo says kept + 1.
    const std::uint32_t kept = s.reg(15);
    const TRun forgotten = run({"set", "COM3", "15", QString::number(kept + 1)});
    EXPECT_EQ(forgotten.status, CliCommunication);
    expectOneLine(
        forgotten,
        QStringLiteral("COM3: register 15 holds %1 (echo %2), not %2").arg(kept).arg(kept + 1));
    // Removes the fault so later commands see a normal register.
    s.setForgottenWrites({});
}

// A number written by hand is claimed in the history before it is written, so the production
// line never gives it to another instrument; one given out already, or a history that cannot
// take the claim, writes nothing. A number the instrument has is replaced only when asked to.
TEST_F(Cli, serializeClaimsItsNumberInTheHistoryFirst) {
    TInstrumentSim& a = sim(QStringLiteral("COM3"), Model::RGauge);
    TInstrumentSim& b = sim(QStringLiteral("COM4"), Model::RGauge);
    // 0xFFFFFFFF is year 67535 with number 65535, the pair that
    // serialNumberIsWrittenAsGivenOrRefused refuses as the mark of an instrument without a serial
    // number. Both instruments therefore start unnumbered.
    a.setReg(16, 0xFFFFFFFFu);
    b.setReg(16, 0xFFFFFFFFu);
    // The path of the history file that the locked block below holds.
    const QString history = defaultHistoryFile();

    // Locked by another program: nothing written, status 4, unless --no-history.
    {
        // Opening the store first makes sure the history exists with a schema before another
        // holder locks it.
        ASSERT_TRUE(THistoryStore(THistoryConnection{}).schemaVersion() > 0);
        // The lock is held exclusively until the block ends, so no claim can be written while it
        // lasts.
        TLockedHistory locked(history, TLockedHistory::Exclusive);
        ASSERT_TRUE(locked.isLocked()) << locked.error().toStdString();
        const TRun r = run({"serialize", "COM3", "2026", "2"});
        EXPECT_EQ(r.status, CliFile);
        expectOneLine(r,
                      QStringLiteral("serial number 26/2 not claimed in the instrument history"));
        EXPECT_EQ(a.reg(16), 0xFFFFFFFFu);
        EXPECT_EQ(registerWrites(a), 0);
        // --no-history skips the claim, so COM4 gets 26/9 even though the history is locked.
        const TRun unclaimed = run({"serialize", "COM4", "2026", "9", "--no-history"});
        EXPECT_EQ(unclaimed.status, CliOk) << unclaimed.err.toStdString();
        // serialRegisterValue turns a year and number into the register word. For example, 2026
        // and 9 give 0x001A0009.
        EXPECT_EQ(b.reg(16), *serialRegisterValue(2026, 9));
    }
    // COM4 goes back to unnumbered. 26/9 was never claimed, so nothing refers to it.
    b.setReg(16, 0xFFFFFFFFu);
    // With the lock released, the claim and the write both succeed.
    EXPECT_EQ(run({"serialize", "COM3", "2026", "2"}).status, CliOk);
    EXPECT_EQ(a.reg(16), *serialRegisterValue(2026, 2));
    // The number is known to the allocation: another instrument cannot get it, by hand or from
    // the production line.
    const TRun twice = run({"serialize", "COM4", "2026", "2"});
    EXPECT_EQ(twice.status, CliFile);
    expectOneLine(twice, QStringLiteral("is claimed already"));
    EXPECT_EQ(b.reg(16), 0xFFFFFFFFu);
    // Only 26/2 is known for R-GAUGE in 2026, because 26/9 was written with --no-history.
    const std::vector<TSerialAllocation> numbers =
        THistoryStore(THistoryConnection{}).serialAllocations(TModelKind::RGauge, 2026);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].number, 2u);
    EXPECT_EQ(numbers[0].state, TSerialState::Claimed);

    // Writing the number it has again only makes sure the history knows it.
    EXPECT_EQ(run({"serialize", "COM3", "2026", "2"}).status, CliOk);

    // Another number on a numbered instrument: not without --yes when nobody can be asked.
    const TRun other = run({"serialize", "COM3", "2026", "5"});
    // Without --yes and with no terminal to ask, this is a usage error, and the register keeps
    // 26/2.
    EXPECT_EQ(other.status, CliUsage);
    expectOneLine(other, QStringLiteral("has serial number 26/2 already; --yes replaces it"));
    EXPECT_EQ(a.reg(16), *serialRegisterValue(2026, 2));
    EXPECT_EQ(run({"serialize", "COM3", "2026", "5", "--yes"}).status, CliOk);
    EXPECT_EQ(a.reg(16), *serialRegisterValue(2026, 5));
}

TEST_F(Cli, readPrintsTheTableOrTheConfiguration) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::KBarostat);
    const TRun table = run({"read", "COM3"});
    ASSERT_EQ(table.status, CliOk) << table.err.toStdString();
    const QStringList lines = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus one line for each register, 38 for this model.
    ASSERT_EQ(lines.size(), 1 + 38);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  1  fw  ")));
    // Worked example: a register holding 0x00ab12cd must show as "0x00AB12CD", with eight digits,
    // upper-case hex and a lower-case prefix.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("0x%1")
                                      .arg(s.reg(1), 8, 16, QLatin1Char('0'))
                                      .toUpper()
                                      .replace("0X", "0x")));
    // The last of the 38 rows is register 40.
    EXPECT_TRUE(lines[38].startsWith(QStringLiteral(" 40  LinLimitHiCustom")));

    const TRun json = run({"read", "COM3", "--json"});
    ASSERT_EQ(json.status, CliOk);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The K-BAROSTAT's configuration names itself as Device "2" and has 45 members in all.
    EXPECT_EQ(object.value("Device").toString(), QStringLiteral("2"));
    EXPECT_EQ(object.size(), 45);
}

TEST_F(Cli, scanListsPortsAsTheSelectionDialogSortsThem) {
    sim(QStringLiteral("COM3"), Model::RGauge);
    sim(QStringLiteral("COM12"), Model::NTide);
    // COM1 answers nothing, so it is listed without a model.
    sim(QStringLiteral("COM1"), Model::KBarostat).setSilent(true);
    const TRun r = run({"scan"});
    EXPECT_EQ(r.status, CliOk);
    // Ports are sorted by number: 1, 3, 12. The map and VESTRIMA_PORTS hold them as COM1, COM12,
    // COM3.
    EXPECT_EQ(r.out, QStringLiteral("COM1\nCOM3 - R-GAUGE\nCOM12 - N-TIDE\n"));

    const TRun ports = run({"ports"});
    // ports lists every configured name, whether it answers or not.
    EXPECT_EQ(ports.out.count(QLatin1Char('\n')), 3);
    EXPECT_TRUE(ports.out.startsWith(QStringLiteral("COM1=")));
}

TEST_F(Cli, portsTellUsbAdaptersApartAndGiveTheirStableNames) {
    // A fake machine: sysfs under sys/, device nodes and udev's by-id links under dev/.
    const QString sys = file("sys");
    const QString dev = file("dev");
    // Writes a file after making its folders. An ASSERT inside this lambda only leaves the lambda.
    auto put = [](const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // Builds one serial port: a device folder, a driver folder, the class/tty entry whose device
    // link points at the device, the device's driver link, and an empty node under dev/. The
    // driver link's result is not checked.
    auto tty = [&](const QString& name, const QString& device, const QString& driver) {
        QDir().mkpath(sys + QStringLiteral("/devices/") + device);
        QDir().mkpath(sys + QStringLiteral("/bus/drivers/") + driver);
        QDir().mkpath(sys + QStringLiteral("/class/tty/") + name);
        ASSERT_TRUE(
            QFile::link(sys + QStringLiteral("/devices/") + device,
                        sys + QStringLiteral("/class/tty/") + name + QStringLiteral("/device")));
        QFile::link(sys + QStringLiteral("/bus/drivers/") + driver,
                    sys + QStringLiteral("/devices/") + device + QStringLiteral("/driver"));
        put(dev + QLatin1Char('/') + name, {});
    };
    // Writes sysfs attribute files into the USB device's folder, each ending in a newline.
    auto usb = [&](const QString& device,
                   std::initializer_list<std::pair<const char*, QByteArray>> files) {
        for (const auto& [name, content] : files)
            put(sys + QStringLiteral("/devices/") + device + QLatin1Char('/') + QLatin1String(name),
                content + '\n');
    };
    // Adds a relative link from dev/serial/by-id back up two levels to the node.
    auto byId = [&](const QString& name, const QString& ttyName) {
        QDir().mkpath(dev + QStringLiteral("/serial/by-id"));
        ASSERT_TRUE(QFile::link(QStringLiteral("../../") + ttyName,
                                dev + QStringLiteral("/serial/by-id/") + name));
    };
    // A built-in serial port with no USB attributes at all.
    tty(QStringLiteral("ttyS0"), QStringLiteral("platform/serial8250"),
        QStringLiteral("serial8250"));
    tty(QStringLiteral("ttyUSB0"), QStringLiteral("usb1/1-1/1-1:1.0/ttyUSB0"),
        QStringLiteral("ftdi_sio"));
    // The attributes sit in usb1/1-1, the parent of the interface folder that ttyUSB0's device
    // link points into.
    usb(QStringLiteral("usb1/1-1"), {{"idVendor", "0403"},
                                     {"idProduct", "6001"},
                                     {"manufacturer", "FTDI"},
                                     {"product", "FT232R USB UART"},
                                     {"serial", "A50285BI"}});
    const QString ftdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    byId(ftdiById, QStringLiteral("ttyUSB0"));
    tty(QStringLiteral("ttyUSB1"), QStringLiteral("usb1/1-2/1-2:1.0/ttyUSB1"),
        QStringLiteral("ch341-uart"));
    // This adapter has no manufacturer and no serial number, which the listing shows as "no serial
    // number".
    usb(QStringLiteral("usb1/1-2"),
        {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}});
    byId(QStringLiteral("usb-1a86_USB_Serial-if00-port0"), QStringLiteral("ttyUSB1"));
    // The fake sys/ and dev/ trees are passed to run() in place of the isolated ports.
    const TPortDirectory machine(sys, dev);

    const QString ftdi =
        QStringLiteral("FT232R USB UART (%1/ttyUSB0)  FTDI FT232R USB UART, serial "
                       "A50285BI, 0403:6001  %1/serial/by-id/%2")
            .arg(dev, ftdiById);
    const QString ch340 =
        QStringLiteral("USB Serial (%1/ttyUSB1)  USB Serial, no serial number, "
                       "1a86:7523  %1/serial/by-id/usb-1a86_USB_Serial-if00-port0")
            .arg(dev);
    const TRun listed = run({"ports"}, machine);
    EXPECT_EQ(listed.status, CliOk);
    EXPECT_EQ(listed.err, QString());
    // The built-in port comes first, then the two adapters, with COM numbers given in that order.
    EXPECT_EQ(listed.out, QStringLiteral("COM1=Communications Port (%1/ttyS0)\nCOM2=%2\nCOM3=%3\n")
                              .arg(dev, ftdi, ch340));

    // Pinned by its by-id name the adapter keeps COM7 and is not listed a second time.
    const QString pin = dev + QStringLiteral("/serial/by-id/") + ftdiById;
    // This replaces the variable sim() would set; the test has no simulator.
    qputenv("VESTRIMA_PORTS", (QStringLiteral("COM7=") + pin).toUtf8());
    const TRun pinned = run({"ports"}, machine);
    // The pinned adapter shows its by-id path where the others show their node. The remaining
    // ports take COM1 and COM2.
    EXPECT_EQ(pinned.out,
              QStringLiteral("COM7=FT232R USB UART (%1)  FTDI FT232R USB UART, serial A50285BI, "
                             "0403:6001  %1\nCOM1=Communications Port (%2/ttyS0)\nCOM2=%3\n")
                  .arg(pin, dev, ch340));
}

TEST_F(Cli, traceShowsEveryExchangeOnStderr) {
    sim(QStringLiteral("COM3"), Model::RGauge);
    const TRun r = run({"--trace", "get", "COM3", "2"});
    EXPECT_EQ(r.status, CliOk);
    // "52 02 3f" is the read request in hex: 'R', register 2, '?'.
    EXPECT_TRUE(r.err.contains(QStringLiteral("52 02 3f"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("52 02")));
    // Off again afterwards.
    EXPECT_TRUE(run({"get", "COM3", "2"}).err.isEmpty());
}

TEST_F(Cli, saveIntoMissingFolderExitsFour) {
    sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("missing/unit.cfg");
    const TRun r = run({"save", "COM3", cfg});
    EXPECT_EQ(r.status, CliFile);
    // The message text is checked exactly as the CLI writes it, followed by the path.
    expectOneLine(r, QStringLiteral("Impossibile creare il file ") + cfg);
}

// A read-only file is one somebody meant to keep; replaced with --force, it keeps its mode.
TEST_F(Cli, saveKeepsAReadOnlyFileUnlessForced) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString cfg = file("kept.cfg");
    {
        QFile f(cfg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"Device\":\"0\"}");
    }
    // 0444 gives read access to everyone and write access to no one.
    ASSERT_EQ(::chmod(QFile::encodeName(cfg).constData(), 0444), 0);
    const TRun refused = run({"save", "COM3", cfg});
    EXPECT_EQ(refused.status, CliFile);
    expectOneLine(refused, cfg + QStringLiteral(" is read-only and not replaced; --force"));
    // The refusal comes before the port is touched.
    EXPECT_TRUE(s.requests().empty());
    QFile kept(cfg);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"Device\":\"0\"}"));
    kept.close();
    const TRun forced = run({"save", "COM3", cfg, "--force"});
    EXPECT_EQ(forced.status, CliOk) << forced.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cfg).constData(), &st), 0);
    // The mask 07777 compares only the permission and special bits, not the file type.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0444));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The new content is a full compact configuration, not the old one-member file.
    EXPECT_TRUE(kept.readAll().startsWith("{\"Device\":\"0\",\"analogIn\""));
}

TEST_F(Cli, usageErrorsExitTwo) {
    // The cases cover: no words, an unknown command, an unknown global option, missing words,
    // register 256 outside 0 to 255, a register that is not a number, 4294967296 (one past 2^32 -
    // 1), a name that is not COMn, a bad demo word, an option of another command, a year in words,
    // upload without a file, and five 100000-character arguments.
    const QStringList cases[] = {
        {},
        {"frobnicate"},
        {"--verbatim", "ports"},
        {"info"},
        {"get", "COM3"},
        {"get", "COM3", "256"},
        {"get", "COM3", "x1"},
        {"set", "COM3", "1", "4294967296"},
        {"get", "ttyUSB0", "1"},
        {"demo", "COM3", "maybe"},
        {"read", "COM3", "--store"},
        {"serialize", "COM3", "twenty", "1"},
        {"upload", "COM3"},
        // A runaway script's argument is quoted by its start, not echoed whole.
        {"get", "COM3", QString(100000, QLatin1Char('7'))},
        {"frobnicate" + QString(100000, QLatin1Char('x'))},
        {"--" + QString(100000, QLatin1Char('x')), "ports"},
        {"read", "COM3", "--" + QString(100000, QLatin1Char('x'))},
        {QString(100000, QLatin1Char('x')), "COM3"},
    };
    for (const QStringList& args : cases) {
        // The trace keeps 80 characters, so a 100000-character case does not flood the output.
        SCOPED_TRACE(args.join(' ').left(80).toStdString());
        const TRun r = run(args);
        EXPECT_EQ(r.status, CliUsage);
        expectOneLine(r, QStringLiteral("vestrima-cli: "));
        // The message stays under 200 characters even for the long arguments.
        EXPECT_LT(r.err.size(), 200) << r.err.left(300).toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    const TRun help = run({"--help"});
    EXPECT_EQ(help.status, CliOk);
    // The general help names every command, the global options and the exit status section.
    for (const char* word :
         {"ports", "scan", "info", "read", "save", "upload", "diff", "get", "set", "demo",
          "serialize", "flash", "--trace", "--force", "Exit status"})
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
}

// The register keeps 16 bits of the year offset and 16 of the number: what fits is written as
// given and said before it is stored; anything else, and the pair that marks an instrument
// without a serial number, is refused before the port is opened.
TEST_F(Cli, serialNumberIsWrittenAsGivenOrRefused) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    struct Case {
        const char* year;
        const char* number;
        std::optional<std::uint32_t> value; // nothing: refused
        const char* mentions;
    };
    // Worked example: the high 16 bits hold year minus 2000, and the low 16 bits hold the number.
    // So 2025 with 65535 gives 0x0019FFFF, and 67535 gives the offset 65535. Years below 2000 or
    // above 67535, and numbers above 65535 or below 0, are refused. 67535 with 65535 would be
    // 0xFFFFFFFF, the unnumbered mark.
    const Case cases[] = {
        {"2000", "0", 0x00000000u, "0/0 (year 2000, number 0)"},
        {"2025", "65535", 0x0019FFFFu, "25/65535 (year 2025, number 65535)"},
        {"67535", "65534", 0xFFFFFFFEu, "65535/65534 (year 67535, number 65534)"},
        {"67534", "65535", 0xFFFEFFFFu, "65534/65535 (year 67534, number 65535)"},
        {"25", "7", std::nullopt, "year 25 cannot be stored"},
        {"1999", "1", std::nullopt, "year 1999 cannot be stored"},
        {"67536", "0", std::nullopt, "year 67536 cannot be stored"},
        {"99999999999", "0", std::nullopt, "year 99999999999 cannot be stored"},
        {"2025", "65536", std::nullopt, "number 65536 cannot be stored"},
        {"2025", "99999", std::nullopt, "number 99999 cannot be stored"},
        {"2025", "-1", std::nullopt, "number -1 cannot be stored"},
        {"67535", "65535", std::nullopt, "marks an instrument without a serial number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.year) + " " + c.number);
        // Each case starts unnumbered, with no requests and with the store count taken before the
        // run.
        s.setReg(16, 0xFFFFFFFFu);
        s.clearRequests();
        const int stores = s.storeCount();
        const TRun r = run({"serialize", "COM3", c.year, c.number});
        if (!c.value) {
            EXPECT_EQ(r.status, CliUsage);
            expectOneLine(r, QString::fromLatin1(c.mentions));
            EXPECT_TRUE(r.out.isEmpty());
            // The refusal comes before the port is opened, so no request reaches the simulator.
            EXPECT_TRUE(s.requests().empty());
            EXPECT_EQ(s.reg(16), 0xFFFFFFFFu);
            EXPECT_EQ(s.storeCount(), stores);
            continue;
        }
        EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
        EXPECT_EQ(s.reg(16), *c.value);
        EXPECT_EQ(s.storeCount(), stores + 1);
        // What will be stored comes first, then what the instrument took.
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
        // The mentions text is reused as the part of the first line after the number.
        EXPECT_EQ(lines[0], QStringLiteral("COM3: writing serial number %1 to register 16")
                                .arg(QLatin1String(c.mentions)));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("written to register 16 and stored")));
    }
}

// A full disk, or a device that is always full, refuses the file: the earlier one stays byte for
// byte, and the command ends with the file status and the reason.
TEST_F(Cli, saveToAFullTargetKeepsTheEarlierFileAndExitsFour) {
    TSmallDisk disk;
    // The test is skipped where a small disk cannot be made, with the reason given.
    if (!disk.unavailable().isEmpty())
        GTEST_SKIP() << disk.unavailable().toStdString();
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString earlierFile = disk.filePath(QStringLiteral("prev.cfg"));
    ASSERT_EQ(run({"save", "COM3", earlierFile}).status, CliOk);
    QFile earlier(earlierFile);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    const QByteArray earlierText = earlier.readAll();
    earlier.close();
    ASSERT_FALSE(earlierText.isEmpty());
    s.setReg(32, (s.reg(32) & ~0x3FFu) | 777u); // what a good save would change
    // Fills the disk, so any new data written to it fails for lack of space.
    ASSERT_TRUE(disk.fill());

    // /dev/full accepts opening but fails every write with "No space left on device".
    for (const QString& target : {earlierFile, QStringLiteral("/dev/full")}) {
        SCOPED_TRACE(target.toStdString());
        const TRun r = run({"save", "COM3", target});
        EXPECT_EQ(r.status, CliFile);
        expectOneLine(
            r,
            QStringLiteral("Impossibile creare il file %1: No space left on device").arg(target));
        EXPECT_FALSE(r.out.contains(QStringLiteral("saved"))) << r.out.toStdString();
    }
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), earlierText);
    // Only the filler and the earlier file remain, so the failed save left no other file behind.
    EXPECT_EQ(disk.entries(), QStringList({"filler", "prev.cfg"}));
}

// Results that never reach their reader are no success: a script must not take an empty file
// for the instrument's table.
TEST_F(Cli, resultsThatCannotBeWrittenEndWithTheFileStatus) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    // Serial number 25/314: (25 << 16) | 314 is 1638714.
    s.setReg(16, (25u << 16) | 314u);
    ASSERT_EQ(run({"read", "COM3"}).status, CliOk); // a record for the history below
    const QStringList cases[] = {
        {"read", "COM3"}, {"read", "COM3", "--json"}, {"get", "COM3", "2"},
        {"info", "COM3"}, {"history", "25/314"},      {"history", "25/314", "--json"},
        {"--help"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        TCliProgramOptions options;
        // Standard output goes to /dev/full, so every write of results fails.
        options.outputFile = QStringLiteral("/dev/full");
        options.timeoutMs = 20000;
        // The built program runs here because its standard output must be a real file.
        const TRun program = runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), args, options);
        ASSERT_TRUE(program.finished);
        EXPECT_TRUE(program.normalExit);
        EXPECT_EQ(program.status, CliFile);
        // The error stream must hold exactly this one line and nothing else.
        EXPECT_EQ(program.err,
                  QStringLiteral("vestrima-cli: the output could not be written: No space left on "
                                 "device\n"));
    }
}

// A reader that went away (| head -1) ends every command with the file status and a line
// saying so, not with SIGPIPE's silent 141.
TEST_F(Cli, aClosedPipeEndsEveryCommandWithTheFileStatus) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    s.setReg(16, (25u << 16) | 315u);
    const QStringList cases[] = {
        {"read", "COM3"},     {"read", "COM3", "--json"}, {"info", "COM3"},
        {"get", "COM3", "2"}, {"help", "read"},           {"--help"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // A pipe whose read end is closed at once, so any write to the other end meets a pipe with
        // no reader.
        int closed[2];
        ASSERT_EQ(::pipe(closed), 0);
        ::close(closed[0]);
        TCliProgramOptions options;
        // In the child, standard output becomes the pipe's write end.
        options.childSetup = [fd = closed[1]] { ::dup2(fd, STDOUT_FILENO); };
        options.timeoutMs = 20000;
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), args, options);
        ::close(closed[1]);
        const TRun ended = program.finish();
        ASSERT_TRUE(ended.finished);
        EXPECT_TRUE(ended.normalExit); // not ended by SIGPIPE
        EXPECT_EQ(ended.status, CliFile);
        EXPECT_TRUE(
            ended.err.contains(QStringLiteral("vestrima-cli: the output could not be written")))
            << ended.err.toStdString();
    }
}

// The built program, as a script would run it.
TEST_F(Cli, programReportsThroughItsExitStatus) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::NTide);
    TCliProgramOptions options;
    options.timeoutMs = 20000;
    // The built program, judged by its real process exit status and output.
    const TRun got =
        runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), {"get", "COM3", "6"}, options);
    ASSERT_TRUE(got.finished);
    EXPECT_EQ(got.status, CliOk);
    EXPECT_EQ(got.out, QString::number(s.reg(6)) + '\n');

    // get with no port is a usage error.
    const TRun usage = runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), {"get"}, options);
    ASSERT_TRUE(usage.finished);
    EXPECT_EQ(usage.status, CliUsage);
    EXPECT_TRUE(usage.err.startsWith("vestrima-cli: "));
}

// Every program answers --version, and the window's --help and --version need no display.
TEST_F(Cli, everyProgramTellsItsVersionAndTheWindowNeedsNoDisplayForIt) {
    struct Case {
        const char* program;
        QStringList args;
        const char* says;
    };
    // The window program is included too; its --help must name the -update option.
    const Case cases[] = {
        {VESTRIMA_CLI_PATH, {"--version"}, "vestrima-cli "},
        {VESTRIMA_CLI_PATH, {"read", "--version"}, "vestrima-cli "},
        {VESTRIMA_SIM_PATH, {"--version"}, "vestrima-sim "},
        {VESTRIMA_GUI_PATH, {"--version"}, "vestrima "},
        {VESTRIMA_GUI_PATH, {"--help"}, "-update"},
    };
    // An environment with no X or Wayland display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A window system that cannot start would end the program with an error.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.join(' ').toStdString());
        TCliProgramOptions options;
        options.environment = environment;
        options.timeoutMs = 20000;
        const TRun program = runCliProgram(QString::fromLocal8Bit(c.program), c.args, options);
        ASSERT_TRUE(program.finished);
        EXPECT_TRUE(program.normalExit);
        EXPECT_EQ(program.status, 0) << program.err.toStdString();
        const QString out = program.out;
        EXPECT_TRUE(out.contains(QLatin1String(c.says))) << out.toStdString();
        // A says text ending in a space is the program name. The word after it must equal
        // VESTRIMA_VERSION.
        if (QByteArray(c.says).endsWith(' ')) {
            EXPECT_EQ(out.trimmed().section(QLatin1Char(' '), 1), QStringLiteral(VESTRIMA_VERSION));
        }
    }
}

// Without a display the window says so in one line and ends with status 1, not the toolkit's
// abort; a first argument that is almost a start option is named before that.
TEST_F(Cli, theWindowWithoutADisplaySaysSoInOneLine) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    struct Case {
        QStringList args;
        const char* warning; // the line before, if any
    };
    // A near miss gets a suggestion, and so does a difference only in case. An unknown option gets
    // a pointer to --help. No arguments, or -Service itself, give only the display line.
    const Case cases[] = {
        {{}, nullptr},
        {{"-Service"}, nullptr},
        {{"-Servic"}, "\"-Servic\" is no start option (did you mean -Service?)"},
        {{"-UPDATE"}, "(did you mean -update?)"},
        {{"-x"}, "\"-x\" is no start option (see vestrima --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TCliProgramOptions options;
        options.environment = environment;
        options.timeoutMs = 20000;
        const TRun program = runCliProgram(QStringLiteral(VESTRIMA_GUI_PATH), c.args, options);
        ASSERT_TRUE(program.finished);
        EXPECT_TRUE(program.normalExit);
        EXPECT_EQ(program.status, 1);
        const QStringList lines = program.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // When a warning is expected there are two lines: the warning first, then the display
        // message.
        ASSERT_EQ(lines.size(), c.warning ? 2 : 1) << program.err.toStdString();
        if (c.warning) {
            EXPECT_TRUE(lines[0].contains(QLatin1String(c.warning))) << lines[0].toStdString();
        }
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("vestrima: cannot open a display")))
            << program.err.toStdString();
    }
}

TEST_F(Cli, everyCommandHasItsHelpThreeWays) {
    // For every command in the table, help is asked for in three ways. Each answer starts with the
    // command's usage line, has the exit status and example sections, and names every option of
    // the command.
    for (const TCommandSpec& spec : cliCommandSpecs()) {
        for (const QStringList& args :
             {QStringList{"help", spec.name}, QStringList{spec.name, "--help"},
              QStringList{"-h", spec.name}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            const TRun r = run(args);
            EXPECT_EQ(r.status, CliOk);
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage: vestrima-cli ") + spec.name));
            for (const char* part : {"Exit status:", "Example:\n  "})
                EXPECT_TRUE(r.out.contains(QLatin1String(part))) << part;
            for (const TOptionSpec& o : spec.options)
                EXPECT_TRUE(r.out.contains(o.name)) << o.name.toStdString();
        }
    }
}

TEST_F(Cli, mistypedCommandsAndOptionsGetASuggestion) {
    struct Case {
        QStringList args;
        const char* suggestion; // null: nothing near enough
    };
    // Mistyped commands, options, help topics and global options each get the nearest name.
    // frobnicate and --store on read get no suggestion.
    const Case cases[] = {
        {{"raed", "COM3"}, "did you mean \"read\"?"},
        {{"serialise", "COM3", "2024", "1"}, "did you mean \"serialize\"?"},
        {{"upload", "COM3", "a.cfg", "--stor"}, "did you mean \"--store\"?"},
        {{"read", "COM3", "--jsno"}, "did you mean \"--json\"?"},
        {{"--verison"}, "did you mean \"--version\"?"},
        {{"help", "uplaod"}, "did you mean \"upload\"?"},
        {{"calibrate", "COM3", "--inptu", "0-10V"}, "did you mean \"--input\"?"},
        {{"frobnicate"}, nullptr},
        {{"read", "COM3", "--store"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = run(c.args);
        EXPECT_EQ(r.status, CliUsage);
        expectOneLine(r, QStringLiteral("vestrima-cli: "));
        if (c.suggestion)
            EXPECT_TRUE(r.err.contains(QLatin1String(c.suggestion))) << r.err.toStdString();
        else
            EXPECT_FALSE(r.err.contains(QLatin1String("did you mean"))) << r.err.toStdString();
    }
}

// A flag given a value is refused rather than ignored; an option with a value takes it after "="
// as well as in the next word; short options group.
TEST_F(Cli, flagsTakeNoValueOptionsTakeOneEitherWay) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const TRun saved = run({"save", "COM3", file("g.cfg")});
    ASSERT_EQ(saved.status, CliOk) << saved.err.toStdString();
    // The writes made so far; none of the refused commands may add to them.
    const int writesBefore = registerWrites(s);
    struct Case {
        QStringList args;
        const char* mentions;
    };
    // Each case is refused for one reason: a flag given a value, an unknown letter in a group, a
    // missing value, a value out of range, or an option given twice.
    const Case refused[] = {
        {{"info", "COM3", "--json=true"}, "--json takes no value"},
        {{"upload", "COM3", file("g.cfg"), "--store=yes"}, "--store takes no value"},
        {{"--trace=1", "get", "COM3", "6"}, "--trace takes no value"},
        {{"-qx", "get", "COM3", "6"}, "unknown option -x"},
        {{"monitor", "COM3", "--interval"}, "--interval needs a value"},
        {{"monitor", "COM3", "--count=0"}, "--count takes a whole number from 1"},
        {{"monitor", "COM3", "--count=2", "--count", "3"}, "--count given twice"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = run(c.args);
        EXPECT_EQ(r.status, CliUsage);
        expectOneLine(r, QLatin1String(c.mentions));
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(registerWrites(s), writesBefore);

    // -q and -v are grouped in one word.
    const TRun grouped = run({"-qv", "get", "COM3", "6"});
    EXPECT_EQ(grouped.status, CliOk) << grouped.err.toStdString();
    EXPECT_EQ(grouped.out, QString::number(s.reg(6)) + QLatin1Char('\n'));
    // Negative numbers are words, not options.
    const TRun negative = run({"set", "COM3", "15", "-1"});
    EXPECT_EQ(negative.status, CliOk) << negative.err.toStdString();
    // -1 is taken as the 32-bit value with every bit set.
    EXPECT_EQ(s.reg(15), 0xFFFFFFFFu);
    const TRun counted = run({"monitor", "COM3", "--count=2", "--interval=10", "--csv"});
    EXPECT_EQ(counted.status, CliOk) << counted.err.toStdString();
    // A header line and two readings.
    EXPECT_EQ(counted.out.count(QLatin1Char('\n')), 3) << counted.out.toStdString();
}

// Two files are compared as an instrument and a file are, without any port.
TEST_F(Cli, diffOfTwoFilesNeedsNoInstrument) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    ASSERT_EQ(run({"save", "COM3", file("a.cfg")}).status, CliOk);
    // KP is 777 only in b.cfg; a.cfg has the earlier value.
    s.setReg(32, (s.reg(32) & ~0x3FFu) | 777u);
    ASSERT_EQ(run({"save", "COM3", file("b.cfg")}).status, CliOk);
    // A K-BAROSTAT file, used below as a file of another model.
    sim(QStringLiteral("COM4"), Model::KBarostat);
    ASSERT_EQ(run({"save", "COM4", file("k.cfg")}).status, CliOk);
    // The request count after the saves; comparing two files must add none.
    const std::size_t requests = s.requests().size();

    const TRun same = run({"diff", file("a.cfg"), file("a.cfg")});
    EXPECT_EQ(same.status, CliOk) << same.err.toStdString();
    EXPECT_TRUE(same.out.isEmpty());
    const TRun differs = run({"diff", file("a.cfg"), file("b.cfg"), "--json"});
    EXPECT_EQ(differs.status, CliDifferences) << differs.err.toStdString();
    const QJsonObject difference = QJsonDocument::fromJson(differs.out.toUtf8()).object();
    EXPECT_EQ(difference.value("member"), QJsonValue(QStringLiteral("KP")))
        << differs.out.toStdString();
    // The file member holds the second file's value, 777.
    EXPECT_EQ(difference.value("file"), QJsonValue(777));
    EXPECT_EQ(s.requests().size(), requests);
    // The same lines as with the instrument holding the first file.
    const TRun fromFile = run({"diff", file("b.cfg"), file("a.cfg")});
    EXPECT_EQ(fromFile.status, CliDifferences);
    // COM3 still holds b.cfg's values, so comparing the instrument with a.cfg gives the same lines
    // as comparing b.cfg with a.cfg.
    EXPECT_EQ(fromFile.out, run({"diff", "COM3", file("a.cfg")}).out);

    // A file of another model is a file error that names it.
    const TRun other = run({"diff", file("a.cfg"), file("k.cfg")});
    EXPECT_EQ(other.status, CliFile);
    expectOneLine(other, file("k.cfg"));
    const TRun missing = run({"diff", file("none.cfg"), file("a.cfg")});
    EXPECT_EQ(missing.status, CliFile);
    expectOneLine(missing, file("none.cfg"));
}

// The line's own options go anywhere, "--" ends the options and "-" is the standard input or
// output where a file is named.
TEST_F(Cli, optionsAnywhereEndOfOptionsAndStandardStreams) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    const QString value = QString::number(s.reg(6)) + QLatin1Char('\n');
    // --trace is placed before the command, after it, and among the words with -q and -v.
    for (const QStringList& args :
         {QStringList{"--trace", "get", "COM3", "6"}, QStringList{"get", "COM3", "6", "--trace"},
          QStringList{"get", "--trace", "-q", "COM3", "-v", "6"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const TRun r = run(args);
        EXPECT_EQ(r.status, CliOk);
        EXPECT_EQ(r.out, value);
        EXPECT_TRUE(r.err.contains(QStringLiteral("trace: "))) << r.err.toStdString();
    }
    // After "--" an option's name is a file name.
    const TRun ended = run({"diff", "COM3", "--", "--json"});
    // "--json" is taken as a file name that does not exist.
    EXPECT_EQ(ended.status, CliFile);
    expectOneLine(ended, QStringLiteral("--json"));

    const TRun saved = run({"save", "COM3", "-"});
    ASSERT_EQ(saved.status, CliOk) << saved.err.toStdString();
    const QJsonObject config = QJsonDocument::fromJson(saved.out.toUtf8()).object();
    ASSERT_FALSE(config.isEmpty()) << saved.out.toStdString();
    // The notice goes to the error stream, so standard output holds only the JSON.
    EXPECT_TRUE(saved.err.contains(QStringLiteral("written to standard output")));

    // The text read back from standard input: equal, then one member changed.
    const auto withInput = [&](const QByteArray& text, const QStringList& args) {
        // A QBuffer acts as standard input. openTimeoutMs and terminal keep the defaults of
        // TCliOptions here.
        QBuffer input;
        input.setData(text);
        input.open(QIODevice::ReadOnly);
        TCliOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.sleeper = &sleeper;
        options.directory = ports.directory();
        options.input = &input;
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err, options); });
    };
    EXPECT_EQ(withInput(saved.out.toUtf8(), {"diff", "COM3", "-"}).status, CliOk);
    // KP, in bits 0-9 of register 32.
    s.setReg(32, (s.reg(32) & ~0x3FFu) | 777u);
    const TRun differs = withInput(saved.out.toUtf8(), {"diff", "COM3", "-", "--json"});
    EXPECT_EQ(differs.status, CliDifferences);
    const QJsonObject difference = QJsonDocument::fromJson(differs.out.toUtf8()).object();
    EXPECT_EQ(difference.value("member"), QJsonValue(QStringLiteral("KP")))
        << differs.out.toStdString();
    EXPECT_EQ(difference.value("instrument"), QJsonValue(777));
    const TRun uploaded = withInput(saved.out.toUtf8(), {"upload", "COM3", "-"});
    EXPECT_EQ(uploaded.status, CliOk) << uploaded.err.toStdString();
    // Empty input is a file error.
    const TRun empty = withInput({}, {"upload", "COM3", "-"});
    EXPECT_EQ(empty.status, CliFile);
}

// --json prints one object a line with the documented members.
TEST_F(Cli, jsonOutputOfTheDataCommands) {
    TInstrumentSim& s = sim(QStringLiteral("COM3"), Model::RGauge);
    sim(QStringLiteral("COM12"), Model::NTide);
    // Serial number 25/314, which the info and get cases below expect.
    s.setReg(16, (25u << 16) | 314u);
    struct Case {
        QStringList args;
        int lines;
        std::vector<std::pair<const char*, QJsonValue>> members; // of the first line
    };
    // ports gives COM12 on its first line and scan gives COM3; both give two lines, one for each
    // simulator.
    const Case cases[] = {
        {{"ports", "--json"}, 2, {{"name", "COM12"}}},
        {{"scan", "--json"}, 2, {{"port", "COM3"}, {"model", "R-GAUGE"}}},
        {{"info", "COM3", "--json"},
         1,
         {{"port", "COM3"}, {"model", "R-GAUGE"}, {"serial", "25/314"}}},
        {{"get", "COM3", "16", "--json"},
         1,
         {{"register", 16}, {"value", static_cast<qint64>((25u << 16) | 314u)}}},
        {{"set", "COM3", "15", "7", "--json"}, 1, {{"register", 15}, {"value", 7}, {"echo", 7}}},
        {{"serialize", "COM12", "2024", "5", "--json", "--yes"},
         1,
         {{"serial", "24/5"}, {"year", 2024}, {"number", 5}, {"stored", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = run(c.args);
        ASSERT_EQ(r.status, CliOk) << r.err.toStdString();
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.lines >= 0) {
            EXPECT_EQ(lines.size(), c.lines) << r.out.toStdString();
        }
        // Every line must parse as JSON on its own.
        for (const QString& line : lines) {
            QJsonParseError error{};
            QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        }
        ASSERT_FALSE(lines.isEmpty());
        const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        for (const auto& [name, value] : c.members)
            EXPECT_EQ(first.value(QLatin1String(name)), value)
                << name << " in " << lines[0].toStdString();
    }
}

// An interactive shell on a terminal of its own, in a folder: lines are typed into it and what
// it shows is read back, as a person at a terminal would see it (padding characters left out).
class TShellAtTerminal {
public:
    // Opens a pseudo-terminal, forks, and runs argv in the child. The child has the slave as its
    // controlling terminal and standard streams, works in folder, and has TERM set to term, HOME
    // to folder and PS1 to "$ ". If the master cannot be set up, or the fork fails, pid stays at
    // or below 0 and started() is false.
    TShellAtTerminal(const std::vector<std::string>& argv, const QString& folder,
                     const char* term) {
        // O_NOCTTY keeps the test process from taking this terminal as its own.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        // The slave's path is copied into a std::string before the fork.
        const std::string slave = ::ptsname(master);
        // Everything the child needs is made before the fork.
        std::vector<std::string> environment;
        // The inherited environment without TERM and HOME, which are set below.
        for (const QString& entry : QProcess::systemEnvironment()) {
            if (!entry.startsWith(QLatin1String("TERM=")) &&
                !entry.startsWith(QLatin1String("HOME=")))
                environment.push_back(entry.toStdString());
        }
        environment.push_back(std::string("TERM=") + term);
        environment.push_back("HOME=" + folder.toStdString());
        environment.push_back("PS1=$ ");
        // envp and argvp point into the strings above. Those strings live until the constructor
        // ends, which in the child is past the exec.
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argvp;
        for (std::string& a : args)
            argvp.push_back(a.data());
        argvp.push_back(nullptr);
        const std::string where = folder.toStdString();
        // Everything the child uses was built above, so it does no allocation between fork and
        // exec.
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            // Exit status 127 if the terminal or the folder cannot be set up. The same status
            // follows a failed exec.
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::chdir(where.c_str()) != 0)
                ::_exit(127);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execvpe(argvp[0], argvp.data(), envp.data());
            ::_exit(127);
        }
    }
    // Kills and reaps the shell, then closes the master.
    ~TShellAtTerminal() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }
    // Copying is deleted, since two copies would kill the same child and close the same descriptor
    // twice.
    TShellAtTerminal(const TShellAtTerminal&) = delete;
    TShellAtTerminal& operator=(const TShellAtTerminal&) = delete;

    bool started() const { return pid > 0; }

    // Types text; then reads until what the shell shows from now on holds expected, or 20 s
    // went by without it. Returns what it showed.
    QByteArray type(const QByteArray& text, const QByteArray& expected) {
        // Cleared so that expected is only sought in what appears after this text is typed.
        shown.clear();
        EXPECT_EQ(::write(master, text.constData(), size_t(text.size())), text.size());
        QElapsedTimer waiting;
        waiting.start();
        // With expected empty, contains is true at once, so nothing is read and the call returns
        // straight away. The Ctrl-U below relies on this.
        while (!shown.contains(expected) && waiting.elapsed() < 20000) {
            pollfd fd{master, POLLIN, 0};
            // Polls for 200 ms at a time and keeps polling until 20 s have passed.
            if (::poll(&fd, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // A read of zero or less means the child's side is gone, so reading ends.
            if (n <= 0)
                break;
            shown.append(buffer, n);
            // Padding and the attributes a line editor draws with are no text.
            shown.replace('\0', QByteArray());
            // Removes control sequences of ESC, '[', parameters and a final letter, such as
            // "\x1b[K" or "\x1b[?2004h". The whole buffer is cleaned after every read, so a
            // sequence split across two reads is removed once its end arrives.
            static const QRegularExpression attributes(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
            // A Latin-1 round trip keeps every byte as it was.
            shown = QString::fromLatin1(shown).remove(attributes).toLatin1();
        }
        return shown;
    }

private:
    int master = -1;
    pid_t pid = -1;
    QByteArray shown;
};

// The completions in the shells themselves: a name with spaces is one word, quoted, and a folder
// is gone into; zsh's glob for the configuration files reaches _files.
TEST_F(Cli, completionsInBashAndZshKeepNamesWithSpacesAndEnterFolders) {
    // The folder holding the built completion scripts.
    const QDir docs(QStringLiteral(VESTRIMA_CLI_DOCS_DIR));
    // A folder and a file whose names contain spaces, which the cases below complete.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("dir with space")));
    for (const char* name : {"my config.cfg", "dir with space/inner file.cfg"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Shell {
        std::vector<std::string> argv;
        const char* term; // zsh edits no line on a dumb terminal
        QByteArray setup;
    };
    // bash sources the script directly. zsh gets the docs folder on fpath, then compinit with -u
    // (use the folders without asking) and -D (no dump file).
    const Shell shells[] = {
        {{"bash", "--norc", "--noprofile", "-i"},
         "dumb",
         "source '" + docs.filePath(QStringLiteral("vestrima-cli.bash")).toUtf8() + "'\n"},
        {{"zsh", "-f", "-i"},
         "vt100",
         "fpath=('" + docs.path().toUtf8() + "' $fpath); autoload -U compinit; compinit -u -D\n"},
    };
    struct Case {
        const char* typed;
        const char* completed;
    };
    // The cases cover: a file name with a space, a folder completed with its slash, a file inside
    // that folder, and diff's first word.
    const Case cases[] = {
        {"vestrima-cli save COM3 my", "vestrima-cli save COM3 my\\ config.cfg"},
        {"vestrima-cli upload COM3 di", "vestrima-cli upload COM3 dir\\ with\\ space/"},
        {"vestrima-cli diff COM3 dir\\ with\\ space/",
         "vestrima-cli diff COM3 dir\\ with\\ space/inner\\ file.cfg"},
        {"vestrima-cli diff my", "vestrima-cli diff my\\ config.cfg"},
    };
    for (const Shell& shell : shells) {
        SCOPED_TRACE(shell.argv[0]);
        // A shell that is not installed counts as a failure, and the loop goes on.
        if (QStandardPaths::findExecutable(QString::fromStdString(shell.argv[0])).isEmpty())
            ADD_FAILURE() << shell.argv[0] << " is not installed (scripts/install-deps)";
        TShellAtTerminal terminal(shell.argv, dir.path(), shell.term);
        ASSERT_TRUE(terminal.started());
        // The echo's own line shows RE""ADY; only its output shows READY.
        const QByteArray ready = terminal.type(shell.setup + "echo RE\"\"ADY\n", "READY");
        ASSERT_TRUE(ready.contains("READY")) << ready.toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // The tab asks for a completion; the call waits until the completed line shows.
            const QByteArray shown = terminal.type(QByteArray(c.typed) + '\t', c.completed);
            EXPECT_TRUE(shown.contains(c.completed)) << shown.toStdString();
            // Ctrl-U empties the line for the next.
            terminal.type("\x15", "");
        }
    }
}

// Every --json output, line by line, and the configuration file fit their schemas in
// docs/schema; the checker itself refuses what does not fit.
TEST_F(Cli, everyJsonOutputFitsItsSchema) {
    // Loads the schemas; check returns a list of complaints, empty when the document fits.
    TJsonSchemas schemas(QStringLiteral(VESTRIMA_SCHEMA_DIR));
    // Each misfit must get at least one complaint, so a checker that accepts everything fails
    // here.
    const struct Misfit {
        const char* schema;
        const char* json;
    } misfits[] = {
        {"get.schema.json", R"({"port":"COM3","register":16,"value":"0x10"})"},
        {"get.schema.json", R"({"port":"COM3","register":16})"},
        {"get.schema.json", R"({"port":"COM3","register":16,"value":1,"extra":1})"},
        {"provision.schema.json",
         R"({"port":"COM3","model":"R-GAUGE","serial":"26/1","serialKept":false,)"
         R"("revision":"2.1.3.0","result":"passed","reason":""})"},
        {"configuration.schema.json", R"({"Device":"7"})"},
    };
    for (const Misfit& m : misfits) {
        SCOPED_TRACE(m.json);
        EXPECT_FALSE(schemas
                         .check(QLatin1String(m.schema),
                                QJsonDocument::fromJson(QByteArray(m.json)).object())
                         .isEmpty());
    }

    TInstrumentSim& gauge = sim(QStringLiteral("COM3"), Model::RGauge);
    sim(QStringLiteral("COM4"), Model::KBarostat);
    // Live values for the monitor case.
    sim(QStringLiteral("COM12"), Model::NTide).setLiveValues(4200, 1234);
    gauge.setReg(16, (25u << 16) | 314u);
    ASSERT_EQ(run({"save", "COM3", file("g.cfg")}).status, CliOk);
    // KP changes after the save, so the diff case has a difference to print.
    gauge.setReg(32, (gauge.reg(32) & ~0x3FFu) | 777u);
    struct Case {
        QStringList args;
        const char* schema;
        QByteArray input; // for the built program; empty runs in-process
    };
    const Case cases[] = {
        {{"ports", "--json"}, "ports.schema.json", {}},
        {{"scan", "--json"}, "scan.schema.json", {}},
        {{"info", "COM3", "--json"}, "info.schema.json", {}},
        {{"read", "COM3", "--json"}, "configuration.schema.json", {}},
        {{"read", "COM4", "--json"}, "configuration.schema.json", {}},
        {{"read", "COM12", "--json"}, "configuration.schema.json", {}},
        {{"diff", "COM3", file("g.cfg"), "--json"}, "diff.schema.json", {}},
        {{"get", "COM3", "16", "--json"}, "get.schema.json", {}},
        {{"set", "COM3", "15", "7", "--json"}, "set.schema.json", {}},
        {{"serialize", "COM4", "2024", "5", "--json", "--yes"}, "serialize.schema.json", {}},
        {{"monitor", "COM12", "--count", "2", "--interval", "10", "--json"},
         "monitor.schema.json",
         {}},
        {{"provision", file("g.cfg"), "--serial-year", "2026", "--ports", "COM3,COM12", "--json"},
         "provision.schema.json",
         {}},
        {{"history", "25/314", "--json"}, "history.schema.json", {}},
        {{"calibrate", "COM3", "--input", "4-20mA", "--json"},
         "calibrate.schema.json",
         "in 4mA\nout 4mA 1200\nend\nlive raw\nbogus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The options are given by position: the input second and the 20000 ms timeout last.
        const TRun r = c.input.isEmpty()
                           ? run(c.args)
                           : runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), c.args,
                                           TCliProgramOptions{{}, c.input, {}, {}, {}, 20000});
        // The N-TIDE is skipped by the R-GAUGE's provisioning, which says so with status 3; the
        // calibration ends at its step that is none.
        EXPECT_TRUE(r.status == CliOk || r.status == CliDifferences ||
                    (r.status == CliCommunication && c.args[0] == QLatin1String("provision")) ||
                    (r.status == CliUsage && c.args[0] == QLatin1String("calibrate")))
            << r.status << r.err.toStdString();
        // read --json is taken whole rather than split into lines. The other commands print one
        // object per line.
        const QStringList lines = c.args[0] == QLatin1String("read")
                                      ? QStringList{r.out}
                                      : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_FALSE(lines.isEmpty()) << r.err.toStdString();
        for (const QString& line : lines) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            // An empty list of complaints means the line fits its schema.
            EXPECT_EQ(schemas.check(QLatin1String(c.schema), document.object()), QStringList())
                << line.toStdString();
        }
    }
    // Every schema loads and has a title.
    for (const QString& name : schemas.files())
        EXPECT_FALSE(schemas.schema(name).value("title").toString().isEmpty())
            << name.toStdString();
}

// The help, the manual page and the completions are written from the one table; the files the
// build wrote are what the table gives now, and each lists every command and option.
TEST_F(Cli, helpManualPageAndCompletionsListTheSameCommandsAndOptions) {
    const QDir docs(QStringLiteral(VESTRIMA_CLI_DOCS_DIR));
    const auto fileText = [&](const char* name) {
        QFile file(docs.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(file.readAll());
    };
    struct Doc {
        const char* file;
        QString text;
        QString (*escape)(const QString&);
    };
    const auto plain = [](const QString& word) { return word; };
    // roff escapes every hyphen, so "--json" is searched for as "\-\-json".
    const auto roff = [](const QString& word) {
        return QString(word).replace(QLatin1Char('-'), QStringLiteral("\\-"));
    };
    // fish lists long options as "-l json" for "--json"; other words are searched for unchanged.
    const auto longName = [](const QString& word) {
        return word.startsWith(QLatin1String("--")) ? QStringLiteral("-l ") + word.mid(2) : word;
    };
    // Each built file must equal what its generator gives now. Every command and option is then
    // sought in it and in the help.
    const Doc docsToCheck[] = {
        {"vestrima-cli.1", cliManPage(QStringLiteral(VESTRIMA_VERSION)), roff},
        {"vestrima-cli.bash", cliBashCompletion(), plain},
        {"_vestrima-cli", cliZshCompletion(), plain},
        {"vestrima-cli.fish", cliFishCompletion(), longName},
    };
    const QString help = run({"--help"}).out;
    for (const Doc& doc : docsToCheck) {
        SCOPED_TRACE(doc.file);
        EXPECT_EQ(fileText(doc.file), doc.text);
        for (const TCommandSpec& spec : cliCommandSpecs()) {
            EXPECT_TRUE(doc.text.contains(doc.escape(spec.name))) << spec.name.toStdString();
            EXPECT_TRUE(help.contains(QStringLiteral("  ") + spec.name)) << spec.name.toStdString();
            for (const TOptionSpec& o : spec.options) {
                EXPECT_TRUE(doc.text.contains(doc.escape(o.name))) << o.name.toStdString();
                EXPECT_TRUE(help.contains(o.name)) << o.name.toStdString();
            }
        }
        // The global options must appear in every document too.
        for (const TOptionSpec& o : cliGlobalOptions())
            EXPECT_TRUE(doc.text.contains(doc.escape(o.name))) << o.name.toStdString();
    }
    // The completions load in bash.
    QProcess bash;
    // Under bash -c, "bash" becomes $0 and the script path $1. complete -p prints how vestrima-cli
    // is registered.
    bash.start(QStringLiteral("bash"), {"-c", "source \"$1\" && complete -p vestrima-cli", "bash",
                                        docs.filePath(QStringLiteral("vestrima-cli.bash"))});
    ASSERT_TRUE(bash.waitForFinished(20000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    EXPECT_TRUE(bash.readAllStandardOutput().contains("-F _vestrima_cli vestrima-cli"));
}

} // namespace

// The monitor prints one line a reading in each of its forms, then the figures of the series;
// a reading the instrument refuses is a line of its own and the monitor goes on.
TEST_F(Cli, monitorPrintsEachReadingAndTheSummaryInEachForm) {
    TInstrumentSim& tide = sim(QStringLiteral("COM12"), Model::NTide);
    tide.setLiveValues(4200, 1234);
    TInstrumentSim& gauge = sim(QStringLiteral("COM3"), Model::RGauge);
    gauge.setLiveValues(3100, 0);
    // The time stamp has milliseconds and ends in Z or a ±hh:mm offset.
    const QString stamp =
        QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))");
    struct Case {
        QStringList args;
        QStringList lines; // regular expressions after the time stamp
    };
    const Case cases[] = {
        {{"monitor", "COM12", "--count", "2", "--interval", "10"},
         {"  raw 4200  eng 1234", "  raw 4200  eng 1234", "readings 2, failed 0",
          "raw: mean 4200, min 4200, max 4200, deviation 0",
          "eng: mean 1234, min 1234, max 1234, deviation 0"}},
        {{"monitor", "COM3", "--count=2", "--interval=10", "--csv"},
         {"time,raw,error", ",3100,", ",3100,"}},
        {{"monitor", "COM12", "--count", "1", "--json"},
         {R"(\{"engineering":1234,"raw":4200,"time":")",
          R"(\{"summary":\{"count":1,"engineering":\{"count":1,"deviation":0,"max":1234,"mean":1234,"min":1234\},"failed":0,"raw":\{"count":1,"deviation":0,"max":4200,"mean":4200,"min":4200\}\}\})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = run(c.args);
        EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines.size()) << r.out.toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Lines starting with spaces (text) or a comma (CSV after the time) follow a time
            // stamp. The header, the summary lines and the JSON lines have none.
            const bool stamped =
                c.lines[i].startsWith(QLatin1Char(' ')) || c.lines[i].startsWith(QLatin1Char(','));
            // The pattern is anchored at the start, and at the end unless it ends in a quote,
            // where the JSON time value follows. For example, "  raw 4200  eng 1234" becomes "^" +
            // stamp + "  raw 4200  eng 1234$".
            const QRegularExpression line(QLatin1Char('^') + (stamped ? stamp : QString()) +
                                          c.lines[i] + (c.lines[i].endsWith('"') ? "" : "$"));
            EXPECT_TRUE(line.match(lines[i]).hasMatch()) << lines[i].toStdString();
        }
    }

    // A reading that gets no answer is told and counted; the next one goes on.
    tide.silenceAfter(1); // the identification only
    const TRun refused = run({"monitor", "COM12", "--count", "2", "--interval", "10"});
    EXPECT_EQ(refused.status, CliOk) << refused.err.toStdString();
    // Each failed reading gets a line of its own, and both appear in the count.
    EXPECT_EQ(refused.out.count(QStringLiteral("  failed: ")), 2) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("readings 2, failed 2")));

    // An instrument that goes away ends the monitor with the communication status.
    tide.restart();
    tide.disconnectAfter(3); // identification and one reading, then the engineering value
    // Without --count the monitor would run until the instrument goes away.
    const TRun gone = run({"monitor", "COM12", "--interval", "10"});
    EXPECT_EQ(gone.status, CliCommunication) << gone.out.toStdString();
    EXPECT_TRUE(gone.err.contains(QStringLiteral("COM12: the instrument went away")))
        << gone.err.toStdString();

    // Bad arguments are usage errors before the port is touched.
    for (const QStringList& args :
         {QStringList{"monitor", "COM12", "--interval", "0"},
          QStringList{"monitor", "COM12", "--csv", "--json"}, QStringList{"monitor"},
          QStringList{"monitor", "COM12", "--count"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        EXPECT_EQ(run(args).status, CliUsage);
    }
}

// Ctrl-C is how a monitor without a count ends: the readings so far, their figures, status 0.
TEST_F(Cli, monitorEndsOnCtrlCWithItsSummary) {
    TInstrumentSim& gauge = sim(QStringLiteral("COM3"), Model::RGauge);
    gauge.setLiveValues(3100, 0);
    TCliProgramOptions options;
    options.timeoutMs = 10000;
    // With no count, only the signal ends the monitor.
    TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), {"monitor", "COM3", "--interval", "20"},
                        options);
    ASSERT_TRUE(program.hasStarted());
    // Waits for two lines of readings before sending the signal.
    program.readOutputUntil([](const QByteArray& out) { return out.count('\n') >= 2; });
    ::kill(pid_t(program.processId()), SIGINT);
    const TRun ended = program.finish();
    ASSERT_TRUE(ended.finished);
    const QByteArray out = ended.out.toUtf8();
    EXPECT_TRUE(ended.normalExit);
    EXPECT_EQ(ended.status, CliOk);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // At least two readings, the readings line and the raw summary.
    ASSERT_GE(lines.size(), 4) << out.toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("readings ")) << out.toStdString();
    EXPECT_TRUE(lines.back().startsWith("raw: mean 3100, min 3100, max 3100")) << out.toStdString();
}

// A person at a terminal sees the progress of a read, a scan or an upload as one line redrawn in
// place and cleared at the end; a script or a log, and -q, get none of it.
TEST_F(Cli, progressShowsOnATerminalOnly) {
    sim(QStringLiteral("COM3"), Model::RGauge);
    // Saved to standard output, to serve as standard input for the upload case.
    const TRun read = run({"save", "COM3", "-"});
    ASSERT_EQ(read.status, CliOk) << read.err.toStdString();
    const QByteArray saved = read.out.toUtf8();
    struct Case {
        QStringList args;
        bool terminal;
        const char* progress; // nullptr: none expected
        const char* term = "xterm";
    };
    const Case cases[] = {
        {{"read", "COM3"}, true, "COM3: reading "},
        {{"upload", "COM3", "-"}, true, "COM3: writing "},
        {{"read", "COM3"}, false, nullptr},
        {{"read", "COM3", "-q"}, true, nullptr},
        // -v to a file: one line a step, nothing drawn over.
        {{"-v", "read", "COM3"}, false, "COM3: reading 1/"},
        {{"-qv", "read", "COM3"}, false, nullptr},
        // A terminal without an erase gets spaces instead.
        {{"read", "COM3"}, true, "COM3: reading ", "dumb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each case gets a fresh pseudo-terminal. Its slave becomes the child's error file in the
        // terminal cases.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        QTemporaryDir scratch;
        TCliProgramOptions options;
        options.errorFile = c.terminal ? slave : scratch.filePath("err");
        // The saved configuration is given as standard input only to commands with "-".
        options.input = c.args.contains(QStringLiteral("-")) ? saved : QByteArray();
        options.timeoutMs = 20000;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TERM decides whether an erase sequence or spaces clear the line.
        env.insert(QStringLiteral("TERM"), QLatin1String(c.term));
        options.environment = env;
        const TRun program = runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), c.args, options);
        ASSERT_TRUE(program.finished);
        EXPECT_EQ(program.status, CliOk);
        QByteArray err;
        if (c.terminal) {
            char buffer[4096];
            // Reads until the terminal has been quiet for 200 ms.
            for (;;) {
                pollfd fd{master, POLLIN, 0};
                if (::poll(&fd, 1, 200) <= 0)
                    break;
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                err.append(buffer, n);
            }
        } else {
            QFile file(scratch.filePath("err"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            err = file.readAll();
        }
        ::close(master);
        // The branches run in order: a file, then a dumb terminal, then another terminal, then no
        // progress expected. The dumb case must come before the general terminal one.
        if (c.progress && !c.terminal) {
            EXPECT_TRUE(err.contains(c.progress)) << err.toStdString();
            EXPECT_FALSE(err.contains('\r') || err.contains('\033')) << err.toStdString();
            EXPECT_TRUE(err.endsWith('\n')) << err.toStdString();
        } else if (c.progress && QByteArray(c.term) == "dumb") {
            EXPECT_TRUE(err.contains(c.progress)) << err.toStdString();
            EXPECT_FALSE(err.contains('\033')) << err.toStdString();
            EXPECT_TRUE(err.endsWith('\r')) << err.toStdString();
        } else if (c.progress) {
            EXPECT_TRUE(err.contains(c.progress)) << err.toStdString();
            // Cleared at the end: the last thing on the line is the erase.
            EXPECT_TRUE(err.endsWith("\r\033[K")) << err.toStdString();
        } else {
            EXPECT_FALSE(err.contains('\r')) << err.toStdString();
        }
        // The data stays on standard output, whole.
        EXPECT_FALSE(program.out.contains('\r'));
    }
}
