#pragma once
// The production line: instruments that come off the line get one configuration file, a serial
// number no bench sharing the history has given out, their store and a record, one worker per
// port so a batch takes about as long as its slowest instrument. Written once below the front
// ends; vestrima-cli provision drives it.
#include "history/history_store.h"
#include "session/instrument_session.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

enum class TProvisionResult {
    Passed,
    Failed,       // something went wrong; nothing was stored unless the reason says so
    Skipped,      // another model than the file's, or no model the program knows
    NoInstrument, // the port did not open or nothing answered on it
};
// "passed", "failed", "skipped", "no instrument".
QString provisionResultName(TProvisionResult result);

// What became of the instrument on one port.
struct TProvisionOutcome {
    QString port;
    TProvisionResult result = TProvisionResult::Failed;
    TModelKind model = TModelKind::NotSet;
    QString modelName;
    std::optional<std::uint32_t> revision;
    // The serial number the instrument left with: the one it kept or the one it was given and
    // stored. None when it failed or was skipped.
    std::optional<std::uint32_t> serial;
    bool serialKept = false; // it already had one and kept it
    QString reason;          // empty when it passed
    // A number taken from the allocation that the instrument did not store: recorded as spoiled
    // and never given out again.
    std::optional<std::uint32_t> spoiledSerial;

    // As the batch record keeps it (result "passed", "failed" or "skipped").
    TProvisionRecord record() const;
};

struct TProvisionSettings {
    QByteArray configuration; // the file's text, checked beforehand against its own model
    int serialYear = 0;       // the year of the serial numbers given out
    bool reserialize = false; // instruments that have a serial number get a new one too
    TSessionOptions session;
    // The history database that allocates the serial numbers and keeps the records.
    std::function<THistoryConnection()> connection = historyConnectionFromSettings;
};

// One instrument from the identification to the stored serial number, on the calling thread.
// The configuration is written, read back and compared with the file before anything is
// stored: an instrument that fails keeps what it had stored before. The serial number is
// reserved in the history, written, read back, and stored with the configuration in one store;
// only then is it marked used. A number reserved for an instrument that did not store it is
// recorded as spoiled (the write may have reached the instrument, so it is never given again).
TProvisionOutcome provisionInstrument(const TProvisionSettings& settings, const QString& port);

// Whether the instrument an outcome concerns is still on its port: the port opens, the model
// answers, and the serial number it left with is still there.
bool stillOnPort(const TSessionOptions& options, const TProvisionOutcome& done);

// Workers for many ports at once. Each port has at most one worker; its outcome is handed over
// as soon as it is known. With waitUntilGone, a worker whose port held an instrument then
// watches the port until that instrument is unplugged (the port goes or falls silent), so the
// next one plugged in there is taken as a new instrument.
class TProvisionJob {
public:
    explicit TProvisionJob(TProvisionSettings settings);
    // Stops the watching and waits for every worker; an instrument being provisioned is
    // finished first, never left half written.
    ~TProvisionJob();
    TProvisionJob(const TProvisionJob&) = delete;
    TProvisionJob& operator=(const TProvisionJob&) = delete;

    // A worker for the port, unless it has one already (false then).
    bool start(const QString& port, bool waitUntilGone = false);
    bool busy(const QString& port) const;
    int workers() const;
    // Waits up to timeoutMs for outcomes; returns those known since the last call, in the order
    // they became known (possibly none).
    std::vector<TProvisionOutcome> takeOutcomes(int timeoutMs);
    // Workers watching a port stop watching; workers provisioning go on to the end of their
    // instrument.
    void stop();

private:
    void reap();

    TProvisionSettings settings;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<TProvisionOutcome> outcomes;
    std::map<QString, std::thread> threads;
    std::vector<QString> ended; // ports whose worker has ended, to join
    std::atomic<bool> stopping{false};
};
