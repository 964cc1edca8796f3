// Instruments behind a port server: vestrima-cli, the scan and the worker against ser2net
// serving the simulator's pseudo-terminal, and a small RFC 2217 server of the test's own where
// ser2net cannot show what it is told (the modem lines of a pseudo-terminal).
#include "app/cli/cli.h"
#include "app/cli/cli_calibrate.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/recording_sleeper.h"
#include "support/ser2net_server.h"
#include "support/wait_until.h"

#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

// Reply time-out used by every command-line run, session and worker in this file.
constexpr int ReadTimeoutMs = 300;

// Each test gets a temporary directory for files and its own isolated port naming. Tests are
// skipped when ser2net is not installed.
class NetworkPorts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TSer2net::available())
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ports.isValid());
    }

    // Runs the command line in-process with this file's reply time-out, the recording sleeper and
    // the isolated port directory, capturing its output, error text and status.
    TCliRun run(const QStringList& args) {
        TCliOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.sleeper = &sleeper;
        // A port server on this machine connects at once.
        options.openTimeoutMs = 600;
        options.directory = ports.directory();
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err, options); });
    }

    // Gives an in-process session the same time-out, sleeper and port directory; no open time-out
    // is set here.
    TSessionOptions sessionOptions() {
        TSessionOptions o;
        o.readTimeoutMs = ReadTimeoutMs;
        o.sleeper = &sleeper;
        o.directory = ports.directory();
        return o;
    }

    // Path of a file inside the test's temporary directory.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    TIsolatedPorts ports;
    TRecordingSleeper sleeper;
};

// The same commands give the same results over either protocol as on the pseudo-terminal.
TEST_F(NetworkPorts, commandsGiveTheSameResultsAsOnTheLocalPort) {
    // One instrument per protocol: ser2net serves a device on one TCP port at a time.
    TInstrumentSim overRfc2217(Model::RGauge);
    TInstrumentSim overRaw(Model::RGauge);
    TSer2net server;
    // serve returns the network port name by which each instrument is addressed in the commands
    // below.
    const QString rfc2217 = server.serve(overRfc2217.devicePath(), TSer2net::Protocol::Rfc2217);
    const QString raw = server.serve(overRaw.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());

    // For each protocol, a run on the local pseudo-terminal under COM3 is the baseline the network
    // run must match.
    for (auto [port, sim] : {std::pair{rfc2217, &overRfc2217}, std::pair{raw, &overRaw}}) {
        SCOPED_TRACE(port.toStdString());
        sim->setReg(14, 0x00320190);
        // Points COM3 at this simulator's local device for the baseline runs.
        TIsolatedPorts::name({{"COM3", sim->devicePath()}});
        const TCliRun local = run({"read", "COM3"});
        ASSERT_EQ(local.status, CliOk) << local.err.toStdString();
        const TCliRun localInfo = run({"info", "COM3"});
        ASSERT_EQ(localInfo.status, CliOk) << localInfo.err.toStdString();

        // A slow link's longer reply time-out is an option of the whole line.
        const TCliRun read = run({"--timeout", "2000", "read", port});
        ASSERT_EQ(read.status, CliOk) << read.err.toStdString();
        EXPECT_EQ(read.out, local.out);
        const TCliRun info = run({"info", port});
        ASSERT_EQ(info.status, CliOk) << info.err.toStdString();
        // info names the port it used, so the network name is replaced with COM3 before comparing.
        EXPECT_EQ(QString(info.out).replace(port, QStringLiteral("COM3")), localInfo.out);

        // Saved over the network, changed on the instrument, uploaded back: diff then finds
        // nothing, and the change is undone.
        const QString cfg = file("unit.cfg");
        const TCliRun saved = run({"save", port, cfg});
        ASSERT_EQ(saved.status, CliOk) << saved.err.toStdString();
        // Changes register 14 on the instrument so that diff must report differences against the
        // saved file.
        sim->setReg(14, 0x00010002);
        EXPECT_EQ(run({"diff", port, cfg}).status, CliDifferences);
        const TCliRun uploaded = run({"upload", port, cfg, "--store"});
        ASSERT_EQ(uploaded.status, CliOk) << uploaded.err.toStdString();
        // Upload with --store brings register 14 back to its saved value and stores exactly once.
        EXPECT_EQ(sim->reg(14), 0x00320190u);
        EXPECT_EQ(sim->storeCount(), 1);
        const TCliRun same = run({"diff", port, cfg});
        EXPECT_EQ(same.status, CliOk) << same.out.toStdString() << same.err.toStdString();
    }
    // A byte 0xFF in a register value crosses the Telnet layer both ways.
    overRfc2217.setReg(14, 0xFF00FFFF);
    // Going from 0xFF00FFFF to 0xFFFFFF00 puts 0xFF bytes in both the value sent and the value
    // read back. In Telnet, 0xFF is the command byte and must be doubled inside data.
    const TCliRun set = run({"set", rfc2217, "14", "0xFFFFFF00"});
    ASSERT_EQ(set.status, CliOk) << set.err.toStdString();
    EXPECT_EQ(overRfc2217.reg(14), 0xFFFFFF00u);
    const TCliRun get = run({"get", rfc2217, "14"});
    // get prints the value in decimal: 0xFFFFFF00 is 4294967040.
    EXPECT_EQ(get.out.trimmed(), QStringLiteral("4294967040"));
}

