/*
 * Stores the instrument history in SQLite or PostgreSQL through a Qt SQL connection that each
 * THistoryStore registers under a name of its own. The constructor opens the database, bounds its
 * lock waits and brings the schema up to the end of the step list, creating it when absent. Each
 * write runs in a TTransaction that rolls back unless committed; writes of entries and calibration
 * sessions append a record-chain link before committing, so a record and its link land together.
 * Reads map rows to structs by position in fixed column lists; serial numbers and production
 * batches use the same connection.
 */
#include "history/history_store.h"

#include "config/serial_number.h"
#include "history/history_chain.h"
#include "model/register_coding.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString sqliteDriver = QStringLiteral("QSQLITE");
const QString postgresDriver = QStringLiteral("QPSQL");

// The one place where the two database systems differ: how a table numbers its rows.
QString idColumn(const QString& driver) {
    // In SQLite an INTEGER PRIMARY KEY column is the row id, so an insert that leaves it out gets
    // the next number, as BIGSERIAL does in PostgreSQL.
    return driver == postgresDriver ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                    : QStringLiteral("INTEGER PRIMARY KEY");
}

// The schema, one step per version: step i brings a database from version i to version i + 1.
// A step is never changed once released; a change of the schema is a new step at the end.
using TSchemaStep = std::vector<QString> (*)(const QString& id);

// %1 takes the driver's id column text; the columns without NOT NULL (finished, configuration,
// calibration_session, raw_sent) are the ones that may stay empty.
std::vector<QString> firstSchema(const QString& id) {
    return {
        QStringLiteral("CREATE TABLE calibration_sessions ("
                       "id %1, model INTEGER NOT NULL, model_name TEXT NOT NULL, "
                       "serial BIGINT NOT NULL, revision BIGINT NOT NULL, port TEXT NOT NULL, "
                       "username TEXT NOT NULL, technician TEXT NOT NULL, "
                       "started TEXT NOT NULL, finished TEXT)")
            .arg(id),
        QStringLiteral("CREATE INDEX calibration_sessions_serial "
                       "ON calibration_sessions (serial)"),
        QStringLiteral("CREATE TABLE entries ("
                       "id %1, kind TEXT NOT NULL, time TEXT NOT NULL, username TEXT NOT NULL, "
                       "model INTEGER NOT NULL, model_name TEXT NOT NULL, "
                       "serial BIGINT NOT NULL, revision BIGINT NOT NULL, port TEXT NOT NULL, "
                       "configuration TEXT, detail TEXT NOT NULL, "
                       "calibration_session BIGINT REFERENCES calibration_sessions (id))")
            .arg(id),
        QStringLiteral("CREATE INDEX entries_serial ON entries (serial)"),
        QStringLiteral("CREATE TABLE entry_registers ("
                       "entry BIGINT NOT NULL REFERENCES entries (id), "
                       "number INTEGER NOT NULL, value BIGINT NOT NULL, valid INTEGER NOT NULL, "
                       "PRIMARY KEY (entry, number))"),
        QStringLiteral("CREATE TABLE calibration_points ("
                       "id %1, session BIGINT NOT NULL REFERENCES calibration_sessions (id), "
                       "direction TEXT NOT NULL, point TEXT NOT NULL, "
                       "register_number INTEGER NOT NULL, low_point INTEGER NOT NULL, "
                       "raw_sent BIGINT, as_found BIGINT NOT NULL, as_left BIGINT NOT NULL, "
                       "succeeded INTEGER NOT NULL, time TEXT NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE INDEX calibration_points_session "
                       "ON calibration_points (session)"),
    };
}

// What the technician adds to a session for its certificate. Dates are ISO text, as times are.
std::vector<QString> calibrationDetails(const QString&) {
    // SQLite adds one column per ALTER TABLE, so each column is a statement of its own; all are
    // nullable, so older sessions keep NULL and their chain content is unchanged.
    const char* const columns[] = {
        "reference TEXT",
        "reference_certificate TEXT",
        "reference_due TEXT",
        "temperature DOUBLE PRECISION",
        "humidity DOUBLE PRECISION",
        "tolerance BIGINT",
        "remarks TEXT",
        "next_calibration TEXT",
    };
    std::vector<QString> steps;
    for (const char* column : columns)
        steps.push_back(QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN %1")
                            .arg(QLatin1String(column)));
    return steps;
}

// Production runs: the serial numbers given out per model and year, whatever bench gave them, and
// each batch of instruments with the result of every one.
std::vector<QString> provisioning(const QString& id) {
    // The primary key (model, year, number) lets a number be given out once per model and year;
    // insertAllocation and reserveSerialNumber rely on it.
    return {
        QStringLiteral("CREATE TABLE serial_allocations ("
                       "model INTEGER NOT NULL, year INTEGER NOT NULL, number INTEGER NOT NULL, "
                       "state TEXT NOT NULL, port TEXT NOT NULL, username TEXT NOT NULL, "
                       "time TEXT NOT NULL, reason TEXT NOT NULL, "
                       "PRIMARY KEY (model, year, number))"),
        QStringLiteral("CREATE TABLE provision_batches ("
                       "id %1, started TEXT NOT NULL, finished TEXT, username TEXT NOT NULL, "
                       "file_name TEXT NOT NULL, file_checksum TEXT NOT NULL, "
                       "serial_year INTEGER NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE TABLE provision_results ("
                       "id %1, batch BIGINT NOT NULL REFERENCES provision_batches (id), "
                       "time TEXT NOT NULL, port TEXT NOT NULL, model INTEGER NOT NULL, "
                       "model_name TEXT NOT NULL, serial BIGINT, revision BIGINT, "
                       "result TEXT NOT NULL, reason TEXT NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE INDEX provision_results_batch ON provision_results (batch)"),
    };
}

// The job a session was done for: the customer and the calibration procedure's reference.
std::vector<QString> calibrationJob(const QString&) {
    return {
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN customer TEXT"),
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN procedure_reference TEXT"),
    };
}

// The record chain; the records an older database holds are chained once as it is created.
std::vector<QString> recordChain(const QString&) {
    // prepareSchema recognises this step by its function pointer and chains the records already
    // present right after the table is created.
    return historychain::schema();
}

// Results in the quantity: the word of each point's partner before the step, the type it was
// taken under and the readings after it; the tolerance in a unit, the reference standard's
// uncertainty and the decision rule. Older rows keep these empty (NULL), so their links in the
// record chain hash as before.
std::vector<QString> certificateQuantities(const QString&) {
    return {
        QStringLiteral("ALTER TABLE calibration_points ADD COLUMN other_word BIGINT"),
        QStringLiteral("ALTER TABLE calibration_points ADD COLUMN signal_type INTEGER"),
        QStringLiteral("ALTER TABLE calibration_points ADD COLUMN readings TEXT"),
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN tolerance_value "
                       "DOUBLE PRECISION"),
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN tolerance_unit TEXT"),
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN reference_uncertainty "
                       "DOUBLE PRECISION"),
        QStringLiteral("ALTER TABLE calibration_sessions ADD COLUMN decision_rule TEXT"),
    };
}

const std::vector<TSchemaStep>& schemaSteps() {
    // The index of a step is the version it starts from: a database at version 4 runs recordChain
    // and then certificateQuantities and ends at 6, the size of this list.
    static const std::vector<TSchemaStep> steps{firstSchema,  calibrationDetails,
                                                provisioning, calibrationJob,
                                                recordChain,  certificateQuantities};
    return steps;
}

int knownVersion() {
    return static_cast<int>(schemaSteps().size());
}

