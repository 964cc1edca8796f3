// The instrument session both programs use: scan, identify, connect and read against simulated
// instruments on pseudo-terminals.
#include "link/comm_thread.h"
#include "model/rgauge.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"
#include "support/isolated_ports.h"
#include "support/recording_sleeper.h"
#include "support/replug_port.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int ReadTimeoutMs = 150;

// Each test gets its own isolated port directory and a recording sleeper, so ports named here are
// seen only by sessions built from options() in that test.
class Session : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(isolated.isValid()); }
    // Builds fresh options on each call. The sleeper points at the fixture's member, so pauses the
    // session asks for land in sleeper.waits, where tests check them.
    TSessionOptions options() {
        TSessionOptions o;
        o.readTimeoutMs = ReadTimeoutMs;
        o.openTimeoutMs = 500;
        o.sleeper = &sleeper;
        o.directory = isolated.directory();
        return o;
    }
    // Keeps only each entry's displayed text, in result order, so a comparison also checks the
    // sort order.
    static QStringList texts(const TScanResult& result) {
        QStringList out;
        for (const TScanEntry& e : result)
            out << e.text;
        return out;
    }

    TIsolatedPorts isolated;
    TRecordingSleeper sleeper;
};

// Ports sort by their number, not as strings: a string sort would put COM10 before COM2. A port's
// case is kept as given ("com1"). No answer (nullopt) and a code no model has (7 on COM7) both
// leave the port bare, with no device.
TEST(ScanListing, CodesBecomeModelsAndTheListSortsByPortNumber) {
    const TPortProbes probes{
        {"COM2", 3u}, {"COM10", 1u}, {"com1", 2u}, {"COM3", std::nullopt}, {"COM7", 7u},
    };
    const TScanResult result = describeProbes(probes);

    const QStringList expected{"com1 - K-BAROSTAT", "COM2 - N-TIDE", "COM3", "COM7",
                               "COM10 - R-GAUGE"};
    QStringList got;
    for (const TScanEntry& e : result)
        got << e.text;
    EXPECT_EQ(got, expected);
    ASSERT_TRUE(result[0].device.has_value());
    EXPECT_EQ(result[0].device->kind, TModelKind::KBarostat);
    EXPECT_EQ(result[0].device->portName, QStringLiteral("com1"));
    EXPECT_EQ(result[0].device->modelName, QStringLiteral("K-BAROSTAT"));
    EXPECT_EQ(result[1].device->kind, TModelKind::NTide);
    EXPECT_FALSE(result[2].device.has_value()) << "nothing answered";
    EXPECT_FALSE(result[3].device.has_value()) << "a code no model has";
    EXPECT_EQ(result[4].device->kind, TModelKind::RGauge);
    // portOfScanText must give back the port from any line. For an entry with a device, that is
    // the device's port name. For a bare entry, it is the whole text.
    for (const TScanEntry& e : result)
        EXPECT_EQ(portOfScanText(e.text), e.device ? e.device->portName : e.text);
}

// The silent N-TIDE is still listed, bare, because its port opened. COM4 comes before COM12
// because of the numeric sort.
TEST_F(Session, ScanListsEveryPortThatOpensWithOrWithoutAWindowWaiting) {
    vsim::TInstrumentSim gauge(vsim::Model::RGauge);
    vsim::TInstrumentSim silent(vsim::Model::NTide);
    silent.setSilent(true);
    isolated.name({{"COM12", gauge.devicePath()}, {"COM4", silent.devicePath()}});

    EXPECT_EQ(texts(scanInstruments(options())), QStringList({"COM4", "COM12 - R-GAUGE"}));

    int waits = 0;
    // The same scan with a callback: the result must not change, and the callback must run at
    // least once while the scan is going on.
    const TScanResult result = scanInstruments(options(), [&] { ++waits; });
    EXPECT_EQ(texts(result), QStringList({"COM4", "COM12 - R-GAUGE"}));
    EXPECT_GT(waits, 0) << "a window waiting for the scan keeps being called";
}