// The port list holds two served instruments and one entry without a TCP port. ports lists the
// served ones with their protocol and address and reports the bad one on the error stream. scan
// finds both instruments by model, and monitor reads live values over the raw socket.
TEST_F(NetworkPorts, scanAndMonitorTakeNetworkPortsLikeLocalOnes) {
    TInstrumentSim gauge(Model::RGauge);
    TInstrumentSim tide(Model::NTide);
    tide.setLiveValues(1234, 5678);
    TSer2net server;
    const QString gaugePort = server.serve(gauge.devicePath(), TSer2net::Protocol::Rfc2217);
    const QString tidePort = server.serve(tide.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());
    // Entries have the form name=address and are separated by semicolons.
    qputenv("VESTRIMA_PORTS", QStringLiteral("COM30=%1;COM31=%2;COM32=rfc2217://127.0.0.1")
                                  .arg(gaugePort, tidePort)
                                  .toUtf8());

    const TCliRun ports = run({"ports"});
    ASSERT_EQ(ports.status, CliOk);
    EXPECT_TRUE(ports.out.contains(QStringLiteral("COM30=RFC 2217 Port (%1)").arg(gaugePort)))
        << ports.out.toStdString();
    // The mistyped entry is said, not dropped without a word.
    EXPECT_TRUE(ports.err.contains(QStringLiteral("COM32=rfc2217://127.0.0.1")) &&
                ports.err.contains(QStringLiteral("the TCP port is missing")))
        << ports.err.toStdString();

    const TCliRun scan = run({"scan"});
    ASSERT_EQ(scan.status, CliOk) << scan.err.toStdString();
    // COM32 does not appear in the scan output; only the two served entries answer.
    EXPECT_EQ(scan.out, QStringLiteral("COM30 - R-GAUGE\nCOM31 - N-TIDE\n"));

    const TCliRun monitor = run({"monitor", "COM31", "--count", "2", "--interval", "10"});
    ASSERT_EQ(monitor.status, CliOk) << monitor.err.toStdString();
    // 5678 is the second of the tide's live values set above, so the monitor really read through
    // the raw socket.
    EXPECT_TRUE(monitor.out.contains(QStringLiteral("5678"))) << monitor.out.toStdString();
}

// Calibration steps over either protocol answer as on the pseudo-terminal and leave the
// instrument as it does.
TEST_F(NetworkPorts, calibrationStepsGiveTheSameResultsAsOnTheLocalPort) {
    TInstrumentSim overRfc2217(Model::RGauge);
    TInstrumentSim overRaw(Model::RGauge);
    TSer2net server;
    const QString rfc2217 = server.serve(overRfc2217.devicePath(), TSer2net::Protocol::Rfc2217);
    const QString raw = server.serve(overRaw.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());
    // Runs the calibrate command against a port with four steps fed as text input: two input
    // points, then the same output point twice, with values 1200 and 1300.
    const auto calibrate = [&](const QString& port) {
        QString steps = QStringLiteral("in 4mA\nin 20mA\nout 4mA 1200\nout 4mA 1300\n");
        QTextStream in(&steps);
        TCalibrateOptions options;
        options.readTimeoutMs = ReadTimeoutMs;
        options.openTimeoutMs = 600;
        options.directory = ports.directory();
        options.in = &in;
        return captureCli([&](QTextStream& out, QTextStream& err) {
            return runCalibrateCommand({port}, out, err, options);
        });
    };
    for (auto [port, sim] : {std::pair{rfc2217, &overRfc2217}, std::pair{raw, &overRaw}}) {
        SCOPED_TRACE(port.toStdString());
        sim->setReg(2, 0x10);
        sim->setMeasuredInput(1111, 2222);
        TIsolatedPorts::name({{"COM3", sim->devicePath()}});
        const TCliRun local = calibrate(QStringLiteral("COM3"));
        ASSERT_EQ(local.status, CliOk) << local.err.toStdString();
        // Register 2's state after the local run is the reference. It is reset to 0x10 so the
        // network run starts from the same word.
        const std::uint32_t afterLocal = sim->reg(2);
        sim->setReg(2, 0x10);
        const TCliRun network = calibrate(port);
        ASSERT_EQ(network.status, CliOk) << network.err.toStdString();
        EXPECT_EQ(network.out, local.out);
        EXPECT_EQ(sim->reg(2), afterLocal);
    }
}