// Times are stored as UTC text with milliseconds, which sorts as the times do.
QString timeText(const QDateTime& time) {
    // Fixed width, UTC and the trailing Z keep text order equal to time order, which ORDER BY time
    // and the paging of visitEntries depend on.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// A NULL gives an invalid QDateTime, which readers treat as no time, e.g. a session not yet
// finished.
QDateTime timeFromText(const QVariant& value) {
    if (value.isNull())
        return {};
    QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.toUTC();
}

QDateTime nowUtc() {
    return QDateTime::currentDateTimeUtc();
}

// A text for a NOT NULL column: a null QString would be bound as NULL.
QString text(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// The account the program runs under, from the user database; the environment only when the
// account has no entry there (a container's bare uid), and the uid number as the last resort.
QString currentUser() {
    const uid_t uid = geteuid();
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        return QString::fromLocal8Bit(found->pw_name);
    for (const char* name : {"USER", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(name);
        if (!user.isEmpty())
            return user;
    }
    return QString::number(uid);
}

// Numbering each store's connection name keeps two stores in one process from replacing each
// other's connection; the atomic counter gives distinct numbers even across threads.
std::atomic<quint64> connectionCounter{0};

// Example: database "history" with no host and port 6000 gives: PostgreSQL database "history" on
// local:6000. For SQLite the file name alone.
QString describe(const THistoryConnection& c) {
    if (c.driver == postgresDriver) {
        QString where = c.host.isEmpty() ? QStringLiteral("local") : c.host;
        if (c.port > 0)
            where += QStringLiteral(":%1").arg(c.port);
        return QStringLiteral("PostgreSQL database \"%1\" on %2").arg(c.database, where);
    }
    return c.database;
}

QString sqliteFile(const THistoryConnection& c) {
    // An empty file name means the default history file.
    return c.database.isEmpty() ? defaultHistoryFile() : c.database;
}

} // namespace

namespace {

// Rebuilds the readable description from the open connection, so error messages name the database
// as the constructor's messages do.
QString databaseLabel(const QSqlDatabase& db) {
    if (db.driverName() == postgresDriver) {
        THistoryConnection c;
        c.driver = postgresDriver;
        c.database = db.databaseName();
        c.host = db.hostName();
        c.port = db.port() > 0 ? db.port() : 0;
        return describe(c);
    }
    return db.databaseName();
}

// SQLite's own codes (the low byte of an extended code) for a file another connection has
// locked; PostgreSQL's states for a lock not granted within lock_timeout (55P03) and a statement
// ended by statement_timeout (57014).
bool lockedByAnother(const QSqlDatabase& db, const QSqlError& error) {
    if (db.driverName() == postgresDriver) {
        const QString state = error.nativeErrorCode();
        return state == QLatin1String("55P03") || state == QLatin1String("57014");
    }
    if (db.driverName() != sqliteDriver)
        return false;
    bool ok = false;
    // Example: a native code 261 masks to 5 and counts as busy; a code that is not a number counts
    // as no lock.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xFF;
    return ok && (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */);
}

// A lock held by another program throws THistoryBusy and anything else THistoryError, so callers
// can tell a wait that ran out from any other failure.
[[noreturn]] void failed(const QSqlDatabase& db, const QString& what, const QSqlError& error) {
    if (lockedByAnother(db, error))
        throw THistoryBusy(QStringLiteral("history database %1: %2: another program holds it "
                                          "locked (%3)")
                               .arg(databaseLabel(db), what, error.text().trimmed()));
    throw THistoryError(QStringLiteral("history database %1: %2: %3")
                            .arg(databaseLabel(db), what, error.text().trimmed()));
}

// For failures the driver did not report, such as a missing row or an unknown kind.
[[noreturn]] void failed(const QSqlDatabase& db, const QString& what) {
    throw THistoryError(QStringLiteral("history database %1: %2").arg(databaseLabel(db), what));
}

// Forward-only spares the driver from keeping rows for scrolling back; a statement that cannot be
// prepared throws before any value is bound.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failed(db, QStringLiteral("cannot prepare a statement"), query.lastError());
    return query;
}

void run(const QSqlDatabase& db, QSqlQuery& query, const QString& what) {
    if (!query.exec())
        failed(db, what, query.lastError());
}

// For statements without bound values (transaction control, schema steps, connection settings),
// run straight from their text.
void runText(const QSqlDatabase& db, const QString& sql, const QString& what) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        failed(db, what, query.lastError());
}

// INSERT ... RETURNING id, which SQLite (3.35 and later) and PostgreSQL both understand.
qint64 insertReturningId(const QSqlDatabase& db, QSqlQuery& query, const QString& what) {
    // The query must end in RETURNING id: the id is the first column of its first row, and no row
    // counts as a failure. finish releases the result before the transaction goes on.
    run(db, query, what);
    if (!query.next())
        failed(db, what, query.lastError());
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    return id;
}

// A transaction that is rolled back unless committed. SQLite takes the write lock at the start,
// so two programs that both read and then write wait for each other instead of failing.
class TTransaction {
public:
    // BEGIN IMMEDIATE takes SQLite's write lock before the first read, so a read-then-write does
    // not fail midway for a lock; if BEGIN itself fails, the constructor throws and the destructor
    // never runs.
    explicit TTransaction(const QSqlDatabase& db_) : db(db_) {
        runText(db,
                db.driverName() == sqliteDriver ? QStringLiteral("BEGIN IMMEDIATE")
                                                : QStringLiteral("BEGIN"),
                QStringLiteral("cannot begin a transaction"));
    }
    // Reached on any exit without commit, an exception included; the rollback's result is not
    // checked, so a failing rollback never raises a second error while another is in flight.
    ~TTransaction() {
        if (!done) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    // done is set only after COMMIT succeeds; a failed commit throws and the destructor still
    // rolls back.
    void commit() {
        runText(db, QStringLiteral("COMMIT"), QStringLiteral("cannot commit"));
        done = true;
    }

private:
    // A copy of the caller's handle to the same named connection.
    QSqlDatabase db;
    bool done = false;
};

// Reads five consecutive columns from first on: model number, model name, serial, revision and
// port. A model number kindFromNumber does not know gives NotSet; serial and revision come back
// from BIGINT to 32 bits.
THistoryInstrument instrumentFrom(const QSqlQuery& q, int first) {
    THistoryInstrument instrument;
    instrument.model = kindFromNumber(q.value(first).toLongLong()).value_or(TModelKind::NotSet);
    instrument.modelName = q.value(first + 1).toString();
    instrument.serial = static_cast<std::uint32_t>(q.value(first + 2).toLongLong());
    instrument.revision = static_cast<std::uint32_t>(q.value(first + 3).toLongLong());
    instrument.port = q.value(first + 4).toString();
    return instrument;
}

void bindInstrument(QSqlQuery& q, const THistoryInstrument& instrument) {
    // Binds the same five values in the same order; a known model without a name is stored with
    // the name of its kind, and the 32-bit numbers are widened to qint64 for the BIGINT columns.
    q.addBindValue(kindNumber(instrument.model));
    q.addBindValue(text(instrument.modelName.isEmpty() && instrument.model != TModelKind::NotSet
                            ? modelNameOfKind(instrument.model)
                            : instrument.modelName));
    q.addBindValue(static_cast<qint64>(instrument.serial));
    q.addBindValue(static_cast<qint64>(instrument.revision));
    q.addBindValue(text(instrument.port));
}

// entryFrom reads by position, so this order and its indices (kind at 1, instrument from 4,
// configuration at 9, session at 11) must change together.
const QString entryColumns =
    QStringLiteral("id, kind, time, username, model, model_name, serial, revision, port, "
                   "configuration, detail, calibration_session");

THistoryEntry entryFrom(const QSqlDatabase& db, const QSqlQuery& q) {
    THistoryEntry entry;
    entry.id = q.value(0).toLongLong();
    const std::optional<THistoryKind> kind = historyKindFromName(q.value(1).toString());
    // An entry whose kind this program cannot name fails the whole read rather than being skipped.
    if (!kind)
        failed(db, QStringLiteral("entry %1 has an unknown kind \"%2\"")
                       .arg(entry.id)
                       .arg(q.value(1).toString()));
    entry.kind = *kind;
    entry.time = timeFromText(q.value(2));
    entry.user = q.value(3).toString();
    entry.instrument = instrumentFrom(q, 4);
    // A NULL configuration reads as empty text and so as empty bytes.
    entry.configuration = q.value(9).toString().toUtf8();
    entry.detail = q.value(10).toString();
    // NULL means the entry belongs to no session, given as 0.
    entry.calibrationSession = q.value(11).isNull() ? 0 : q.value(11).toLongLong();
    return entry;
}

// Three columns from first: number, value and valid; any nonzero valid reads as true.
THistoryRegister registerFrom(const QSqlQuery& q, int first) {
    THistoryRegister r;
    r.number = static_cast<std::uint8_t>(q.value(first).toInt());
    r.value = static_cast<std::uint32_t>(q.value(first + 1).toLongLong());
    r.valid = q.value(first + 2).toInt() != 0;
    return r;
}

void readRegisters(const QSqlDatabase& db, THistoryEntry& entry) {
    QSqlQuery q = prepared(db, QStringLiteral("SELECT number, value, valid FROM entry_registers "
                                              "WHERE entry = ? ORDER BY number"));
    q.addBindValue(entry.id);
    run(db, q, QStringLiteral("cannot read the registers of an entry"));
    while (q.next())
        entry.registers.push_back(registerFrom(q, 0));
}

// sessionFrom reads by position: the instrument from 1, the details from 10, the tolerance in a
// unit at 20 and 21.
const QString sessionColumns =
    QStringLiteral("id, model, model_name, serial, revision, port, username, technician, "
                   "started, finished, reference, reference_certificate, reference_due, "
                   "temperature, humidity, tolerance, remarks, next_calibration, customer, "
                   "procedure_reference, tolerance_value, tolerance_unit, "
                   "reference_uncertainty, decision_rule");

// A tolerance in a unit is kept as its value and the unit's sign; counts stay in the column
// "tolerance" where they always were.
const char* toleranceUnitSign(TToleranceUnit unit) {
    switch (unit) {
    case TToleranceUnit::Milliampere:
        return "mA";
    case TToleranceUnit::Volt:
        return "V";
    case TToleranceUnit::PercentOfSpan:
        return "%";
    case TToleranceUnit::Counts:
        // Counts have no sign: their tolerance is stored in the count column instead.
        break;
    }
    return "";
}

// Counts are not searched for, so an empty or unknown sign gives nullopt and sessionFrom keeps
// what the count column held.
std::optional<TToleranceUnit> toleranceUnitOfSign(const QString& sign) {
    for (const TToleranceUnit unit :
         {TToleranceUnit::Milliampere, TToleranceUnit::Volt, TToleranceUnit::PercentOfSpan})
        if (sign == QLatin1String(toleranceUnitSign(unit)))
            return unit;
    return std::nullopt;
}

// Readings as text: each number in full, separated by blanks.
QString readingsText(const std::vector<double>& readings) {
    QStringList parts;
    for (const double r : readings)
        parts << QString::number(r, 'g', 17);
    return parts.join(QLatin1Char(' '));
}

std::vector<double> readingsFrom(const QVariant& value) {
    std::vector<double> readings;
    if (value.isNull())
        return readings;
    // Parts that do not parse are skipped, so damaged text loses those readings rather than
    // failing the read.
    for (const QString& part : value.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double r = part.toDouble(&ok);
        if (ok)
            readings.push_back(r);
    }
    return readings;
}

QDate dateFrom(const QVariant& value) {
    return value.isNull() ? QDate() : QDate::fromString(value.toString(), Qt::ISODate);
}

// An invalid date is bound as a NULL text, so the column stays NULL rather than holding an empty
// string.
QVariant dateValue(const QDate& date) {
    return date.isValid() ? QVariant(date.toString(Qt::ISODate))
                          : QVariant(QMetaType::fromType<QString>());
}

TCalibrationSession sessionFrom(const QSqlQuery& q) {
    TCalibrationSession session;
    session.id = q.value(0).toLongLong();
    session.instrument = instrumentFrom(q, 1);
    session.user = q.value(6).toString();
    session.technician = q.value(7).toString();
    session.started = timeFromText(q.value(8));
    session.finished = timeFromText(q.value(9));
    TCalibrationDetails& d = session.details;
    d.reference = q.value(10).toString();
    d.referenceCertificate = q.value(11).toString();
    d.referenceDue = dateFrom(q.value(12));
    if (!q.value(13).isNull())
        d.temperature = q.value(13).toDouble();
    if (!q.value(14).isNull())
        d.humidity = q.value(14).toDouble();
    // The count column is read first; a tolerance in a unit found below replaces it.
    if (!q.value(15).isNull())
        d.tolerance = TTolerance(static_cast<std::uint32_t>(q.value(15).toLongLong()));
    d.remarks = q.value(16).toString();
    d.nextCalibration = dateFrom(q.value(17));
    d.customer = q.value(18).toString();
    d.procedure = q.value(19).toString();
    // Example: tolerance_value 0.05 with tolerance_unit "mA" gives TTolerance(0.05, Milliampere);
    // a value whose sign is unknown is ignored.
    if (!q.value(20).isNull())
        if (const std::optional<TToleranceUnit> unit = toleranceUnitOfSign(q.value(21).toString()))
            d.tolerance = TTolerance(q.value(20).toDouble(), *unit);
    if (!q.value(22).isNull())
        d.referenceUncertainty = q.value(22).toDouble();
    if (!q.value(23).isNull())
        d.decisionRule = decisionRuleFromText(q.value(23).toString());
    return session;
}

// The session's row, or nullopt; the points are not read.
std::optional<TCalibrationSession> sessionRow(const QSqlDatabase& db, qint64 id) {
    // Every session write calls this inside its transaction to refuse an unknown session before
    // changing anything.
    QSqlQuery q = prepared(
        db, QStringLiteral("SELECT %1 FROM calibration_sessions WHERE id = ?").arg(sessionColumns));
    q.addBindValue(id);
    run(db, q, QStringLiteral("cannot read calibration session %1").arg(id));
    if (!q.next())
        return std::nullopt;
    return sessionFrom(q);
}

int readVersion(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")))
        failed(db, QStringLiteral("cannot read the schema version"), q.lastError());
    // A version table without a row is reported as a failure rather than read as version 0.
    if (!q.next())
        failed(db, QStringLiteral("the schema version is missing"));
    const int version = q.value(0).toInt();
    q.finish();
    return version;
}

// Creates the schema on an empty database and brings an older one up to date; refuses a
// database that a newer program has already changed, without writing to it.
// Whether the database has its version table yet. The SQLite driver's table list reads a file
// that another program holds locked as an empty database, so SQLite is asked directly and a lock
// is reported as one.
bool hasVersionTable(const QSqlDatabase& db) {
    // Other drivers answer from the driver's own table list.
    if (db.driverName() != sqliteDriver)
        return db.tables().contains(QStringLiteral("schema_version"));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master "
                               "WHERE type = 'table' AND name = 'schema_version'")))
        failed(db, QStringLiteral("cannot read the schema"), q.lastError());
    const bool found = q.next();
    q.finish();
    return found;
}

