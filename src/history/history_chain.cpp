/*
 * Keeps a hash chain in the record_chain table over the entries and calibration sessions of the
 * history. contentHash reduces a record's row and its child rows to a SHA-256 over a fixed byte
 * form. linkHash joins that with the link's position, kind and id and with the previous link's
 * hash. append adds one link after the last inside the caller's transaction, chainExisting links
 * the records an older database already holds, and latestHash finds a record's newest link. verify
 * walks the links in position order recomputing every hash, compares each record's newest link
 * with its rows as they stand, then looks for rows that no link names.
 */
#include "history/history_chain.h"

#include "history/history_store.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <utility>

namespace historychain {

namespace {

const QString postgresDriver = QStringLiteral("QPSQL");

// The PostgreSQL lock that orders the links of every bench sharing the database.
constexpr const char* chainLock = "SELECT pg_advisory_xact_lock(7465730150)";

// Turns any failure of the chain into a THistoryError naming the database, the step that failed
// and the driver's error text with surrounding blanks trimmed; being [[noreturn]], it lets callers
// go on as if the statement had succeeded.
[[noreturn]] void failed(const QSqlDatabase& db, const QString& what, const QSqlError& error) {
    throw THistoryError(QStringLiteral("history database %1: %2: %3")
                            .arg(db.databaseName(), what, error.text().trimmed()));
}

// Forward-only lets the driver hand rows over one at a time without keeping them for scrolling
// back; a statement that cannot be prepared throws here, before anything is bound to it.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failed(db, QStringLiteral("cannot prepare a statement of the record chain"),
               query.lastError());
    return query;
}

// Executes a query already prepared and bound, and throws with the given step's description when
// the database refuses it.
void run(const QSqlDatabase& db, QSqlQuery& query, const QString& what) {
    if (!query.exec())
        failed(db, what, query.lastError());
}

// Any kind other than the session kind reads as an entry; recordName builds on this, so
// ("session", 12) gives "calibration session 12" and ("entry", 7) gives "entry 7".
QString kindLabel(const QString& kind) {
    return kind == QLatin1String(sessionKind) ? QStringLiteral("calibration session")
                                              : QStringLiteral("entry");
}

QString recordName(const QString& kind, qint64 id) {
    return QStringLiteral("%1 %2").arg(kindLabel(kind)).arg(id);
}

// A value as the hash takes it. Numbers are written the same way whatever integer type the
// driver hands back; a floating value in its shortest exact form.
QString valueText(const QVariant& value) {
    // Example: a stored 0.1 becomes "0.1", the shortest text that reads back as the same double,
    // rather than a fixed number of digits.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Integers of any width give plain decimal digits here, so the value 5 is "5" whether the
    // driver returned it as int or as qint64.
    return value.toString();
}

// One row: the table's name, then each column that holds something, in name order, as its name
// and its value with the value's length, so no two rows can give the same bytes.
void addRow(QCryptographicHash& hash, const char* table, const QSqlRecord& row) {
    // Columns are gathered as (lowercased name, value text) pairs; a NULL field and a value whose
    // text is empty are both left out, which is why a column added later and left NULL does not
    // change an older record's bytes.
    std::vector<std::pair<QString, QString>> columns;
    for (int i = 0; i < row.count(); ++i) {
        const QSqlField field = row.field(i);
        if (field.isNull())
            continue;
        const QString text = valueText(field.value());
        if (!text.isEmpty())
            columns.emplace_back(field.name().toLower(), text);
    }
    // Sorting by name makes the bytes independent of the order in which SELECT * returns the
    // columns: a column added by ALTER TABLE comes last in the result but takes its place by name
    // here. Names are unique within a row, so the values never decide the order.
    std::sort(columns.begin(), columns.end());
    // Example: an entries row with id 5, kind "read" and configuration NULL gives
    // "entries\nid=1:5\nkind=4:read\n\n".
    QByteArray bytes = QByteArray(table) + '\n';
    for (const auto& [name, text] : columns) {
        const QByteArray value = text.toUtf8();
        // The length is the count of UTF-8 bytes, so a value holding '=' or a newline still yields
        // bytes that no different set of columns could produce.
        bytes += name.toUtf8() + '=' + QByteArray::number(value.size()) + ':' + value + '\n';
    }
    // The blank line closes the row, keeping the end of one row apart from the table name that
    // starts the next row in the same hash.
    bytes += '\n';
    hash.addData(bytes);
}