TEST_F(Session, OpenIdentifiesOverTheOnePortAndReadsTheTable) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    isolated.name({{"COM3", sim.devicePath()}});
    TInstrumentSession session(options());

    TDevice& device = session.open(QStringLiteral("COM3"));

    ASSERT_NE(dynamic_cast<TRGauge*>(&device), nullptr);
    EXPECT_EQ(device.modelKind, TModelKind::RGauge);
    EXPECT_EQ(device.portName, QStringLiteral("COM3"));
    EXPECT_EQ(device.sleeper, &sleeper);

    // Register 9 is made silent only after open, so the identification itself succeeds.
    sim.setSilentRegisters({9});
    const std::vector<const TVariable*> unread = session.readAll();
    // The passes stop at the silent register; it and every register after it stay unread.
    ASSERT_FALSE(unread.empty());
    EXPECT_EQ(unread.front()->number, 9);
    // If the table has N variables and k are unread, the first unread one is variables[N-k]. So
    // the unread ones are exactly the last k in table order, not some scattered set.
    EXPECT_EQ(unread.front(), &device.variables[device.variables.size() - unread.size()]);
    // Exactly one recorded pause of 1000 ms, so there is one retry pass and no more.
    EXPECT_EQ(sleeper.waits, std::vector<int>{1000}) << "one more pass after a pause";
    const auto requests = sim.requests();
    ASSERT_FALSE(requests.empty());
    // The identification ('*','?') is the first thing sent on the port.
    EXPECT_EQ(requests.front(), (std::vector<std::uint8_t>{'*', '?'}));
}

TEST_F(Session, FailuresSayWhatStoppedTheSession) {
    vsim::TInstrumentSim silent(vsim::Model::RGauge);
    silent.setSilent(true);
    vsim::TInstrumentSim odd(vsim::Model::RGauge);
    odd.setIdentCode(7);
    vsim::TInstrumentSim held(vsim::Model::NTide);
    isolated.name(
        {{"COM3", silent.devicePath()}, {"COM4", odd.devicePath()}, {"COM5", held.devicePath()}});
    // The holder stays alive for the whole loop, so COM5 is held elsewhere each time the loop
    // reaches it. COM9 is never named in the isolated directory.
    TInstrumentSession holder(options());
    holder.connect(QStringLiteral("COM5"));

    const struct {
        const char* port;
        TSessionError::Cause cause;
        const char* text;
    } cases[] = {
        {"COM3", TSessionError::Cause::NoAnswer, "no instrument answered on port COM3"},
        {"COM4", TSessionError::Cause::UnknownModel, "identification code 7"},
        {"COM5", TSessionError::Cause::Port, "held by another program"},
        {"COM9", TSessionError::Cause::Port, "cannot open COM9: no such port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        TInstrumentSession session(options());
        try {
            session.open(QString::fromLatin1(c.port));
            ADD_FAILURE() << "opened";
        } catch (const TSessionError& e) {
            EXPECT_EQ(e.cause(), c.cause);
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.text)))
                << e.message().toStdString();
        }
        // A failed open leaves no device behind, and reading afterwards throws instead of using a
        // half-opened session.
        EXPECT_FALSE(session.hasDevice());
        EXPECT_THROW(session.readAll(), TSessionError);
    }
}

