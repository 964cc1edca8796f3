// The history in an SQLite file: the shared store cases, and what only a file brings (its
// folder, a place that cannot hold it, a file that is no database), the settings that name it
// and the identity taken from a device.

#include "history_store_cases.h"

#include "model/device.h"
#include "model/model_table.h"
#include "support/locked_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Each freshConnection() gives a new path in one temporary folder, numbered from 1 by count, so no
// two connections of a test share a file; QTemporaryDir removes the folder and every file in it
// when this object is destroyed.
class TSqliteDatabase : public THistoryDatabase {
public:
    // The count is raised before use, so the first path is "1/bench/history.sqlite" and the second
    // "2/bench/history.sqlite"; only database is set, and every other field keeps what
    // THistoryConnection starts with.
    THistoryConnection freshConnection() override {
        THistoryConnection c;
        // A folder that does not exist yet: the store creates it.
        c.database = dir.filePath(QStringLiteral("%1/bench/history.sqlite").arg(++count));
        return c;
    }

private:
    QTemporaryDir dir;
    int count = 0;
};

} // namespace

// An SQLite file needs nothing installed, so the reason is never filled and the shared store cases
// never skip here.
std::unique_ptr<THistoryDatabase> makeHistoryDatabase(QString&) {
    return std::make_unique<TSqliteDatabase>();
}

namespace {

class SqliteHistory : public ::testing::Test {
protected:
    // The History group is cleared before and after each test, so a driver, port or file written
    // by one test cannot change what historyConnectionFromSettings returns in the next.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings().remove(QStringLiteral("History"));
    }
    void TearDown() override { settings().remove(QStringLiteral("History")); }
    // One settings object, made on first use and shared by every test; it is the same store that
    // historyConnectionFromSettings reads, which is what settingsNameTheDatabase depends on.
    static QSettings& settings() {
        static QSettings s(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
        return s;
    }
    QTemporaryDir dir;
};

TEST_F(SqliteHistory, placesThatCannotHoldTheDatabaseAreReported) {
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a database, not a folder\n");
    plain.close();
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));

    // says is a word the error message must contain for that place; every message must also begin
    // with "history database ".
    struct Case {
        const char* name;
        QString path;
        const char* says;
    } cases[] = {
        {"a folder below a plain file", dir.filePath(QStringLiteral("plain/sub/history.sqlite")),
         "plain"},
        {"a plain file that is no database", dir.filePath(QStringLiteral("plain")), "plain"},
        {"a folder", dir.filePath(QStringLiteral("folder")), "folder"},
    };
    // Every path must make the constructor throw THistoryError; a constructor that returns counts
    // as a failure of that case and the loop goes on.
    for (const Case& c : cases) {
        THistoryConnection connection;
        connection.database = c.path;
        try {
            THistoryStore store(connection);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const THistoryError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("history database ")))
                << c.name << ": " << e.what();
        }
    }
    // The file that is no database is left as it was.
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("not a database, not a folder\n"));
}

// Only the driver differs from a working connection, and it is refused before any file is created,
// so the path must still be absent afterwards.
TEST_F(SqliteHistory, unsupportedDriverIsRefused) {
    THistoryConnection connection;
    connection.driver = QStringLiteral("QODBC");
    connection.database = dir.filePath(QStringLiteral("h.sqlite"));
    EXPECT_THROW(THistoryStore store(connection), THistoryError);
    EXPECT_FALSE(QFile::exists(connection.database));
}