// Every row of the query's result into the hash; false when there was none.
bool addRows(const QSqlDatabase& db, QCryptographicHash& hash, const char* table, QSqlQuery& query,
             const QString& what) {
    // Adds every row of the result in turn; the error check after the loop catches a failure while
    // fetching, which next() reports only by returning false.
    run(db, query, what);
    bool any = false;
    while (query.next()) {
        addRow(hash, table, query.record());
        any = true;
    }
    if (query.lastError().isValid())
        failed(db, what, query.lastError());
    // The result is released before returning, so the next statement of contentHash runs on the
    // connection with nothing left open.
    query.finish();
    return any;
}

// The SHA-256 of the record's content with everything that belongs to it (an entry's registers,
// a session's points), in hexadecimal; nullopt when the record is not there.
std::optional<QString> contentHash(const QSqlDatabase& db, const QString& kind, qint64 id) {
    // The record row and its child rows (an entry's registers by number, a session's points by id)
    // go into one hash; the fixed ORDER BY keeps the hash the same whatever order the database
    // keeps the child rows in.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString what = QStringLiteral("cannot read %1").arg(recordName(kind, id));
    const bool session = kind == QLatin1String(sessionKind);
    QSqlQuery row = prepared(db, session ? QStringLiteral("SELECT * FROM calibration_sessions "
                                                          "WHERE id = ?")
                                         : QStringLiteral("SELECT * FROM entries WHERE id = ?"));
    row.addBindValue(id);
    // A record whose row is missing gives nullopt before its children are read; append turns that
    // into an error, verify into a mismatch.
    if (!addRows(db, hash, session ? "calibration_sessions" : "entries", row, what))
        return std::nullopt;
    QSqlQuery parts = prepared(db, session ? QStringLiteral("SELECT * FROM calibration_points "
                                                            "WHERE session = ? ORDER BY id")
                                           : QStringLiteral("SELECT * FROM entry_registers "
                                                            "WHERE entry = ? ORDER BY number"));
    parts.addBindValue(id);
    // Whether any child row exists is ignored: an entry without registers or a session without
    // points still gets a hash from its own row.
    addRows(db, hash, session ? "calibration_points" : "entry_registers", parts, what);
    return QString::fromLatin1(hash.result().toHex());
}

// Example: the first link, for entry 7 with content hash C, hashes the text "\n1\nentry\n7\nC"
// because previous is empty; the next link's text starts with this link's hash, so a changed link
// no longer matches the hash the next link was built on.
QString linkHash(const QString& previous, qint64 position, const QString& kind, qint64 id,
                 const QString& content) {
    const QByteArray text = QStringLiteral("%1\n%2\n%3\n%4\n%5")
                                .arg(previous)
                                .arg(position)
                                .arg(kind)
                                .arg(id)
                                .arg(content)
                                .toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// One record_chain row as verify reads it, in the table's column order.
struct TLink {
    qint64 position = 0;
    QString kind;
    qint64 id = 0;
    QString content;
    QString hash;
};

} // namespace

// position as primary key allows one link per place in the line, hash is UNIQUE, and the index on
// (record_kind, record_id) serves latestHash and the grouping that verify does.
std::vector<QString> schema() {
    return {
        QStringLiteral("CREATE TABLE record_chain ("
                       "position BIGINT PRIMARY KEY, record_kind TEXT NOT NULL, "
                       "record_id BIGINT NOT NULL, content TEXT NOT NULL, "
                       "hash TEXT NOT NULL UNIQUE)"),
        QStringLiteral("CREATE INDEX record_chain_record ON record_chain (record_kind, record_id)"),
    };
}