// After a hang-up the worker reopens the port onto whatever has been plugged in by then. The
// session asks the instrument again only once that happened, and tells the identified model
// from another one and from silence; an instrument that is not the identified one is asked again
// at every check, the identified one only once. The session got its instrument by identifying it
// itself (open) or from a scan (attach, which sends nothing).
TEST_F(Session, stillSameInstrumentAsksAgainOnlyAfterTheWorkerReopenedThePort) {
    using Check = TInstrumentCheck;
    const struct {
        const char* name;
        bool attached;
        // What is plugged in after the hang-up; none: the port is never reopened.
        std::optional<vsim::Model> replacement;
        std::function<void(vsim::TInstrumentSim&)> fault;
        Check first;
        Check second;
        // Same model: asked once in total. Another model or silence: asked at both checks, so 2.
        int identifications; // of the replacement, over both checks
    } cases[] = {
        {"never reopened", false, std::nullopt, {}, Check::Same, Check::Same, 0},
        {"never reopened, attached", true, std::nullopt, {}, Check::Same, Check::Same, 0},
        {"reopened onto the same model",
         false,
         vsim::Model::RGauge,
         {},
         Check::Same,
         Check::Same,
         1},
        {"reopened onto the same model, attached",
         true,
         vsim::Model::RGauge,
         {},
         Check::Same,
         Check::Same,
         1},
        {"reopened onto another model",
         false,
         vsim::Model::KBarostat,
         {},
         Check::OtherModel,
         Check::OtherModel,
         2},
        {"reopened onto a code of no model", false, vsim::Model::RGauge,
         [](vsim::TInstrumentSim& s) { s.setIdentCode(7); }, Check::OtherModel, Check::OtherModel,
         2},
        {"reopened onto a silent instrument", true, vsim::Model::RGauge,
         [](vsim::TInstrumentSim& s) { s.setSilent(true); }, Check::NoAnswer, Check::NoAnswer, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReplugPort port;
        ASSERT_TRUE(port.isValid());
        vsim::TInstrumentSim first(vsim::Model::RGauge);
        // The session is given the replug port's path, not the simulator's, so a different
        // simulator can be plugged in behind the same COM3 later.
        ASSERT_TRUE(port.plug(first.devicePath()));
        isolated.name({{"COM3", port.path()}});
        TInstrumentSession session(options());
        // attach sends nothing and the worker opens the port on its own, so the test waits for
        // that before taking the open count below.
        if (c.attached) {
            session.attach(QStringLiteral("COM3"), TModelKind::RGauge);
            ASSERT_TRUE(waitUntil([&] { return session.thread().isPortOpen(); }));
        } else {
            session.open(QStringLiteral("COM3"));
        }
        // Drops the identification open just sent, so the later check sees only requests made by
        // stillSameInstrument.
        first.clearRequests();

        std::unique_ptr<vsim::TInstrumentSim> next;
        if (c.replacement) {
            next = std::make_unique<vsim::TInstrumentSim>(*c.replacement);
            if (c.fault)
                c.fault(*next);
            const std::string device = next->devicePath();
            // The replacement is plugged in before the first simulator hangs up. When the worker
            // reopens, it finds the new device already there.
            first.setBeforeHangUp([&port, device] { port.plug(device); });
            // The open count before the hang-up. A change in it is how the test knows the worker
            // reopened the port.
            const unsigned opens = session.thread().openCount();
            first.disconnectNow();
            bool answered = true;
            session.thread().readRegister(1, answered); // finds the cable pulled
            EXPECT_FALSE(answered);
            ASSERT_TRUE(waitUntil([&] { return session.thread().openCount() != opens; }));
            // Clears what the first simulator got around the hang-up, so only the checks are
            // counted after this point.
            first.clearRequests();
        }

        // Two checks in a row. For the same model, the second must not send a new identification,
        // and that is why the count is 1, not 2.
        EXPECT_EQ(session.stillSameInstrument(), c.first);
        EXPECT_EQ(session.stillSameInstrument(), c.second);
        EXPECT_TRUE(first.requests().empty()) << "the instrument identified is not asked again";
        if (next) {
            const auto requests = next->requests();
            // Every request the replacement got is an identification. There are no register reads.
            EXPECT_EQ(int(requests.size()), c.identifications);
            for (const auto& r : requests)
                EXPECT_EQ(r, (std::vector<std::uint8_t>{'*', '?'}));
        }
    }
}

// connect only opens the port and does not identify, so it is not enough for stillSameInstrument.
// open or attach is needed first.
TEST_F(Session, stillSameInstrumentNeedsAnIdentifiedInstrument) {
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    isolated.name({{"COM3", sim.devicePath()}});
    TInstrumentSession session(options());
    EXPECT_THROW(session.stillSameInstrument(), TSessionError) << "no port";
    session.connect(QStringLiteral("COM3"));
    EXPECT_THROW(session.stillSameInstrument(), TSessionError) << "connected, not identified";
}

} // namespace
