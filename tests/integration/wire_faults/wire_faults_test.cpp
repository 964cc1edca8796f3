// Faults on the wire, end to end, one table per operation (read, upload, calibration, scan): the
// instrument is unplugged midway, falls silent midway, refuses, answers short or echoes another
// value, or another program holds the port. vestrima-cli must end with its status and one clear
// line, a configuration is never stored after a write that failed, and the worker takes the
// instrument back once it is plugged in again.

#include "app/cli/cli.h"
#include "app/cli/cli_calibrate.h"
#include "link/comm_thread.h"
#include "link/posix_serial_port.h"
#include "model/device.h"
#include "model/model_table.h"
#include "model/register_maps.h"
#include "model/rgauge.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/recording_sleeper.h"
#include "support/replug_port.h"
#include "support/wait_until.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

// Short: a silent instrument costs a tenth of a second per request it leaves unanswered, a port
// held elsewhere a fifth until the command gives up on it.
constexpr int ReadTimeoutMs = 100;
constexpr int OpenTimeoutMs = 200;

// The R-GAUGE's exchanges: the identification, its 38 registers read, 31 written, the store.
constexpr int Identification = 1;
constexpr int TableReads = 38;
constexpr int TableWrites = 31;

using TRun = TCliRun;

// A fault put on the instrument before the operation; a null one with holdPort set stands for
// another program that has the port open.
struct TFault {
    const char* name;
    std::function<void(TInstrumentSim&)> apply;
    bool holdPort = false;
};

int requestsOf(const TInstrumentSim& sim, char command, int size = -1) {
    int count = 0;
    for (const auto& r : sim.requests())
        count += (r[0] == std::uint8_t(command) && (size < 0 || int(r.size()) == size)) ? 1 : 0;
    return count;
}
int registerWrites(const TInstrumentSim& sim) {
    return requestsOf(sim, 'R', 7);
}
int storeRequests(const TInstrumentSim& sim) {
    return requestsOf(sim, 'E');
}

// COM3 is a port that can be unplugged and plugged in again; the instrument behind it is the
// latest plugged in. COM4 holds a healthy K-BAROSTAT for the scans.
class WireFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports.isValid());
        ASSERT_TRUE(port.isValid());
        ASSERT_TRUE(files.isValid());
    }

    TInstrumentSim& plugIn(Model model) {
        sims.push_back(std::make_unique<TInstrumentSim>(model));
        EXPECT_TRUE(port.plugHangingUp(*sims.back()));
        TIsolatedPorts::name({{"COM3", port.path()}});
        return *sims.back();
    }
    void addHealthyNeighbour() {
        neighbour = std::make_unique<TInstrumentSim>(Model::KBarostat);
        TIsolatedPorts::name({{"COM3", port.path()}, {"COM4", neighbour->devicePath()}});
    }
    // Another program opens the port, exclusively as this program does.
    void apply(const TFault& fault, TInstrumentSim& sim) {
        if (fault.apply)
            fault.apply(sim);
        if (fault.holdPort) {
            ASSERT_TRUE(holder.open(QString::fromStdString(port.path())));
        }
    }

    TRun cli(const QStringList& args) {
        TCliOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.openTimeoutMs = OpenTimeoutMs;
        options.sleeper = pause ? pause : &sleeper;
        options.directory = ports.directory();
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err, options); });
    }
    TRun calibrate(QString steps) {
        QTextStream in(&steps);
        TCalibrateOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.openTimeoutMs = OpenTimeoutMs;
        options.directory = ports.directory();
        options.in = &in;
        // The echo notices the tool counts for its other commands; the steps say what failed.
        setLinkNoticeHandler([](const QString&, const QString&) {});
        const TRun run = captureCli([&](QTextStream& out, QTextStream& err) {
            return runCalibrateCommand({"COM3"}, out, err, options);
        });
        setLinkNoticeHandler({});
        return run;
    }

    QString file(const char* name) const { return files.filePath(QString::fromLatin1(name)); }

    TIsolatedPorts ports;
    TReplugPort port;
    QTemporaryDir files;
    TRecordingSleeper sleeper;
    // The pause between the read passes when it must take real time; the recording one if null.
    TSleeper* pause = nullptr;
    TPosixSerialPort holder;
    std::vector<std::unique_ptr<TInstrumentSim>> sims;
    std::unique_ptr<TInstrumentSim> neighbour;
};

const TFault portHeld{"port held by another program", {}, true};

