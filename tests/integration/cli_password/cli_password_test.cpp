// "vestrima-cli password" sets the password the window checks: piped to the built program, and
// typed at a pseudo-terminal whose echo must be off while it is typed and back on afterwards.

#include "app/cli/cli.h"
#include "app/cli/cli_password.h"
#include "config/service_password.h"
#include "support/cli_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The test runs with XDG_CONFIG_HOME in a private folder, which the program inherits: these are
// the user settings the window would read.
class CliPassword : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(settingsFile()); }
    void TearDown() override { QFile::remove(settingsFile()); }
    static QString settingsFile() { return QSettings("Tarvik", "Vestrima").fileName(); }

    using Run = TCliRun;
    static Run runProgram(const QByteArray& input, const QStringList& args = {"password"}) {
        TCliProgramOptions options;
        options.input = input;
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH), args, options);
        EXPECT_TRUE(program.hasStarted());
        const Run run = program.finish();
        EXPECT_TRUE(run.finished);
        return run;
    }
};

TEST_F(CliPassword, pipedEntriesThatAreRefusedStoreNothing) {
    struct Case {
        const char* name;
        QByteArray input;
        QStringList args;
    } cases[] = {
        {"entries that differ", "Taratura-7\nTaratura-8\n", {"password"}},
        {"entries that differ in letter case", "Taratura-7\ntaratura-7\n", {"password"}},
        {"empty entries", "\n\n", {"password"}},
        {"one line only", "Taratura-7\n", {"password"}},
        {"no input", "", {"password"}},
        {"an entry too long to be a password", QByteArray(2000, 'x') + "\n", {"password"}},
        {"not UTF-8",
         "Tar\xff\n"
         "Tar\xff\n",
         {"password"}},
        {"an argument", "Taratura-7\nTaratura-7\n", {"password", "Taratura-7"}},
    };
    for (const Case& c : cases) {
        const Run run = runProgram(c.input, c.args);
        EXPECT_EQ(run.status, CliUsage) << c.name;
        EXPECT_TRUE(run.err.startsWith("vestrima-cli: "))
            << c.name << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("Taratura")) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(settingsFile())) << c.name;
    }
    EXPECT_TRUE(verifyServicePassword("Morvane"));
}

// Settings that are a link leading nowhere are refused with a reason: nothing is made where the
// link points and the link stays as it was.
TEST_F(CliPassword, settingsLinkedToNothingAreRefusedAndLeftAsTheyAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gone = dir.filePath("gone.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    ASSERT_TRUE(QFile::link(gone, settingsFile()));
    const Run run = runProgram("Taratura-7\nTaratura-7\n");
    EXPECT_EQ(run.status, CliFile) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("leads nowhere")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("nothing stored")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(QFileInfo(settingsFile()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(CliPassword, pipedPasswordReplacesTheDefault) {
    struct Case {
        const char* name;
        QByteArray input;
        QString stored;
    } cases[] = {
        {"lines ended by LF", "Taratura-7\nTaratura-7\n", "Taratura-7"},
        {"lines ended by CR LF", "Banco 3\r\nBanco 3\r\n", "Banco 3"},
        {"last line without its end", "Quota\nQuota", "Quota"},
        {"letters beyond ASCII", "Più-Velocità\nPiù-Velocità\n", QString::fromUtf8("Più-Velocità")},
    };
    for (const Case& c : cases) {
        QFile::remove(settingsFile());
        const Run run = runProgram(c.input);
        ASSERT_EQ(run.status, CliOk) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, "service password stored\n") << c.name;
        EXPECT_TRUE(run.err.isEmpty()) << c.name;
        // The window's check takes the new password, exactly, and no longer the default.
        EXPECT_TRUE(verifyServicePassword(c.stored)) << c.name;
        EXPECT_FALSE(verifyServicePassword(c.stored.toLower())) << c.name;
        EXPECT_FALSE(verifyServicePassword("Morvane")) << c.name;
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(c.stored.toUtf8())) << c.name;
    }
    // A refused entry afterwards keeps the stored password.
    EXPECT_EQ(runProgram("Altro\nAltra\n").status, CliUsage);
    EXPECT_TRUE(verifyServicePassword(QString::fromUtf8("Più-Velocità")));
}

// A pseudo-terminal as the command's input; the "user" types once the echo is off.
class TTerminal {
public:
    TTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~TTerminal() {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    bool valid() const { return master >= 0 && slave >= 0; }
    bool echoOn() const {
        termios t{};
        return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
    // Types the text as soon as the echo goes off; false when it never does.
    std::thread typeWhenSilent(QByteArray text, bool& typed) {
        return std::thread([this, text, &typed] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (echoOn() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            typed = !echoOn() && ::write(master, text.constData(), text.size()) == text.size();
        });
    }
    // What the terminal showed: the echo of what was typed.
    QByteArray shown() const {
        QByteArray all;
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0)
            all.append(buffer, got);
        fcntl(master, F_SETFL, flags);
        return all;
    }

    int master = -1;
    int slave = -1;
};

TEST_F(CliPassword, typedAtATerminalWithoutEcho) {
    struct Case {
        const char* name;
        QByteArray typed;
        int status;
    } cases[] = {
        {"entries that differ", "Segreto-1\nSegreto-2\n", CliUsage},
        {"an empty entry", "\n", CliUsage},
        {"the same entry twice", "Segreto-1\nSegreto-1\n", CliOk},
    };
    for (const Case& c : cases) {
        TTerminal terminal;
        ASSERT_TRUE(terminal.valid());
        ASSERT_TRUE(terminal.echoOn());
        bool typed = false;
        std::thread user = terminal.typeWhenSilent(c.typed, typed);
        const TCliRun run = captureCli([&](QTextStream& out, QTextStream& err) {
            return runPasswordCommand(out, err, terminal.slave);
        });
        user.join();
        const int status = run.status;
        const QString& err = run.err;
        ASSERT_TRUE(typed) << c.name;
        EXPECT_EQ(status, c.status) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.startsWith("New service password: ")) << c.name;
        EXPECT_FALSE(terminal.shown().contains("Segreto")) << c.name;
        EXPECT_FALSE(err.contains("Segreto")) << c.name;
        // However the command ended, the terminal echoes again.
        EXPECT_TRUE(terminal.echoOn()) << c.name;
    }
    EXPECT_TRUE(verifyServicePassword("Segreto-1"));
    EXPECT_FALSE(verifyServicePassword("Morvane"));
}

} // namespace
