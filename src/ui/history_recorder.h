#pragma once
// What the windows write into the instrument history, through the journal both programs share.
// The database is opened on first use, once for the whole application; a database that cannot be
// opened or written never stops the work with the instrument: the user is told once per run in a
// message box and the work goes on unrecorded.

#include "history/history_journal.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class TDevice;

class THistoryRecorder {
public:
    // The one recorder of the application.
    static THistoryRecorder& instance();

    THistoryRecorder();
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;

    // Closes the database and forgets the calibration session and the notice: the next use opens
    // the database the settings name then, and tells again when it cannot.
    void reset() { shared.reset(); }

    // The journal; a notice it gives is shown over parent.
    THistoryJournal& journal(QWidget* parent);
    // The open database; nullptr when it cannot be opened (the user has been told).
    THistoryStore* store(QWidget* parent) { return journal(parent).store(); }

    // A read or an upload: the instrument's registers and the configuration the record holds.
    void recordSnapshot(QWidget* parent, THistoryKind kind, TDevice& device);
    // Any other kind, with what happened in a few words.
    void recordEvent(QWidget* parent, THistoryKind kind, const THistoryInstrument& instrument,
                     const QString& detail) {
        journal(parent).recordEvent(kind, instrument, detail);
    }
    // Ends the running calibration session, if there is one; returns its id (0: none ran).
    qint64 finishCalibration(QWidget* parent) { return journal(parent).finishCalibration(); }
    // The running calibration session; 0 when none runs.
    qint64 calibrationSession() const { return shared.calibrationSession(); }

private:
    QPointer<QWidget> noticeParent;
    THistoryJournal shared;
};