// The failure is one line on stderr, and it names what failed.
void expectOneLine(const TRun& r, const QString& mentions) {
    EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(mentions)) << r.err.toStdString();
}

// The table is read by "read" and by "save"; neither prints nor saves a partly read one.
TEST_F(WireFaults, readEndsWithTheCommunicationStatusAndOneLine) {
    struct Case {
        TFault fault;
        QString line;
    };
    const Case cases[] = {
        {{"unplugged after ten registers",
          [](TInstrumentSim& s) { s.disconnectAfter(Identification + 10); }},
         "did not answer"},
        {{"silent after ten registers",
          [](TInstrumentSim& s) { s.silenceAfter(Identification + 10); }},
         "did not answer"},
        {{"one register refused", [](TInstrumentSim& s) { s.setRefusedRegisters({17}); }},
         "COM3: registers 17 ("},
        {{"short replies", [](TInstrumentSim& s) { s.setShortReplies(true); }},
         "no instrument answered on port COM3"},
        {portHeld, "held by another program"},
    };
    const QString cfg = file("unit.cfg");
    const QStringList commands[] = {{"read", "COM3", "--json"}, {"save", "COM3", cfg}};
    for (const Case& c : cases) {
        for (const QStringList& args : commands) {
            SCOPED_TRACE(std::string(c.fault.name) + " / " + args.join(' ').toStdString());
            TInstrumentSim& sim = plugIn(Model::RGauge);
            apply(c.fault, sim);
            const TRun r = cli(args);
            EXPECT_EQ(r.status, CliCommunication);
            expectOneLine(r, c.line);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_FALSE(QFile::exists(cfg));
            EXPECT_EQ(registerWrites(sim), 0);
            holder.close();
        }
    }
}

// A write that failed is never followed by the store; the file was saved from a healthy
// instrument of the same model.
TEST_F(WireFaults, uploadEndsWithTheCommunicationStatusAndNeverStoresAfterAFailedWrite) {
    struct Case {
        TFault fault;
        int status;
        QString line;
        int writes;      // register writes the instrument received
        bool storeAsked; // whether the store request went out at all
        int stored;      // whether the instrument keeps the configuration
    };
    constexpr int beforeWrites = Identification + TableReads;
    const Case cases[] = {
        {{"unplugged during the writes",
          [](TInstrumentSim& s) { s.disconnectAfter(beforeWrites + 10); }},
         CliCommunication,
         "could not be written; not stored",
         11,
         false,
         0},
        {{"silent during the writes", [](TInstrumentSim& s) { s.silenceAfter(beforeWrites + 10); }},
         CliCommunication,
         "could not be written; not stored",
         11,
         false,
         0},
        {{"one write refused", [](TInstrumentSim& s) { s.setRefusedWrites({17}); }},
         CliCommunication,
         "COM3: register 17 (",
         TableWrites,
         false,
         0},
        {{"unplugged at the store",
          // After the writes and their read-back.
          [](TInstrumentSim& s) { s.disconnectAfter(beforeWrites + 2 * TableWrites); }},
         CliCommunication,
         "COM3: the instrument did not acknowledge the store command",
         TableWrites,
         true,
         0},
        {{"short replies", [](TInstrumentSim& s) { s.setShortReplies(true); }},
         CliCommunication,
         "no instrument answered on port COM3",
         0,
         false,
         0},
        {portHeld, CliCommunication, "held by another program", 0, false, 0},
        // A register that holds another value than the one sent is no success: named, and
        // nothing stored.
        {{"writes echoed with another value", [](TInstrumentSim& s) { s.setEchoOffset(1); }},
         CliCommunication,
         "COM3: 31 register(s) do not hold what was written",
         TableWrites,
         false,
         0},
        {{"unplugged during the read-back",
          [](TInstrumentSim& s) { s.disconnectAfter(beforeWrites + TableWrites + 3); }},
         CliCommunication,
         "do not hold what was written",
         TableWrites,
         false,
         0},
    };
    const QString cfg = file("unit.cfg");
    plugIn(Model::RGauge);
    ASSERT_EQ(cli({"save", "COM3", cfg}).status, CliOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.name);
        TInstrumentSim& sim = plugIn(Model::RGauge);
        apply(c.fault, sim);
        const TRun r = cli({"upload", "COM3", cfg, "--store"});
        EXPECT_EQ(r.status, c.status);
        expectOneLine(r, c.line);
        EXPECT_EQ(registerWrites(sim), c.writes);
        EXPECT_EQ(storeRequests(sim), c.storeAsked ? 1 : 0);
        EXPECT_EQ(sim.storeCount(), c.stored);
        holder.close();
    }
}