int prepareSchema(const QSqlDatabase& db) {
    // A database already at the known version is opened without a transaction or any lock.
    if (hasVersionTable(db)) {
        const int version = readVersion(db);
        if (version > knownVersion())
            failed(db, QStringLiteral("its schema version %1 is newer than this program knows "
                                      "(%2); use a newer version of the program")
                           .arg(version)
                           .arg(knownVersion()));
        if (version == knownVersion())
            return version;
    }
    // All steps and the new version run in one transaction, so a step that fails leaves the
    // database at the version it had.
    TTransaction transaction(db);
    // SQLite's transaction holds the write lock already; PostgreSQL serialises the benches that
    // open a new database at once with a lock of its own, held to the end of the transaction.
    if (db.driverName() == postgresDriver)
        runText(db, QStringLiteral("SELECT pg_advisory_xact_lock(7465730118)"),
                QStringLiteral("cannot lock the schema"));
    // Another program may have created or migrated it meanwhile: look again under the lock.
    int version = 0;
    // Example: two benches open a new database at once; the second waits for the lock, then finds
    // the version table the first created and starts from its version.
    if (hasVersionTable(db)) {
        version = readVersion(db);
    } else {
        runText(db, QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                QStringLiteral("cannot create the schema"));
        // A new database starts at version 0, so every step runs.
        runText(db, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
                QStringLiteral("cannot create the schema"));
    }
    if (version > knownVersion())
        failed(db, QStringLiteral("its schema version %1 is newer than this program knows (%2)")
                       .arg(version)
                       .arg(knownVersion()));
    const QString id = idColumn(db.driverName());
    // Example: a new database runs steps 0 to 5 in order, each statement reporting the version it
    // was heading for if it fails.
    for (int step = version; step < knownVersion(); ++step) {
        const TSchemaStep schemaStep = schemaSteps()[static_cast<std::size_t>(step)];
        for (const QString& sql : schemaStep(id))
            runText(db, sql,
                    QStringLiteral("cannot update the schema to version %1").arg(step + 1));
        // The existing records are chained inside the same transaction, before later steps add
        // their columns; those columns start as NULL, which content hashing leaves out, so the
        // links still match the rows afterwards.
        if (schemaStep == recordChain)
            historychain::chainExisting(db);
    }
    // The version is written once, after every step has succeeded.
    QSqlQuery q = prepared(db, QStringLiteral("UPDATE schema_version SET version = ?"));
    q.addBindValue(knownVersion());
    run(db, q, QStringLiteral("cannot update the schema version"));
    transaction.commit();
    return knownVersion();
}