// Two racks, each instrument behind its own port server, provisioned from one station.
TEST_F(NetworkPorts, provisioningTakesNetworkPorts) {
    {
        // The settings object is scoped so its values are written before provisioning reads them.
        // The history goes to an SQLite file in the temporary directory.
        QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        settings.setValue(QStringLiteral("History/Driver"), QStringLiteral("QSQLITE"));
        settings.setValue(QStringLiteral("History/Database"), file("history.sqlite"));
    }
    TInstrumentSim rack1(Model::RGauge);
    TInstrumentSim rack2(Model::RGauge);
    for (TInstrumentSim* sim : {&rack1, &rack2})
        sim->setReg(16, 0xFFFFFFFFu); // no serial number yet
    TSer2net server;
    const QString first = server.serve(rack1.devicePath(), TSer2net::Protocol::Rfc2217);
    const QString second = server.serve(rack2.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());
    const QString cfg = file("gauge.cfg");
    // The configuration to provision is saved from the first rack over the network.
    ASSERT_EQ(run({"save", first, cfg}).status, CliOk);

    const TCliRun r = run(
        {"provision", cfg, "--serial-year", "2026", "--ports", first + QLatin1Char(',') + second});
    ASSERT_EQ(r.status, CliOk) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out.count(QStringLiteral("passed")), 3) << r.out.toStdString(); // 2 + summary
    for (TInstrumentSim* sim : {&rack1, &rack2}) {
        EXPECT_EQ(sim->storeCount(), 1);
        // The high half of register 16 holds the serial year, 2026 as 26.
        EXPECT_EQ(sim->reg(16) >> 16, 26u);
    }
    // The two racks were given different serial numbers.
    EXPECT_NE(rack1.reg(16), rack2.reg(16));
}

// A server stopped in the middle of a read shows up as unread registers and a closed port. Once
// the server is back, the worker reopens the port on its own and the same instrument reads in
// full.
TEST_F(NetworkPorts, droppedConnectionIsReportedAndTheWorkerConnectsAgain) {
    TInstrumentSim sim(Model::RGauge);
    TSer2net server;
    const QString port = server.serve(sim.devicePath(), TSer2net::Protocol::Rfc2217);
    ASSERT_TRUE(server.start());

    TInstrumentSession session(sessionOptions());
    session.open(port);
    ASSERT_TRUE(session.readAll().empty());
    // The open count is taken before the drop, so the reconnection shows as an increase.
    const unsigned opensBefore = session.thread().openCount();

    // The server goes away while the table is being read.
    sim.setReplyDelayMs(20);
    // With 20 ms per reply, the read takes long enough that the stop after 100 ms lands inside it.
    std::thread pull([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    });
    const std::vector<const TVariable*> unread = session.readAll();
    pull.join();
    EXPECT_FALSE(unread.empty());
    EXPECT_FALSE(session.thread().isPortOpen());

    // Back on the same port: the worker has connected again, and the read is whole.
    sim.setReplyDelayMs(0);
    ASSERT_TRUE(server.start());
    // Waits up to 5 s for the worker to open the port again by itself.
    ASSERT_TRUE(waitUntil([&] { return session.thread().openCount() > opensBefore; }, 5000));
    // The reconnected port still leads to the instrument that was first read.
    EXPECT_EQ(session.stillSameInstrument(), TInstrumentCheck::Same);
    EXPECT_TRUE(session.readAll().empty());
}