// The pause between the two read passes: it lasts until the worker has reopened the port onto
// the device plugged in, that is until this process holds one more descriptor of it than when
// the pause was made (the simulator keeps one of its own).
class TReopenPause : public TSleeper {
public:
    explicit TReopenPause(std::string devicePath)
        : device(std::move(devicePath)), before(descriptorsOf(device)) {}
    void sleepMs(int) override {
        EXPECT_TRUE(waitUntil([this] { return descriptorsOf(device) > before; }))
            << "the worker did not reopen the port";
    }

private:
    static int descriptorsOf(const std::string& path) {
        int count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += std::filesystem::read_symlink(fd.path(), error) == path ? 1 : 0;
        }
        return count;
    }
    std::string device;
    int before;
};

// The cable is pulled during the table read and another model plugged in before the second read
// pass: the worker reopens the port onto it and it answers the rest of the table (the K-BAROSTAT
// shares the R-GAUGE's registers). That table is no instrument's: it is neither saved nor
// written anywhere, and the instrument plugged in gets nothing written, let alone stored.
TEST_F(WireFaults, aTableReadPartlyFromAnotherModelIsNeitherSavedNorWritten) {
    const QString cfg = file("unit.cfg");
    const QString saved = file("mixed.cfg");
    plugIn(Model::RGauge);
    ASSERT_EQ(cli({"save", "COM3", cfg}).status, CliOk);
    const struct {
        QStringList args;
        QString outcome;
    } cases[] = {
        {{"upload", "COM3", cfg, "--store"}, "nothing written"},
        {{"save", "COM3", saved}, "nothing saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TInstrumentSim& first = plugIn(Model::RGauge);
        sims.push_back(std::make_unique<TInstrumentSim>(Model::KBarostat));
        TInstrumentSim& other = *sims.back();
        const std::string device = other.devicePath();
        first.setBeforeHangUp([this, device] { port.plug(device); });
        first.disconnectAfter(Identification + 10);
        TReopenPause reopen(device);
        pause = &reopen;

        const TRun r = cli(c.args);
        pause = nullptr;

        EXPECT_EQ(r.status, CliCommunication);
        expectOneLine(r, "COM3: the port was reopened and holds another instrument than the "
                         "R-GAUGE identified; " +
                             c.outcome);
        EXPECT_GT(requestsOf(other, 'R'), 0) << "the rest of the table came from it";
        EXPECT_EQ(requestsOf(other, '*'), 1) << "identified once, after the read";
        EXPECT_EQ(registerWrites(other), 0);
        EXPECT_EQ(storeRequests(other), 0);
        EXPECT_FALSE(QFile::exists(saved));
    }
}

// An output calibration of the 4 mA point, then its end: the configuration register is read,
// the point's output type written, the point sent, the register written back.
TEST_F(WireFaults, calibrationEndsWithTheCommunicationStatusAndSaysWhatFailed) {
    struct Case {
        TFault fault;
        QStringList out; // the lines the steps print, in order
        QString err;     // a line on stderr when the session could not start
    };
    // Identification, the input type, the saved word, the step's read and its type write.
    constexpr int beforePoint = 5;
    const QString pointFailed = "out 4mA 1200: failed, the instrument refused the point or did not "
                                "answer; the output calibration goes on";
    const QString notPutBack = "failed, configuration register 2 could not be written back with "
                               "0x00000009 (Unable to write); the output may still be in "
                               "calibration";
    const QStringList lostTheInstrument{pointFailed, "end: " + notPutBack,
                                        "end (end of input): " + notPutBack};
    const Case cases[] = {
        {{"unplugged at the point", [](TInstrumentSim& s) { s.disconnectAfter(beforePoint); }},
         lostTheInstrument,
         ""},
        {{"silent from the point on", [](TInstrumentSim& s) { s.silenceAfter(beforePoint); }},
         lostTheInstrument,
         ""},
        {{"configuration writes refused", [](TInstrumentSim& s) { s.setRefusedWrites({2}); }},
         {pointFailed, "end: " + notPutBack, "end (end of input): " + notPutBack},
         ""},
        {{"writes echoed with another value", [](TInstrumentSim& s) { s.setEchoOffset(1); }},
         {"out 4mA 1200: calibration word 1200",
          "end: failed, configuration register 2 holds 0x0000000a after writing back 0x00000009"},
         ""},
        {{"short replies", [](TInstrumentSim& s) { s.setShortReplies(true); }},
         {},
         "vestrima-cli: no instrument answered on port COM3\n"},
        {portHeld, {}, "held by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.name);
        TInstrumentSim& sim = plugIn(Model::RGauge);
        sim.setReg(2, 0x9); // output 0-10V in bits 2-3
        apply(c.fault, sim);
        const TRun r = calibrate("out 4mA 1200\nend\n");
        EXPECT_EQ(r.status, CliCommunication);
        EXPECT_EQ(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), c.out);
        if (c.err.isEmpty()) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            expectOneLine(r, c.err);
        }
        EXPECT_EQ(storeRequests(sim), 0);
        holder.close();
    }
}