// A server that does not answer (stopped, or behind a dropped network) holds a connect for as
// long as the client library lets it: the wait is bounded like a lock wait. The client library
// counts whole seconds, two at the least; an Options entry of the user's own stays.
QString postgresConnectOptions(const QString& options, std::chrono::milliseconds lockWait) {
    if (options.contains(QLatin1String("connect_timeout")))
        return options;
    // Example: a wait of 500 ms gives (500 + 999) / 1000 = 1, raised to 2, so "connect_timeout=2";
    // with options "sslmode=require" the result is "sslmode=require;connect_timeout=2". Options
    // already containing connect_timeout are returned unchanged.
    const qint64 seconds = std::max<qint64>(2, (lockWait.count() + 999) / 1000);
    const QString timeout = QStringLiteral("connect_timeout=%1").arg(seconds);
    return options.trimmed().isEmpty() ? timeout : options + QLatin1Char(';') + timeout;
}

// Another session's lock on the history tables is waited for no longer than SQLite waits for a
// locked file; a store that records beside the work with an instrument also bounds every
// statement by the same time, so the history never holds up the instrument.
void boundPostgresWaits(const QSqlDatabase& db, std::chrono::milliseconds lockWait) {
    // At least 1 ms, since a value of 0 turns the PostgreSQL limit off.
    const qint64 ms = std::max<qint64>(1, lockWait.count());
    runText(db, QStringLiteral("SET lock_timeout = %1").arg(ms),
            QStringLiteral("cannot set up the connection"));
    // A store opened with a longer wait than historyRecordWait keeps the lock limit but gets no
    // statement limit.
    if (lockWait <= historyRecordWait)
        runText(db, QStringLiteral("SET statement_timeout = %1").arg(ms),
                QStringLiteral("cannot set up the connection"));
}

} // namespace

// Throws THistoryError at the first problem: an unsupported or missing driver, a folder that
// cannot be made, an open that fails, or a failure in setup or schema preparation. Once the named
// connection is added, every failure removes it again before throwing.
THistoryStore::THistoryStore(const THistoryConnection& connection,
                             std::chrono::milliseconds lockWait)
    : connectionName(QStringLiteral("vestrima-history-%1").arg(++connectionCounter)) {
    THistoryConnection c = connection;
    // An empty driver means SQLite.
    if (c.driver.isEmpty())
        c.driver = sqliteDriver;
    if (c.driver != sqliteDriver && c.driver != postgresDriver)
        throw THistoryError(
            QStringLiteral("history database %1: the database driver \"%2\" is not supported "
                           "(QSQLITE or QPSQL)")
                .arg(describe(c), c.driver));
    if (c.driver == sqliteDriver)
        c.database = sqliteFile(c);
    if (!QSqlDatabase::isDriverAvailable(c.driver))
        throw THistoryError(
            QStringLiteral("history database %1: the Qt SQL driver %2 is not installed")
                .arg(describe(c), c.driver));

    if (c.driver == sqliteDriver) {
        const QFileInfo file(c.database);
        // SQLite creates the database file but not its folder, so the folder is made first.
        if (!QDir().mkpath(file.absolutePath()))
            throw THistoryError(
                QStringLiteral("history database %1: cannot create the folder %2")
                    .arg(c.database, QDir::toNativeSeparators(file.absolutePath())));
    }

    bool opened = false;
    QString openError;
    {
        // The handle lives in its own scope so no copy of it is left when removeDatabase runs
        // after a failed open.
        QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, connectionName);
        db.setDatabaseName(c.database);
        if (c.driver == sqliteDriver) {
            // A negative wait becomes 0.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
                                     .arg(std::max<qint64>(0, lockWait.count())));
        } else {
            db.setHostName(c.host);
            if (c.port > 0)
                db.setPort(c.port);
            db.setUserName(c.user);
            db.setConnectOptions(postgresConnectOptions(c.options, lockWait));
        }
        opened = db.open();
        if (!opened)
            openError = db.lastError().text().trimmed();
    }
    if (!opened) {
        QSqlDatabase::removeDatabase(connectionName);
        throw THistoryError(
            QStringLiteral("history database %1: cannot open: %2").arg(describe(c), openError));
    }
    try {
        // database(name, false) returns the connection without trying to open it again.
        const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (c.driver == sqliteDriver)
            runText(db, QStringLiteral("PRAGMA foreign_keys = ON"),
                    QStringLiteral("cannot set up the connection"));
        else
            boundPostgresWaits(db, lockWait);
        // Schema preparation may throw THistoryBusy when another program holds the lock; the catch
        // below closes the connection and rethrows the exception unchanged.
        prepareSchema(db);
    } catch (...) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
        throw;
    }
}

// The handle is dropped in its own scope before the named connection is removed.
THistoryStore::~THistoryStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// Reads the version row on each call rather than keeping the one found at opening.
int THistoryStore::schemaVersion() const {
    return readVersion(QSqlDatabase::database(connectionName, false));
}

