// The store's cases against a real PostgreSQL server, which the test starts itself in a
// temporary folder: reachable only through a unix socket there, stopped at the end.

#include "history/history_journal.h"
#include "history_store_cases.h"
#include "support/postgres_server.h"

#include <QTemporaryDir>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Stops the server once every test has run, whether they passed or not.
class TServerEnvironment : public ::testing::Environment {
public:
    void TearDown() override { TPostgresServer::instance().stop(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new TServerEnvironment);

class TPostgresDatabase : public THistoryDatabase {
public:
    THistoryConnection freshConnection() override {
        TPostgresServer& server = TPostgresServer::instance();
        return server.connection(server.createDatabase());
    }
};

} // namespace

std::unique_ptr<THistoryDatabase> makeHistoryDatabase(QString& whyNot) {
    const TPostgresServer& server = TPostgresServer::instance();
    if (!server.running()) {
        whyNot = server.whyNot();
        if (server.installed())
            ADD_FAILURE() << whyNot.toStdString();
        return nullptr;
    }
    return std::make_unique<TPostgresDatabase>();
}

namespace {

TEST(PostgresHistory, aServerThatCannotBeReachedIsReported) {
    QString whyNot;
    if (!makeHistoryDatabase(whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    struct Case {
        const char* name;
        THistoryConnection connection;
        const char* says;
    } cases[] = {
        {"a database that does not exist",
         TPostgresServer::instance().connection(QStringLiteral("no_such_history")),
         "no_such_history"},
        {"no server on the port",
         [] {
             THistoryConnection c =
                 TPostgresServer::instance().connection(QStringLiteral("postgres"));
             c.port = 1;
             return c;
         }(),
         "postgres"},
    };
    for (const Case& c : cases) {
        try {
            THistoryStore store(c.connection);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const THistoryError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("cannot open")))
                << c.name << ": " << e.what();
        }
    }
}

// A shared database never holds up the bench: another session's lock on the history tables, or
// a server that takes the connection and never answers, costs a record its short wait and one
// warning, as a locked SQLite file does. Without the bounds both records below would wait for as
// long as the lock is held, here for the whole test.
TEST(PostgresHistory, aLockedOrSilentServerCostsARecordItsWaitAndOneWarning) {
    QString whyNot;
    if (!makeHistoryDatabase(whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    TPostgresServer& server = TPostgresServer::instance();
    const THistoryConnection connection = server.connection(server.createDatabase());
    { THistoryStore created(connection); }

    // Another session holds every history table locked and keeps the transaction open.
    const QString other = QStringLiteral("vestrima-test-locker");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(connection.driver, other);
        db.setDatabaseName(connection.database);
        db.setHostName(connection.host);
        db.setPort(connection.port);
        db.setUserName(connection.user);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(q.exec(QStringLiteral("LOCK TABLE entries, serial_allocations IN ACCESS "
                                          "EXCLUSIVE MODE")))
            << q.lastError().text().toStdString();
    }
    QStringList notices;
    {
        THistoryJournal journal([&](const QString& why) { notices << why; },
                                [connection] { return connection; });
        THistoryInstrument instrument;
        instrument.model = TModelKind::RGauge;
        instrument.serial = 0x001A0001;
        journal.recordEvent(THistoryKind::Store, instrument, QStringLiteral("first"));
        journal.recordEvent(THistoryKind::Store, instrument, QStringLiteral("second"));
        // A serial number cannot be claimed past the lock either: the claim fails, it does not
        // wait.
        THistoryStore recording(connection, historyRecordWait);
        EXPECT_THROW(recording.claimSerialNumberForWriting(TModelKind::RGauge, 2026, 7,
                                                           QStringLiteral("COM3")),
                     THistoryBusy);
    }
    ASSERT_EQ(notices.size(), 1) << notices.join('|').toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("another program holds it locked")))
        << notices[0].toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(other, false);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(other);
    EXPECT_TRUE(THistoryStore(connection).entries(0x001A0001).empty());

    // A "server" that takes the connection and never says a word: the connect gives up.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/.s.PGSQL.5999"));
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    THistoryConnection silent = connection;
    silent.host = dir.path();
    silent.port = 5999;
    try {
        THistoryStore store(silent, historyRecordWait);
        ADD_FAILURE() << "opened";
    } catch (const THistoryError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot open"))) << e.what();
    }
    ::close(listener);
}

} // namespace
