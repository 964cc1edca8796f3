/*
 * Checks the background worker of TCommThread against the simulator. It waits while another client
 * holds the port and opens it once freed. After closePort it stays closed but remembers the
 * requested name. List transfers work alongside its polling. A scan without a requested port hands
 * back its probes and leaves the worker idle.
 */
#include "comm_fixture.h"

using namespace commtest;

namespace {

using Worker = CommOnSim;

// Long enough for a worker polling every millisecond to have tried many times.
void letWorkerRun() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(Worker, WaitsWhileThePortIsHeldElsewhereThenOpensIt) {
    listSim(vsim::Model::RGauge);
    TTarvikClient other(readTimeoutMs);
    other.setPortName(simPort);
    ASSERT_TRUE(other.openPort());

    thread = std::make_unique<TCommThread>(readTimeoutMs);
    thread->start();
    thread->setPort(simPort);
    letWorkerRun();
    // The other client still holds the port, so the worker's open attempts keep failing for the
    // whole wait.
    EXPECT_FALSE(thread->isPortOpen());

    other.closePort();
    ASSERT_TRUE(waitUntil([this] { return thread->isPortOpen(); }));
    bool ok = false;
    thread->readRegister(2, ok);
    EXPECT_TRUE(ok);
}

TEST_F(Worker, StaysClosedAfterClosePortButKeepsTheRequestedName) {
    connect();
    thread->closePort();
    letWorkerRun();
    EXPECT_FALSE(thread->isPortOpen());
    EXPECT_EQ(thread->requestedPort(), simPort);

    thread->setPort(simPort);
    EXPECT_TRUE(waitUntil([this] { return thread->isPortOpen(); }));
}

TEST_F(Worker, TransfersRunWhileTheWorkerPolls) {
    connect();
    TVariableList list = registers(8);
    // Twenty read and write rounds give the polling many chances to interleave with a transfer.
    for (int pass = 0; pass < 20; ++pass) {
        ASSERT_EQ(thread->readList(list, nullptr), 0) << pass;
        ASSERT_EQ(thread->writeList(list, nullptr), 0) << pass;
    }
}

TEST_F(Worker, ScanWithoutARequestedPortHandsBackItsList) {
    listSim(vsim::Model::KBarostat);
    thread = std::make_unique<TCommThread>(readTimeoutMs);
    thread->start();
    thread->requestScan();
    // Every port of the machine is probed; a silent one costs a read time-out.
    ASSERT_TRUE(waitUntil([this] { return !thread->scanPending(); }, 60000));

    // takeScanResult hands the probes over once scanPending turns false.
    const TPortProbes result = thread->takeScanResult();
    const auto entry = std::find_if(result.begin(), result.end(), [](const TPortProbe& e) {
        return e.portName == QStringLiteral("COM41");
    });
    ASSERT_NE(entry, result.end());
    EXPECT_EQ(entry->identCode, std::optional<std::uint32_t>(2)) << "the K-BAROSTAT's code";
    // A scan-only worker has no requested port, so nothing is opened afterwards.
    EXPECT_EQ(thread->requestedPort(), QString());
    EXPECT_FALSE(thread->isPortOpen()) << "a scan-only worker then idles";
}

TEST_F(Worker, StopsWhenDestroyedWithoutBeingStarted) {
    // Never started: destruction must still return, or the test would hang here.
    TCommThread idle(readTimeoutMs);
    EXPECT_FALSE(idle.isPortOpen());
}

} // namespace
