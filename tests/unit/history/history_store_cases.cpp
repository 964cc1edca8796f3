/*
 * Tests for the history store against a real database given by the fixture's connection. The store
 * records instrument entries with their registers and configuration, and calibration sessions with
 * their points and certificate details. It also keeps a hash chain over those records, serial
 * number allocations, and production batches. Most tests write through one store and read back
 * through it or through a second one. Some tests change rows behind the store with executeDirectly
 * and check that the chain walk names the changed record. The concurrency tests run separate
 * processes or threads against one database and check that they keep one chain and one sequence of
 * serial numbers.
 */
#include "history_store_cases.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "config/serial_number.h"

// Runs one SQL statement on its own connection, outside the store, so tests can change or seed
// rows as another program would. Each call registers a connection under a new name and removes it
// at the end.
void executeDirectly(const THistoryConnection& c, const QString& sql) {
    // Qt keeps database connections in a process-wide registry keyed by name, so every call takes
    // the next number; the counter is atomic because tests in this file call it from several
    // threads.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("history-test-direct-%1").arg(++counter);
    {
        // Database and query live in this inner scope so both are destroyed before removeDatabase
        // runs, which Qt requires for the connection to be released.
        QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, name);
        db.setDatabaseName(c.database);
        db.setHostName(c.host);
        // A port of 0 or less leaves the driver's default, which also covers file-based drivers
        // where a port means nothing.
        if (c.port > 0)
            db.setPort(c.port);
        db.setUserName(c.user);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        // finish releases the statement before close, so the connection holds no open result when
        // it is removed.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

namespace {

// The revision 0x01020304 has four distinct bytes, so a byte-order or width error on the way
// through the database shows up in the revision that comes back.
THistoryInstrument gauge(std::uint32_t serial, const QString& port = QStringLiteral("COM3")) {
    return {TModelKind::RGauge, QStringLiteral("R-GAUGE"), serial, 0x01020304u, port};
}

// The date is fixed, and the seconds and milliseconds are not zero, so a round trip that drops
// milliseconds or the UTC spec fails the equality checks. The minute must be 0 to 59 for QTime to
// be valid.
QDateTime at(int minute) {
    return QDateTime(QDate(2026, 3, 14), QTime(9, minute, 30, 250), Qt::UTC);
}

// The three registers cover the full 32-bit range (0xFFFFFFFF), the highest register number 255,
// and an invalid register that holds 0, so each column must keep its value and flag.
THistoryEntry readEntry(std::uint32_t serial, int minute) {
    THistoryEntry e;
    e.kind = THistoryKind::Read;
    e.time = at(minute);
    e.user = QStringLiteral("banco2");
    e.instrument = gauge(serial);
    e.registers = {{0, 0x12345678u, true}, {7, 0xFFFFFFFFu, true}, {255, 0, false}};
    // Non-ASCII text and quotes must come back byte for byte.
    e.configuration = QByteArray(R"({"Device":0,"customMeasUnit":"m³/h","note":"\"x\""})");
    return e;
}

// Both words are whole 32-bit registers, and lowPoint is true, so an input point reads back the
// low half of each. For example, 0x00400100 becomes 0x0100. A flow point keeps the whole value.
TCalibrationPointRecord point(const char* direction, const char* name, std::uint8_t reg,
                              std::optional<std::int64_t> raw, bool succeeded = true) {
    TCalibrationPointRecord p;
    p.direction = QString::fromLatin1(direction);
    p.point = QString::fromLatin1(name);
    p.registerNumber = reg;
    p.lowPoint = true;
    p.rawSent = raw;
    p.asFound = 0x00400100u;
    p.asLeft = 0x00400123u;
    p.succeeded = succeeded;
    return p;
}

} // namespace

