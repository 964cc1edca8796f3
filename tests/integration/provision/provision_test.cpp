// The production line against simulated instruments: many ports at once, mixed faults, the
// watching run, and two benches allocating serial numbers from one history database.
#include "app/cli/cli.h"
#include "config/config_file.h"
#include "config/serial_number.h"
#include "history/history_store.h"
#include "model/model_table.h"
#include "model/register_coding.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/postgres_server.h"
#include "support/replug_port.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

// Runs the provisioning command against simulated instruments and checks each port's line, the
// summary, the history store and the report files. The fixture saves a configuration from a fresh
// R-GAUGE, flips its alarm and then serves it to every test. The history points at a per-test
// SQLite file, or at a PostgreSQL database in the two-bench test. Most tests run the CLI in
// process with short timeouts. The closed-output, watch and two-bench tests start the real program
// instead, so they can pipe it, signal it or run two at once. A serial register holding 0xFFFFFFFF
// means the instrument has no number yet.
constexpr std::uint32_t unserialised = 0xFFFFFFFFu;

class TServerEnvironment : public ::testing::Environment {
public:
    // Stops the shared PostgreSQL server once, after every test has run, so a server started by
    // the two-bench test does not outlive the test program.
    void TearDown() override { TPostgresServer::instance().stop(); }
};
// Registration happens during static initialisation, before main runs the tests; Google Test owns
// the environment from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new TServerEnvironment);

struct TRun {
    int status;
    QString out;
    QString err;
};

std::uint8_t serialRegisterOf(Model model) {
    // Only the barostat keeps its serial number in register 1; the tests that read register 16
    // directly use R-GAUGE instruments only.
    return model == Model::KBarostat ? 1 : 16;
}

class Provision : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary directory and the isolated port directory must both exist before anything
        // is named or run.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ports.isValid());
        // The history must point at this test's SQLite file before the save run below.
        useHistory(sqlite());
        // The file every instrument gets: what a fresh R-GAUGE holds, with another alarm.
        TInstrumentSim source(Model::RGauge);
        // COM1 is used only for saving; the tests name their own ports later.
        name({{QStringLiteral("COM1"), source.devicePath()}});
        ASSERT_EQ(run({"save", "COM1", file()}).status, CliOk);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray text = f.readAll();
        ASSERT_TRUE(text.contains("\"alarm\":true"));
        // A file identical to a fresh instrument would have nothing to write, so the alarm is
        // turned off to make every upload change at least register 2.
        text.replace("\"alarm\":true", "\"alarm\":false");
        // Truncates and rewrites the whole text in place; a short write fails the setup.
        ASSERT_TRUE(f.resize(0) && f.write(text) == text.size());
    }

    QString file() const { return dir.filePath(QStringLiteral("gauge.cfg")); }

    THistoryConnection sqlite() const {
        THistoryConnection c;
        c.database = dir.filePath(QStringLiteral("history.sqlite"));
        return c;
    }

    // Stores the connection in the application settings; later in-process runs and the child
    // programs started afterwards use it. sync flushes it to disk before any child is launched.
    static void useHistory(const THistoryConnection& c) {
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.setValue(QStringLiteral("History/Driver"), c.driver);
        settings.setValue(QStringLiteral("History/Database"), c.database);
        settings.setValue(QStringLiteral("History/Host"), c.host);
        settings.setValue(QStringLiteral("History/Port"), c.port);
        settings.setValue(QStringLiteral("History/User"), c.user);
        settings.sync();
    }

    static void name(const std::vector<std::pair<QString, std::string>>& named) {
        TIsolatedPorts::name(named);
    }

    // An instrument of the model that has no serial number yet.
    TInstrumentSim& fresh(const QString& com, Model model) {
        // A second call for the same port replaces the earlier simulator.
        auto& slot = sims[com];
        slot = std::make_unique<TInstrumentSim>(model);
        // Marks the simulator unnumbered, so provisioning must allocate it a serial number.
        slot->setReg(serialRegisterOf(model), unserialised);
        return *slot;
    }

    // The extra pairs, such as a replug port, are passed in the same call as all simulators, so
    // every port is named at once.
    void nameSims(std::vector<std::pair<QString, std::string>> extra = {}) {
        for (const auto& [com, s] : sims)
            extra.emplace_back(com, s->devicePath());
        name(extra);
    }

    TRun run(const QStringList& args) {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        TCliOptions options;
        // Short timeouts keep the silent instrument from slowing the batch down; the directory
        // confines port lookup to this test's isolated ports.
        options.readTimeoutMs = 200;
        options.openTimeoutMs = 500;
        options.directory = ports.directory();
        const int status = runCli(args, outStream, errStream, options);
        return {status, out, err};
    }

    // The line of each port: "COM3: R-GAUGE, serial 26/1, passed".
    static std::map<QString, QString> linesByPort(const QString& out) {
        std::map<QString, QString> lines;
        // Summary and other lines do not start with "COMn: " and are dropped; if a port appeared
        // twice, its later line would win.
        static const QRegularExpression port(QStringLiteral("^(COM\\d+): "));
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = port.match(line);
            if (m.hasMatch())
                lines[m.captured(1)] = line;
        }
        return lines;
    }

    QTemporaryDir dir;
    TIsolatedPorts ports;
    std::map<QString, std::unique_ptr<TInstrumentSim>> sims;
};