TEST_F(NetworkPorts, refusedConnectionAndNamesThatDoNotParseGiveClearErrors) {
    // freePort gives a TCP port nothing listens on, so the connection is refused and the run ends
    // with a communication status.
    const int closed = TSer2net::freePort();
    const TCliRun refused = run({"info", QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed)});
    EXPECT_EQ(refused.status, CliCommunication);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("the connection was refused")))
        << refused.err.toStdString();

    struct Case {
        const char* name;
        const char* says;
    };
    // Each name is malformed in its own way: no TCP port, an unclosed IPv6 bracket, an unknown
    // scheme, and an option after the port. Every command that takes a port must reject each one
    // as a usage error carrying that message.
    for (const Case& c :
         {Case{"rfc2217://bench-7", "the TCP port is missing"},
          Case{"socket://[::1:4001", "closing"}, Case{"telnet://bench-7:23", "unknown protocol"},
          Case{"rfc2217://bench-7:4001?ign_set_control", "only a host"}}) {
        SCOPED_TRACE(c.name);
        for (const QStringList& args :
             {QStringList{"read", c.name}, QStringList{"calibrate", c.name, "--input", "0"},
              QStringList{"monitor", c.name},
              QStringList{"provision", "x.cfg", "--serial-year", "2026", "--ports", c.name}}) {
            const TCliRun r = run(args);
            EXPECT_EQ(r.status, CliUsage) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        }
    }
    // The time-out option is rejected when its value is not a number, when it is given in
    // name=value form after the command, or when its value is absent; each time the message names
    // --timeout.
    for (const QStringList& args :
         {QStringList{"--timeout", "abc", "read", "COM3"},
          QStringList{"read", "COM3", "--timeout=99"}, QStringList{"read", "COM3", "--timeout"}}) {
        const TCliRun timeout = run(args);
        EXPECT_EQ(timeout.status, CliUsage);
        EXPECT_TRUE(timeout.err.contains(QStringLiteral("--timeout"))) << timeout.err.toStdString();
    }
}

// A minimal RFC 2217 server: it agrees to the COM-PORT-OPTION, answers the line settings and,
// when told to, the SET-CONTROL requests, and keeps every SET-CONTROL value it was sent.
class TControlServer {
public:
    // Binds a loopback socket to port 0 so the system picks a free port, reads that port back with
    // getsockname, and starts the serving thread.
    explicit TControlServer(bool acknowledgeControl) : acknowledge(acknowledgeControl) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listener, 4);
        socklen_t size = sizeof(a);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        serving = std::thread([this] { serve(); });
    }
    // Stops the serving thread before closing the listener it polls.
    ~TControlServer() {
        stopping = true;
        serving.join();
        ::close(listener);
    }
    QString name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }
    // Returns a copy of the recorded SET-CONTROL values, taken under the same lock the serving
    // thread writes under.
    std::vector<std::uint8_t> controls() const {
        std::lock_guard lock(mutex);
        return received;
    }

