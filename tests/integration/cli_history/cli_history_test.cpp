// "vestrima-cli history": records written through the store into the user's history database
// (in the test's private data and settings folders), then listed by the command.

#include "app/cli/cli.h"
#include "history/history_store.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/locked_history.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The upper 16 bits hold the first part and the lower 16 bits the second: 0x0018 is 24 and 0x007B
// is 123. As one number that is 24 × 65536 + 123 = 1572987, the decimal form the listing test also
// accepts.
constexpr std::uint32_t serial = 0x0018007Bu; // 24/123

// Gives a fixed UTC time on one day, at five seconds past the given minute. The read's text line
// and its JSON time can then be compared character for character.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 3, 14), QTime(9, minute, 5), Qt::UTC);
}

// Each test starts and ends with no "History" settings group and no file at the default database
// path. Removing the group first makes historyConnectionFromSettings() name the default file, even
// after a test pointed the settings elsewhere.
class CliHistory : public ::testing::Test {
protected:
    void SetUp() override {
        // sync() writes the removal to storage, so the separately started program sees the same
        // settings.
        settings().remove(QStringLiteral("History"));
        settings().sync();
        QFile::remove(historyConnectionFromSettings().database);
    }
    void TearDown() override {
        settings().remove(QStringLiteral("History"));
        settings().sync();
        QFile::remove(historyConnectionFromSettings().database);
    }
    // Uses the same organisation and application names as the program, so the values set here are
    // the ones the command reads. It is one function-local instance shared by every test.
    static QSettings& settings() {
        static QSettings s(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        return s;
    }

    using Run = TCliRun;
    // Runs the command in this process with default options and returns its status and both
    // captured streams.
    static Run cli(const QStringList& args) {
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err); });
    }

    // A read and a serial number assignment of 24/123, a calibration session with two points
    // between them, and a read of another instrument.
    static qint64 writeHistory() {
        // Opens the same connection the command will read, so everything recorded here is visible
        // to "history".
        THistoryStore store(historyConnectionFromSettings());
        const THistoryInstrument gauge{TModelKind::RGauge, QStringLiteral("R-GAUGE"), serial,
                                       0x01020304u, QStringLiteral("COM3")};
        THistoryEntry read;
        read.kind = THistoryKind::Read;
        read.time = at(1);
        read.user = QStringLiteral("banco2");
        read.instrument = gauge;
        // Register 3 has a valid value and register 4 is marked invalid; JSON reports both, each
        // with its valid flag.
        read.registers = {{3, 0x00012005u, true}, {4, 0, false}};
        // The configuration is stored as JSON text and comes back in JSON output as an object, not
        // as a string.
        read.configuration = R"({"Device":0,"alarmThreshold":250})";
        store.record(read);

        // The returned id appears in every line of this session, as "(session N)" on its points
        // and "session N" on the session itself.
        const qint64 session = store.beginCalibration(gauge, QStringLiteral("A. Ferri"));
        TCalibrationPointRecord point;
        point.direction = QStringLiteral("output");
        point.point = QStringLiteral("20mA");
        point.registerNumber = 13;
        point.lowPoint = false;
        point.rawSent = 4000;
        point.asFound = 0x100;
        point.asLeft = 0x123;
        point.succeeded = true;
        store.addCalibrationPoint(session, point);
        // The second point keeps every field of the first except its name and the missing raw
        // value, which JSON shows as null.
        point.point = QStringLiteral("4mA");
        point.rawSent = std::nullopt;
        store.addCalibrationPoint(session, point);
        // Finishing gives the session its "finished" time, which the text line and the JSON string
        // both show.
        store.finishCalibration(session);

        THistoryEntry serialEntry;
        serialEntry.kind = THistoryKind::SerialNumber;
        serialEntry.instrument = gauge;
        serialEntry.user = QStringLiteral("banco2");
        // A text from a shared database that would move a terminal's cursor.
        serialEntry.detail = QStringLiteral("serial 24/123\n\x1b[2Jcleared");
        store.record(serialEntry);

        // This copy differs only in its serial, 0x00180001, the same first part with another
        // second part. It must be left out of a listing for 24/123.
        THistoryEntry other = read;
        other.instrument.serial = 0x00180001u;
        store.record(other);
        return session;
    }
};