qint64 THistoryStore::record(const THistoryEntry& entry) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // The column holds text: bytes that are not UTF-8 would come back changed.
    const QString configuration = QString::fromUtf8(entry.configuration);
    // Example: bytes with an invalid UTF-8 sequence decode to a replacement character and encode
    // back differently, so the entry is refused before any transaction starts.
    if (configuration.toUtf8() != entry.configuration)
        failed(db, QStringLiteral("the configuration of an entry is not UTF-8 text"));
    TTransaction transaction(db);
    QSqlQuery q = prepared(
        db, QStringLiteral("INSERT INTO entries (kind, time, username, model, model_name, serial, "
                           "revision, port, configuration, detail, calibration_session) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(historyKindName(entry.kind));
    // An invalid time means now; an empty user means the account this program runs under.
    q.addBindValue(timeText(entry.time.isValid() ? entry.time : nowUtc()));
    q.addBindValue(text(entry.user.isEmpty() ? currentUser() : entry.user));
    bindInstrument(q, entry.instrument);
    // An empty configuration is stored as NULL rather than as empty text.
    q.addBindValue(entry.configuration.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                 : QVariant(configuration));
    q.addBindValue(text(entry.detail));
    // A session id of 0 or less is stored as NULL.
    q.addBindValue(entry.calibrationSession > 0 ? QVariant(entry.calibrationSession)
                                                : QVariant(QMetaType::fromType<qint64>()));
    const qint64 id = insertReturningId(db, q, QStringLiteral("cannot record an entry"));
    if (!entry.registers.empty()) {
        // One prepared statement serves every register, bound anew each time.
        QSqlQuery r = prepared(db, QStringLiteral("INSERT INTO entry_registers "
                                                  "(entry, number, value, valid) "
                                                  "VALUES (?, ?, ?, ?)"));
        for (const THistoryRegister& reg : entry.registers) {
            r.addBindValue(id);
            r.addBindValue(static_cast<int>(reg.number));
            r.addBindValue(static_cast<qint64>(reg.value));
            r.addBindValue(reg.valid ? 1 : 0);
            run(db, r, QStringLiteral("cannot record register %1 of an entry").arg(reg.number));
        }
    }
    // The link is appended after the registers, so its content covers them, and in the same
    // transaction, so the entry and its link commit or roll back together.
    historychain::append(db, historychain::entryKind, id);
    transaction.commit();
    return id;
}

// Collects what visitEntries hands over, newest first.
std::vector<THistoryEntry> THistoryStore::entries(std::uint32_t serial) const {
    std::vector<THistoryEntry> out;
    visitEntries(serial, [&](THistoryEntry&& entry) { out.push_back(std::move(entry)); });
    return out;
}

void THistoryStore::visitEntries(std::uint32_t serial,
                                 const std::function<void(THistoryEntry&&)>& visit) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // A batch of entries at a time, then their registers in one query rather than one query per
    // entry; the next batch goes on after the last entry handed over. No query is left open
    // while the caller has an entry (PostgreSQL reads one result at a time).
    constexpr int batchSize = 256;
    // Example: if a batch ends with an entry at time text T and id 90, the next batch asks for
    // time < T, or time = T and id < 90, so entries sharing a time are neither repeated nor
    // skipped.
    std::optional<std::pair<QString, qint64>> after; // the last entry's time text and id
    for (;;) {
        std::vector<THistoryEntry> batch;
        QString lastTime;
        {
            QSqlQuery q = prepared(
                db, QStringLiteral("SELECT %1 FROM entries WHERE serial = ?%2 "
                                   "ORDER BY time DESC, id DESC LIMIT %3")
                        .arg(entryColumns,
                             after ? QStringLiteral(" AND (time < ? OR (time = ? AND id < ?))")
                                   : QString())
                        .arg(batchSize));
            q.addBindValue(static_cast<qint64>(serial));
            if (after) {
                q.addBindValue(after->first);
                q.addBindValue(after->first);
                q.addBindValue(after->second);
            }
            const QString what =
                QStringLiteral("cannot read the entries of serial number %1").arg(serial);
            run(db, q, what);
            while (q.next()) {
                batch.push_back(entryFrom(db, q));
                // Rows come newest first, so after the loop lastTime holds the time text of the
                // batch's last entry.
                lastTime = q.value(2).toString();
            }
            if (q.lastError().isValid())
                failed(db, what, q.lastError());
        }
        if (batch.empty())
            return;
        {
            QStringList marks;
            QHash<qint64, THistoryEntry*> byId;
            for (THistoryEntry& entry : batch) {
                marks << QStringLiteral("?");
                byId.insert(entry.id, &entry);
            }
            // One IN list with a placeholder per entry fetches the batch's registers; byId routes
            // each row to its entry, and a row whose entry is not in the batch is ignored.
            QSqlQuery r = prepared(db, QStringLiteral("SELECT entry, number, value, valid "
                                                      "FROM entry_registers WHERE entry IN (%1) "
                                                      "ORDER BY entry, number")
                                           .arg(marks.join(QLatin1Char(','))));
            for (const THistoryEntry& entry : batch)
                r.addBindValue(entry.id);
            const QString what =
                QStringLiteral("cannot read the registers of serial number %1").arg(serial);
            run(db, r, what);
            while (r.next()) {
                if (THistoryEntry* entry = byId.value(r.value(0).toLongLong()))
                    entry->registers.push_back(registerFrom(r, 1));
            }
            if (r.lastError().isValid())
                failed(db, what, r.lastError());
        }
        // The keyset is taken from the last entry before the entries are moved out of the batch.
        after.emplace(lastTime, batch.back().id);
        // A batch shorter than 256 ends the walk; after a full batch the loop asks again, and an
        // empty answer returns before visiting anything.
        const bool last = batch.size() < std::size_t(batchSize);
        for (THistoryEntry& entry : batch)
            visit(std::move(entry));
        if (last)
            return;
    }
}

// nullopt for an unknown id; the registers are read only when the row exists, after its query is
// closed.
std::optional<THistoryEntry> THistoryStore::entry(qint64 id) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    std::optional<THistoryEntry> out;
    {
        QSqlQuery q =
            prepared(db, QStringLiteral("SELECT %1 FROM entries WHERE id = ?").arg(entryColumns));
        q.addBindValue(id);
        run(db, q, QStringLiteral("cannot read entry %1").arg(id));
        if (q.next())
            out = entryFrom(db, q);
    }
    if (out)
        readRegisters(db, *out);
    return out;
}

