// The POSIX port on a bare pseudo-terminal pair: the test plays the far end on the master.
#include "link/port_directory.h"
#include "link/posix_serial_port.h"
#include "link/tarvik_client.h"

#include <QTemporaryFile>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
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
}

} // namespace
