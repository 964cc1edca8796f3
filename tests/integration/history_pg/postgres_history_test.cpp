// The store's cases against a real PostgreSQL server, which the test starts itself in a
// temporary folder: reachable only through a unix socket there, stopped at the end.

#include "history_store_cases.h"
#include "support/postgres_server.h"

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

} // namespace