qint64 THistoryStore::beginCalibration(const THistoryInstrument& instrument,
                                       const QString& technician) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    QSqlQuery q = prepared(db, QStringLiteral("INSERT INTO calibration_sessions (model, "
                                              "model_name, serial, revision, port, username, "
                                              "technician, started) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    bindInstrument(q, instrument);
    // The username is the account running the program; only the technician comes from the caller.
    q.addBindValue(text(currentUser()));
    q.addBindValue(text(technician));
    q.addBindValue(timeText(nowUtc()));
    const qint64 id =
        insertReturningId(db, q, QStringLiteral("cannot begin a calibration session"));
    // The new session is chained at once, so it has a link even before its first point.
    historychain::append(db, historychain::sessionKind, id);
    transaction.commit();
    return id;
}

namespace {

// Sessions calibrated in the window before it recorded calibration words hold the whole 32-bit
// register of an input or output point; a calibration word has 16 bits, so such a value is shown as
// the half its point writes. Flow rows always keep the whole register.
std::uint32_t storedWord(const TCalibrationPointRecord& p, qint64 stored) {
    const auto value = static_cast<std::uint32_t>(stored);
    // Example: a stored 0x12345678 at a low point gives 0x5678 and at a high point 0x1234; values
    // up to 0xFFFF and every flow row come back unchanged.
    if (p.direction == QLatin1String("flow") || value <= 0xFFFFu)
        return value;
    return p.lowPoint ? (value & 0xFFFFu) : (value >> 16);
}

// Example: an input point "P1" of register 12, low, nothing sent, 100 before and 120 after, gives
// "input P1: register 12 low, 100 -> 120"; a failed step ends in ", failed".
QString pointDetail(const TCalibrationPointRecord& p) {
    if (p.direction == QLatin1String("check")) {
        // An external meter's readings of an output point; no word changes.
        QStringList readings;
        for (const double r : p.readings)
            readings << QString::number(r, 'g', 10);
        return QStringLiteral("check %1: meter %2").arg(p.point, readings.join(QLatin1Char(' ')));
    }
    QString detail =
        QStringLiteral("%1 %2: register %3").arg(p.direction, p.point).arg(p.registerNumber);
    if (p.direction != QLatin1String("flow"))
        detail += p.lowPoint ? QStringLiteral(" low") : QStringLiteral(" high");
    if (p.direction == QLatin1String("flow")) {
        // A flow row's register holds the velocity in its upper half and the ADC count in its
        // lower half: said as the linearisation table shows them, never as the packed value.
        detail += QStringLiteral(", velocity %1, ADC %2 -> %3")
                      .arg(highWord(p.asLeft))
                      .arg(lowWord(p.asFound))
                      .arg(lowWord(p.asLeft));
    } else {
        if (p.rawSent)
            detail += QStringLiteral(", sent %1").arg(*p.rawSent);
        detail += QStringLiteral(", %1 -> %2").arg(p.asFound).arg(p.asLeft);
    }
    if (!p.succeeded)
        detail += QStringLiteral(", failed");
    return detail;
}

} // namespace

void THistoryStore::addCalibrationPoint(qint64 session, const TCalibrationPointRecord& point) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    const std::optional<TCalibrationSession> row = sessionRow(db, session);
    // A missing or finished session refuses the point, and nothing is written.
    if (!row)
        failed(db, QStringLiteral("there is no calibration session %1").arg(session));
    if (row->finished.isValid())
        failed(db, QStringLiteral("calibration session %1 is already finished").arg(session));
    // The point and its entry share one time; an invalid time means now.
    const QDateTime time = point.time.isValid() ? point.time : nowUtc();
    {
        QSqlQuery q =
            prepared(db, QStringLiteral("INSERT INTO calibration_points (session, "
                                        "direction, point, register_number, low_point, "
                                        "raw_sent, as_found, as_left, succeeded, time, "
                                        "other_word, signal_type, readings) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(session);
        q.addBindValue(text(point.direction));
        q.addBindValue(text(point.point));
        q.addBindValue(static_cast<int>(point.registerNumber));
        q.addBindValue(point.lowPoint ? 1 : 0);
        q.addBindValue(point.rawSent ? QVariant(static_cast<qint64>(*point.rawSent))
                                     : QVariant(QMetaType::fromType<qint64>()));
        q.addBindValue(static_cast<qint64>(point.asFound));
        q.addBindValue(static_cast<qint64>(point.asLeft));
        q.addBindValue(point.succeeded ? 1 : 0);
        q.addBindValue(timeText(time));
        q.addBindValue(point.otherWord ? QVariant(static_cast<qint64>(*point.otherWord))
                                       : QVariant(QMetaType::fromType<qint64>()));
        q.addBindValue(point.signalType ? QVariant(*point.signalType)
                                        : QVariant(QMetaType::fromType<int>()));
        q.addBindValue(point.readings.empty() ? QVariant(QMetaType::fromType<QString>())
                                              : QVariant(readingsText(point.readings)));
        run(db, q, QStringLiteral("cannot record a point of calibration session %1").arg(session));
    }
    {
        QSqlQuery q = prepared(db, QStringLiteral("INSERT INTO entries (kind, time, username, "
                                                  "model, model_name, serial, revision, port, "
                                                  "detail, calibration_session) "
                                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                                  "RETURNING id"));
        q.addBindValue(historyKindName(THistoryKind::CalibrationStep));
        q.addBindValue(timeText(time));
        q.addBindValue(text(currentUser()));
        // The step entry takes the instrument from the session row, not from the point.
        bindInstrument(q, row->instrument);
        q.addBindValue(pointDetail(point));
        q.addBindValue(session);
        const qint64 step =
            insertReturningId(db, q, QStringLiteral("cannot record a calibration step"));
        // Each step entry gets a link of its own, like any other entry.
        historychain::append(db, historychain::entryKind, step);
    }
    // The session is linked again after its new point, so its newest link covers every point it
    // now has; verify compares only that link with the rows.
    historychain::append(db, historychain::sessionKind, session);
    transaction.commit();
}

void THistoryStore::finishCalibration(qint64 session) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    if (!sessionRow(db, session))
        failed(db, QStringLiteral("there is no calibration session %1").arg(session));
    // A session finished once keeps its first end.
    QSqlQuery q = prepared(db, QStringLiteral("UPDATE calibration_sessions SET finished = ? "
                                              "WHERE id = ? AND finished IS NULL"));
    q.addBindValue(timeText(nowUtc()));
    q.addBindValue(session);
    run(db, q, QStringLiteral("cannot finish calibration session %1").arg(session));
    // The link is added only when a row changed, so finishing a session twice adds no second link.
    if (q.numRowsAffected() > 0)
        historychain::append(db, historychain::sessionKind, session);
    transaction.commit();
}

// Every detail column is overwritten, an absent value becoming NULL or empty text, so the caller
// passes the whole set of details, not only the ones that changed.
void THistoryStore::setCalibrationDetails(qint64 session, const TCalibrationDetails& details) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    if (!sessionRow(db, session))
        failed(db, QStringLiteral("there is no calibration session %1").arg(session));
    QSqlQuery q = prepared(db, QStringLiteral("UPDATE calibration_sessions SET reference = ?, "
                                              "reference_certificate = ?, reference_due = ?, "
                                              "temperature = ?, humidity = ?, tolerance = ?, "
                                              "remarks = ?, next_calibration = ?, customer = ?, "
                                              "procedure_reference = ?, tolerance_value = ?, "
                                              "tolerance_unit = ?, reference_uncertainty = ?, "
                                              "decision_rule = ? WHERE id = ?"));
    const QVariant noNumber(QMetaType::fromType<double>());
    q.addBindValue(text(details.reference));
    q.addBindValue(text(details.referenceCertificate));
    q.addBindValue(dateValue(details.referenceDue));
    q.addBindValue(details.temperature ? QVariant(*details.temperature) : noNumber);
    q.addBindValue(details.humidity ? QVariant(*details.humidity) : noNumber);
    // Example: a tolerance of 3.6 counts is stored as 4 in the count column with value and unit
    // NULL; 0.05 mA goes to value and unit with the count column NULL.
    const bool counts = details.tolerance && details.tolerance->unit == TToleranceUnit::Counts;
    q.addBindValue(counts ? QVariant(static_cast<qint64>(std::llround(details.tolerance->value)))
                          : QVariant(QMetaType::fromType<qint64>()));
    q.addBindValue(text(details.remarks));
    q.addBindValue(dateValue(details.nextCalibration));
    q.addBindValue(text(details.customer));
    q.addBindValue(text(details.procedure));
    q.addBindValue(details.tolerance && !counts ? QVariant(details.tolerance->value) : noNumber);
    q.addBindValue(details.tolerance && !counts
                       ? QVariant(QLatin1String(toleranceUnitSign(details.tolerance->unit)))
                       : QVariant(QMetaType::fromType<QString>()));
    q.addBindValue(details.referenceUncertainty ? QVariant(*details.referenceUncertainty)
                                                : noNumber);
    q.addBindValue(details.decisionRule ? QVariant(decisionRuleText(*details.decisionRule))
                                        : QVariant(QMetaType::fromType<QString>()));
    q.addBindValue(session);
    run(db, q, QStringLiteral("cannot store the details of calibration session %1").arg(session));
    // The session is linked again because its content changed.
    historychain::append(db, historychain::sessionKind, session);
    transaction.commit();
}

// Replaces the technician's name of an existing session; an unknown session fails before anything
// is written.
void THistoryStore::setCalibrationTechnician(qint64 session, const QString& technician) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    if (!sessionRow(db, session))
        failed(db, QStringLiteral("there is no calibration session %1").arg(session));
    QSqlQuery q =
        prepared(db, QStringLiteral("UPDATE calibration_sessions SET technician = ? WHERE id = ?"));
    q.addBindValue(text(technician));
    q.addBindValue(session);
    run(db, q,
        QStringLiteral("cannot store the technician of calibration session %1").arg(session));
    transaction.commit();
}

// nullopt for an unknown session; otherwise the points in the order they were added and the hash
// of the session's newest link, empty when it has none.
std::optional<TCalibrationSession> THistoryStore::calibrationSession(qint64 id) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    std::optional<TCalibrationSession> session = sessionRow(db, id);
    if (!session)
        return session;
    QSqlQuery q = prepared(db, QStringLiteral("SELECT direction, point, register_number, "
                                              "low_point, raw_sent, as_found, as_left, "
                                              "succeeded, time, other_word, signal_type, "
                                              "readings FROM calibration_points "
                                              "WHERE session = ? ORDER BY id"));
    q.addBindValue(id);
    run(db, q, QStringLiteral("cannot read the points of calibration session %1").arg(id));
    while (q.next()) {
        TCalibrationPointRecord p;
        p.direction = q.value(0).toString();
        p.point = q.value(1).toString();
        p.registerNumber = static_cast<std::uint8_t>(q.value(2).toInt());
        p.lowPoint = q.value(3).toInt() != 0;
        if (!q.value(4).isNull())
            p.rawSent = q.value(4).toLongLong();
        // Older rows may hold a whole register; storedWord reduces them to the word their point
        // writes.
        p.asFound = storedWord(p, q.value(5).toLongLong());
        p.asLeft = storedWord(p, q.value(6).toLongLong());
        p.succeeded = q.value(7).toInt() != 0;
        p.time = timeFromText(q.value(8));
        if (!q.value(9).isNull())
            p.otherWord = static_cast<std::uint32_t>(q.value(9).toLongLong());
        if (!q.value(10).isNull())
            p.signalType = q.value(10).toInt();
        p.readings = readingsFrom(q.value(11));
        session->points.push_back(p);
    }
    session->hash = historychain::latestHash(db, historychain::sessionKind, id);
    return session;
}