// Covers three kinds of entry, register storage, configuration bytes, the newest-first order, and
// lookup by id, including an id that does not exist.
TEST_F(HistoryStoreCases, entriesComeBackWithRegistersAndConfigurationNewestFirst) {
    THistoryStore store(connection);
    // On a fresh database, an instrument with no entries yields an empty list, not an error.
    EXPECT_TRUE(store.entries(0x0018007Bu).empty());

    const THistoryEntry older = readEntry(0x0018007Bu, 1);
    THistoryEntry upload = readEntry(0x0018007Bu, 2);
    upload.kind = THistoryKind::Upload;
    // Only the upload's first register differs from the older read's, so the comparison below
    // proves that each entry kept its own register rows.
    upload.registers[0].value = 0xCAFEu;
    THistoryEntry serial;
    serial.kind = THistoryKind::SerialNumber;
    serial.time = at(3);
    serial.instrument = gauge(0x0018007Bu, QStringLiteral("/dev/ttyUSB0"));
    // A serial-number entry has no registers or configuration, only a detail string; the checks on
    // list[0] confirm these come back empty.
    serial.detail = QStringLiteral("serial 24/123");
    // The highest serial number a register holds, on another instrument.
    const THistoryEntry other = readEntry(0xFFFFFFFFu, 4);

    const qint64 olderId = store.record(older);
    const qint64 uploadId = store.record(upload);
    const qint64 serialId = store.record(serial);
    // The other instrument's entry is written last and has the latest time (minute 4), so it would
    // come first if entries() did not filter by serial.
    const qint64 otherId = store.record(other);
    EXPECT_GT(uploadId, olderId);
    EXPECT_NE(serialId, otherId);

    const std::vector<THistoryEntry> list = store.entries(0x0018007Bu);
    // Order is by time, newest first: minute 3 (serial), then 2 (upload), then 1 (older); the
    // other instrument is left out.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, serialId);
    EXPECT_EQ(list[1].id, uploadId);
    EXPECT_EQ(list[2].id, olderId);

    const THistoryEntry& u = list[1];
    EXPECT_EQ(u.kind, THistoryKind::Upload);
    EXPECT_EQ(u.time, upload.time);
    // The time spec is checked separately because QDateTime equality compares instants and would
    // pass for a local time with the same instant.
    EXPECT_EQ(u.time.timeSpec(), Qt::UTC);
    EXPECT_EQ(u.user, QStringLiteral("banco2"));
    EXPECT_EQ(u.instrument.model, TModelKind::RGauge);
    EXPECT_EQ(u.instrument.modelName, QStringLiteral("R-GAUGE"));
    EXPECT_EQ(u.instrument.serial, 0x0018007Bu);
    EXPECT_EQ(u.instrument.revision, 0x01020304u);
    EXPECT_EQ(u.instrument.port, QStringLiteral("COM3"));
    EXPECT_EQ(u.configuration, upload.configuration);
    ASSERT_EQ(u.registers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u.registers[i].number, upload.registers[i].number);
        EXPECT_EQ(u.registers[i].value, upload.registers[i].value);
        EXPECT_EQ(u.registers[i].valid, upload.registers[i].valid);
    }
    // An entry recorded outside any calibration reads back with session 0.
    EXPECT_EQ(u.calibrationSession, 0);
    // Each entry has its own registers, not another one's.
    ASSERT_EQ(list[2].registers.size(), 3u);
    EXPECT_EQ(list[2].registers[0].value, 0x12345678u);

    EXPECT_EQ(list[0].detail, QStringLiteral("serial 24/123"));
    EXPECT_TRUE(list[0].registers.empty());
    EXPECT_TRUE(list[0].configuration.isEmpty());
    EXPECT_EQ(list[0].instrument.port, QStringLiteral("/dev/ttyUSB0"));

    const std::optional<THistoryEntry> byId = store.entry(otherId);
    ASSERT_TRUE(byId.has_value());
    EXPECT_EQ(byId->instrument.serial, 0xFFFFFFFFu);
    // Register 7 stored 0xFFFFFFFF, the maximum unsigned 32-bit value; it must come back without
    // sign extension or truncation.
    EXPECT_EQ(byId->registers[1].value, 0xFFFFFFFFu);
    EXPECT_FALSE(store.entry(otherId + 1000).has_value());
}

// A history longer than the store reads at once, with runs of entries of the same time across
// the places where it reads on: every entry once, newest first, with its own registers.
TEST_F(HistoryStoreCases, longHistoryComesBackWholeAndInOrder) {
    THistoryStore store(connection);
    // 300 entries at seven per minute, i / 7 % 60, fill minutes 0 to 42. Each run of seven shares
    // one timestamp, so ordering within a run depends only on the id tiebreak.
    constexpr int count = 300;
    for (int i = 0; i < count; ++i) {
        THistoryEntry e = readEntry(0x0018007Bu, i / 7 % 60); // seven entries a minute
        // Register 1 holds the loop index i, so each visited entry can rebuild its expected time,
        // its second register (i * 2) and its validity (even i) without knowing the visiting
        // order.
        e.registers = {{1, std::uint32_t(i), true}, {2, std::uint32_t(i) * 2u, i % 2 == 0}};
        store.record(e);
    }
    // Its minute 59 is later than every entry of the tested serial, so it would lead the walk if
    // visitEntries did not filter by serial.
    store.record(readEntry(0x00180001u, 59)); // another instrument's

    int visited = 0;
    std::optional<THistoryEntry> before;
    // visitEntries hands each entry over by rvalue, so the callback may move it into `before` to
    // compare with the next one.
    store.visitEntries(0x0018007Bu, [&](THistoryEntry&& e) {
        ++visited;
        ASSERT_EQ(e.registers.size(), 2u) << e.id;
        const auto i = e.registers[0].value;
        EXPECT_EQ(e.registers[1].value, i * 2u) << e.id;
        EXPECT_EQ(e.registers[1].valid, i % 2 == 0) << e.id;
        EXPECT_EQ(e.time, at(int(i) / 7 % 60)) << e.id;
        if (before) {
            // Newest first: time falls strictly, or stays equal while the id falls. This is the
            // tiebreak that keeps runs of equal times in a stable order across the store's reads.
            EXPECT_TRUE(before->time > e.time || (before->time == e.time && before->id > e.id))
                << before->id << " before " << e.id;
        }
        before = std::move(e);
    });
    EXPECT_EQ(visited, count);
    // entries() must agree with visitEntries() on the count for the same long history.
    EXPECT_EQ(store.entries(0x0018007Bu).size(), std::size_t(count));
}

TEST_F(HistoryStoreCases, recordFillsInTimeAndUser) {
    THistoryStore store(connection);
    THistoryEntry e;
    e.kind = THistoryKind::FirmwareUpdate;
    e.instrument = gauge(5);
    e.detail = QStringLiteral("rgauge-2.1.fw");
    // Time and user are left unset on the entry. The lower bound is taken 1 ms early so a time
    // rounded to milliseconds still falls inside the window.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const qint64 id = store.record(e);
    const std::optional<THistoryEntry> back = store.entry(id);
    ASSERT_TRUE(back.has_value());
    EXPECT_GE(back->time, before);
    EXPECT_LE(back->time, QDateTime::currentDateTimeUtc().addMSecs(1));
    EXPECT_EQ(back->kind, THistoryKind::FirmwareUpdate);
    EXPECT_EQ(back->detail, QStringLiteral("rgauge-2.1.fw"));
    // The store fills in the user; only a non-null value is checked, because the account name
    // depends on the machine running the test.
    EXPECT_FALSE(back->user.isNull());
}

