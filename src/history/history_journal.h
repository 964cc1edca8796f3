#pragma once
// The one way both programs write into the instrument history. The history serves the work with
// the instrument and never stops it: a database that cannot be opened or written is told once
// through the notice, and the work goes on unrecorded. What each kind of record holds is decided
// here, for the window and the command-line tool alike.
#include "history/history_store.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TDevice;

class THistoryJournal {
public:
    // Told once per run (until reset) with the reason when the history cannot be written.
    using TNotice = std::function<void(const QString& reason)>;
    // Where the database is; by default what the settings name at the first use.
    using TConnection = std::function<THistoryConnection()>;

    explicit THistoryJournal(TNotice notice,
                             TConnection connection = historyConnectionFromSettings);
    ~THistoryJournal();
    THistoryJournal(const THistoryJournal&) = delete;
    THistoryJournal& operator=(const THistoryJournal&) = delete;

    // The open database, opened on first use; nullptr when it cannot be opened (told once). A
    // record waits at most half a second for another program's lock. After a failure the
    // database is left alone for a while, so a database that is not there or stays locked does not
    // cost every operation a wait; a window that runs for hours records again once it is free.
    THistoryStore* store();
    bool available() { return store() != nullptr; }
    // Closes the database and forgets the calibration session and the notice: the next use opens
    // what the settings name then, and tells again when it cannot.
    void reset();

    // A read or an upload of the device's whole table: its registers and, when it can be made, the
    // configuration text (the registers alone still tell what the instrument held).
    void recordTable(THistoryKind kind, TDevice& device, const QString& port);
    // Any other kind: the identity and what happened in a few words.
    void recordEvent(THistoryKind kind, const THistoryInstrument& instrument,
                     const QString& detail);

    // A calibration point; the first point begins a session, and a point of another instrument
    // ends the session of the one before.
    void addCalibrationPoint(const THistoryInstrument& instrument,
                             const TCalibrationPointRecord& point);
    // Ends the running session; returns its id, 0 when none ran.
    qint64 finishCalibration();
    // Stores the technician's details with a session (running or finished); false when the
    // history could not record them (told through the notice).
    bool setCalibrationDetails(qint64 session, const TCalibrationDetails& details);
    // Names the session's technician, as setCalibrationDetails stores the details.
    bool setCalibrationTechnician(qint64 session, const QString& technician);
    // The running session; 0 when none runs.
    qint64 calibrationSession() const { return session; }
    // The technician of the sessions this journal begins; empty (the default): the one the
    // settings name when a session begins. A name given for this run goes on its sessions
    // whether or not the settings could keep it.
    void setTechnician(const QString& name) { technician = name; }

private:
    template <class Call> bool write(Call&& call);
    void unavailable(const QString& reason);

    TNotice notice;
    TConnection connection;
    std::unique_ptr<THistoryStore> db;
    // When the last open or write failed; empty while none did.
    std::optional<std::chrono::steady_clock::time_point> failedAt;
    bool told = false;
    qint64 session = 0;
    std::uint32_t sessionSerial = 0;
    QString technician;
};
