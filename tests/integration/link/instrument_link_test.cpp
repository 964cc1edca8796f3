// The client against a simulated instrument on a pseudo-terminal: the exact bytes on the wire,
// the judgement of the replies, and what happens when the instrument misbehaves or goes away.
#include "link/errors.h"
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "sim/instrument_sim.h"

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Long enough for a loaded machine to answer; only the silence tests wait it out, and they use
// the short client.
constexpr int AnswerTimeoutMs = 2000;
// The late-reply test scales its delays from this value: the reply is held back 300 ms and the
// test then waits 500 ms.
constexpr int SilenceTimeoutMs = 100;

class InstrumentLink : public ::testing::Test {
protected:
    // Both set-up and tear-down install an empty notice handler, so a handler that captures one
    // test's locals cannot be called after that test ends.
    void SetUp() override { setLinkNoticeHandler({}); }
    void TearDown() override { setLinkNoticeHandler({}); }

    // A failed open is only an expectation failure, so the test still gets a client back and
    // carries on with it closed.
    static std::unique_ptr<TTarvikClient> connect(const vsim::TInstrumentSim& sim,
                                                  int timeoutMs = AnswerTimeoutMs) {
        auto client = std::make_unique<TTarvikClient>(timeoutMs);
        client->setPortName(QString::fromStdString(sim.devicePath()));
        EXPECT_TRUE(client->openPort());
        return client;
    }
};

// Each case clears the simulator's record, runs one command and expects exactly one request with
// exactly these bytes. For example, 66051 is 0x00010203 and is sent most significant byte first.
// In the linearization command, 43981 (0xABCD) and 0x11223344 show the low 16 bits going first,
// then the high 16 bits, each half high byte first.
TEST_F(InstrumentLink, everyCommandSendsItsExactBytes) {
    struct Case {
        const char* name;
        std::function<void(TTarvikClient&)> run;
        Bytes request;
    };
    // This is shared by reference with the register cases; its value is not checked here.
    bool ok = false;
    const Case cases[] = {
        {"identify", [](TTarvikClient& c) { c.identify(); }, {0x2A, 0x3F}},
        {"read 2", [&](TTarvikClient& c) { c.readRegister(2, ok); }, {0x52, 0x02, 0x3F}},
        {"write 66051 to 14",
         [&](TTarvikClient& c) { c.writeRegister(14, 66051, ok); },
         {0x52, 0x0E, 0x3D, 0x00, 0x01, 0x02, 0x03}},
        {"demo on", [](TTarvikClient& c) { c.setDemo(true); }, {0x44, 0x31}},
        {"demo off", [](TTarvikClient& c) { c.setDemo(false); }, {0x44, 0x30}},
        {"store", [](TTarvikClient& c) { c.store(); }, {0x45, 0x2A}},
        {"lin 7 43981",
         [](TTarvikClient& c) { c.linearizationCommand(7, 43981); },
         {0x4C, 0x07, 0xAB, 0xCD, 0x00, 0x00}},
        {"lin 9 0x11223344",
         [](TTarvikClient& c) { c.linearizationCommand(9, 0x11223344); },
         {0x4C, 0x09, 0x33, 0x44, 0x11, 0x22}},
        {"input cal low",
         [](TTarvikClient& c) { c.inputCalibrationCommand(12, true); },
         {0x43, 0x0C, 0x4C}},
        {"input cal high",
         [](TTarvikClient& c) { c.inputCalibrationCommand(12, false); },
         {0x43, 0x0C, 0x48}},
        {"output cal high",
         [](TTarvikClient& c) { c.outputCalibrationCommand(5, false, 0x11223344); },
         {0x54, 0x05, 0x48, 0x11, 0x22, 0x33, 0x44}},
        {"output cal low",
         [](TTarvikClient& c) { c.outputCalibrationCommand(5, true, 1); },
         {0x54, 0x05, 0x4C, 0x00, 0x00, 0x00, 0x01}},
        {"live engineering", [](TTarvikClient& c) { c.liveValueCommand(true); }, {0x56, 0x45}},
        {"live raw", [](TTarvikClient& c) { c.liveValueCommand(false); }, {0x56, 0x52}},
        // Last: the instrument stays in its loader afterwards.
        {"loader",
         [](TTarvikClient& c) { c.setBootMode(true, TLoaderEntry::Command); },
         {0x2A, 0x55}},
    };
    vsim::TInstrumentSim sim(vsim::Model::NTide);
    auto client = connect(sim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the record first means the expectation below sees only this case's traffic.
        sim.clearRequests();
        try {
            c.run(*client);
        } catch (const TError&) {
            // Whether this model knows the register does not matter here, only the bytes.
        }
        // A single-element vector: one command must produce one request, with no retry or extra
        // frame.
        EXPECT_EQ(sim.requests(), std::vector<Bytes>{c.request});
    }
    EXPECT_TRUE(sim.inLoader());
}