// A scan lists what it found: a port whose instrument fails the identification is listed bare,
// a port another program holds not at all, and the scan goes on to the next port.
TEST_F(WireFaults, scanListsTheFaultyPortWithoutAModelAndGoesOn) {
    const QString bare = "COM3\nCOM4 - K-BAROSTAT\n";
    const struct {
        TFault fault;
        QString out;
    } cases[] = {
        {{"unplugged at the identification", [](TInstrumentSim& s) { s.disconnectAfter(0); }},
         bare},
        {{"silent", [](TInstrumentSim& s) { s.setSilent(true); }}, bare},
        {{"refusing", [](TInstrumentSim& s) { s.setRefuseAll(true); }}, bare},
        {{"short replies", [](TInstrumentSim& s) { s.setShortReplies(true); }}, bare},
        {portHeld, "COM4 - K-BAROSTAT\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault.name);
        TInstrumentSim& sim = plugIn(Model::RGauge);
        addHealthyNeighbour();
        apply(c.fault, sim);
        const TRun r = cli({"scan"});
        EXPECT_EQ(r.status, CliOk);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        holder.close();
    }
}

// The worker holds the port for the window: an instrument unplugged in the middle of an
// operation fails that operation (and an upload is not stored); plugged in again under the same
// name, the worker opens it by itself and the same operation succeeds.
TEST_F(WireFaults, workerTakesTheInstrumentBackWhenItIsPluggedInAgain) {
    using TOperation = std::function<bool(TCommThread&, TDevice&)>;
    const struct {
        const char* name;
        int exchangesBeforeTheCut;
        TOperation run; // true when it succeeded
    } operations[] = {
        {"read", 10,
         [](TCommThread& t, TDevice& d) {
             d.readAll(t, nullptr);
             return std::all_of(d.variables.begin(), d.variables.end(),
                                [](const TVariable& v) { return v.valid; });
         }},
        {"upload", 10,
         [](TCommThread& t, TDevice& d) {
             const TWriteOutcome outcome = d.writeAll(t, nullptr, true);
             return outcome.complete() && outcome.storeAcknowledged;
         }},
        {"calibration", 1,
         [](TCommThread& t, TDevice& d) {
             TVariable* point = findRegister(d.variables, 6); // the 4 mA output point
             point->valid = false;
             dynamic_cast<TRGaugeFamily&>(d).calibrateOutput(t, 2, 1200);
             return point->valid;
         }},
        {"identification", 0, [](TCommThread& t, TDevice&) { return t.identify().has_value(); }},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        TInstrumentSim& first = plugIn(Model::RGauge);
        first.setReg(2, 0x9);
        TCommThread worker(ReadTimeoutMs, ports.directory());
        worker.start();
        worker.setPort("COM3");
        ASSERT_TRUE(waitUntil([&] { return worker.isPortOpen(); }));
        const std::unique_ptr<TDevice> device =
            makeDevice(TInstrumentDescriptor::named("R-GAUGE", "COM3"));
        device->sleeper = &sleeper;
        device->readAll(worker, nullptr);
        first.clearRequests();

        first.disconnectAfter(op.exchangesBeforeTheCut);
        EXPECT_FALSE(op.run(worker, *device));
        EXPECT_EQ(storeRequests(first), 0);
        EXPECT_TRUE(waitUntil([&] { return !worker.isPortOpen(); }));

        TInstrumentSim& again = plugIn(Model::RGauge);
        again.setReg(2, 0x9);
        ASSERT_TRUE(waitUntil([&] { return worker.isPortOpen(); }));
        EXPECT_TRUE(op.run(worker, *device));
        EXPECT_EQ(again.storeCount(), QLatin1String(op.name) == QLatin1String("upload") ? 1 : 0);
    }
}

} // namespace