TEST_F(HistoryStoreCases, configurationThatIsNotUtf8IsRefusedNotChanged) {
    THistoryStore store(connection);
    THistoryEntry e = readEntry(8, 1);
    // The configuration holds a byte sequence that is not valid UTF-8. The store must refuse it
    // rather than store a changed text.
    e.configuration = QByteArray("{\"Device\":0,\"unit\":\"\xB0\x43\"}");
    EXPECT_THROW(store.record(e), THistoryError);
    // The refused record leaves no partial entry behind.
    EXPECT_TRUE(store.entries(8).empty());
}

TEST_F(HistoryStoreCases, calibrationSessionKeepsItsPointsAndStepEntries) {
    THistoryStore store(connection);
    const THistoryInstrument instrument = gauge(0x00190002u);
    // The session stays open, with no finish time, until finishCalibration; points are added to it
    // in this order and read back in the same order.
    const qint64 session = store.beginCalibration(instrument, QStringLiteral("A. Ferri"));
    store.addCalibrationPoint(session, point("input", "4mA", 12, std::nullopt));
    store.addCalibrationPoint(session, point("output", "20mA", 13, -1250));
    // 4000000000 is above the signed 32-bit maximum and -1250 is negative, so rawSent needs a
    // signed 64-bit column. This point is also recorded as failed.
    store.addCalibrationPoint(session, point("flow", "12", 40, 4000000000LL, false));
    // What the certificate needs to give the point in its unit: the partner's word before the
    // step, the type and the readings after it (live counts, or a meter's readings of a check).
    TCalibrationPointRecord measured = point("input", "20mA", 12, std::nullopt);
    measured.otherWord = 6560;
    measured.signalType = 1;
    // 1e-7 checks that small doubles come back exactly, not rounded by a text or float column.
    measured.readings = {32760, 32761.5, 1e-7};
    store.addCalibrationPoint(session, measured);
    TCalibrationPointRecord checked = point("check", "4mA", 6, std::nullopt);
    checked.readings = {4.002};
    store.addCalibrationPoint(session, checked);

    std::optional<TCalibrationSession> open = store.calibrationSession(session);
    ASSERT_TRUE(open.has_value());
    // Before finishCalibration, the session exists with an invalid finish time.
    EXPECT_FALSE(open->finished.isValid());
    store.finishCalibration(session);

    const std::optional<TCalibrationSession> s = store.calibrationSession(session);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->id, session);
    EXPECT_EQ(s->technician, QStringLiteral("A. Ferri"));
    EXPECT_EQ(s->instrument.serial, 0x00190002u);
    EXPECT_EQ(s->instrument.modelName, QStringLiteral("R-GAUGE"));
    EXPECT_TRUE(s->started.isValid());
    EXPECT_TRUE(s->finished.isValid());
    EXPECT_GE(s->finished, s->started);
    ASSERT_EQ(s->points.size(), 5u);
    // Points stored without otherWord, signalType or readings read back as empty optionals and an
    // empty vector.
    EXPECT_FALSE(s->points[0].otherWord);
    EXPECT_FALSE(s->points[0].signalType);
    EXPECT_TRUE(s->points[0].readings.empty());
    EXPECT_EQ(s->points[3].otherWord, std::optional<std::uint32_t>(6560));
    EXPECT_EQ(s->points[3].signalType, std::optional<int>(1));
    EXPECT_EQ(s->points[3].readings, measured.readings);
    EXPECT_EQ(s->points[4].direction, QStringLiteral("check"));
    EXPECT_EQ(s->points[4].readings, std::vector<double>{4.002});
    EXPECT_EQ(s->points[0].direction, QStringLiteral("input"));
    EXPECT_EQ(s->points[0].point, QStringLiteral("4mA"));
    EXPECT_EQ(s->points[0].registerNumber, 12);
    EXPECT_FALSE(s->points[0].rawSent.has_value());
    // A whole register stored for an input point comes back as the calibration word of its half.
    EXPECT_EQ(s->points[0].asFound, 0x0100u);
    EXPECT_EQ(s->points[0].asLeft, 0x0123u);
    EXPECT_TRUE(s->points[0].succeeded);
    EXPECT_EQ(s->points[1].rawSent, std::optional<std::int64_t>(-1250));
    EXPECT_EQ(s->points[2].rawSent, std::optional<std::int64_t>(4000000000LL));
    EXPECT_FALSE(s->points[2].succeeded);
    EXPECT_TRUE(s->points[2].time.isValid());

    // Each point is a calibration entry of the instrument that names its session.
    const std::vector<THistoryEntry> entries = store.entries(0x00190002u);
    ASSERT_EQ(entries.size(), 5u);
    for (const THistoryEntry& e : entries) {
        EXPECT_EQ(e.kind, THistoryKind::CalibrationStep);
        EXPECT_EQ(e.calibrationSession, session);
        EXPECT_FALSE(e.detail.isEmpty());
    }
    // A flow row is told by its velocity and ADC count, not by the packed register.
    EXPECT_EQ(entries[2].detail,
              QStringLiteral("flow 12: register 40, velocity 64, ADC 256 -> 291, failed"));
    // A meter's check names its readings.
    EXPECT_EQ(entries[0].detail, QStringLiteral("check 4mA: meter 4.002"));

    // Finishing again keeps the first end; a finished session takes no more points.
    store.finishCalibration(session);
    // A second finish leaves the stored finish time unchanged.
    EXPECT_EQ(store.calibrationSession(session)->finished, s->finished);
    // The refused point must add neither a point nor a step entry; the two counts below stay at 5.
    EXPECT_THROW(store.addCalibrationPoint(session, point("input", "20mA", 12, std::nullopt)),
                 THistoryError);
    EXPECT_EQ(store.calibrationSession(session)->points.size(), 5u);
    EXPECT_EQ(store.entries(0x00190002u).size(), 5u);

    // Sessions of the serial number, newest first, without points; none for another.
    const qint64 second = store.beginCalibration(instrument, QString());
    const std::vector<TCalibrationSession> sessions = store.calibrationSessions(0x00190002u);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, second);
    EXPECT_EQ(sessions[1].id, session);
    EXPECT_TRUE(sessions[1].points.empty());
    // A serial with no sessions yields an empty list.
    EXPECT_TRUE(store.calibrationSessions(0x00190003u).empty());
}

