#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <atomic>

// Another program in the middle of a long write to an SQLite history file: a connection of its
// own that holds the file's lock until release() or the end of the object. An exclusive lock
// keeps readers out as well; a write lock (BEGIN IMMEDIATE) lets them read.
class TLockedHistory {
public:
    enum TKind { Exclusive, Write };

    TLockedHistory(const QString& file, TKind kind)
        : name(QStringLiteral("locked-history-%1").arg(++counter())) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (!db.open()) {
            problem = db.lastError().text();
            return;
        }
        QSqlQuery q(db);
        locked = q.exec(kind == Exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                                          : QStringLiteral("BEGIN IMMEDIATE"));
        if (!locked)
            problem = q.lastError().text();
    }
    ~TLockedHistory() {
        release();
        QSqlDatabase::removeDatabase(name);
    }
    TLockedHistory(const TLockedHistory&) = delete;
    TLockedHistory& operator=(const TLockedHistory&) = delete;

    bool isLocked() const { return locked; }
    // Why the lock could not be taken.
    QString error() const { return problem; }

    void release() {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (locked) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            locked = false;
        }
        db.close();
    }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> n{0};
        return n;
    }
    QString name;
    bool locked = false;
    QString problem;
};