TEST_F(CliHistory, listsTheRecordsOfOneInstrumentNewestFirst) {
    const qint64 session = writeHistory();
    // Text lines come newest first. The points are listed after the serial entry and before the
    // session line, the later-added 4mA point ahead of 20mA.
    const Run run = cli({"history", "24/123"});
    ASSERT_EQ(run.status, CliOk) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // serial, two calibration steps, the session, the read; nothing of the other instrument.
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("  serial  R-GAUGE  rev 1.2.3.4  COM3  banco2")))
        << lines[0].toStdString();
    // The stored newline and escape do not reach the terminal: the detail stays on one line, and
    // only the printable rest of the escape sequence remains.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("serial 24/123  [2Jcleared")))
        << lines[0].toStdString();
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
    for (int i : {1, 2}) {
        EXPECT_TRUE(lines[i].contains(QStringLiteral("  calibration  R-GAUGE")))
            << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QStringLiteral("(session %1)").arg(session)))
            << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[1].contains(QStringLiteral("4mA")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("20mA")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("  session %1  R-GAUGE").arg(session)))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("technician A. Ferri  finished ")))
        << lines[3].toStdString();
    // The full text format: ISO time, kind, model name, "rev" and revision, port, and user, each
    // separated by two spaces.
    EXPECT_EQ(lines[4], QStringLiteral("2026-03-14T09:01:05Z  read  R-GAUGE  rev 1.2.3.4  COM3  "
                                       "banco2"));

    // The register's value names the same instrument, in decimal and in hexadecimal.
    for (const char* other : {"1572987", "0x0018007B", "0x18007b"})
        EXPECT_EQ(cli({"history", other}).out, run.out) << other;
}