// One batch with every kind of instrument a production line meets: each gets its own result,
// the good ones consecutive new numbers, and a failed one stores nothing.
TEST_F(Provision, mixedBatchGivesEachInstrumentItsResult) {
    fresh(QStringLiteral("COM3"), Model::RGauge);
    fresh(QStringLiteral("COM4"), Model::RGauge);
    fresh(QStringLiteral("COM5"), Model::NTide);
    // COM6 never answers, COM7 refuses every register write, COM8 already holds 24/88, COM10
    // refuses the store command and COM11 answers with its echo off by one.
    fresh(QStringLiteral("COM6"), Model::RGauge).setSilent(true);
    TInstrumentSim& refusing = fresh(QStringLiteral("COM7"), Model::RGauge);
    const std::vector<std::uint8_t> all = refusing.registerNumbers();
    refusing.setRefusedWrites({all.begin(), all.end()});
    TInstrumentSim& numbered = fresh(QStringLiteral("COM8"), Model::RGauge);
    numbered.setReg(16, *serialRegisterValue(2024, 88));
    fresh(QStringLiteral("COM10"), Model::RGauge).setRefuseStore(true);
    fresh(QStringLiteral("COM11"), Model::RGauge).setEchoOffset(1);
    // Pulled out while its registers are written: the identification and the table are read,
    // then three writes, then it hangs up and its port goes.
    auto pulled = std::make_unique<TInstrumentSim>(Model::RGauge);
    pulled->setReg(16, unserialised);
    TReplugPort replug;
    ASSERT_TRUE(replug.plugHangingUp(*pulled));
    // One identification request plus one read per register, then three writes. With 20 registers,
    // for example, it disconnects after the 24th request, in the middle of the upload.
    pulled->disconnectAfter(1 + int(pulled->registerNumbers().size()) + 3);
    nameSims({{QStringLiteral("COM9"), replug.path()}});

    const QString report = dir.filePath(QStringLiteral("batch"));
    const TRun r = run({"provision", file(), "--serial-year", "2026", "--ports",
                        "COM3,COM4,COM5,COM6,COM7,COM8,COM9,COM10,COM11", "--report", report});
    // Any failed instrument makes the whole run report a communication status, even though three
    // instruments passed.
    EXPECT_EQ(r.status, CliCommunication) << r.err.toStdString();
    const std::map<QString, QString> lines = linesByPort(r.out);
    // Nine ports were listed, so there must be nine result lines, one per port.
    ASSERT_EQ(lines.size(), 9u) << r.out.toStdString();

    struct TExpected {
        const char* port;
        const char* result;
        const char* text; // in the line
        bool stored;
    };
    const TExpected expected[] = {
        {"COM3", "passed", "R-GAUGE, serial 26/", true},
        {"COM4", "passed", "R-GAUGE, serial 26/", true},
        {"COM5", "skipped", "N-TIDE, serial -, skipped: the file does not fit", false},
        {"COM6", "failed", "no instrument answered", false},
        {"COM7", "failed", "could not be written; not stored", false},
        {"COM8", "passed", "serial 24/88 (kept), passed", true},
        {"COM9", "failed", "not stored", false},
        {"COM10", "failed", "did not acknowledge the store command", false},
        {"COM11", "failed", "not stored", false},
    };
    for (const TExpected& e : expected) {
        SCOPED_TRACE(e.port);
        const QString line = lines.at(QLatin1String(e.port));
        EXPECT_TRUE(line.contains(QLatin1String(e.result))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(e.text))) << line.toStdString();
        const auto sim = sims.find(QLatin1String(e.port));
        // COM9 is the only port not in the sims map; its simulator is the pulled one.
        TInstrumentSim& s = sim != sims.end() ? *sim->second : *pulled;
        // Only instruments that passed may have received a store command, and exactly one each.
        EXPECT_EQ(s.storeCount(), e.stored ? 1 : 0);
    }
    // Passed are COM3, COM4 and COM8; failed are COM6, COM7, COM9, COM10 and COM11; COM5 is
    // skipped.
    EXPECT_TRUE(r.out.contains(QStringLiteral("9 instruments, 3 passed, 5 failed, 1 skipped")))
        << r.out.toStdString();

    // The two new numbers and the one the store refused are 1 to 3, each once; the passed
    // instruments hold theirs, the configuration too.
    std::set<std::uint32_t> given;
    for (const char* port : {"COM3", "COM4"}) {
        TInstrumentSim& s = *sims.at(QLatin1String(port));
        // The low 16 bits hold the sequence number and the high bits the two-digit year, so 2026
        // gives 26.
        given.insert(s.reg(16) & 0xFFFF);
        EXPECT_EQ(s.reg(16) >> 16, 26u);
    }
    // A kept number is left exactly as it was, year 2024 included.
    EXPECT_EQ(numbered.reg(16), *serialRegisterValue(2024, 88));
    EXPECT_TRUE(r.out.contains(QStringLiteral("spoiled"))) << r.out.toStdString();
    THistoryStore store(sqlite());
    const std::vector<TSerialAllocation> allocated =
        store.serialAllocations(TModelKind::RGauge, 2026);
    // Three numbers of 2026 were allocated: two used by COM3 and COM4, and one spoiled by COM10,
    // whose store was refused. The other failed instruments took none.
    ASSERT_EQ(allocated.size(), 3u);
    int spoiled = 0;
    for (const TSerialAllocation& a : allocated) {
        spoiled += a.state == TSerialState::Spoiled ? 1 : 0;
        if (a.state == TSerialState::Used) {
            EXPECT_TRUE(given.count(a.number)) << a.number;
        }
    }
    EXPECT_EQ(spoiled, 1);
    // Numbers start at 1 and the last allocation listed is number 3.
    EXPECT_EQ(allocated.back().number, 3u);
    EXPECT_EQ(given.size(), 2u);
    ASSERT_EQ(store.serialAllocations(TModelKind::RGauge, 2024).size(), 1u);
    // The kept number 88 of 2024 is recorded as claimed, not newly allocated.
    EXPECT_EQ(store.serialAllocations(TModelKind::RGauge, 2024)[0].state, TSerialState::Claimed);
    // Each passed instrument's history shows its upload, store and new number.
    const std::uint32_t first = sims.at(QStringLiteral("COM3"))->reg(16);
    std::set<THistoryKind> kinds;
    for (const THistoryEntry& e : store.entries(first))
        kinds.insert(e.kind);
    EXPECT_EQ(kinds, (std::set<THistoryKind>{THistoryKind::Upload, THistoryKind::Store,
                                             THistoryKind::SerialNumber}));

    // The report lists every instrument with the batch's file and checksum.
    QFile csv(report + QStringLiteral(".csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    // One header row plus one row per instrument, failed and skipped ones included.
    ASSERT_EQ(rows.size(), 10);
    for (const QByteArray& row : rows.mid(1)) {
        EXPECT_TRUE(row.contains("gauge.cfg,")) << row.toStdString();
        // Every row holds a checksum of 64 lowercase hexadecimal digits between commas.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(",[0-9a-f]{64},"))
                        .match(QString::fromUtf8(row))
                        .hasMatch());
    }
    EXPECT_TRUE(rows[0].startsWith("Batch,"));
    QFile pdf(report + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Only the PDF signature is checked, not its content.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// A second run over the same instrument keeps its number; --reserialize gives the next one.
TEST_F(Provision, numberedInstrumentKeepsItsNumberUnlessReserialized) {
    TInstrumentSim& gauge = fresh(QStringLiteral("COM3"), Model::RGauge);
    nameSims();
    const QStringList args{"provision", file(), "--serial-year", "2026", "--all"};
    // The first run allocates 26/1.
    ASSERT_EQ(run(args).status, CliOk);
    EXPECT_EQ(gauge.reg(16), *serialRegisterValue(2026, 1));
    const TRun again = run(args);
    EXPECT_EQ(again.status, CliOk);
    // Without --reserialize, a numbered instrument is left alone.
    EXPECT_TRUE(again.out.contains(QStringLiteral("serial 26/1 (kept), passed")))
        << again.out.toStdString();
    // --json is also checked here: the output carries the new serial as a string and a summary
    // object.
    const TRun renumbered = run(args + QStringList{"--reserialize", "--json"});
    EXPECT_EQ(renumbered.status, CliOk) << renumbered.err.toStdString();
    EXPECT_TRUE(renumbered.out.contains(QStringLiteral("\"serial\":\"26/2\"")))
        << renumbered.out.toStdString();
    EXPECT_TRUE(renumbered.out.contains(QStringLiteral("{\"summary\":")));
    // The second allocation of 2026 is 2, because 1 stays in use by this instrument's earlier
    // record.
    EXPECT_EQ(gauge.reg(16), *serialRegisterValue(2026, 2));
}

// FILE "-" is the standard input, as for upload.
TEST_F(Provision, theFileMayComeFromStandardInput) {
    TInstrumentSim& gauge = fresh(QStringLiteral("COM3"), Model::RGauge);
    nameSims();
    QFile saved(file());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QBuffer input;
    // Copies the saved file into a buffer that runCli reads as the standard input when FILE is
    // "-".
    input.setData(saved.readAll());
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    TCliOptions options;
    // Same options as run(), plus the input device, which run() cannot pass.
    options.readTimeoutMs = 200;
    options.openTimeoutMs = 500;
    options.directory = ports.directory();
    options.input = &input;
    EXPECT_EQ(runCli({"provision", "-", "--serial-year", "2026", "--ports", "COM3"}, outStream,
                     errStream, options),
              CliOk)
        << err.toStdString();
    EXPECT_EQ(gauge.reg(16), *serialRegisterValue(2026, 1));
}

// Each case must be rejected before any port is opened: the instrument receives no request at all
// and keeps no serial number.
TEST_F(Provision, badArgumentsAndFilesStopBeforeAnyInstrument) {
    TInstrumentSim& gauge = fresh(QStringLiteral("COM3"), Model::RGauge);
    nameSims();
    const QString notConfig = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(notConfig);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Valid JSON but not a configuration, so it must fail as a file error, not a usage error.
        f.write("{\"Device\":\"9\"}");
    }
    struct TCase {
        QStringList args;
        int status;
    };
    // In order: no --serial-year, a year out of range, no port selection, both --ports and --all,
    // a port name that is not COMn, an option provision does not take, a file that is not a
    // configuration, and a missing file.
    const TCase cases[] = {
        {{"provision", file(), "--ports", "COM3"}, CliUsage},
        {{"provision", file(), "--serial-year", "1999", "--ports", "COM3"}, CliUsage},
        {{"provision", file(), "--serial-year", "2026"}, CliUsage},
        {{"provision", file(), "--serial-year", "2026", "--ports", "COM3", "--all"}, CliUsage},
        {{"provision", file(), "--serial-year", "2026", "--ports", "printer"}, CliUsage},
        {{"provision", file(), "--serial-year", "2026", "--all", "--store"}, CliUsage},
        {{"provision", notConfig, "--serial-year", "2026", "--all"}, CliFile},
        {{"provision", dir.filePath(QStringLiteral("missing.cfg")), "--serial-year", "2026",
          "--all"},
         CliFile},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run(c.args).status, c.status);
    }
    EXPECT_EQ(gauge.requests().size(), 0u);
    EXPECT_EQ(gauge.reg(16), unserialised);
}