// The register value has its top bit set, so the decode must keep all 32 bits. The two live-value
// calls check that engineering and raw values are not swapped.
TEST_F(InstrumentLink, repliesAreDecodedForEachModel) {
    const std::tuple<vsim::Model, const char*, std::uint32_t> models[] = {
        {vsim::Model::RGauge, "R-GAUGE", 1},
        {vsim::Model::KBarostat, "K-BAROSTAT", 2},
        {vsim::Model::NTide, "N-TIDE", 3},
    };
    for (const auto& [model, name, code] : models) {
        SCOPED_TRACE(name);
        vsim::TInstrumentSim sim(model);
        auto client = connect(sim);
        EXPECT_EQ(client->identify(), std::optional<std::uint32_t>(code));
        // front() needs at least one register, which each of these models must expose.
        const std::uint8_t n = sim.registerNumbers().front();
        sim.setReg(n, 0x8091A2B3u);
        bool ok = false;
        EXPECT_EQ(client->readRegister(n, ok), 0x8091A2B3u);
        EXPECT_TRUE(ok);
        // The first argument comes back from liveValueCommand(false) and the second from
        // liveValueCommand(true), as the two expectations below show.
        sim.setLiveValues(1234, 0xFEDCBA98u);
        EXPECT_EQ(client->liveValueCommand(true), 0xFEDCBA98u);
        EXPECT_EQ(client->liveValueCommand(false), 1234u);
        EXPECT_TRUE(client->store());
        EXPECT_EQ(sim.storeCount(), 1);
    }
}

// Three misbehaviours run in turn, each switched off before the next. The final identify shows
// that none of them leaves state behind.
TEST_F(InstrumentLink, shortRefusedAndMissingRepliesAreFailures) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    auto client = connect(sim, SilenceTimeoutMs);
    const std::uint8_t request[] = {'*', '?'};
    std::uint8_t reply[5] = {};
    int length = -1;

    sim.setShortReplies(true);
    // The transport reports success for a 4-byte reply to a 5-byte request. It is the commands
    // that judge the reply: identify gives no code and liveValueCommand throws.
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultOk);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(client->identify(), std::nullopt);
    EXPECT_THROW(client->liveValueCommand(false), TError);
    sim.setShortReplies(false);

    sim.setRefuseAll(true);
    // A full 5-byte reply still comes back as ResultRefused, and setDemo turns that into false.
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultRefused);
    EXPECT_EQ(length, 5);
    EXPECT_FALSE(client->setDemo(true));
    sim.setRefuseAll(false);

    sim.setSilent(true);
    // Silence is not a transport error: the result is ResultOk with length 0.
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultOk);
    EXPECT_EQ(length, 0);
    // ok starts true so the test can see readRegister clear it.
    bool ok = true;
    EXPECT_EQ(client->readRegister(2, ok), 0u);
    EXPECT_FALSE(ok);
    sim.setSilent(false);

    EXPECT_EQ(client->identify(), std::optional<std::uint32_t>(1)); // R-GAUGE
}

// A 300 ms delay against a 100 ms time-out makes the first read give up. The late reply then sits
// unread for the next exchange, which must still return 222 and not 111.
TEST_F(InstrumentLink, lateReplyDoesNotLeakIntoTheNextExchange) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    auto client = connect(sim, SilenceTimeoutMs);
    const auto numbers = sim.registerNumbers();
    // Two distinct registers are needed; otherwise the test stops here.
    ASSERT_GE(numbers.size(), 2u);
    sim.setReg(numbers[0], 111);
    sim.setReg(numbers[1], 222);
    bool ok = true;
    sim.setReplyDelayMs(3 * SilenceTimeoutMs);
    client->readRegister(numbers[0], ok);
    EXPECT_FALSE(ok);
    // Let the late reply arrive; the next exchange purges it.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * SilenceTimeoutMs));
    sim.setReplyDelayMs(0);
    EXPECT_EQ(client->readRegister(numbers[1], ok), 222u);
    EXPECT_TRUE(ok);
}