// Sessions calibrated in the window before it recorded calibration words hold whole registers:
// they read back as the word of the point's half, as newer sessions store it; flow rows and words
// already stored as words come back unchanged.
TEST_F(HistoryStoreCases, wholeRegistersOfOlderSessionsReadAsCalibrationWords) {
    // stored is the whole register written as asFound and asLeft; shown is what the session reads
    // back for that direction and half.
    struct Case {
        const char* direction;
        bool lowPoint;
        std::uint32_t stored;
        std::uint32_t shown;
    };
    // Worked case: 2145720738 = 32741 * 65536 + 6562, so the low input point shows 6562 and the
    // high one shows 32741. 267846455 = 4087 * 65536 + 823, so the low output point shows 823.
    // 6560 has a zero high half and stays 6560. The flow value comes back whole.
    const Case cases[] = {
        {"input", true, 2145720738u, 6562u}, {"input", false, 2145720738u, 32741u},
        {"output", true, 267846455u, 823u},  {"output", false, 0x0FF70337u, 0x0FF7u},
        {"input", true, 6560u, 6560u},       {"flow", true, 0x015E0ABCu, 0x015E0ABCu},
    };
    THistoryStore store(connection);
    const qint64 session = store.beginCalibration(gauge(0x00190003u), QString());
    for (const Case& c : cases) {
        TCalibrationPointRecord p = point(c.direction, "4mA", 6, std::nullopt);
        p.lowPoint = c.lowPoint;
        p.asFound = c.stored;
        p.asLeft = c.stored;
        store.addCalibrationPoint(session, p);
    }
    const std::optional<TCalibrationSession> s = store.calibrationSession(session);
    ASSERT_TRUE(s.has_value());
    // Points must come back in the order they were added, so index i matches cases[i].
    ASSERT_EQ(s->points.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->points[i].asFound, cases[i].shown);
        EXPECT_EQ(s->points[i].asLeft, cases[i].shown);
    }
}

// Session 77 was never begun on this fresh database. Reading it yields nothing, and adding a point
// or finishing it throws.
TEST_F(HistoryStoreCases, unknownCalibrationSessionsAreReported) {
    THistoryStore store(connection);
    EXPECT_FALSE(store.calibrationSession(77).has_value());
    EXPECT_THROW(store.addCalibrationPoint(77, point("input", "4mA", 12, std::nullopt)),
                 THistoryError);
    EXPECT_THROW(store.finishCalibration(77), THistoryError);
    // The refused point left no entry behind.
    EXPECT_TRUE(store.entries(gauge(0).serial).empty());
}

// Opening an existing database must not recreate or reset the schema or its ids. The two stores
// are opened one after the other, each in its own scope.
TEST_F(HistoryStoreCases, schemaIsCreatedOnceAndKeptOnReopening) {
    int version = 0;
    qint64 id = 0;
    {
        THistoryStore store(connection);
        version = store.schemaVersion();
        EXPECT_GE(version, 1);
        id = store.record(readEntry(42, 1));
    }
    {
        THistoryStore store(connection);
        EXPECT_EQ(store.schemaVersion(), version);
        const std::vector<THistoryEntry> list = store.entries(42);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].id, id);
        EXPECT_EQ(list[0].registers.size(), 3u);
        // Ids go on after the existing ones.
        EXPECT_GT(store.record(readEntry(42, 2)), id);
    }
}

// Both stores stay open together, and each sees the rows the other wrote.
TEST_F(HistoryStoreCases, twoStoresShareOneDatabase) {
    // The window and the command-line tool have the same database open at once.
    THistoryStore window(connection);
    THistoryStore tool(connection);
    window.record(readEntry(9, 1));
    tool.record(readEntry(9, 2));
    EXPECT_EQ(window.entries(9).size(), 2u);
    EXPECT_EQ(tool.entries(9).size(), 2u);
}