THistoryChainCheck THistoryStore::verifyChain() const {
    return historychain::verify(QSqlDatabase::database(connectionName, false));
}

// Newest start first; the sessions come without points or chain hash.
std::vector<TCalibrationSession> THistoryStore::calibrationSessions(std::uint32_t serial) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery q = prepared(db, QStringLiteral("SELECT %1 FROM calibration_sessions "
                                              "WHERE serial = ? ORDER BY started DESC, id DESC")
                                   .arg(sessionColumns));
    q.addBindValue(static_cast<qint64>(serial));
    run(db, q,
        QStringLiteral("cannot read the calibration sessions of serial number %1").arg(serial));
    std::vector<TCalibrationSession> out;
    while (q.next())
        out.push_back(sessionFrom(q));
    return out;
}

namespace {

// The names stored in the state column of serial_allocations.
const std::array<std::pair<TSerialState, const char*>, 4> serialStates{{
    {TSerialState::Reserved, "reserved"},
    {TSerialState::Used, "used"},
    {TSerialState::Spoiled, "spoiled"},
    {TSerialState::Claimed, "claimed"},
}};

QString serialStateName(TSerialState state) {
    for (const auto& [s, name] : serialStates) {
        if (s == state)
            return QLatin1String(name);
    }
    return {};
}

TSerialState serialStateFromName(const QString& name) {
    for (const auto& [s, text] : serialStates) {
        if (name == QLatin1String(text))
            return s;
    }
    // A state a newer program wrote: the number is given out in any case.
    return TSerialState::Spoiled;
}

QVariant optionalNumber(const std::optional<std::uint32_t>& value) {
    // An absent number is bound as a NULL of the integer type.
    return value ? QVariant(static_cast<qint64>(*value)) : QVariant(QMetaType::fromType<qint64>());
}

// A number of a model and year taken in the given state by this bench, now. A number already
// in the table stays as it is when keepExisting says so; otherwise it fails the statement.
void insertAllocation(const QSqlDatabase& db, TModelKind model, int year, qint64 number,
                      TSerialState state, const QString& port, bool keepExisting,
                      const QString& what) {
    // ON CONFLICT DO NOTHING turns a duplicate (model, year, number) into no change; without it
    // the primary key makes the statement fail.
    QSqlQuery q =
        prepared(db, QStringLiteral("INSERT INTO serial_allocations (model, year, "
                                    "number, state, port, username, time, reason) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)") +
                         (keepExisting ? QStringLiteral(" ON CONFLICT DO NOTHING") : QString()));
    q.addBindValue(kindNumber(model));
    q.addBindValue(year);
    q.addBindValue(number);
    q.addBindValue(serialStateName(state));
    q.addBindValue(text(port));
    q.addBindValue(text(currentUser()));
    q.addBindValue(timeText(nowUtc()));
    // The reason starts empty; settleSerialNumber fills it in.
    q.addBindValue(QStringLiteral(""));
    run(db, q, what);
}

} // namespace

// Returns the next number after the highest ever given out for the model and year, skipping
// numbers already found on an instrument in the entries; nullopt when serialRegisterValue has no
// value for the number, in which case the transaction rolls back with nothing written.
std::optional<std::uint32_t> THistoryStore::reserveSerialNumber(TModelKind model, int year,
                                                                const QString& port) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    // SQLite's transaction holds the write lock already; on PostgreSQL two benches reading the
    // same highest number at once would both take the next one.
    if (db.driverName() == postgresDriver)
        runText(db, QStringLiteral("SELECT pg_advisory_xact_lock(7465730119)"),
                QStringLiteral("cannot lock the serial numbers"));
    qint64 highest = 0;
    {
        QSqlQuery q = prepared(db, QStringLiteral("SELECT MAX(number) FROM serial_allocations "
                                                  "WHERE model = ? AND year = ?"));
        q.addBindValue(kindNumber(model));
        q.addBindValue(year);
        run(db, q, QStringLiteral("cannot read the serial numbers given out"));
        // No allocation for the model and year yet makes MAX NULL, so the search starts at 1.
        if (q.next() && !q.value(0).isNull())
            highest = q.value(0).toLongLong();
    }
    QSqlQuery seen = prepared(db, QStringLiteral("SELECT 1 FROM entries WHERE serial = ? AND "
                                                 "model = ? LIMIT 1"));
    // Example: with 41 the highest given out, 42 is tried; if an entry of this model already
    // carries 42's register value, 43 is tried, and so on. A skipped number is not recorded, so
    // each reservation checks it again.
    for (qint64 number = highest + 1;; ++number) {
        const std::optional<std::uint32_t> value = serialRegisterValue(year, number);
        if (!value)
            return std::nullopt;
        // A number written by hand ("serialize", the window) is on an instrument already.
        seen.bindValue(0, static_cast<qint64>(*value));
        seen.bindValue(1, kindNumber(model));
        run(db, seen, QStringLiteral("cannot read the serial numbers of the history"));
        const bool onInstrument = seen.next();
        // finish releases the result so the same prepared statement can run again for the next
        // number.
        seen.finish();
        if (onInstrument)
            continue;
        insertAllocation(
            db, model, year, number, TSerialState::Reserved, port, false,
            QStringLiteral("cannot reserve serial number %1/%2").arg(year).arg(number));
        transaction.commit();
        return static_cast<std::uint32_t>(number);
    }
}

// Changes only a number still reserved; settling the same number twice, or one never reserved,
// fails with "it is not reserved".
void THistoryStore::settleSerialNumber(TModelKind model, int year, std::uint32_t number,
                                       TSerialState state, const QString& reason) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    QSqlQuery q = prepared(db, QStringLiteral("UPDATE serial_allocations SET state = ?, "
                                              "reason = ?, time = ? WHERE model = ? AND "
                                              "year = ? AND number = ? AND state = ?"));
    q.addBindValue(serialStateName(state));
    q.addBindValue(text(reason));
    q.addBindValue(timeText(nowUtc()));
    q.addBindValue(kindNumber(model));
    q.addBindValue(year);
    q.addBindValue(static_cast<qint64>(number));
    q.addBindValue(serialStateName(TSerialState::Reserved));
    const QString what = QStringLiteral("cannot settle serial number %1/%2").arg(year).arg(number);
    run(db, q, what);
    if (q.numRowsAffected() != 1)
        failed(db, what + QStringLiteral(": it is not reserved"));
    transaction.commit();
}

// An allocation already there, in any state, is kept as it is without error.
void THistoryStore::claimSerialNumber(TModelKind model, int year, std::uint32_t number,
                                      const QString& port) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    insertAllocation(db, model, year, static_cast<qint64>(number), TSerialState::Claimed, port,
                     true,
                     QStringLiteral("cannot claim serial number %1/%2").arg(year).arg(number));
    transaction.commit();
}

// Refuses a number already allocated in any state or already on an instrument of the model in the
// entries; on PostgreSQL it takes the same lock as reserveSerialNumber, so the two cannot give out
// one number at once.
void THistoryStore::claimSerialNumberForWriting(TModelKind model, int year, std::uint32_t number,
                                                const QString& port) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    if (db.driverName() == postgresDriver)
        runText(db, QStringLiteral("SELECT pg_advisory_xact_lock(7465730119)"),
                QStringLiteral("cannot lock the serial numbers"));
    const QString what = QStringLiteral("cannot claim serial number %1/%2").arg(year).arg(number);
    {
        QSqlQuery q = prepared(db, QStringLiteral("SELECT state, port, username, time FROM "
                                                  "serial_allocations WHERE model = ? AND "
                                                  "year = ? AND number = ?"));
        q.addBindValue(kindNumber(model));
        q.addBindValue(year);
        q.addBindValue(static_cast<qint64>(number));
        run(db, q, what);
        if (q.next())
            failed(db, QStringLiteral("serial number %1/%2 is %3 already (port %4, %5, %6)")
                           .arg(year)
                           .arg(number)
                           .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()));
    }
    // A number without a register value cannot be looked up in the entries and is claimed on the
    // allocation check alone.
    if (const std::optional<std::uint32_t> value = serialRegisterValue(year, number)) {
        QSqlQuery seen = prepared(db, QStringLiteral("SELECT port, time FROM entries WHERE "
                                                     "serial = ? AND model = ? LIMIT 1"));
        seen.addBindValue(static_cast<qint64>(*value));
        seen.addBindValue(kindNumber(model));
        run(db, seen, what);
        if (seen.next())
            failed(db, QStringLiteral("serial number %1/%2 is on an instrument already (port "
                                      "%3, %4)")
                           .arg(year)
                           .arg(number)
                           .arg(seen.value(0).toString(), seen.value(1).toString()));
    }
    insertAllocation(db, model, year, static_cast<qint64>(number), TSerialState::Claimed, port,
                     false, what);
    transaction.commit();
}

