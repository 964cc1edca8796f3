// What the POSIX port asks of the driver's serial settings on open and close. A pseudo-terminal
// has no such settings, so the driver is played by a recording double; the device is a real pty.
#include "link/posix_serial_port.h"
#include "link/serial_ioctl.h"

#include <QStringList>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

// A driver's serial settings: the calls made and what the driver holds.
class TRecordingSerialIoctl : public TSerialIoctl {
public:
    // set tells setSerial calls from getSerial calls. info holds what a set asked for and is empty
    // for a get.
    struct TCall {
        bool set;
        int fd;
        serial_struct info;
    };

    // A get is recorded even when it fails. On failure it returns the configured error and leaves
    // info untouched.
    int getSerial(int fd, serial_struct& info) override {
        calls.push_back({false, fd, {}});
        if (getError != 0)
            return getError;
        info = held;
        return 0;
    }
    // A set is recorded even when refused, but only a successful one changes held. held therefore
    // shows what the driver keeps.
    int setSerial(int fd, const serial_struct& info) override {
        calls.push_back({true, fd, info});
        if (setError != 0)
            return setError;
        held = info;
        return 0;
    }
    // Returns only the setSerial calls, in the order they were made.
    std::vector<TCall> sets() const {
        std::vector<TCall> out;
        for (const TCall& call : calls)
            if (call.set)
                out.push_back(call);
        return out;
    }

    serial_struct held{};
    int getError = 0;
    int setError = 0;
    std::vector<TCall> calls;
};

// Warnings and worse while the object lives: the port must carry on silently.
class TWarningCapture {
public:
    // The previous handler is kept and put back by the destructor; copying is deleted so the
    // restore happens only once.
    TWarningCapture() { previous = qInstallMessageHandler(&TWarningCapture::collect); }
    ~TWarningCapture() { qInstallMessageHandler(previous); }
    TWarningCapture(const TWarningCapture&) = delete;
    TWarningCapture& operator=(const TWarningCapture&) = delete;
    // The list is static and shared by every instance, so tests clear it themselves.
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    // Debug and info messages are dropped; warnings, criticals and fatals are kept.
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            lines() << text;
    }
    QtMessageHandler previous = nullptr;
};

class LowLatency : public ::testing::Test {
protected:
    // Only the pseudo-terminal's slave path is handed to the port. The master stays open so the
    // slave remains usable until tear-down.
    void SetUp() override {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slavePath = QString::fromLocal8Bit(::ptsname(master));
        TWarningCapture::lines().clear();
    }
    void TearDown() override { ::close(master); }

    int master = -1;
    QString slavePath;
};

TEST_F(LowLatency, askedForOnOpenAndTheDriverFlagsRestoredOnClose) {
    // A USB adapter's driver: other flags set, a FIFO size that must survive the change.
    const int otherFlags = static_cast<int>(ASYNC_SKIP_TEST | ASYNC_SPD_HI);
    const int lowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
    TRecordingSerialIoctl driver;
    driver.held.flags = otherFlags;
    driver.held.xmit_fifo_size = 256;
    TWarningCapture warnings;
    {
        TPosixSerialPort port(driver);
        ASSERT_TRUE(port.open(slavePath));
        EXPECT_TRUE(port.configure());
        ASSERT_EQ(driver.sets().size(), 1u);
        const TRecordingSerialIoctl::TCall request = driver.sets()[0];
        EXPECT_GE(request.fd, 0);
        // Low latency is added to the driver's other flags, and the FIFO size is carried through
        // unchanged.
        EXPECT_EQ(request.info.flags, otherFlags | lowLatency);
        EXPECT_EQ(request.info.xmit_fifo_size, 256);

        port.close();
        ASSERT_EQ(driver.sets().size(), 2u);
        // The restore goes to the same descriptor the change was made on.
        EXPECT_EQ(driver.sets()[1].fd, request.fd);
        EXPECT_EQ(driver.held.flags, otherFlags);
        EXPECT_EQ(driver.held.xmit_fifo_size, 256);
    }
    // Closed once: the destructor has nothing more to restore.
    EXPECT_EQ(driver.sets().size(), 2u);
    EXPECT_TRUE(TWarningCapture::lines().isEmpty())
        << TWarningCapture::lines().join('\n').toStdString();
}

TEST_F(LowLatency, portsWithoutTheSettingOpenSilentlyAndCloseUntouched) {
    struct Case {
        const char* what;
        int heldFlags;
        int getError;
        int setError;
    };
    const Case cases[] = {
        {"pty or plain tty: no serial settings", 0, ENOTTY, 0},
        {"UART that refuses the change", 0, 0, EINVAL},
        {"change not permitted", ASYNC_SKIP_TEST, 0, EPERM},
        {"already in low-latency mode", ASYNC_LOW_LATENCY | ASYNC_SKIP_TEST, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRecordingSerialIoctl driver;
        driver.held.flags = c.heldFlags;
        driver.getError = c.getError;
        driver.setError = c.setError;
        TWarningCapture warnings;
        TWarningCapture::lines().clear();
        TPosixSerialPort port(driver);
        ASSERT_TRUE(port.open(slavePath));
        EXPECT_TRUE(port.configure());
        const std::size_t setsOnOpen = driver.sets().size();
        // A refused change may still be recorded as one attempt. A port without the settings, or
        // one already in low-latency mode, records none.
        EXPECT_LE(setsOnOpen, 1u);
        port.close();
        // Nothing was changed, so close puts nothing back.
        EXPECT_EQ(driver.sets().size(), setsOnOpen);
        // A failed set leaves held alone, so the flags must be exactly those the case began with.
        EXPECT_EQ(driver.held.flags, c.heldFlags);
        EXPECT_TRUE(TWarningCapture::lines().isEmpty())
            << TWarningCapture::lines().join('\n').toStdString();
    }
}

TEST_F(LowLatency, anAdapterPulledOutWhileOpenClosesWithoutComplaint) {
    TRecordingSerialIoctl driver;
    TWarningCapture warnings;
    TPosixSerialPort port(driver);
    ASSERT_TRUE(port.open(slavePath));
    // The change is already made by open, without configure; default flags of 0 become low latency
    // alone.
    ASSERT_EQ(driver.held.flags, static_cast<int>(ASYNC_LOW_LATENCY));
    driver.getError = EIO;
    driver.setError = EIO;
    port.close();
    EXPECT_FALSE(port.isOpen());
    // After the errors, close records no restoring set and emits no warning, yet the port still
    // ends closed.
    EXPECT_EQ(driver.sets().size(), 1u);
    EXPECT_TRUE(TWarningCapture::lines().isEmpty());
}

// A port built without a double uses the real serial calls, and opening a pseudo-terminal with
// them must raise no warning.
TEST_F(LowLatency, theRealCallsOnAPtyLeaveTheOpenAlone) {
    TWarningCapture warnings;
    TPosixSerialPort port;
    ASSERT_TRUE(port.open(slavePath));
    EXPECT_TRUE(port.configure());
    port.close();
    EXPECT_TRUE(TWarningCapture::lines().isEmpty());
}

} // namespace