// A file saved from a calibrated instrument carries its calibration words, which are never
// written and differ on every instrument: only what was written is compared. A register that
// does not keep what was written fails its instrument.
TEST_F(Provision, comparesWhatWasWrittenAndNothingElse) {
    TInstrumentSim& calibrated = fresh(QStringLiteral("COM3"), Model::RGauge);
    // Registers 4 and 6 play the calibration words; the file holds a fresh instrument's values
    // there, yet they must not be written or compared.
    calibrated.setReg(4, 0x0FA00C80);
    calibrated.setReg(6, 0x0F000D00);
    TInstrumentSim& other = fresh(QStringLiteral("COM4"), Model::RGauge);
    // A different value in register 5 is also outside what the upload writes, so COM4 must still
    // pass.
    other.setReg(5, 0x01020304);
    TInstrumentSim& forgetting = fresh(QStringLiteral("COM5"), Model::RGauge);
    forgetting.setForgottenWrites({2}); // keeps its alarm on
    nameSims();
    const TRun r = run({"provision", file(), "--serial-year", "2026", "--ports", "COM3,COM4,COM5"});
    // COM5's failed comparison alone makes the run return a communication status.
    EXPECT_EQ(r.status, CliCommunication) << r.out.toStdString() << r.err.toStdString();
    const std::map<QString, QString> lines = linesByPort(r.out);
    EXPECT_TRUE(lines.at(QStringLiteral("COM3")).contains(QStringLiteral("passed")))
        << r.out.toStdString();
    EXPECT_TRUE(lines.at(QStringLiteral("COM4")).contains(QStringLiteral("passed")))
        << r.out.toStdString();
    EXPECT_TRUE(lines.at(QStringLiteral("COM5"))
                    .contains(QStringLiteral(
                        "failed: read back, it differs from what was written: register 2 (cfg)")))
        << r.out.toStdString();
    EXPECT_EQ(calibrated.reg(4), 0x0FA00C80u); // its own calibration, untouched
    // An instrument whose read-back differs is never told to store.
    EXPECT_EQ(forgetting.storeCount(), 0);
}