namespace {

// Three reads of one instrument, and a calibration session of two points with its details,
// finished: entries 1 to 5 (the points' steps are 4 and 5) and session 1, chained in that order.
qint64 writeChainedHistory(THistoryStore& store) {
    // Reads take ids 1 to 3 and the two steps take 4 and 5. The session is 1 and its points are 1
    // and 2, on a fresh database. The changed-record cases write their SQL against these ids.
    for (int minute = 1; minute <= 3; ++minute)
        store.record(readEntry(42, minute));
    const qint64 session = store.beginCalibration(gauge(42), QStringLiteral("Anna"));
    store.addCalibrationPoint(session, point("input", "4mA", 12, std::nullopt));
    store.addCalibrationPoint(session, point("output", "20mA", 13, -1250));
    TCalibrationDetails details;
    details.temperature = 23.5;
    // Ω is outside Latin-1, so the chained details include text that only survives as UTF-8.
    details.remarks = QStringLiteral("Ω");
    store.setCalibrationDetails(session, details);
    store.finishCalibration(session);
    return session;
}

} // namespace

TEST_F(HistoryStoreCases, recordsFormOneChainThatTheSessionHashEnds) {
    THistoryStore store(connection);
    // An empty history is intact and has no last hash.
    EXPECT_TRUE(store.verifyChain().intact);
    EXPECT_TRUE(store.verifyChain().lastHash.isEmpty());
    const qint64 session = writeChainedHistory(store);
    const THistoryChainCheck check = store.verifyChain();
    EXPECT_TRUE(check.intact) << check.record.toStdString() << ": " << check.reason.toStdString();
    // 3 reads, 2 steps; the session begun, 2 points, details, finished.
    EXPECT_EQ(check.links, 10);
    const QString hash = store.calibrationSession(session)->hash;
    // The session hash is 64 characters long and equals the chain's last hash, because finishing
    // the session is the last link written.
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(hash, check.lastHash);
    // Finishing again changes nothing and adds no link.
    store.finishCalibration(session);
    EXPECT_EQ(store.verifyChain().links, 10);
}

// A row changed, removed or slipped in outside the program, or a link of the chain itself
// changed or removed: the walk names the first record that no longer matches.
TEST_F(HistoryStoreCases, changedRecordIsNamedByTheChain) {
    // sql holds the statements run behind the store, and record is the name the chain walk must
    // report first.
    struct Case {
        const char* change;
        std::vector<const char*> sql;
        const char* record;
    } cases[] = {
        {"a register value",
         {"UPDATE entry_registers SET value = 1 WHERE entry = 2 AND number = 7"},
         "entry 2"},
        {"an entry's user", {"UPDATE entries SET username = 'someone' WHERE id = 1"}, "entry 1"},
        {"a register removed",
         {"DELETE FROM entry_registers WHERE entry = 3 AND number = 0"},
         "entry 3"},
        {"an entry removed",
         {"DELETE FROM entry_registers WHERE entry = 2", "DELETE FROM entries WHERE id = 2"},
         "entry 2"},
        {"an as-left word",
         {"UPDATE calibration_points SET as_left = 7 WHERE id = 2"},
         "calibration session 1"},
        {"a session's temperature",
         {"UPDATE calibration_sessions SET temperature = 20 WHERE id = 1"},
         "calibration session 1"},
        {"a step's text", {"UPDATE entries SET detail = 'fine' WHERE id = 5"}, "entry 5"},
        {"an entry slipped in",
         {"INSERT INTO entries (id, kind, time, username, model, model_name, serial, revision, "
          "port, detail) VALUES (99, 'read', '2026-03-14T09:00:00.000Z', 'x', 0, 'R-GAUGE', 42, "
          "0, 'COM3', '')"},
         "entry 99"},
        {"a link's content",
         {"UPDATE record_chain SET content = "
          "'0000000000000000000000000000000000000000000000000000000000000000' WHERE position = 2"},
         "entry 2"},
        {"a link removed", {"DELETE FROM record_chain WHERE position = 2"}, "entry 3"},
    };
    for (const Case& c : cases) {
        // Each case gets its own new database, so the ids that writeChainedHistory produces are
        // the same in every case and one case's change does not carry into the next.
        const THistoryConnection db = database->freshConnection();
        {
            THistoryStore store(db);
            // The writing store is closed before the direct SQL runs, and a new store is opened
            // for the check, so nothing cached in the first store hides the change.
            writeChainedHistory(store);
        }
        for (const char* sql : c.sql)
            executeDirectly(db, QString::fromUtf8(sql));
        THistoryStore store(db);
        const THistoryChainCheck check = store.verifyChain();
        EXPECT_FALSE(check.intact) << c.change;
        EXPECT_EQ(check.record.toStdString(), c.record) << c.change;
        EXPECT_FALSE(check.reason.isEmpty()) << c.change;
    }
}