QString append(const QSqlDatabase& db, const char* kind, qint64 id) {
    // On PostgreSQL the advisory lock lasts until the caller's transaction ends, so two benches
    // cannot both read the same last position; SQLite needs none because the caller's transaction
    // holds the write lock already.
    if (db.driverName() == postgresDriver) {
        QSqlQuery lock(db);
        if (!lock.exec(QLatin1String(chainLock)))
            failed(db, QStringLiteral("cannot lock the record chain"), lock.lastError());
    }
    // An empty chain gives position 1 with an empty previous hash, which is what verify starts
    // from.
    qint64 position = 1;
    QString previous;
    {
        QSqlQuery last = prepared(db, QStringLiteral("SELECT position, hash FROM record_chain "
                                                     "ORDER BY position DESC LIMIT 1"));
        run(db, last, QStringLiteral("cannot read the end of the record chain"));
        // Example: when the last link is at position 41, the new one goes to 42 with the hash of
        // link 41 as its previous.
        if (last.next()) {
            position = last.value(0).toLongLong() + 1;
            previous = last.value(1).toString();
        }
    }
    const QString name = QLatin1String(kind);
    // The content is read through the caller's own transaction, so rows it has written but not yet
    // committed (the registers of a new entry, the point just added to a session) are part of the
    // link.
    const std::optional<QString> content = contentHash(db, name, id);
    if (!content)
        throw THistoryError(QStringLiteral("history database %1: %2 is not there to be chained")
                                .arg(db.databaseName(), recordName(name, id)));
    const QString hash = linkHash(previous, position, name, id, *content);
    QSqlQuery insert = prepared(db, QStringLiteral("INSERT INTO record_chain (position, "
                                                   "record_kind, record_id, content, hash) "
                                                   "VALUES (?, ?, ?, ?, ?)"));
    insert.addBindValue(position);
    insert.addBindValue(name);
    insert.addBindValue(id);
    insert.addBindValue(*content);
    insert.addBindValue(hash);
    run(db, insert, QStringLiteral("cannot chain %1").arg(recordName(name, id)));
    return hash;
}

// Chains every entry in id order and then every session in id order, one link each, so an older
// database ends with positions 1 to n for its entries followed by its sessions.
void chainExisting(const QSqlDatabase& db) {
    for (const char* kind : {entryKind, sessionKind}) {
        std::vector<qint64> ids;
        {
            QSqlQuery q = prepared(
                db,
                QStringLiteral("SELECT id FROM %1 ORDER BY id")
                    .arg(QLatin1String(kind == entryKind ? "entries" : "calibration_sessions")));
            // The ids are gathered and the query closed in its own scope before append runs its
            // statements on the same connection.
            run(db, q, QStringLiteral("cannot read the records to chain"));
            while (q.next())
                ids.push_back(q.value(0).toLongLong());
        }
        for (qint64 id : ids)
            append(db, kind, id);
    }
}

// A record gains a link at each write that appends one for it, so the highest position describes
// it as it was last written; a record with no link gives an empty string.
QString latestHash(const QSqlDatabase& db, const char* kind, qint64 id) {
    QSqlQuery q = prepared(db, QStringLiteral("SELECT hash FROM record_chain WHERE "
                                              "record_kind = ? AND record_id = ? "
                                              "ORDER BY position DESC LIMIT 1"));
    q.addBindValue(QLatin1String(kind));
    q.addBindValue(id);
    run(db, q, QStringLiteral("cannot read the record chain"));
    return q.next() ? q.value(0).toString() : QString();
}