TEST_F(SqliteHistory, settingsNameTheDatabase) {
    // Nothing set: SQLite in the data folder the window and the command-line tool share.
    THistoryConnection c = historyConnectionFromSettings();
    EXPECT_EQ(c.driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(c.database, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QStringLiteral("/Tarvik/Vestrima/history.sqlite"));
    EXPECT_EQ(defaultHistoryFile(), c.database);
    EXPECT_TRUE(c.host.isEmpty());
    EXPECT_EQ(c.port, 0);

    // An empty database name in an explicit SQLite connection is the default file too.
    {
        // The store is closed at the end of this block, before the file is removed from the shared
        // data folder.
        THistoryStore store(THistoryConnection{});
        EXPECT_TRUE(QFile::exists(c.database));
    }
    QFile::remove(c.database);

    // The driver is written in lower case and read back as "QPSQL", so the name is upper-cased on
    // reading.
    settings().setValue(QStringLiteral("History/Driver"), QStringLiteral("qpsql"));
    settings().setValue(QStringLiteral("History/Database"), QStringLiteral("bench_history"));
    settings().setValue(QStringLiteral("History/Host"), QStringLiteral("db.floor.local"));
    settings().setValue(QStringLiteral("History/Port"), 5433);
    settings().setValue(QStringLiteral("History/User"), QStringLiteral("bench"));
    settings().setValue(QStringLiteral("History/Options"), QStringLiteral("connect_timeout=5"));
    settings().sync();
    c = historyConnectionFromSettings();
    EXPECT_EQ(c.driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(c.database, QStringLiteral("bench_history"));
    EXPECT_EQ(c.host, QStringLiteral("db.floor.local"));
    EXPECT_EQ(c.port, 5433);
    EXPECT_EQ(c.user, QStringLiteral("bench"));
    EXPECT_EQ(c.options, QStringLiteral("connect_timeout=5"));

    // A relative SQLite file lies in the data folder.
    settings().setValue(QStringLiteral("History/Driver"), QStringLiteral("QSQLITE"));
    settings().setValue(QStringLiteral("History/Database"), QStringLiteral("bench2.sqlite"));
    settings().sync();
    EXPECT_EQ(historyConnectionFromSettings().database,
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/Tarvik/Vestrima/bench2.sqlite"));

    // A port that is not a number reads as 0, the same as no port at all.
    settings().setValue(QStringLiteral("History/Port"), QStringLiteral("five"));
    settings().sync();
    EXPECT_EQ(historyConnectionFromSettings().port, 0);
}

// Another program holding the file locked: a store that records beside instrument work gives up
// after its brief wait with THistoryBusy, writes nothing, and works again once the lock is gone.
TEST_F(SqliteHistory, databaseAnotherProgramHoldsLockedIsBusyNotBroken) {
    // Under an exclusive lock even the constructor gives up; under a write lock the store opens
    // and reads, and only record() is refused.
    struct Case {
        const char* name;
        TLockedHistory::TKind lock;
        bool opens; // a write lock still lets the store read its schema
    } cases[] = {
        {"exclusive lock", TLockedHistory::Exclusive, false},
        {"write lock", TLockedHistory::Write, true},
    };
    const THistoryInstrument gauge{TModelKind::RGauge, QStringLiteral("R-GAUGE"), 0x0018007Bu, 1,
                                   QStringLiteral("COM3")};
    THistoryEntry entry;
    entry.instrument = gauge;
    entry.registers = {{3, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryConnection connection;
        // The file is named after the lock kind's number, so the two cases use separate databases.
        connection.database = dir.filePath(QStringLiteral("%1.sqlite").arg(int(c.lock)));
        // One entry is recorded before any lock is taken, so every count below starts at 1.
        THistoryStore(connection, historyRecordWait).record(entry);

        // opened stays null if the constructor throws, which lets the catch tell which of the two
        // steps was refused.
        std::unique_ptr<THistoryStore> opened;
        {
            TLockedHistory other(connection.database, c.lock);
            ASSERT_TRUE(other.isLocked()) << other.error().toStdString();
            try {
                opened = std::make_unique<THistoryStore>(connection, historyRecordWait);
                EXPECT_TRUE(c.opens) << "opened under the lock";
                EXPECT_EQ(opened->entries(gauge.serial).size(), 1u);
                opened->record(entry);
                ADD_FAILURE() << "recorded under the lock";
            } catch (const THistoryBusy& e) {
                // Exclusive lock: the constructor threw and opened is null; write lock: record()
                // threw after opened was set.
                EXPECT_EQ(opened != nullptr, c.opens) << e.what();
                EXPECT_TRUE(e.message().startsWith(
                    QStringLiteral("history database %1: ").arg(connection.database)))
                    << e.what();
                EXPECT_TRUE(e.message().contains(QStringLiteral("another program holds it locked")))
                    << e.what();
            }
            try {
                // The store from the first try is dropped first, so beginCalibration runs through
                // a new store of its own.
                opened.reset();
                THistoryStore(connection, historyRecordWait).beginCalibration(gauge, {});
                ADD_FAILURE() << "began a calibration session under the lock";
            } catch (const THistoryBusy&) {
            }
        }
        // Nothing of the refused calls was kept; the database takes records again.
        THistoryStore store(connection, historyRecordWait);
        // Still one entry and no session: the refused record and the refused calibration left
        // nothing behind.
        EXPECT_EQ(store.entries(gauge.serial).size(), 1u);
        EXPECT_TRUE(store.calibrationSessions(gauge.serial).empty());
        // Once the other program's lock is released at the end of the block, recording works again
        // and the count reaches 2.
        store.record(entry);
        EXPECT_EQ(store.entries(gauge.serial).size(), 2u);
    }
}

TEST_F(SqliteHistory, technicianIsASetting) {
    // Surrounding spaces are trimmed on saving, and saving an empty text clears the setting.
    EXPECT_TRUE(historyTechnician().isEmpty());
    setHistoryTechnician(QStringLiteral(" Anna Ferri "));
    EXPECT_EQ(historyTechnician(), QStringLiteral("Anna Ferri"));
    setHistoryTechnician(QString());
    EXPECT_TRUE(historyTechnician().isEmpty());
}

TEST_F(SqliteHistory, deviceGivesIdentityAndRegisters) {
    const std::unique_ptr<TDevice> device = makeDevice(
        TInstrumentDescriptor::named(QStringLiteral("K-BAROSTAT"), QStringLiteral("COM7")));
    ASSERT_TRUE(device);
    const TModelRow& row = *device->model();
    for (TVariable& v : device->variables) {
        // Every register gets its own value, 1000 plus its number, so register 3 holds 1003; only
        // even-numbered registers are valid.
        v.value = 1000u + v.number;
        v.valid = v.number % 2 == 0;
    }
    // This second pass comes after the first on purpose: it overwrites the serial and revision
    // registers with the identity the instrument must report.
    for (TVariable& v : device->variables) {
        if (v.number == row.serialRegister)
            v.value = 0x0018007Bu;
        if (v.number == row.revisionRegister)
            v.value = 0x01000200u;
    }
    const THistoryInstrument instrument = historyInstrumentOf(*device, QStringLiteral("COM4"));
    EXPECT_EQ(instrument.model, TModelKind::KBarostat);
    EXPECT_EQ(instrument.modelName, QStringLiteral("K-BAROSTAT"));
    EXPECT_EQ(instrument.serial, 0x0018007Bu);
    EXPECT_EQ(instrument.revision, 0x01000200u);
    EXPECT_EQ(instrument.port, QStringLiteral("COM4"));
    // An empty port falls back to the port the device was made with, COM7.
    EXPECT_EQ(historyInstrumentOf(*device, QString()).port, QStringLiteral("COM7"));

    const std::vector<THistoryRegister> registers = historyRegistersOf(*device);
    // One history register for each variable, in the same order, with its number, value and
    // validity copied.
    ASSERT_EQ(registers.size(), device->variables.size());
    for (std::size_t i = 0; i < registers.size(); ++i) {
        EXPECT_EQ(registers[i].number, device->variables[i].number);
        EXPECT_EQ(registers[i].value, device->variables[i].value);
        EXPECT_EQ(registers[i].valid, device->variables[i].valid);
    }
}

} // namespace
