// The client on a port without a device: what it asks of the port, in which order, and how it
// judges the replies it gets back.
#include "link/errors.h"
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "support/recording_serial_port.h"

#include <QTemporaryDir>
#include <QtGlobal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a TTarvikClient that owns a TRecordingSerialPort. The fixture keeps a raw
// pointer to that same port to queue replies and read back the recorded calls, which are text such
// as "write 52023f" with the bytes in hex or "read 5".
class ClientOnRecordingPort : public ::testing::Test {
protected:
    void SetUp() override {
        // No test here may reach a real device: no user entries, an empty sysfs tree.
        ASSERT_TRUE(sysfs.isValid());
        qputenv("VESTRIMA_PORTS", "");
        // The client takes ownership of the port; the raw pointer stays valid only as long as
        // client lives.
        auto owned = std::make_unique<TRecordingSerialPort>();
        port = owned.get();
        client =
            std::make_unique<TTarvikClient>(std::move(owned), 100, TPortDirectory(sysfs.path()));
    }
    // The notice handler is process-wide, so it is reset after each test and a handler that
    // captures one test's locals by reference is never called by a later test.
    void TearDown() override { setLinkNoticeHandler({}); }

    // Opens the fake device and clears the calls opening made, so each test's expectations list
    // only its own calls.
    void open() {
        client->setPortName(QStringLiteral("/dev/fake0"));
        ASSERT_TRUE(client->openPort());
        port->calls.clear();
    }

    QTemporaryDir sysfs;
    TRecordingSerialPort* port = nullptr;
    std::unique_ptr<TTarvikClient> client;
};

// Opening sets RTS high and DTR low before configure is called.
TEST_F(ClientOnRecordingPort, openRaisesRunModeLinesBeforeTheLineSettings) {
    client->setPortName(QStringLiteral("/dev/fake0"));
    ASSERT_TRUE(client->openPort());
    EXPECT_TRUE(client->isOpen());
    EXPECT_EQ(port->calls, (Calls{"open /dev/fake0", "rts 1", "dtr 0", "configure"}));
    EXPECT_TRUE(port->rts);
    EXPECT_FALSE(port->dtr);
}

// A failed device open keeps the name; a failure after the device opened, here in configure,
// closes it again and clears the name.
TEST_F(ClientOnRecordingPort, failedOpenKeepsTheNameAndLaterFailureEmptiesIt) {
    port->openFails = true;
    client->setPortName(QStringLiteral("/dev/fake0"));
    EXPECT_FALSE(client->openPort());
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(client->portName(), QStringLiteral("/dev/fake0"));

    // The kept name lets a second attempt retry the same device.
    port->openFails = false;
    port->configureFails = true;
    port->calls.clear();
    EXPECT_FALSE(client->openPort());
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(client->portName(), QString());
    EXPECT_EQ(port->calls.front(), "open /dev/fake0");
    EXPECT_EQ(port->calls.back(), "close");
}

// Each of these names is rejected before the port is touched, so no call is recorded.
TEST_F(ClientOnRecordingPort, namesThatNameNoPortTouchNoDevice) {
    for (const char* name : {"", "LPT1", "COM0", "COM99", "ttyUSB0", "COMX"}) {
        SCOPED_TRACE(name);
        port->calls.clear();
        client->setPortName(QString::fromLatin1(name));
        EXPECT_FALSE(client->openPort());
        EXPECT_TRUE(port->calls.empty());
    }
}

// closePort clears the name, so openPort fails without any port call until setPortName is called
// again.
TEST_F(ClientOnRecordingPort, openAfterCloseFailsUntilANameIsSet) {
    open();
    client->closePort();
    EXPECT_FALSE(client->isOpen());
    EXPECT_EQ(client->portName(), QString());
    port->calls.clear();
    EXPECT_FALSE(client->openPort());
    EXPECT_TRUE(port->calls.empty());
    // Closing a closed client is harmless.
    client->closePort();
    EXPECT_FALSE(client->isOpen());
}