THistoryChainCheck verify(const QSqlDatabase& db) {
    THistoryChainCheck check;
    // Fills in the failure and returns a copy of check, so each return below ends the walk at the
    // first disagreement while links still counts the links that passed before it.
    const auto mismatch = [&](const QString& kind, qint64 id, const QString& reason) {
        check.intact = false;
        check.record = recordName(kind, id);
        check.reason = reason;
        return check;
    };
    // The last link of each record: only there must the content match the row as it is now;
    // an earlier link holds the content the record had then.
    QHash<QPair<QString, qint64>, qint64> latest;
    {
        // One query gives each record's newest position, so the walk can tell, link by link,
        // whether the current rows should match.
        QSqlQuery q = prepared(db, QStringLiteral("SELECT record_kind, record_id, MAX(position) "
                                                  "FROM record_chain "
                                                  "GROUP BY record_kind, record_id"));
        run(db, q, QStringLiteral("cannot read the record chain"));
        while (q.next())
            latest.insert({q.value(0).toString(), q.value(1).toLongLong()},
                          q.value(2).toLongLong());
    }
    // The links a batch at a time, no query left open while the records are read.
    constexpr int batchSize = 512;
    // Starting from position 0 and an empty hash mirrors append's first link, so a chain that does
    // not begin at position 1 fails the gap check at once.
    QString previous;
    qint64 position = 0;
    for (;;) {
        std::vector<TLink> links;
        {
            // Each batch begins after the last position checked, so the walk continues where the
            // previous batch stopped without holding a result open between batches.
            QSqlQuery q = prepared(db, QStringLiteral("SELECT position, record_kind, record_id, "
                                                      "content, hash FROM record_chain "
                                                      "WHERE position > ? ORDER BY position "
                                                      "LIMIT %1")
                                           .arg(batchSize));
            q.addBindValue(position);
            run(db, q, QStringLiteral("cannot read the record chain"));
            while (q.next())
                links.push_back({q.value(0).toLongLong(), q.value(1).toString(),
                                 q.value(2).toLongLong(), q.value(3).toString(),
                                 q.value(4).toString()});
        }
        for (const TLink& link : links) {
            // Example: after position 3 the next link read is at 6; the message reports positions
            // 4 to 5 as missing and names the record of link 6.
            if (link.position != position + 1)
                return mismatch(link.kind, link.id,
                                QStringLiteral("the links before it, from position %1 to %2, "
                                               "are missing")
                                    .arg(position + 1)
                                    .arg(link.position - 1));
            // The hash is rebuilt with the hash of the link checked just before as previous, so
            // every link's check depends on the whole line before it.
            if (linkHash(previous, link.position, link.kind, link.id, link.content) != link.hash)
                return mismatch(
                    link.kind, link.id,
                    QStringLiteral("its link at position %1 has been changed").arg(link.position));
            // For a record's newest link, its rows are hashed again as they stand now; a missing
            // row and a different hash are reported apart.
            if (latest.value({link.kind, link.id}) == link.position) {
                const std::optional<QString> content = contentHash(db, link.kind, link.id);
                if (!content)
                    return mismatch(link.kind, link.id,
                                    QStringLiteral("it has been removed from the database"));
                if (*content != link.content)
                    return mismatch(link.kind, link.id,
                                    QStringLiteral("its content has been changed since it was "
                                                   "written"));
            }
            previous = link.hash;
            position = link.position;
            ++check.links;
        }
        // A batch shorter than 512 was the last; a chain of exactly 512 links costs one more query
        // that returns nothing.
        if (links.size() < std::size_t(batchSize))
            break;
    }
    // lastHash is the hash of the last link walked, empty for an empty chain.
    check.lastHash = previous;
    // A row that no link covers was put in by hand.
    for (const char* kind : {entryKind, sessionKind}) {
        // For each kind, the query asks for the smallest id that has no link of that kind at all;
        // one such row is enough to report.
        QSqlQuery q = prepared(
            db, QStringLiteral("SELECT id FROM %1 WHERE id NOT IN (SELECT record_id FROM "
                               "record_chain WHERE record_kind = ?) ORDER BY id LIMIT 1")
                    .arg(QLatin1String(kind == entryKind ? "entries" : "calibration_sessions")));
        q.addBindValue(QLatin1String(kind));
        run(db, q, QStringLiteral("cannot read the records outside the chain"));
        if (q.next())
            return mismatch(QLatin1String(kind), q.value(0).toLongLong(),
                            QStringLiteral("it is not in the record chain"));
    }
    return check;
}

} // namespace historychain
