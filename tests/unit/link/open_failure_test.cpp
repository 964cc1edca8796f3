// Why a port did not open, and the sentence the user gets for it: the text for every cause, the
// system errors behind them, a device file the user may not open, and the client's record and
// trace of its failed attempts.
#include "link/open_failure.h"
#include "link/posix_serial_port.h"
#include "link/tarvik_client.h"
#include "support/isolated_ports.h"
#include "support/recording_serial_port.h"
#include "support/trace_capture.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Reason = TOpenFailure::Reason;

TOpenFailure failure(Reason reason, const char* port, const char* path, int error = 0,
                     const char* group = "") {
    return {reason, error, QString::fromLatin1(port), QString::fromLatin1(path),
            QString::fromLatin1(group)};
}

TEST(OpenFailureText, tellsTheCauseAndWhatToDo) {
    struct Case {
        TOpenFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {failure(Reason::None, "COM3", "/dev/ttyUSB0"), ""},
        {failure(Reason::NoSuchPort, "COM9", ""), "cannot open COM9: no such port"},
        {failure(Reason::NoSuchPort, "", ""), "cannot open a port: no port was chosen"},
        {failure(Reason::Missing, "COM3", "/dev/ttyUSB0", ENOENT),
         "cannot open COM3 (/dev/ttyUSB0): the device is not there; check that the instrument "
         "is plugged in"},
        {failure(Reason::Busy, "COM3", "/dev/ttyUSB0", EWOULDBLOCK),
         "cannot open COM3 (/dev/ttyUSB0): held by another program"},
        // A port named by its path is not named twice.
        {failure(Reason::Busy, "/dev/ttyUSB0", "/dev/ttyUSB0", EBUSY),
         "cannot open /dev/ttyUSB0: held by another program"},
        {failure(Reason::NoPermission, "COM3", "/dev/ttyUSB0", EACCES, "dialout"),
         "cannot open COM3 (/dev/ttyUSB0): permission denied; add your user to the group "
         "\"dialout\" (sudo usermod -aG dialout $USER) and log in again"},
        {failure(Reason::NoPermission, "COM3", "/dev/ttyUSB0", EACCES),
         "cannot open COM3 (/dev/ttyUSB0): permission denied; ask the administrator for read and "
         "write access to /dev/ttyUSB0"},
        {failure(Reason::NotASerialDevice, "/tmp/notes.txt", "/tmp/notes.txt", ENOTTY),
         "cannot open /tmp/notes.txt: not a serial device"},
        {failure(Reason::SettingsRefused, "COM4", "/dev/ttyS0"),
         "cannot open COM4 (/dev/ttyS0): the device refused the line settings (38400 baud, 8N1)"},
        {failure(Reason::SettingsRefused, "COM4", "/dev/ttyS0", EIO),
         "cannot open COM4 (/dev/ttyS0): the device refused the line settings (38400 baud, 8N1): "
         "input/output error"},
        {failure(Reason::Other, "COM3", "/dev/ttyUSB0", EIO),
         "cannot open COM3 (/dev/ttyUSB0): input/output error"},
        {failure(Reason::Other, "COM3", "/dev/ttyUSB0"),
         "cannot open COM3 (/dev/ttyUSB0): unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(openFailureText(c.failure), QString::fromLatin1(c.text));
    }
}

TEST(OpenFailureFromError, sortsTheSystemErrorsByWhatTheUserCanDo) {
    const QString path = QStringLiteral("/nonexistent/ttyUSB0");
    const std::pair<int, Reason> cases[] = {
        {ENOENT, Reason::Missing},
        {ENODEV, Reason::Missing},
        {ENXIO, Reason::Missing},
        {ENOTDIR, Reason::Missing},
        {EBUSY, Reason::Busy},
        {EWOULDBLOCK, Reason::Busy},
        {EACCES, Reason::NoPermission},
        {EPERM, Reason::NoPermission},
        {EISDIR, Reason::NotASerialDevice},
        {EIO, Reason::Other},
    };
    for (const auto& [error, reason] : cases) {
        SCOPED_TRACE(error);
        const TOpenFailure got = openFailureFromError(path, error);
        EXPECT_EQ(got.reason, reason);
        EXPECT_EQ(got.error, error);
        EXPECT_EQ(got.path, path);
        // A file that cannot be examined names no group to join.
        EXPECT_EQ(got.group, QString());
    }
}

// The effective user and groups of an ordinary user for as long as the object lives, so that
// the system's permission checks apply to a test run as root.
class TUnprivileged {
public:
    TUnprivileged() {
        if (::geteuid() != 0)
            return;
        const int count = ::getgroups(0, nullptr);
        groups.resize(static_cast<size_t>(count > 0 ? count : 0));
        if (count > 0)
            ::getgroups(count, groups.data());
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        dropped = ::setgroups(0, nullptr) == 0 && ::setegid(gid) == 0 && ::seteuid(uid) == 0;
    }
    ~TUnprivileged() {
        if (!dropped)
            return;
        // Back to root first: only root may put the groups back.
        [[maybe_unused]] const int a = ::seteuid(0);
        [[maybe_unused]] const int b = ::setegid(0);
        [[maybe_unused]] const int c = ::setgroups(groups.size(), groups.data());
    }
    TUnprivileged(const TUnprivileged&) = delete;
    TUnprivileged& operator=(const TUnprivileged&) = delete;

    // True when the permission checks now apply.
    bool active() const { return ::geteuid() != 0; }

private:
    std::vector<gid_t> groups;
    bool dropped = false;
};

QString groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// A device file the user may not open, once with a group that may and once without. As root
// the file belongs to root and the test opens it as nobody; as another user the file is the
// user's own with no owner access, which the system checks before the group's.
TEST(OpenFailureOnARealFile, deniedAccessNamesTheGroupThatMayOpenIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const bool root = ::geteuid() == 0;
    const group* dialout = ::getgrnam("dialout");
    const gid_t deviceGid = root ? (dialout ? dialout->gr_gid : 4242) : ::getegid();

    struct Case {
        const char* name;
        mode_t mode;
        bool groupMayOpen;
    };
    const Case cases[] = {
        {"ttyGroup", 0660, true},
        {"ttyGroupNoOwner", 0060, true},
        {"ttyOwnerOnly", 0600, false},
        {"ttyGroupReadOnly", 0640, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As another user, any owner access would let the open through.
        if (!root && (c.mode & 0600) != 0)
            continue;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const QByteArray native = QFile::encodeName(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chown(native.constData(), ::geteuid(), deviceGid), 0);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);

        TOpenFailure got;
        {
            TUnprivileged user;
            ASSERT_TRUE(user.active());
            TPosixSerialPort port;
            EXPECT_FALSE(port.open(path));
            EXPECT_FALSE(port.isOpen());
            got = port.lastOpenFailure();
        }
        EXPECT_EQ(got.reason, Reason::NoPermission);
        EXPECT_EQ(got.path, path);
        const QString expectedGroup =
            c.groupMayOpen && deviceGid != 0 ? groupName(deviceGid) : QString();
        EXPECT_EQ(got.group, expectedGroup);
        got.port = QStringLiteral("COM3");
        const QString text = openFailureText(got);
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("cannot open COM3 (%1): permission denied").arg(path)))
            << text.toStdString();
        if (!expectedGroup.isEmpty()) {
            EXPECT_TRUE(text.contains(QStringLiteral("group \"%1\"").arg(expectedGroup)))
                << text.toStdString();
        }
    }
}

class ClientOpenFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports.isValid());
        auto owned = std::make_unique<TRecordingSerialPort>();
        port = owned.get();
        client = std::make_unique<TTarvikClient>(std::move(owned), 100, ports.directory());
    }

    TIsolatedPorts ports;
    TRecordingSerialPort* port = nullptr;
    std::unique_ptr<TTarvikClient> client;
};

TEST_F(ClientOpenFailure, recordsTheCauseUnderTheNameTheUserGave) {
    // A COM name the machine does not have.
    client->setPortName(QStringLiteral("COM9"));
    EXPECT_FALSE(client->openPort());
    EXPECT_EQ(client->lastOpenFailure(), failure(Reason::NoSuchPort, "COM9", ""));
    EXPECT_EQ(openFailureText(client->lastOpenFailure()),
              QStringLiteral("cannot open COM9: no such port"));

    // A COM name that resolves, whose device another program holds.
    qputenv("VESTRIMA_PORTS", "COM3=/dev/fake3");
    port->openFails = true;
    port->openFailure = failure(Reason::Busy, "", "", EWOULDBLOCK);
    client->setPortName(QStringLiteral("COM3"));
    EXPECT_FALSE(client->openPort());
    EXPECT_EQ(client->lastOpenFailure(), failure(Reason::Busy, "COM3", "/dev/fake3", EWOULDBLOCK));

    // A device that opens but refuses the line settings; the name is dropped with it.
    port->openFails = false;
    port->configureFails = true;
    EXPECT_FALSE(client->openPort());
    EXPECT_EQ(client->lastOpenFailure(), failure(Reason::SettingsRefused, "COM3", "/dev/fake3"));
    EXPECT_EQ(client->portName(), QString());

    // Success clears the record.
    port->configureFails = false;
    client->setPortName(QStringLiteral("COM3"));
    EXPECT_TRUE(client->openPort());
    EXPECT_FALSE(client->lastOpenFailure().failed());
}

TEST_F(ClientOpenFailure, traceTellsEachCauseOnceAcrossRetries) {
    TTraceCapture trace;
    const QString busy = QStringLiteral("cannot open /dev/fake0: held by another program");
    const QString denied = QStringLiteral("cannot open /dev/fake0: permission denied");
    const QString otherPort = QStringLiteral("cannot open /dev/fake1: held by another program");
    port->openFails = true;
    port->openFailure = failure(Reason::Busy, "", "", EWOULDBLOCK);
    client->setPortName(QStringLiteral("/dev/fake0"));

    struct Step {
        const char* what;
        std::function<void()> change;
        QString line;
        int lines;
    };
    const Step steps[] = {
        {"the first failure is told", [] {}, busy, 1},
        {"the same cause again is not", [] {}, busy, 1},
        {"another cause is",
         [&] { port->openFailure = failure(Reason::NoPermission, "", "", EACCES); }, denied, 1},
        {"the first cause back is told again",
         [&] { port->openFailure = failure(Reason::Busy, "", "", EWOULDBLOCK); }, busy, 2},
        {"another port with the same cause is",
         [&] { client->setPortName(QStringLiteral("/dev/fake1")); }, otherPort, 1},
        {"after the port was open, the same cause is told again",
         [&] {
             port->openFails = false;
             ASSERT_TRUE(client->openPort());
             port->openFails = true;
         },
         otherPort, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int attempt = 0; attempt < 50; ++attempt)
            EXPECT_FALSE(client->openPort());
        EXPECT_EQ(TTraceCapture::matching(step.line).size(), step.lines);
    }
    EXPECT_EQ(TTraceCapture::matching(QStringLiteral("opened /dev/fake1")).size(), 1);
}

} // namespace