// With ControlLines entry, boot raises DTR and then drops RTS, and run mode does the reverse.
// Command entry purges, writes a fixed two-byte request and reads one byte whatever boot is, and
// None makes no call.
TEST_F(ClientOnRecordingPort, bootModeDrivesTheLinesInOrder) {
    struct Case {
        bool boot;
        TLoaderEntry entry;
        Calls calls;
    };
    const Case cases[] = {
        {true, TLoaderEntry::ControlLines, {"dtr 1", "rts 0"}},
        {false, TLoaderEntry::ControlLines, {"rts 1", "dtr 0"}},
        // A loader entered by command gets it whatever boot asks, with a one-byte reply.
        {true, TLoaderEntry::Command, {"purge", "write 2a55", "read 1"}},
        {false, TLoaderEntry::Command, {"purge", "write 2a55", "read 1"}},
        {true, TLoaderEntry::None, {}},
        {false, TLoaderEntry::None, {}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "boot " << c.boot << " entry " << int(c.entry));
        port->calls.clear();
        client->setBootMode(c.boot, c.entry);
        EXPECT_EQ(port->calls, c.calls);
    }
    // Left in boot mode, DTR ends high and RTS low.
    client->setBootMode(true, TLoaderEntry::ControlLines);
    EXPECT_TRUE(port->dtr);
    EXPECT_FALSE(port->rts);
}

// A closed client returns ResultNotOpen, sets length to 0 and records no call.
TEST_F(ClientOnRecordingPort, transactOnAClosedClientSendsNothing) {
    const std::uint8_t request[] = {'*', '?'};
    std::uint8_t reply[5];
    int length = -1;
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultNotOpen);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(port->calls.empty());
}

// Only the first reply byte decides the result: '-' means refused, and anything else, no reply at
// all included, counts as ok. length is the number of bytes read, capped by the five-byte buffer;
// for the eight-byte reply it is min(5, 8) = 5, and only those five bytes appear.
TEST_F(ClientOnRecordingPort, transactJudgesOnlyTheFirstByte) {
    struct Case {
        Bytes reply;
        int result;
    };
    const Case cases[] = {
        {{}, ResultOk},
        {{'-'}, ResultRefused},
        {{'-', 0, 0, 0, 1}, ResultRefused},
        {{'+', '-', 0, 0, 1}, ResultOk},
        {{'A', 0, 0}, ResultOk},
        // More than asked for never gets in: the read is bounded.
        {{'A', 1, 2, 3, 4, 5, 6, 7}, ResultOk},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        port->calls.clear();
        port->queueReply(c.reply);
        const std::uint8_t request[] = {'R', 2, '?'};
        std::uint8_t reply[5] = {};
        int length = -1;
        EXPECT_EQ(client->transact(request, 3, reply, 5, length), c.result);
        const int expected = std::min<int>(5, static_cast<int>(c.reply.size()));
        ASSERT_EQ(length, expected);
        EXPECT_EQ(Bytes(reply, reply + length), Bytes(c.reply.begin(), c.reply.begin() + expected));
        // 52023f is the request 'R', 2, '?' in hex; every transaction purges, writes the request
        // and then reads exactly the buffer size.
        EXPECT_EQ(port->calls, (Calls{"purge", "write 52023f", "read 5"}));
    }
}

// Limit -2 makes the port fail the write, while 0 and 2 let it take fewer than the three request
// bytes. Each gives ResultWriteFailed, and no read follows the write.
TEST_F(ClientOnRecordingPort, failedOrPartialWriteReadsNothing) {
    open();
    for (int limit : {-2, 0, 2}) {
        SCOPED_TRACE(limit);
        port->writeFails = limit == -2;
        port->writeLimit = limit == -2 ? -1 : limit;
        port->calls.clear();
        const std::uint8_t request[] = {'R', 2, '?'};
        std::uint8_t reply[5];
        int length = -1;
        EXPECT_EQ(client->transact(request, 3, reply, 5, length), ResultWriteFailed);
        EXPECT_EQ(port->calls, (Calls{"purge", "write 52023f"}));
    }
}

