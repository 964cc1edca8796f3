#pragma once
// The hash chain over the history's records, used by the store alone. Every write of an entry or
// a calibration session appends a link: the SHA-256 of the record's content as the database holds
// it, and a hash over that and the previous link's hash. Changing, removing or slipping in a row
// afterwards makes the chain disagree with the tables.
//
// Content is taken from the rows themselves (every column by name, in name order), so a column
// that a later schema adds is covered from then on; a column holding nothing (NULL or an empty
// text) counts as absent, so adding one does not change the hash of the records written before.
#include <QSqlDatabase>
#include <QString>
#include <vector>

struct THistoryChainCheck;

namespace historychain {

// The kinds of record the chain covers, as the table stores them.
inline constexpr const char* entryKind = "entry";
inline constexpr const char* sessionKind = "session";

// The schema step that creates the chain's table.
std::vector<QString> schema();

// Appends a link for the record, within the caller's write transaction: on SQLite that holds the
// database's write lock already, on PostgreSQL the link takes a lock of its own to the end of the
// transaction, so the links of all benches form one line. Returns the link's hash.
QString append(const QSqlDatabase& db, const char* kind, qint64 id);

// Chains the records an older database holds, once, when the chain's table is created: the
// entries in the order of their ids, then the calibration sessions.
void chainExisting(const QSqlDatabase& db);

// The hash of the record's latest link; empty when it has none.
QString latestHash(const QSqlDatabase& db, const char* kind, qint64 id);

// Walks the whole chain and compares it with the tables.
THistoryChainCheck verify(const QSqlDatabase& db);

} // namespace historychain
