/*
 * Gives the window and the command-line tool one object to record history through. store opens the
 * THistoryStore lazily from the connection callback, and write runs one store call, turning a
 * TError into a log line and a once-per-run notice instead of an exception. After a failure, store
 * hands out nothing for thirty seconds, so a missing or locked database is not retried by every
 * record. The journal also remembers the running calibration session and its instrument's serial,
 * so points begin, continue and end sessions without the caller keeping the id.
 */
#include "history/history_journal.h"

#include "config/config_file.h"
#include "model/device.h"

#include <QLoggingCategory>

namespace {

// How long a failed database is left alone before the next record tries it again.
constexpr std::chrono::seconds retryAfter{30};

// Off unless switched on: the notice already tells the user, once.
Q_LOGGING_CATEGORY(lcJournal, "vestrima.history", QtCriticalMsg)
} // namespace

THistoryJournal::THistoryJournal(TNotice notice_, TConnection connection_)
    : notice(std::move(notice_)), connection(std::move(connection_)) {}

THistoryJournal::~THistoryJournal() = default;

// Clearing failedAt as well lets the next store() try to open at once instead of waiting out a
// pause.
void THistoryJournal::reset() {
    db.reset();
    failedAt.reset();
    told = false;
    session = 0;
    sessionSerial = 0;
}

void THistoryJournal::unavailable(const QString& reason) {
    // Every failure restarts the pause and is logged; only the first since construction or reset
    // reaches the notice.
    failedAt = std::chrono::steady_clock::now();
    qCWarning(lcJournal).noquote() << "history not recorded:" << reason;
    if (told)
        return;
    told = true;
    if (notice)
        notice(reason);
}

THistoryStore* THistoryJournal::store() {
    // Example: an open that failed at 0 s makes calls at 10 s return nullptr without trying, while
    // a call at 31 s tries again. After a failed write the store stays open and is handed out
    // again once the pause is over.
    if (failedAt && std::chrono::steady_clock::now() - *failedAt < retryAfter)
        return nullptr;
    if (db)
        return db.get();
    try {
        // historyRecordWait bounds the lock waits of this store; a TError from the constructor
        // leaves db empty, so the return below is nullptr.
        db = std::make_unique<THistoryStore>(connection(), historyRecordWait);
        failedAt.reset();
    } catch (const TError& e) {
        unavailable(e.message());
    }
    return db.get();
}

// Returns false both when no store is available and when the call threw a TError; any other
// exception passes through.
template <class Call> bool THistoryJournal::write(Call&& call) {
    THistoryStore* open = store();
    if (!open)
        return false;
    try {
        call(*open);
        // A successful write clears the pause, so a later failure is timed from its own moment.
        failedAt.reset();
        return true;
    } catch (const TError& e) {
        // Dropped, not queued: the instrument work goes on and the user has been told.
        unavailable(e.message());
    }
    return false;
}

void THistoryJournal::recordTable(THistoryKind kind, TDevice& device, const QString& port) {
    // Checking first spares building the entry from the device when nothing could record it.
    if (!available())
        return;
    THistoryEntry entry;
    entry.kind = kind;
    entry.instrument = historyInstrumentOf(device, port);
    entry.registers = historyRegistersOf(device);
    try {
        // A configuration that cannot be made is logged and left out; the registers are still
        // recorded.
        entry.configuration = configurationText(device);
    } catch (const TError& e) {
        qCWarning(lcJournal).noquote() << "configuration not recorded:" << e.message();
    }
    write([&](THistoryStore& s) { s.record(entry); });
}

void THistoryJournal::recordEvent(THistoryKind kind, const THistoryInstrument& instrument,
                                  const QString& detail) {
    THistoryEntry entry;
    entry.kind = kind;
    entry.instrument = instrument;
    entry.detail = detail;
    write([&](THistoryStore& s) { s.record(entry); });
}

void THistoryJournal::addCalibrationPoint(const THistoryInstrument& instrument,
                                          const TCalibrationPointRecord& point) {
    // A point of an instrument with another serial ends the running session before this point is
    // written.
    if (session != 0 && sessionSerial != instrument.serial)
        finishCalibration();
    write([&](THistoryStore& s) {
        // The session begins inside the write, so a failed begin leaves session at 0 and the next
        // point tries again; a technician set for this run wins over the settings.
        if (session == 0) {
            session = s.beginCalibration(instrument,
                                         technician.isEmpty() ? historyTechnician() : technician);
            sessionSerial = instrument.serial;
        }
        s.addCalibrationPoint(session, point);
    });
}

qint64 THistoryJournal::finishCalibration() {
    if (session == 0)
        return 0;
    // The journal forgets the session before writing, so even when the finish cannot be recorded
    // the next point begins a new session; the old id is returned either way.
    const qint64 ending = session;
    session = 0;
    sessionSerial = 0;
    write([&](THistoryStore& s) { s.finishCalibration(ending); });
    return ending;
}

bool THistoryJournal::setCalibrationDetails(qint64 id, const TCalibrationDetails& details) {
    // 0 stands for no session, so nothing is written.
    if (id == 0)
        return false;
    return write([&](THistoryStore& s) { s.setCalibrationDetails(id, details); });
}

bool THistoryJournal::setCalibrationTechnician(qint64 id, const QString& technician) {
    if (id == 0)
        return false;
    return write([&](THistoryStore& s) { s.setCalibrationTechnician(id, technician); });
}