// A 300-byte request is refused with ResultWriteFailed before any purge or write is recorded.
TEST_F(ClientOnRecordingPort, oversizedRequestIsRefusedNotCopied) {
    open();
    std::vector<std::uint8_t> request(300, 'x');
    std::uint8_t reply[5];
    int length = -1;
    EXPECT_EQ(client->transact(request.data(), 300, reply, 5, length), ResultWriteFailed);
    EXPECT_TRUE(port->calls.empty());
}

// Every command against every kind of bad reply: the flag, boolean, text or error it reports.
TEST_F(ClientOnRecordingPort, everyCommandFailsOnAShortRefusedOrMissingReply) {
    // succeeds turns each outcome into one bool. For the register calls, success is ok still true
    // or a nonzero value, so a failure must both clear ok and return 0; the four commands with an
    // error text return true only when they did not throw.
    struct Command {
        const char* name;
        std::function<bool(TTarvikClient&)> succeeds; // true when it reports success
        const char* error;                            // text of the error it raises, if any
    };
    const Command commands[] = {
        {"identify", [](TTarvikClient& c) { return c.identify().has_value(); }, nullptr},
        {"readRegister",
         [](TTarvikClient& c) {
             bool ok = true;
             const auto value = c.readRegister(2, ok);
             return ok || value != 0;
         },
         nullptr},
        {"writeRegister",
         [](TTarvikClient& c) {
             bool ok = true;
             const auto value = c.writeRegister(2, 1, ok);
             return ok || value != 0;
         },
         nullptr},
        {"setDemo", [](TTarvikClient& c) { return c.setDemo(true); }, nullptr},
        {"store", [](TTarvikClient& c) { return c.store(); }, nullptr},
        {"linearizationCommand",
         [](TTarvikClient& c) { return c.linearizationCommand(7, 1), true; },
         "Unable to complete L command"},
        {"inputCalibrationCommand",
         [](TTarvikClient& c) { return c.inputCalibrationCommand(7, true), true; },
         "Unable to complete C command"},
        {"outputCalibrationCommand",
         [](TTarvikClient& c) { return c.outputCalibrationCommand(7, false, 1), true; },
         "Unable to complete T command"},
        {"liveValueCommand", [](TTarvikClient& c) { return c.liveValueCommand(true), true; },
         "Unable to complete command"},
    };
    // Each fault with bytes is queued as the next reply, and the four-byte one is one short of the
    // five-byte replies the other tests give. The last fault closes the client instead, so that no
    // call may reach the port.
    const std::pair<const char*, std::optional<Bytes>> faults[] = {
        {"4-byte reply", Bytes{'A', 0, 0, 1}},
        {"refused", Bytes{'-', 0, 0, 0, 1}},
        {"silence", Bytes{}},
        {"closed port", std::nullopt},
    };
    for (const auto& [faultName, reply] : faults) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(command.name) + ", " + faultName);
            if (reply) {
                if (!client->isOpen())
                    open();
                port->queueReply(*reply);
            } else {
                client->closePort();
            }
            port->calls.clear();
            if (command.error) {
                try {
                    command.succeeds(*client);
                    ADD_FAILURE() << "no error raised";
                } catch (const TError& e) {
                    EXPECT_EQ(e.message(), QString::fromLatin1(command.error));
                }
            } else {
                EXPECT_FALSE(command.succeeds(*client));
            }
            // Port calls are checked only for the closed client, where none may be made.
            if (!reply) {
                EXPECT_TRUE(port->calls.empty());
            }
        }
    }
}