// Two benches, each a process of its own, write entries and calibration points at once: the
// links of both form one unbroken chain.
TEST_F(HistoryStoreCases, benchesWritingAtOnceKeepOneChain) {
    { THistoryStore create(connection); }
    constexpr int each = 30;
    std::vector<std::unique_ptr<QProcess>> benches;
    for (int b = 0; b < 2; ++b) {
        auto p = std::make_unique<QProcess>();
        // The macro gives the path of the chain_writer program. Each bench is a separate process
        // with its own connection to the same database.
        p->setProgram(QStringLiteral(VESTRIMA_CHAIN_WRITER));
        p->setArguments({connection.driver, connection.database, connection.host,
                         QString::number(connection.port), connection.user,
                         QString::number(100 + b), QString::number(each)});
        p->start();
        benches.push_back(std::move(p));
    }
    for (auto& p : benches) {
        // Waits up to 120000 ms (two minutes) per bench. A bench that fails prints its reason on
        // stderr, which the next check shows.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    THistoryStore store(connection);
    const THistoryChainCheck check = store.verifyChain();
    EXPECT_TRUE(check.intact) << check.record.toStdString() << ": " << check.reason.toStdString();
    // Per bench: each read, each step and each point, the session begun and finished.
    EXPECT_EQ(check.links, 2 * (3 * each + 2));
    // Each bench writes each reads plus each step entries, so 2 * each per bench and 4 * each for
    // both.
    EXPECT_EQ(store.entries(100).size() + store.entries(101).size(), std::size_t(4 * each));
}

TEST_F(HistoryStoreCases, databaseOfANewerProgramIsRefusedUntouched) {
    int version = 0;
    {
        THistoryStore store(connection);
        store.record(readEntry(42, 1));
        version = store.schemaVersion();
    }
    // Marks the database as written by a later schema, behind the store.
    executeDirectly(connection, QStringLiteral("UPDATE schema_version SET version = 999"));
    try {
        THistoryStore store(connection);
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "a database of schema version 999 was opened";
    } catch (const THistoryError& e) {
        // The message must name the found version and say it is newer.
        EXPECT_TRUE(e.message().contains(QStringLiteral("999"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("newer"))) << e.what();
    }
    // Put back, the database shows its data unchanged.
    executeDirectly(connection,
                    QStringLiteral("UPDATE schema_version SET version = %1").arg(version));
    THistoryStore store(connection);
    EXPECT_EQ(store.entries(42).size(), 1u);
}

// A database written before sessions kept the certificate details: it is brought up to date on
// opening, its sessions read with no details, and details can then be stored with them.
TEST_F(HistoryStoreCases, calibrationDetailsArriveInADatabaseOfTheFirstSchema) {
    // The first schema's id column is written per driver: BIGSERIAL for PostgreSQL, and INTEGER
    // PRIMARY KEY otherwise, which makes the column an auto-numbered row id.
    const QString id = connection.driver == QLatin1String("QPSQL")
                           ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                           : QStringLiteral("INTEGER PRIMARY KEY");
    // Creates the version 1 tables by hand, with one finished session, one point and one read
    // entry with a register. These rows existed before any chain did.
    const QString firstSchema[] = {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
        QStringLiteral("CREATE TABLE calibration_sessions (id %1, model INTEGER NOT NULL, "
                       "model_name TEXT NOT NULL, serial BIGINT NOT NULL, revision BIGINT NOT "
                       "NULL, port TEXT NOT NULL, username TEXT NOT NULL, technician TEXT NOT "
                       "NULL, started TEXT NOT NULL, finished TEXT)")
            .arg(id),
        QStringLiteral("CREATE TABLE calibration_points (id %1, session BIGINT NOT NULL, "
                       "direction TEXT NOT NULL, point TEXT NOT NULL, register_number INTEGER NOT "
                       "NULL, low_point INTEGER NOT NULL, raw_sent BIGINT, as_found BIGINT NOT "
                       "NULL, as_left BIGINT NOT NULL, succeeded INTEGER NOT NULL, time TEXT NOT "
                       "NULL)")
            .arg(id),
        QStringLiteral("INSERT INTO calibration_sessions (model, model_name, serial, revision, "
                       "port, username, technician, started, finished) VALUES (1, 'R-GAUGE', 42, "
                       "1, 'COM3', 'banco2', 'Anna', '2026-03-14T09:00:00.000Z', "
                       "'2026-03-14T09:30:00.000Z')"),
        QStringLiteral("CREATE TABLE entries (id %1, kind TEXT NOT NULL, time TEXT NOT NULL, "
                       "username TEXT NOT NULL, model INTEGER NOT NULL, model_name TEXT NOT NULL, "
                       "serial BIGINT NOT NULL, revision BIGINT NOT NULL, port TEXT NOT NULL, "
                       "configuration TEXT, detail TEXT NOT NULL, calibration_session BIGINT)")
            .arg(id),
        QStringLiteral("CREATE TABLE entry_registers (entry BIGINT NOT NULL, number INTEGER NOT "
                       "NULL, value BIGINT NOT NULL, valid INTEGER NOT NULL, "
                       "PRIMARY KEY (entry, number))"),
        QStringLiteral("INSERT INTO entries (kind, time, username, model, model_name, serial, "
                       "revision, port, detail) VALUES ('read', '2026-03-14T08:00:00.000Z', "
                       "'banco2', 0, 'R-GAUGE', 42, 1, 'COM3', '')"),
        QStringLiteral("INSERT INTO entry_registers VALUES (1, 7, 4294967295, 1)"),
        QStringLiteral("INSERT INTO calibration_points (session, direction, point, "
                       "register_number, low_point, raw_sent, as_found, as_left, succeeded, time) "
                       "VALUES (1, 'input', '4mA', 4, 1, NULL, 6540, 6560, 1, "
                       "'2026-03-14T09:10:00.000Z')"),
    };
    // For file-based drivers, the database name is a file path, so its directory must exist before
    // executeDirectly opens it.
    if (connection.driver != QLatin1String("QPSQL")) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(connection.database).path()));
    }
    for (const QString& sql : firstSchema)
        executeDirectly(connection, sql);

    THistoryStore store(connection);
    // Opening the store upgrades a version 1 database to at least version 2.
    EXPECT_GE(store.schemaVersion(), 2);
    const std::vector<TCalibrationSession> sessions = store.calibrationSessions(42);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].technician, "Anna");
    EXPECT_EQ(sessions[0].details, TCalibrationDetails{});
    // The records it held are chained once, the entry first.
    const THistoryChainCheck chained = store.verifyChain();
    EXPECT_TRUE(chained.intact) << chained.record.toStdString() << ": "
                                << chained.reason.toStdString();
    // Two links: the old entry, then the old session, each chained once during the upgrade.
    EXPECT_EQ(chained.links, 2);
    // Its point reads without what later sessions keep for the certificate.
    const TCalibrationSession migrated = *store.calibrationSession(sessions[0].id);
    ASSERT_EQ(migrated.points.size(), 1u);
    EXPECT_EQ(migrated.points[0].asFound, 6540u);
    EXPECT_FALSE(migrated.points[0].otherWord);
    EXPECT_FALSE(migrated.points[0].signalType);
    EXPECT_TRUE(migrated.points[0].readings.empty());
    // The chain ends with the migrated session, so its hash is the chain's last hash.
    EXPECT_EQ(chained.lastHash, store.calibrationSession(sessions[0].id)->hash);

    TCalibrationDetails details;
    details.reference = QStringLiteral("Calibratore Ω-7 (lab \\ 2)");
    details.referenceCertificate = QStringLiteral("LAT 019/1234");
    details.referenceDue = QDate(2027, 3, 31);
    details.temperature = 23.5;
    details.humidity = 41;
    // A tolerance of 0 must read back as 0, not as an absent tolerance.
    details.tolerance = 0; // a tolerance of none is a tolerance, not a missing one
    // Non-Latin script, a colon and a newline check that free text survives the round trip
    // unchanged.
    details.remarks = QStringLiteral("王小明: cleaned\nbefore");
    details.nextCalibration = QDate(2027, 3, 14);
    details.customer = QStringLiteral("Acquedotto, \"Bari\" Ω");
    details.procedure = QStringLiteral("PT-07 rev. 3");
    store.setCalibrationDetails(sessions[0].id, details);
    EXPECT_EQ(store.calibrationSession(sessions[0].id)->details, details);
    // A tolerance in a unit, the reference's uncertainty and the decision rule come back too.
    for (const TTolerance& tolerance :
         {TTolerance(0.05, TToleranceUnit::Milliampere), TTolerance(0.01, TToleranceUnit::Volt),
          TTolerance(0.1, TToleranceUnit::PercentOfSpan), TTolerance(65535u)}) {
        TCalibrationDetails quantities = details;
        quantities.tolerance = tolerance;
        quantities.referenceUncertainty = 0.0025;
        quantities.decisionRule = TDecisionRule::Guarded;
        store.setCalibrationDetails(sessions[0].id, quantities);
        EXPECT_EQ(store.calibrationSession(sessions[0].id)->details, quantities)
            << toleranceText(tolerance).toStdString();
    }
    // Restores the plain details before the technician check, so later comparisons start from a
    // known state.
    store.setCalibrationDetails(sessions[0].id, details);
    // The technician named when the details are given is the session's.
    store.setCalibrationTechnician(sessions[0].id, QStringLiteral("Zoë Łukasiewicz"));
    EXPECT_EQ(store.calibrationSession(sessions[0].id)->technician,
              QStringLiteral("Zoë Łukasiewicz"));
    EXPECT_THROW(store.setCalibrationTechnician(999, QStringLiteral("x")), THistoryError);
    // Details replace the earlier ones whole; parts left out are empty again.
    store.setCalibrationDetails(sessions[0].id, TCalibrationDetails{});
    EXPECT_EQ(store.calibrationSession(sessions[0].id)->details, TCalibrationDetails{});
    EXPECT_THROW(store.setCalibrationDetails(999, details), THistoryError);
    // Every details and technician change above was chained, so the walk is still intact.
    EXPECT_TRUE(store.verifyChain().intact);
}