// Once closed, transact reports ResultNotOpen, commands throw TError with a fixed message, and the
// simulator records nothing.
TEST_F(InstrumentLink, closedClientSendsNothing) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    auto client = connect(sim);
    client->closePort();
    const std::uint8_t request[] = {'*', '?'};
    std::uint8_t reply[5];
    int length = -1;
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultNotOpen);
    try {
        client->liveValueCommand(true);
        ADD_FAILURE() << "no error";
    } catch (const TError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to complete command"));
    }
    EXPECT_TRUE(sim.requests().empty());
    // The name went with the close: no reopening without a new one.
    EXPECT_FALSE(client->openPort());
}

TEST_F(InstrumentLink, echoMismatchIsNotifiedOnceAndTheEchoIsTheResult) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    auto client = connect(sim);
    std::vector<std::pair<QString, QString>> notices;
    setLinkNoticeHandler(
        [&](const QString& text, const QString& caption) { notices.emplace_back(text, caption); });
    // Find a register the instrument lets us write: its echo follows the value. (A fixed
    // register echoes what it holds; the notices that causes are dropped below.)
    int writable = -1;
    bool ok = false;
    for (std::uint8_t n : sim.registerNumbers()) {
        // Flipping the lowest bit gives a value that differs from the one held. A register that
        // echoes its stored value then fails the comparison and is skipped.
        const std::uint32_t probe = sim.reg(n) ^ 1u;
        if (client->writeRegister(n, probe, ok) == probe && ok) {
            writable = n;
            break;
        }
    }
    ASSERT_GE(writable, 0);
    // This drops the notices raised while probing fixed registers.
    notices.clear();

    // With an offset of 1 the simulator echoes and stores value + 1, so 66051 becomes 66052. The
    // client returns the echo, keeps ok true and raises exactly one notice.
    sim.setEchoOffset(1);
    const auto n = static_cast<std::uint8_t>(writable);
    EXPECT_EQ(client->writeRegister(n, 66051, ok), 66052u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sim.reg(n), 66052u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(QStringLiteral("Error"), QStringLiteral("Errore")));
}

// A port held by one client is refused to a second one.
TEST_F(InstrumentLink, portHeldByOneClientIsRefusedToAnother) {
    vsim::TInstrumentSim sim(vsim::Model::KBarostat);
    auto first = connect(sim);
    TTarvikClient second(AnswerTimeoutMs);
    const QString path = QString::fromStdString(sim.devicePath());
    second.setPortName(path);
    EXPECT_FALSE(second.openPort());
    // A refused open keeps the name, unlike closePort, which drops it.
    EXPECT_EQ(second.portName(), path);
    first->closePort();
    // The kept name makes the retry reach the same port.
    ASSERT_TRUE(second.openPort());
    EXPECT_EQ(second.identify(), std::optional<std::uint32_t>(2)); // K-BAROSTAT
}

// The port directory is built over an empty temporary directory, and COM12 reaches the simulator
// through the variable set above.
TEST_F(InstrumentLink, comNamesResolveThroughTheEnvironment) {
    QTemporaryDir sysfs;
    vsim::TInstrumentSim sim(vsim::Model::NTide);
    qputenv("VESTRIMA_PORTS", QByteArray("COM12=") + sim.devicePath().c_str());
    TTarvikClient client(AnswerTimeoutMs, TPortDirectory(sysfs.path()));
    client.setPortName(QStringLiteral("COM12"));
    EXPECT_TRUE(client.openPort());
    EXPECT_EQ(client.identify(), std::optional<std::uint32_t>(3)); // N-TIDE
    // The variable is cleared so that later tests do not inherit the COM12 mapping.
    qputenv("VESTRIMA_PORTS", "");
}

TEST_F(InstrumentLink, unpluggedInstrumentGivesAFailureAndAClosedPort) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    // A long time-out: the hang-up, not the clock, must end the read.
    auto client = connect(sim, 10000);
    // The simulator answers one exchange and then hangs up, so identify succeeds and the register
    // read that follows fails.
    sim.disconnectAfter(1);
    EXPECT_EQ(client->identify(), std::optional<std::uint32_t>(1)); // R-GAUGE
    bool ok = true;
    EXPECT_EQ(client->readRegister(2, ok), 0u);
    EXPECT_FALSE(ok);
    // The hang-up closes the port, so store fails without an exchange.
    EXPECT_FALSE(client->isOpen());
    EXPECT_FALSE(client->store());
    // The device is gone: reopening fails and keeps the name for later attempts.
    const QString name = client->portName();
    EXPECT_FALSE(client->openPort());
    EXPECT_EQ(client->portName(), name);
}

} // namespace