// identify returns the four bytes after the first as one code, most significant first: 0, 0, 1, 7
// gives 0x107.
TEST_F(ClientOnRecordingPort, identifyHandsOnTheWholeCode) {
    const std::pair<std::array<std::uint8_t, 5>, std::uint32_t> cases[] = {
        {{'?', 0, 0, 0, 0}, 0},
        {{'?', 0, 0, 0, 3}, 3},
        {{'?', 0, 0, 1, 7}, 0x107},
    };
    open();
    for (const auto& [reply, code] : cases) {
        SCOPED_TRACE(code);
        port->queueReply({reply.begin(), reply.end()});
        EXPECT_EQ(client->identify(), std::optional<std::uint32_t>(code));
    }
}

// After '+', the bytes 0x12, 0x34, 0x56, 0x78 combine to 0x12345678, the first being the highest.
TEST_F(ClientOnRecordingPort, replyValueIsMostSignificantByteFirst) {
    open();
    port->queueReply({'+', 0x12, 0x34, 0x56, 0x78});
    bool ok = false;
    EXPECT_EQ(client->readRegister(2, ok), 0x12345678u);
    EXPECT_TRUE(ok);
}

// writeRegister returns the value the device echoes, not the one sent. 66051 is 0x010203 and the
// echo 00 01 02 04 is 66052, so one notice is raised with text "Error" and caption "Errore". A
// matching echo, or a short reply that clears ok, raises none.
TEST_F(ClientOnRecordingPort, echoMismatchIsNotifiedOnceAndTheEchoWins) {
    std::vector<std::pair<QString, QString>> notices;
    setLinkNoticeHandler(
        [&](const QString& text, const QString& caption) { notices.emplace_back(text, caption); });
    open();

    port->queueReply({'+', 0x00, 0x01, 0x02, 0x04});
    bool ok = false;
    EXPECT_EQ(client->writeRegister(14, 66051, ok), 66052u);
    EXPECT_TRUE(ok);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, QStringLiteral("Error"));
    EXPECT_EQ(notices[0].second, QStringLiteral("Errore"));

    // A matching echo, and a failed write, say nothing.
    port->queueReply({'+', 0x00, 0x01, 0x02, 0x03});
    EXPECT_EQ(client->writeRegister(14, 66051, ok), 66051u);
    port->queueReply({'+', 0x00, 0x01});
    client->writeRegister(14, 66051, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(notices.size(), 1u);
}

// Collects warning-level messages only; it has to be a global function because
// qInstallMessageHandler takes a plain function pointer.
QStringList loggedWarnings;
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg)
        loggedWarnings << text;
}

TEST_F(ClientOnRecordingPort, echoMismatchWithoutAHandlerIsLogged) {
    open();
    loggedWarnings.clear();
    // The previous handler is restored right after the call under test, before any assertion could
    // return early.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    port->queueReply({'+', 0, 0, 0, 9});
    bool ok = false;
    client->writeRegister(14, 8, ok);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ok);
    ASSERT_EQ(loggedWarnings.size(), 1);
    EXPECT_TRUE(loggedWarnings[0].contains(QStringLiteral("Error")));
}

// After the port hangs up, isOpen is false and transact records no call. Reopening with the kept
// name records a close before the open.
TEST_F(ClientOnRecordingPort, hungUpPortIsNoLongerOpenAndReopens) {
    open();
    port->hangUp();
    EXPECT_FALSE(client->isOpen());
    const std::uint8_t request[] = {'*', '?'};
    std::uint8_t reply[5];
    int length = -1;
    EXPECT_EQ(client->transact(request, 2, reply, 5, length), ResultNotOpen);
    EXPECT_TRUE(port->calls.empty());

    // The name is still there: the worker's next attempt releases the dead handle first.
    EXPECT_EQ(client->portName(), QStringLiteral("/dev/fake0"));
    ASSERT_TRUE(client->openPort());
    EXPECT_EQ(port->calls.front(), "close");
    EXPECT_EQ(port->calls[1], "open /dev/fake0");
    EXPECT_TRUE(client->isOpen());
}

} // namespace
