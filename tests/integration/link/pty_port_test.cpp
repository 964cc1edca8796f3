// The POSIX port on a bare pseudo-terminal pair: the test plays the far end on the master.
#include "link/comm_thread.h"
#include "link/open_failure.h"
#include "link/port_directory.h"
#include "link/posix_serial_port.h"
#include "link/tarvik_client.h"
#include "support/isolated_ports.h"
#include "support/trace_capture.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

class PtyPair : public ::testing::Test {
protected:
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slavePath = QString::fromLocal8Bit(::ptsname(master));
    }
    void TearDown() override { closeMaster(); }

    void closeMaster() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void send(std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> data(bytes);
        ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }

    int master = -1;
    QString slavePath;
};

TEST_F(PtyPair, opensExclusivelyAndTakesTheLineSettings) {
    TPosixSerialPort port;
    ASSERT_TRUE(port.open(slavePath));
    EXPECT_TRUE(port.configure());
    // A pseudo-terminal has no modem lines; that is no failure.
    EXPECT_TRUE(port.setDtr(true));
    EXPECT_TRUE(port.setRts(false));

    TPosixSerialPort second;
    EXPECT_FALSE(second.open(slavePath));
    EXPECT_FALSE(second.isOpen());
    port.close();
    EXPECT_TRUE(second.open(slavePath));
}

TEST_F(PtyPair, readGathersPiecesUntilTheCountOrTheDeadline) {
    TPosixSerialPort port;
    ASSERT_TRUE(port.open(slavePath));
    ASSERT_TRUE(port.configure());

    // There is no inter-byte time-out: a reply in two pieces is one reply.
    std::thread farEnd([this] {
        send({'+', 0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send({0x02, 0x03, 0x04});
    });
    std::uint8_t buffer[5] = {};
    EXPECT_EQ(port.read(buffer, 5, 2000), 5);
    farEnd.join();
    EXPECT_EQ(buffer[4], 0x04);

    // Fewer bytes than asked: the read ends at the deadline with what came.
    send({'+', 0x01, 0x02});
    EXPECT_EQ(port.read(buffer, 5, 100), 3);
    EXPECT_EQ(port.read(buffer, 5, 50), 0);
    EXPECT_FALSE(port.isBroken());
}

TEST_F(PtyPair, hangUpEndsTheReadAndMarksThePortBroken) {
    TPosixSerialPort port;
    ASSERT_TRUE(port.open(slavePath));
    ASSERT_TRUE(port.configure());
    std::thread farEnd([this] {
        send({'+', 0x01});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closeMaster();
    });
    std::uint8_t buffer[5] = {};
    // A long deadline: the hang-up, not the clock, ends this read.
    const int got = port.read(buffer, 5, 10000);
    farEnd.join();
    EXPECT_LE(got, 2);
    EXPECT_TRUE(port.isBroken());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.write(buffer, 2), -1);
    port.close();
    EXPECT_FALSE(port.isBroken());
}

TEST_F(PtyPair, silenceGivesAnEmptyReplyAfterTheReadTimeOut) {
    TTarvikClient client(100);
    client.setPortName(slavePath);
    ASSERT_TRUE(client.openPort());
    const std::uint8_t request[] = {'R', 2, '?'};
    std::uint8_t reply[5];
    int length = -1;
    EXPECT_EQ(client.transact(request, 3, reply, 5, length), ResultOk);
    EXPECT_EQ(length, 0);

    std::uint8_t sent[8] = {};
    EXPECT_EQ(::read(master, sent, sizeof sent), 3);
    EXPECT_EQ(sent[0], 'R');
}

TEST(NotASerialDevice, opensButFailsTheLineSettingsAndDropsTheName) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    TTarvikClient client(100);
    client.setPortName(file.fileName());
    EXPECT_FALSE(client.openPort());
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(client.portName(), QString());
    EXPECT_EQ(openFailureText(client.lastOpenFailure()),
              QStringLiteral("cannot open %1: not a serial device").arg(file.fileName()));
}