private:
    // Serves one client at a time. It polls the listener until a client connects, then only that
    // client. On end of stream or a read error it closes the client, drops any half-read commands
    // and goes back to accepting.
    void serve() {
        int client = -1;
        std::vector<std::uint8_t> in;
        while (!stopping) {
            pollfd p{client >= 0 ? client : listener, POLLIN, 0};
            // The 10 ms poll bounds how long the loop can miss the stop flag.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            if (client < 0) {
                client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            std::uint8_t chunk[256];
            const ssize_t got = ::read(client, chunk, sizeof(chunk));
            if (got <= 0) {
                ::close(client);
                client = -1;
                in.clear();
                continue;
            }
            in.insert(in.end(), chunk, chunk + got);
            answer(client, in);
        }
        if (client >= 0)
            ::close(client);
    }

    // Takes whole commands off the front of in; values here never hold the byte 0xFF.
    void answer(int client, std::vector<std::uint8_t>& in) {
        // Byte 255 starts a Telnet command. Three-byte option commands (251-254) are consumed, and
        // the client's offer of option 44, COM-PORT-OPTION, is accepted with 255 253 44. A
        // subnegotiation runs from 255 250 to 255 240, and only COM-PORT-OPTION ones are handled.
        std::vector<std::uint8_t> out;
        std::size_t i = 0;
        while (i < in.size()) {
            if (in[i] != 255) {
                ++i; // data for the instrument: nobody listens
                continue;
            }
            // A command cut off at the end of the chunk stays in in until the next read.
            if (i + 2 >= in.size())
                break;
            if (in[i + 1] >= 251 && in[i + 1] <= 254) {
                if (in[i + 1] == 251 && in[i + 2] == 44)
                    out.insert(out.end(), {255, 253, 44});
                i += 3;
                continue;
            }
            // Any other byte after 255 ends this pass, leaving the rest in in.
            if (in[i + 1] != 250)
                break;
            std::size_t end = i + 2;
            while (end + 1 < in.size() && !(in[end] == 255 && in[end + 1] == 240))
                ++end;
            // The closing 255 240 has not arrived yet, so the loop waits for more bytes.
            if (end + 1 >= in.size())
                break;
            const std::vector<std::uint8_t> sub(in.begin() + i + 2, in.begin() + end);
            i = end + 2;
            if (sub.size() < 3 || sub[0] != 44)
                continue;
            // Command 5 is SET-CONTROL. Its value is always recorded, but it is answered only when
            // the server acknowledges controls.
            if (sub[1] == 5) {
                std::lock_guard lock(mutex);
                received.push_back(sub[2]);
                if (!acknowledge)
                    continue;
            }
            // The reply uses the command number plus 100, the server's form of the command in RFC
            // 2217, and echoes the request's value bytes.
            out.insert(out.end(), {255, 250, 44, static_cast<std::uint8_t>(sub[1] + 100)});
            out.insert(out.end(), sub.begin() + 2, sub.end());
            out.insert(out.end(), {255, 240});
        }
        // Consumed bytes are removed, and a partial command remains at the front.
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
        if (!out.empty())
            (void)!::write(client, out.data(), out.size());
    }

    bool acknowledge;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread serving;
    // Declared mutable so that the const controls() can lock it.
    mutable std::mutex mutex;
    std::vector<std::uint8_t> received;
};

TEST_F(NetworkPorts, loaderEntrySendsDtrAndRtsAndNeedsTheirAcknowledgement) {
    {
        TControlServer server(true);
        TCommThread thread(ReadTimeoutMs, ports.directory());
        thread.setPort(server.name());
        thread.start();
        // Waits up to 3 s for the worker to connect to the local server.
        ASSERT_TRUE(
            thread.waitUntilOpen(std::chrono::steady_clock::now() + std::chrono::seconds(3)));
        thread.setBootMode(true, TLoaderEntry::ControlLines);
        // Run position on opening (RTS on, DTR off), no flow control, then the loader
        // position: DTR on, RTS off.
        EXPECT_EQ(server.controls(), (std::vector<std::uint8_t>{11, 9, 1, 8, 12}));
        // Stops the worker while the server still runs; the server is destroyed after it, at the
        // end of the block.
        thread.terminate();
        thread.waitFor();
    }
    {
        // ser2net on a pseudo-terminal answers no SET-CONTROL: reads go on, the loader entry
        // fails and says why.
        TControlServer server(false);
        TCommThread thread(ReadTimeoutMs, ports.directory());
        thread.setPort(server.name());
        thread.start();
        ASSERT_TRUE(
            thread.waitUntilOpen(std::chrono::steady_clock::now() + std::chrono::seconds(3)));
        // setBootMode must throw a TError here; reaching the next line means it did not.
        try {
            thread.setBootMode(true, TLoaderEntry::ControlLines);
            ADD_FAILURE() << "the loader entry went through unconfirmed";
        } catch (const TError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("did not confirm the DTR and RTS")))
                << e.message().toStdString();
        }
        thread.terminate();
        thread.waitFor();
    }
}

// A raw socket has no modem lines to set, so entering the loader by control lines must fail with a
// TError that names the raw TCP port.
TEST_F(NetworkPorts, rawSocketCannotEnterTheLoaderByModemLines) {
    TInstrumentSim sim(Model::RGauge);
    TSer2net server;
    const QString raw = server.serve(sim.devicePath(), TSer2net::Protocol::Raw);
    ASSERT_TRUE(server.start());
    TCommThread thread(ReadTimeoutMs, ports.directory());
    thread.setPort(raw);
    thread.start();
    ASSERT_TRUE(thread.waitUntilOpen(std::chrono::steady_clock::now() + std::chrono::seconds(3)));
    EXPECT_THROW(
        {
            try {
                // The message is checked, then the exception is rethrown so that EXPECT_THROW
                // still sees its type.
                thread.setBootMode(true, TLoaderEntry::ControlLines);
            } catch (const TError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("raw TCP port")));
                throw;
            }
        },
        TError);
    thread.terminate();
    thread.waitFor();
}

} // namespace