TEST_F(HistoryStoreCases, serialNumbersAreGivenOutOnceAndNeverAgain) {
    THistoryStore store(connection);
    const TModelKind gauge = TModelKind::RGauge;
    // Numbers start at 1 for each model and year, and each reservation records the port it was
    // given to.
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2026, QStringLiteral("COM3")), 1u);
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2026, QStringLiteral("COM4")), 2u);
    store.settleSerialNumber(gauge, 2026, 1, TSerialState::Used);
    store.settleSerialNumber(gauge, 2026, 2, TSerialState::Spoiled, QStringLiteral("no store"));
    // A spoiled number may be on the instrument it was written to.
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2026, QStringLiteral("COM4")), 3u);
    // A number an instrument brought along, and one written by hand, are passed over.
    store.claimSerialNumber(gauge, 2026, 5, QStringLiteral("COM5"));
    // A second claim of 5 from another port does not add a second allocation. The allocation list
    // keeps one entry for 5, with its first port, COM5.
    store.claimSerialNumber(gauge, 2026, 5, QStringLiteral("COM6"));
    THistoryEntry byHand;
    byHand.kind = THistoryKind::SerialNumber;
    byHand.instrument.model = gauge;
    // A serial-number entry recorded directly, with number 6 for 2026, also counts as taken, so
    // the next reservation skips to 7. Number 6 does not appear among the allocations.
    byHand.instrument.serial = *serialRegisterValue(2026, 6);
    store.record(byHand);
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2026, QStringLiteral("COM3")), 7u);
    // Each model and year counts on its own.
    EXPECT_EQ(store.reserveSerialNumber(TModelKind::NTide, 2026, QStringLiteral("COM3")), 1u);
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2027, QStringLiteral("COM3")), 1u);

    const std::vector<TSerialAllocation> given = store.serialAllocations(gauge, 2026);
    // Allocations for gauge and 2026 are 1, 2, 3, 5 and 7, in number order.
    ASSERT_EQ(given.size(), 5u);
    EXPECT_EQ(given[0].state, TSerialState::Used);
    EXPECT_EQ(given[1].state, TSerialState::Spoiled);
    EXPECT_EQ(given[1].reason, QStringLiteral("no store"));
    EXPECT_EQ(given[2].state, TSerialState::Reserved);
    EXPECT_EQ(given[3].number, 5u);
    EXPECT_EQ(given[3].state, TSerialState::Claimed);
    EXPECT_EQ(given[3].port, QStringLiteral("COM5"));
    EXPECT_EQ(given[4].number, 7u);

    // Only a reserved number is settled; a used one stays used.
    EXPECT_THROW(store.settleSerialNumber(gauge, 2026, 1, TSerialState::Spoiled), THistoryError);
    // 4 was never given out, so settling it throws, as settling the already used 1 does.
    EXPECT_THROW(store.settleSerialNumber(gauge, 2026, 4, TSerialState::Used), THistoryError);

    // The last year ends before the pair that marks an instrument without a serial number.
    store.claimSerialNumber(gauge, int(SerialYearLast), 65534, QStringLiteral("COM3"));
    // In the last year, 65534 is the final number a reservation can give. Once it is claimed,
    // reserving returns nullopt instead of wrapping or moving to another year.
    EXPECT_EQ(store.reserveSerialNumber(gauge, int(SerialYearLast), QStringLiteral("COM3")),
              std::nullopt);
    store.claimSerialNumber(gauge, 2028, 65535, QStringLiteral("COM3"));
    // In an ordinary year, 65535 is the top; once it is claimed, reserving returns nullopt.
    EXPECT_EQ(store.reserveSerialNumber(gauge, 2028, QStringLiteral("COM3")), std::nullopt);
}