TEST_F(CliHistory, jsonHasEveryField) {
    const qint64 session = writeHistory();
    const Run run = cli({"history", "24/123", "--json"});
    ASSERT_EQ(run.status, CliOk) << run.err.toStdString();
    // One object a record, a line each.
    QJsonArray array;
    // Each output line must parse alone as one JSON object; an empty result would therefore
    // produce no lines at all.
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject());
        array.append(document.object());
    }
    ASSERT_EQ(array.size(), 5);

    const QJsonObject serialEntry = array[0].toObject();
    EXPECT_EQ(serialEntry["record"].toString(), QStringLiteral("entry"));
    EXPECT_EQ(serialEntry["kind"].toString(), QStringLiteral("serial"));
    // JSON carries the text as it is stored; only the lines are cleaned.
    EXPECT_EQ(serialEntry["detail"].toString(), QStringLiteral("serial 24/123\n\x1b[2Jcleared"));

    const QJsonObject sessionObject = array[3].toObject();
    EXPECT_EQ(sessionObject["record"].toString(), QStringLiteral("calibrationSession"));
    EXPECT_EQ(sessionObject["id"].toInteger(), session);
    EXPECT_EQ(sessionObject["technician"].toString(), QStringLiteral("A. Ferri"));
    EXPECT_TRUE(sessionObject["finished"].isString());
    const QJsonArray points = sessionObject["points"].toArray();
    ASSERT_EQ(points.size(), 2);
    // Unlike the text listing, a session's points keep the order they were added in, so 20mA comes
    // first.
    EXPECT_EQ(points[0]["point"].toString(), QStringLiteral("20mA"));
    EXPECT_EQ(points[0]["rawSent"].toInteger(), 4000);
    EXPECT_TRUE(points[1]["rawSent"].isNull());
    EXPECT_EQ(points[0]["register"].toInt(), 13);
    EXPECT_FALSE(points[0]["lowPoint"].toBool());
    EXPECT_EQ(points[0]["asFound"].toInteger(), 0x100);
    EXPECT_EQ(points[0]["asLeft"].toInteger(), 0x123);
    EXPECT_TRUE(points[0]["succeeded"].toBool());

    const QJsonObject read = array[4].toObject();
    EXPECT_EQ(read["kind"].toString(), QStringLiteral("read"));
    // The JSON time includes milliseconds, while the text line does not.
    EXPECT_EQ(read["time"].toString(), QStringLiteral("2026-03-14T09:01:05.000Z"));
    EXPECT_EQ(read["user"].toString(), QStringLiteral("banco2"));
    EXPECT_EQ(read["model"].toInt(), 0);
    EXPECT_EQ(read["modelName"].toString(), QStringLiteral("R-GAUGE"));
    EXPECT_EQ(read["serial"].toInteger(), serial);
    EXPECT_EQ(read["serialText"].toString(), QStringLiteral("24/123"));
    EXPECT_EQ(read["revision"].toInteger(), 0x01020304);
    EXPECT_EQ(read["revisionText"].toString(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(read["port"].toString(), QStringLiteral("COM3"));
    // A plain read belongs to no calibration session, so the field is present but null.
    EXPECT_TRUE(read["calibrationSession"].isNull());
    const QJsonArray registers = read["registers"].toArray();
    ASSERT_EQ(registers.size(), 2);
    EXPECT_EQ(registers[0]["number"].toInt(), 3);
    EXPECT_EQ(registers[0]["value"].toInteger(), 0x00012005);
    EXPECT_TRUE(registers[0]["valid"].toBool());
    EXPECT_FALSE(registers[1]["valid"].toBool());
    EXPECT_EQ(read["configuration"].toObject()["alarmThreshold"].toInt(), 250);
}

TEST_F(CliHistory, unknownSerialNumberListsNothing) {
    writeHistory();
    const Run text = cli({"history", "99/1"});
    // An instrument with no records is not an error: the status is success and both streams are
    // empty, in text and in JSON.
    EXPECT_EQ(text.status, CliOk);
    EXPECT_TRUE(text.out.isEmpty());
    EXPECT_TRUE(text.err.isEmpty());
    const Run json = cli({"history", "99/1", "--json"});
    EXPECT_EQ(json.status, CliOk);
    EXPECT_TRUE(json.out.isEmpty()) << json.out.toStdString();
}

// The slash form needs both parts, and the first part must fit in 16 bits (65536 is refused). A
// plain number must fit in 32 bits (4294967296 is refused) and may carry no sign. "0x" needs
// digits and must also fit in 32 bits. Extra arguments and unknown options are refused too.
TEST_F(CliHistory, argumentsThatAreNoSerialNumberAreUsageErrors) {
    const struct Case {
        QStringList args;
    } cases[] = {
        {{"history"}},
        {{"history", "24/123", "25/1"}},
        {{"history", "24/"}},
        {{"history", "/123"}},
        {{"history", "24/123/1"}},
        {{"history", "65536/1"}},
        {{"history", "-5"}},
        {{"history", "+5"}},
        {{"history", "4294967296"}},
        {{"history", "0x"}},
        {{"history", "0x100000000"}},
        {{"history", "twelve"}},
        {{"history", "24/123", "--pdf"}},
    };
    for (const Case& c : cases) {
        const Run run = cli(c.args);
        EXPECT_EQ(run.status, CliUsage) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("vestrima-cli: ")))
            << c.args.join(' ').toStdString();
    }
    // Nothing was created for a refused command.
    EXPECT_FALSE(QFile::exists(historyConnectionFromSettings().database));
}

// Both cases must be reported as a file error in one line of error text. TearDown clears the
// settings changed here.
TEST_F(CliHistory, databaseThatCannotBeOpenedIsAFileError) {
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const struct Case {
        const char* name;
        const char* driver;
        QString database;
    } cases[] = {
        {"a folder below a plain file", "QSQLITE", dir.filePath(QStringLiteral("plain/h.sqlite"))},
        {"a driver the history does not use", "QODBC", QStringLiteral("history")},
    };
    for (const Case& c : cases) {
        settings().setValue(QStringLiteral("History/Driver"), QLatin1String(c.driver));
        settings().setValue(QStringLiteral("History/Database"), c.database);
        settings().sync();
        const Run run = cli({"history", "24/123"});
        EXPECT_EQ(run.status, CliFile) << c.name;
        EXPECT_TRUE(run.out.isEmpty()) << c.name;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("vestrima-cli: history database ")))
            << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << c.name << ": " << run.err.toStdString();
    }
}