// A reader that goes away (| head -n 1) does not end the batch in the middle: every instrument
// is finished and recorded, the batch closed, and the program ends with the output status.
TEST_F(Provision, aClosedOutputEndsTheBatchInOrder) {
    QStringList names;
    for (int port = 3; port <= 7; ++port) {
        const QString com = QStringLiteral("COM%1").arg(port);
        fresh(com, Model::RGauge);
        names << com;
    }
    nameSims();
    int closed[2];
    // A pipe whose read end is closed straight away: the first write to it fails, as when a reader
    // such as head has gone.
    ASSERT_EQ(::pipe(closed), 0);
    ::close(closed[0]);
    TCliProgramOptions options;
    // Runs in the child before the program starts and makes the pipe's write end its standard
    // output.
    options.childSetup = [fd = closed[1]] { ::dup2(fd, STDOUT_FILENO); };
    options.timeoutMs = 60000;
    TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH),
                        {"provision", file(), "--serial-year", "2026", "--ports",
                         names.join(QLatin1Char(',')), "--json"},
                        options);
    ::close(closed[1]);
    const TCliRun ended = program.finish();
    ASSERT_TRUE(ended.finished);
    EXPECT_TRUE(ended.normalExit); // not ended by SIGPIPE
    // A failed output ends the run with the file status after the batch is complete, not in the
    // middle.
    EXPECT_EQ(ended.status, CliFile) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains(QStringLiteral("the output could not be written")))
        << ended.err.toStdString();
    // Every number given out was written, stored and recorded as used; none is left reserved.
    THistoryStore store(sqlite());
    const std::vector<TSerialAllocation> numbers =
        store.serialAllocations(TModelKind::RGauge, 2026);
    // All five instruments took a number, and each is marked used; none is left reserved by the
    // broken output.
    EXPECT_EQ(numbers.size(), 5u);
    for (const TSerialAllocation& a : numbers)
        EXPECT_EQ(a.state, TSerialState::Used) << a.number;
    for (const auto& [com, s] : sims)
        EXPECT_EQ(s->storeCount(), 1) << com.toStdString();
    // The history database is new for this test, so this run's batch is number 1; a finished time
    // shows it was closed.
    const std::optional<TProvisionBatch> batch = store.provisionBatch(1);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->finished.isValid());
    EXPECT_EQ(batch->results.size(), 5u);
}

