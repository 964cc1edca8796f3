#pragma once
// The store's cases, run against every database system the history can live in. Each test
// program that includes the cases provides makeHistoryDatabase() for its own system.

#include "history/history_store.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

// A place for one test's history database: every call of freshConnection() names an empty one.
class THistoryDatabase {
public:
    virtual ~THistoryDatabase() = default;
    virtual THistoryConnection freshConnection() = 0;
};

// nullptr with a reason when the system is not available on this machine.
std::unique_ptr<THistoryDatabase> makeHistoryDatabase(QString& whyNot);

// Runs one statement on the database behind connection, outside the store.
void executeDirectly(const THistoryConnection& connection, const QString& sql);

class HistoryStoreCases : public ::testing::Test {
protected:
    void SetUp() override {
        QString whyNot;
        database = makeHistoryDatabase(whyNot);
        if (!database)
            GTEST_SKIP() << whyNot.toStdString();
        connection = database->freshConnection();
    }

    std::unique_ptr<THistoryDatabase> database;
    THistoryConnection connection;
};