TEST_F(HistoryStoreCases, benchesReservingAtOnceNeverGetTheSameNumber) {
    { THistoryStore create(connection); }
    constexpr int benches = 4;
    constexpr int each = 25;
    std::vector<std::vector<std::uint32_t>> got(benches);
    std::vector<QString> errors(benches);
    std::vector<std::thread> threads;
    for (int b = 0; b < benches; ++b) {
        // Each thread opens its own store and writes only to its own got[b] and errors[b], so the
        // threads share no container element. Errors are caught and kept because a test assertion
        // inside the thread cannot stop the test.
        threads.emplace_back([&, b] {
            try {
                THistoryStore bench(connection);
                for (int i = 0; i < each; ++i)
                    got[b].push_back(*bench.reserveSerialNumber(TModelKind::KBarostat, 2026,
                                                                QStringLiteral("COM%1").arg(b)));
            } catch (const TError& e) {
                errors[b] = e.message();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<std::uint32_t> all;
    for (int b = 0; b < benches; ++b) {
        EXPECT_TRUE(errors[b].isEmpty()) << errors[b].toStdString();
        all.insert(got[b].begin(), got[b].end());
    }
    // 100 distinct numbers with a minimum of 1 and a maximum of 100 can only be 1 to 100, each
    // once: no duplicates and no gaps.
    EXPECT_EQ(all.size(), std::size_t(benches * each));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), std::uint32_t(benches * each));
}

TEST_F(HistoryStoreCases, productionBatchKeepsEveryInstrumentInOrder) {
    THistoryStore store(connection);
    TProvisionBatch batch;
    batch.fileName = QStringLiteral("gauge.cfg");
    batch.fileChecksum = QStringLiteral("ab12");
    batch.serialYear = 2026;
    const qint64 id = store.beginProvisionBatch(batch);
    TProvisionRecord passed;
    passed.port = QStringLiteral("COM3");
    passed.model = TModelKind::RGauge;
    passed.modelName = QStringLiteral("R-GAUGE");
    passed.serial = 0x001A0001u;
    passed.revision = 0x02010300u;
    passed.result = QStringLiteral("passed");
    TProvisionRecord failed;
    failed.port = QStringLiteral("COM4");
    failed.result = QStringLiteral("failed");
    failed.reason = QStringLiteral("no instrument answered");
    store.addProvisionResult(id, passed);
    // The failed instrument has no model, serial or revision. Results are read back in the order
    // they were added.
    store.addProvisionResult(id, failed);
    store.finishProvisionBatch(id);

    const std::optional<TProvisionBatch> back = store.provisionBatch(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileName, batch.fileName);
    EXPECT_EQ(back->fileChecksum, batch.fileChecksum);
    EXPECT_EQ(back->serialYear, 2026);
    EXPECT_FALSE(back->user.isEmpty());
    EXPECT_TRUE(back->started.isValid());
    EXPECT_TRUE(back->finished.isValid());
    ASSERT_EQ(back->results.size(), 2u);
    EXPECT_EQ(back->results[0].serial, passed.serial);
    EXPECT_EQ(back->results[0].revision, passed.revision);
    EXPECT_EQ(back->results[0].modelName, passed.modelName);
    // A result recorded without a serial reads back as nullopt, not as 0.
    EXPECT_EQ(back->results[1].serial, std::nullopt);
    EXPECT_EQ(back->results[1].reason, failed.reason);
    // A batch id that was never begun yields nothing.
    EXPECT_FALSE(store.provisionBatch(id + 1));
}