std::vector<TSerialAllocation> THistoryStore::serialAllocations(TModelKind model, int year) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery q = prepared(db, QStringLiteral("SELECT number, state, port, username, time, reason "
                                              "FROM serial_allocations WHERE model = ? AND "
                                              "year = ? ORDER BY number"));
    q.addBindValue(kindNumber(model));
    q.addBindValue(year);
    run(db, q, QStringLiteral("cannot read the serial numbers given out"));
    std::vector<TSerialAllocation> out;
    while (q.next()) {
        TSerialAllocation a;
        a.number = static_cast<std::uint32_t>(q.value(0).toLongLong());
        // An unknown state name reads as Spoiled.
        a.state = serialStateFromName(q.value(1).toString());
        a.port = q.value(2).toString();
        a.user = q.value(3).toString();
        a.time = timeFromText(q.value(4));
        a.reason = q.value(5).toString();
        out.push_back(a);
    }
    return out;
}

// Production batches and their results get no record-chain link; an invalid start time means now
// and an empty user the running account.
qint64 THistoryStore::beginProvisionBatch(const TProvisionBatch& batch) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    QSqlQuery q = prepared(db, QStringLiteral("INSERT INTO provision_batches (started, username, "
                                              "file_name, file_checksum, serial_year) "
                                              "VALUES (?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(timeText(batch.started.isValid() ? batch.started : nowUtc()));
    q.addBindValue(text(batch.user.isEmpty() ? currentUser() : batch.user));
    q.addBindValue(text(batch.fileName));
    q.addBindValue(text(batch.fileChecksum));
    q.addBindValue(batch.serialYear);
    const qint64 id = insertReturningId(db, q, QStringLiteral("cannot begin a production batch"));
    transaction.commit();
    return id;
}

void THistoryStore::addProvisionResult(qint64 batch, const TProvisionRecord& record) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    QSqlQuery q = prepared(db, QStringLiteral("INSERT INTO provision_results (batch, time, port, "
                                              "model, model_name, serial, revision, result, "
                                              "reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The foreign key refuses a batch id that does not exist; on SQLite it is enforced because the
    // constructor switched foreign keys on.
    q.addBindValue(batch);
    q.addBindValue(timeText(record.time.isValid() ? record.time : nowUtc()));
    q.addBindValue(text(record.port));
    q.addBindValue(kindNumber(record.model));
    q.addBindValue(text(record.modelName));
    q.addBindValue(optionalNumber(record.serial));
    q.addBindValue(optionalNumber(record.revision));
    q.addBindValue(text(record.result));
    q.addBindValue(text(record.reason));
    run(db, q, QStringLiteral("cannot record an instrument of production batch %1").arg(batch));
    transaction.commit();
}

// Only an unfinished batch changes; finishing it again, or an unknown id, changes nothing and
// raises no error.
void THistoryStore::finishProvisionBatch(qint64 batch) {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TTransaction transaction(db);
    QSqlQuery q = prepared(db, QStringLiteral("UPDATE provision_batches SET finished = ? "
                                              "WHERE id = ? AND finished IS NULL"));
    q.addBindValue(timeText(nowUtc()));
    q.addBindValue(batch);
    run(db, q, QStringLiteral("cannot finish production batch %1").arg(batch));
    transaction.commit();
}

std::optional<TProvisionBatch> THistoryStore::provisionBatch(qint64 id) const {
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    TProvisionBatch batch;
    {
        QSqlQuery q = prepared(db, QStringLiteral("SELECT id, started, finished, username, "
                                                  "file_name, file_checksum, serial_year "
                                                  "FROM provision_batches WHERE id = ?"));
        q.addBindValue(id);
        run(db, q, QStringLiteral("cannot read production batch %1").arg(id));
        // An unknown batch gives nullopt before any result is read.
        if (!q.next())
            return std::nullopt;
        batch.id = q.value(0).toLongLong();
        batch.started = timeFromText(q.value(1));
        batch.finished = timeFromText(q.value(2));
        batch.user = q.value(3).toString();
        batch.fileName = q.value(4).toString();
        batch.fileChecksum = q.value(5).toString();
        batch.serialYear = q.value(6).toInt();
    }
    QSqlQuery q = prepared(db, QStringLiteral("SELECT time, port, model, model_name, serial, "
                                              "revision, result, reason FROM provision_results "
                                              "WHERE batch = ? ORDER BY id"));
    q.addBindValue(id);
    run(db, q, QStringLiteral("cannot read the instruments of production batch %1").arg(id));
    while (q.next()) {
        TProvisionRecord r;
        r.time = timeFromText(q.value(0));
        r.port = q.value(1).toString();
        r.model = kindFromNumber(q.value(2).toLongLong()).value_or(TModelKind::NotSet);
        r.modelName = q.value(3).toString();
        if (!q.value(4).isNull())
            r.serial = static_cast<std::uint32_t>(q.value(4).toLongLong());
        if (!q.value(5).isNull())
            r.revision = static_cast<std::uint32_t>(q.value(5).toLongLong());
        r.result = q.value(6).toString();
        r.reason = q.value(7).toString();
        batch.results.push_back(r);
    }
    return batch;
}

// Each value set in other replaces the one here; an empty text, an invalid date or an unset
// optional in other never clears what this holds. Example: reference "R1" here and "" in other
// keeps "R1".
TCalibrationDetails TCalibrationDetails::overriddenBy(const TCalibrationDetails& other) const {
    TCalibrationDetails d = *this;
    const auto take = [](QString& mine, const QString& theirs) {
        if (!theirs.isEmpty())
            mine = theirs;
    };
    take(d.reference, other.reference);
    take(d.referenceCertificate, other.referenceCertificate);
    take(d.remarks, other.remarks);
    take(d.customer, other.customer);
    take(d.procedure, other.procedure);
    if (other.referenceDue.isValid())
        d.referenceDue = other.referenceDue;
    if (other.nextCalibration.isValid())
        d.nextCalibration = other.nextCalibration;
    if (other.temperature)
        d.temperature = other.temperature;
    if (other.humidity)
        d.humidity = other.humidity;
    if (other.tolerance)
        d.tolerance = other.tolerance;
    if (other.referenceUncertainty)
        d.referenceUncertainty = other.referenceUncertainty;
    if (other.decisionRule)
        d.decisionRule = other.decisionRule;
    return d;
}

QString localTimeText(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    // Example: an offset of -12600 s gives 210 minutes, so the zone reads "UTC-03:30".
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("UTC%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    const QString name = local.timeZoneAbbreviation();
    const QString when = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Some zones have no abbreviation of their own and name themselves by the offset.
    if (name.isEmpty() || name.startsWith(QLatin1String("UTC")) ||
        name.startsWith(QLatin1String("GMT")) || name.startsWith(QLatin1Char('+')) ||
        name.startsWith(QLatin1Char('-')))
        return when + QLatin1Char(' ') + zone;
    // The result reads as the local time, the zone's name and the offset in parentheses; a zone
    // whose name is empty or only an offset gets the offset alone.
    return QStringLiteral("%1 %2 (%3)").arg(when, name, zone);
}