// --watch: an instrument plugged in is provisioned, the next one on the same port once the first
// is unplugged, until Ctrl-C.
TEST_F(Provision, watchTakesEveryInstrumentPluggedIn) {
    TReplugPort bench;
    ASSERT_TRUE(bench.isValid());
    name({{QStringLiteral("COM3"), bench.path()}});
    QProcess program;
    program.start(QStringLiteral(VESTRIMA_CLI_PATH),
                  {"provision", file(), "--serial-year", "2026", "--ports", "COM3", "--watch"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray out;
    // Counts "passed" in all output received so far; it gives up when no output arrives for ten
    // seconds.
    const auto waitForLines = [&](int n) {
        while (out.count("passed") < n && program.waitForReadyRead(10000))
            out += program.readAllStandardOutput();
        return out.count("passed") >= n;
    };
    auto first = std::make_unique<TInstrumentSim>(Model::RGauge);
    first->setReg(16, unserialised);
    ASSERT_TRUE(bench.plug(first->devicePath()));
    ASSERT_TRUE(waitForLines(1)) << out.toStdString();
    EXPECT_EQ(first->reg(16), *serialRegisterValue(2026, 1));

    // The port is unplugged before the first simulator is destroyed, so the program sees the port
    // go and then a new instrument arrive.
    bench.unplug();
    first.reset();
    TInstrumentSim second(Model::RGauge);
    second.setReg(16, unserialised);
    ASSERT_TRUE(bench.plug(second.devicePath()));
    ASSERT_TRUE(waitForLines(2)) << out.toStdString();
    EXPECT_EQ(second.reg(16), *serialRegisterValue(2026, 2));

    ::kill(pid_t(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    out += program.readAllStandardOutput();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), CliOk) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("2 instruments, 2 passed, 0 failed, 0 skipped")) << out.toStdString();
}

// A watched port that keeps giving the same outcome (an instrument of another model left on
// the bench, looked at again every few tenths of a second) is told once, not at every look.
TEST_F(Provision, watchTellsARepeatedOutcomeOnce) {
    // An N-TIDE does not fit the R-GAUGE file, so each look at the port ends the same way,
    // skipped.
    fresh(QStringLiteral("COM3"), Model::NTide);
    nameSims();
    QProcess program;
    program.start(QStringLiteral(VESTRIMA_CLI_PATH),
                  {"provision", file(), "--serial-year", "2026", "--ports", "COM3", "--watch"});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("skipped") && program.waitForReadyRead(10000))
        out += program.readAllStandardOutput();
    ASSERT_TRUE(out.contains("skipped")) << out.toStdString();
    // Several more looks at the port.
    const auto looks = sims.at(QStringLiteral("COM3"))->requests().size();
    while (sims.at(QStringLiteral("COM3"))->requests().size() < looks * 4)
        QThread::msleep(50);
    ::kill(pid_t(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    out += program.readAllStandardOutput();
    // Despite the repeated looks, only one result line for COM3 is printed.
    EXPECT_EQ(out.count("COM3: N-TIDE"), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("1 instrument, 0 passed, 0 failed, 1 skipped")) << out.toStdString();
}

// Two benches provisioning at the same time from one history database never give out a number
// twice, on either database system.
TEST_F(Provision, twoBenchesAtOnceNeverShareANumber) {
    struct TDatabaseCase {
        const char* name;
        std::function<std::optional<THistoryConnection>()> connection;
    };
    int pgDatabases = 0;
    const TDatabaseCase databases[] = {
        {"SQLite", [&] { return std::optional<THistoryConnection>(sqlite()); }},
        {"PostgreSQL",
         [&]() -> std::optional<THistoryConnection> {
             TPostgresServer& server = TPostgresServer::instance();
             // With no running server the PostgreSQL case is left out; it counts as a failure only
             // if the server is installed but could not be started.
             if (!server.running()) {
                 if (server.installed())
                     ADD_FAILURE() << server.whyNot().toStdString();
                 return std::nullopt;
             }
             // A new database for each call keeps allocations from earlier runs out of the count.
             const QString db = QStringLiteral("provision_%1").arg(++pgDatabases);
             if (!TPostgresServer::runOn(server.connection(QStringLiteral("postgres")),
                                         QStringLiteral("CREATE DATABASE %1").arg(db)))
                 ADD_FAILURE() << "cannot create " << db.toStdString();
             return server.connection(db);
         }},
    };
    constexpr int perBench = 4;
    // The same check runs on each database system that is available, each with its own history.
    for (const TDatabaseCase& database : databases) {
        SCOPED_TRACE(database.name);
        const std::optional<THistoryConnection> connection = database.connection();
        if (!connection)
            continue;
        // Both bench programs read the history connection from the settings written here.
        useHistory(*connection);
        std::vector<std::unique_ptr<TInstrumentSim>> instruments;
        std::vector<std::unique_ptr<QProcess>> benches;
        for (int b = 0; b < 2; ++b) {
            QByteArray named;
            for (int i = 0; i < perBench; ++i) {
                instruments.push_back(std::make_unique<TInstrumentSim>(Model::RGauge));
                instruments.back()->setReg(16, unserialised);
                // Each bench maps COM3 to COM6 to its own four simulators through VESTRIMA_PORTS,
                // as "COMn=path;" pairs, so both benches use the same port names for different
                // instruments.
                named += QStringLiteral("COM%1=").arg(3 + i).toUtf8() +
                         QByteArray::fromStdString(instruments.back()->devicePath()) + ';';
            }
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("VESTRIMA_PORTS"), QString::fromUtf8(named));
            benches.push_back(std::make_unique<QProcess>());
            benches.back()->setProcessEnvironment(environment);
        }
        // Both benches are started before either is waited for, so their allocations overlap.
        for (auto& bench : benches)
            bench->start(QStringLiteral(VESTRIMA_CLI_PATH),
                         {"provision", file(), "--serial-year", "2026", "--all"});
        for (auto& bench : benches) {
            ASSERT_TRUE(bench->waitForFinished(60000));
            EXPECT_EQ(bench->exitCode(), CliOk) << bench->readAllStandardOutput().toStdString()
                                                << bench->readAllStandardError().toStdString();
        }
        std::set<std::uint32_t> numbers;
        for (const auto& instrument : instruments) {
            EXPECT_EQ(instrument->reg(16) >> 16, 26u);
            numbers.insert(instrument->reg(16) & 0xFFFF);
        }
        // Eight instruments, eight distinct numbers: no number went to two instruments, and the
        // highest is 8.
        EXPECT_EQ(numbers.size(), std::size_t(2 * perBench));
        EXPECT_EQ(*numbers.rbegin(), std::uint32_t(2 * perBench));
    }
}

} // namespace