TEST_F(PtyPair, failedOpenTellsTheUserWhy) {
    TIsolatedPorts ports;
    ASSERT_TRUE(ports.isValid());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gone = dir.filePath(QStringLiteral("ttyUSB7"));
    qputenv("VESTRIMA_PORTS", ("COM3=" + slavePath + ";COM4=" + gone).toLocal8Bit());

    // Another program holds the pseudo-terminal.
    TPosixSerialPort holder;
    ASSERT_TRUE(holder.open(slavePath));

    struct Case {
        QString name;
        TOpenFailure::Reason reason;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("COM3"), TOpenFailure::Reason::Busy,
         QStringLiteral("cannot open COM3 (%1): held by another program").arg(slavePath)},
        {slavePath, TOpenFailure::Reason::Busy,
         QStringLiteral("cannot open %1: held by another program").arg(slavePath)},
        {QStringLiteral("COM4"), TOpenFailure::Reason::Missing,
         QStringLiteral("cannot open COM4 (%1): the device is not there; check that the "
                        "instrument is plugged in")
             .arg(gone)},
        {gone, TOpenFailure::Reason::Missing,
         QStringLiteral("cannot open %1: the device is not there; check that the instrument is "
                        "plugged in")
             .arg(gone)},
        {QStringLiteral("COM9"), TOpenFailure::Reason::NoSuchPort,
         QStringLiteral("cannot open COM9: no such port")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TTarvikClient client(100, ports.directory());
        client.setPortName(c.name);
        EXPECT_FALSE(client.openPort());
        EXPECT_EQ(client.lastOpenFailure().reason, c.reason);
        EXPECT_EQ(openFailureText(client.lastOpenFailure()), c.text);
        // The name stays, so a later attempt retries the same port.
        EXPECT_EQ(client.portName(), c.name);
    }

    // Once the holder lets go the same client opens it, and the failure is gone.
    TTarvikClient client(100, ports.directory());
    client.setPortName(QStringLiteral("COM3"));
    EXPECT_FALSE(client.openPort());
    holder.close();
    ASSERT_TRUE(client.openPort());
    EXPECT_FALSE(client.lastOpenFailure().failed());
}

// The real port, counting the worker's attempts to open it.
class TCountingPort : public TPosixSerialPort {
public:
    bool open(const QString& path) override {
        ++opens;
        return TPosixSerialPort::open(path);
    }
    std::atomic<int> opens{0};
};

// Waits until done holds; false when a minute went by first (a stuck worker, not a slow one).
bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(PtyPair, workerRetryingAFailingPortTellsTheTraceOnce) {
    // The scans below find no port of the machine's.
    TIsolatedPorts ports;
    ASSERT_TRUE(ports.isValid());
    TTraceCapture trace;
    TPosixSerialPort holder;
    ASSERT_TRUE(holder.open(slavePath));

    auto owned = std::make_unique<TCountingPort>();
    TCountingPort* port = owned.get();
    TCommThread thread(std::make_unique<TTarvikClient>(std::move(owned), 100, ports.directory()));
    EXPECT_FALSE(thread.lastOpenFailure().failed());
    thread.setPort(slavePath);
    thread.start();

    // Many attempts on the held port: the user-interface side learns why, the trace tells it
    // once.
    ASSERT_TRUE(waitFor([&] { return port->opens.load() >= 200; }));
    EXPECT_EQ(openFailureText(thread.lastOpenFailure()),
              QStringLiteral("cannot open %1: held by another program").arg(slavePath));
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("cannot open %1").arg(slavePath)).size(), 1);

    // Released, the worker opens it; the failure is over.
    holder.close();
    ASSERT_TRUE(waitFor([&] { return thread.isPortOpen(); }));
    EXPECT_FALSE(thread.lastOpenFailure().failed());
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("opened %1").arg(slavePath)).size(), 1);

    // A plain file is tried once: its failure stays for the user to read, not replaced by the
    // attempts of a worker with nothing left to open.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    thread.setPort(file.fileName());
    ASSERT_TRUE(waitFor(
        [&] { return thread.lastOpenFailure().reason == TOpenFailure::Reason::NotASerialDevice; }));
    // The worker goes on with other work, here two scans in passes of their own.
    for (int scan = 0; scan < 2; ++scan) {
        thread.requestScan();
        ASSERT_TRUE(waitFor([&] { return !thread.scanPending(); }));
    }
    EXPECT_EQ(thread.lastOpenFailure().reason, TOpenFailure::Reason::NotASerialDevice);

    // Another port, missing this time: again one line, however often it is retried.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gone = dir.filePath(QStringLiteral("ttyUSB7"));
    thread.setPort(gone);
    const int before = port->opens.load();
    ASSERT_TRUE(waitFor([&] { return port->opens.load() >= before + 200; }));
    EXPECT_EQ(thread.lastOpenFailure().reason, TOpenFailure::Reason::Missing);
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("cannot open %1").arg(gone)).size(), 1);
    thread.terminate();
    thread.waitFor();
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("cannot open %1").arg(slavePath)).size(), 1);
    EXPECT_EQ(TTraceCapture::matching(
                  QStringLiteral("cannot open %1: not a serial device").arg(file.fileName()))
                  .size(),
              1);
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("no port was chosen")).size(), 0);
}

} // namespace
