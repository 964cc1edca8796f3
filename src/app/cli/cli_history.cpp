/*
 * Lets the command-line tool record into the history store so that no history failure stops the
 * command. Each public method first calls available(), which opens the store on first use and
 * reports false once broken is set. failed() drops the store, sets broken and warns, so after the
 * first TError no later call touches the database. Calibration calls pass a session number from
 * call to call. A 0 from beginCalibration makes the later point and finish calls return at once.
 */
#include "app/cli/cli_history.h"

#include "config/config_file.h"
#include "model/device.h"

TCliHistory::TCliHistory(QTextStream& err_) : err(err_) {}

TCliHistory::~TCliHistory() = default;

// The store is reset before the broken check, so a store that failed partway through is never used
// again. Only the first failure prints a warning; later failures are silent.
void TCliHistory::failed(const QString& why) {
    store.reset();
    if (broken)
        return;
    broken = true;
    err << "vestrima-cli: warning: not recorded in the instrument history: " << why << Qt::endl;
}

bool TCliHistory::available() {
    if (store)
        return true;
    if (broken)
        return false;
    // A failure to open goes through failed(), so it warns once and sets broken. The return below
    // then reads false from the null store.
    try {
        store = std::make_unique<THistoryStore>(historyConnectionFromSettings(), historyRecordWait);
    } catch (const TError& e) {
        failed(e.message());
    }
    return store != nullptr;
}

void TCliHistory::recordTable(THistoryKind kind, TDevice& device, const QString& port) {
    if (!available())
        return;
    try {
        THistoryEntry entry;
        entry.kind = kind;
        entry.instrument = historyInstrumentOf(device, port);
        entry.registers = historyRegistersOf(device);
        entry.configuration = configurationText(device);
        store->record(entry);
    } catch (const TError& e) {
        failed(e.message());
    }
}

void TCliHistory::recordEvent(THistoryKind kind, const THistoryInstrument& instrument,
                              const QString& detail) {
    if (!available())
        return;
    try {
        THistoryEntry entry;
        entry.kind = kind;
        entry.instrument = instrument;
        entry.detail = detail;
        store->record(entry);
    } catch (const TError& e) {
        failed(e.message());
    }
}

// A failed begin also returns 0, so the matching point and finish calls skip themselves.
qint64 TCliHistory::beginCalibration(const THistoryInstrument& instrument) {
    if (!available())
        return 0;
    try {
        return store->beginCalibration(instrument, historyTechnician());
    } catch (const TError& e) {
        failed(e.message());
    }
    return 0;
}

void TCliHistory::addCalibrationPoint(qint64 session, const TCalibrationPointRecord& point) {
    if (session == 0 || !available())
        return;
    try {
        store->addCalibrationPoint(session, point);
    } catch (const TError& e) {
        failed(e.message());
    }
}

void TCliHistory::finishCalibration(qint64 session) {
    if (session == 0 || !available())
        return;
    try {
        store->finishCalibration(session);
    } catch (const TError& e) {
        failed(e.message());
    }
}
