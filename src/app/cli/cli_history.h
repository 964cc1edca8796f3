#pragma once
// What the command-line tool did, kept in the instrument history. The history serves the
// instrument work and never stops it: a database that cannot be opened or written, or that
// another program keeps locked for longer than the brief wait of recording, costs one warning
// line on the error stream; that record and the rest of the command's are dropped, and the
// command goes on with its own result.
#include "history/history_store.h"

#include <QTextStream>
#include <memory>

class TDevice;

class TCliHistory {
public:
    explicit TCliHistory(QTextStream& err);
    ~TCliHistory();
    TCliHistory(const TCliHistory&) = delete;
    TCliHistory& operator=(const TCliHistory&) = delete;

    // The database opens on first use; false once it failed (after the warning).
    bool available();
    // Whether a failure has been warned about: the command records nothing more.
    bool givenUp() const { return broken; }

    // A read or an upload of the device's whole table: its registers and configuration text.
    void recordTable(THistoryKind kind, TDevice& device, const QString& port);
    // Any other kind: the identity as the device's registers hold it, and a few words.
    void recordEvent(THistoryKind kind, const THistoryInstrument& instrument,
                     const QString& detail);

    // A calibration session; 0 when the history is not available.
    qint64 beginCalibration(const THistoryInstrument& instrument);
    void addCalibrationPoint(qint64 session, const TCalibrationPointRecord& point);
    void finishCalibration(qint64 session);

private:
    void failed(const QString& why);
    QTextStream& err;
    std::unique_ptr<THistoryStore> store;
    bool broken = false;
};