// Another program holds the history locked: `read` still reads the instrument, prints its table
// and ends with its own status after one warning; the record is dropped, not written later.
// A reading command waits for a write lock to pass, as it has nothing else to do.
TEST_F(CliHistory, lockedHistoryNeverHoldsUpAReadOfTheInstrument) {
    // The port name COM3 is mapped to the simulator's device. The short timeouts and the ports
    // directory reach only the commands run through the local lambda, not through cli().
    TIsolatedPorts ports;
    ASSERT_TRUE(ports.isValid());
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    // Register 16 holds the serial, so the record the read would write is filed under 24/123.
    sim.setReg(16, serial);
    TIsolatedPorts::name({{"COM3", sim.devicePath()}});
    TCliOptions options;
    options.readTimeoutMs = 200;
    options.openTimeoutMs = 500;
    options.directory = ports.directory();
    const auto read = [&](const QStringList& args) {
        QString out;
        QString err;
        QTextStream o(&out);
        QTextStream e(&err);
        const int status = runCli(args, o, e, options);
        return Run{status, out, err};
    };
    const QString database = historyConnectionFromSettings().database;
    {
        // The database and its schema must exist before another program can lock them. The store
        // is destroyed at once so that its connection is closed.
        const THistoryStore created(historyConnectionFromSettings()); // the file and its schema
    }

    const struct Case {
        const char* name;
        TLockedHistory::TKind lock;
    } cases[] = {{"exclusive lock", TLockedHistory::Exclusive},
                 {"write lock", TLockedHistory::Write}};
    const QStringList commands[] = {{"read", "COM3"}, {"read", "COM3", "--json"}};
    for (const Case& c : cases) {
        for (const QStringList& args : commands) {
            SCOPED_TRACE(c.name + (" " + args.join(' ')).toStdString());
            const Run unlocked = read(args);
            ASSERT_EQ(unlocked.status, CliOk) << unlocked.err.toStdString();
            EXPECT_TRUE(unlocked.err.isEmpty()) << unlocked.err.toStdString();
            // Counted after the unlocked run, which adds one record each time the loop goes round.
            const std::size_t before =
                THistoryStore(historyConnectionFromSettings()).entries(serial).size();

            TLockedHistory other(database, c.lock);
            ASSERT_TRUE(other.isLocked()) << other.error().toStdString();
            // Clearing the requests first means any request seen afterwards came from the locked
            // run.
            sim.clearRequests();
            const Run locked = read(args);
            EXPECT_EQ(locked.status, CliOk);
            // The lock changes only the error stream; the table printed is the same as without it.
            EXPECT_EQ(locked.out, unlocked.out);
            EXPECT_FALSE(sim.requests().empty()); // the instrument was read
            EXPECT_TRUE(locked.err.startsWith(
                QStringLiteral("vestrima-cli: warning: not recorded in the instrument history: "
                               "history database %1: ")
                    .arg(database)))
                << locked.err.toStdString();
            EXPECT_TRUE(locked.err.contains(QStringLiteral("another program holds it locked")))
                << locked.err.toStdString();
            EXPECT_EQ(locked.err.count(QLatin1Char('\n')), 1) << locked.err.toStdString();

            // Only under a write lock can the history still be read. The listing succeeds and
            // shows just the counted entries, without the dropped record. These are all reads, one
            // line each.
            if (c.lock == TLockedHistory::Write) {
                const Run listed = cli({"history", "24/123"});
                EXPECT_EQ(listed.status, CliOk) << listed.err.toStdString();
                EXPECT_EQ(listed.out.count(QLatin1Char('\n')), qsizetype(before));
            }
            // Once the lock is released the count is unchanged, so the dropped record was never
            // written later.
            other.release();
            EXPECT_EQ(THistoryStore(historyConnectionFromSettings()).entries(serial).size(),
                      before);
        }
    }
}

TEST_F(CliHistory, programReadsTheDatabaseTheWindowWrites) {
    // The tool is an application of another name; it must still find the window's file.
    writeHistory();
    // Starts the built program as a separate process. It must find the same settings and database
    // file as the in-process run, and print the same listing.
    const TCliRun program = runCliProgram(QStringLiteral(VESTRIMA_CLI_PATH), {"history", "24/123"});
    ASSERT_TRUE(program.finished);
    EXPECT_EQ(program.status, CliOk) << program.err.toStdString();
    EXPECT_EQ(program.out, cli({"history", "24/123"}).out);
}

} // namespace
