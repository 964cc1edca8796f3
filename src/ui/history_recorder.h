#pragma once
// What the windows write into the instrument history. The database is opened on first use, once
// for the whole application; a database that cannot be opened or written never stops the work
// with the instrument: the user is told once per run and the work goes on unrecorded. A database
// that another program keeps locked is waited for only briefly; the record is dropped and the
// next one tries again.

#include "history/history_store.h"

#include <QString>
#include <memory>

class QWidget;
class TDevice;

class THistoryRecorder {
public:
    // The one recorder of the application.
    static THistoryRecorder& instance();

    THistoryRecorder() = default;
    ~THistoryRecorder();
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;

    // Closes the database and forgets the calibration session and the notice: the next use opens
    // the database the settings name then, and tells again when it cannot.
    void reset();

    // The open database; nullptr when it cannot be opened (the user has been told).
    THistoryStore* store(QWidget* parent);

    // A read or an upload: the instrument's registers and the configuration the record holds.
    void recordSnapshot(QWidget* parent, THistoryKind kind, TDevice& device);
    // Any other kind, with what happened in a few words.
    void recordEvent(QWidget* parent, THistoryKind kind, const THistoryInstrument& instrument,
                     const QString& detail);

    // A calibration point of the device; the first point of a session begins it.
    void addCalibrationPoint(QWidget* parent, TDevice& device,
                             const TCalibrationPointRecord& point);
    // Ends the running calibration session, if there is one.
    void finishCalibration(QWidget* parent);
    // The running calibration session; 0 when none runs.
    qint64 calibrationSession() const { return session; }

private:
    // Runs a database call; a failure is told once and the caller goes on.
    template <class Call> bool write(QWidget* parent, Call&& call);
    void unavailable(QWidget* parent, const QString& reason);

    std::unique_ptr<THistoryStore> db;
    bool openTried = false;
    bool told = false;
    qint64 session = 0;
    std::uint32_t sessionSerial = 0;
};
