#pragma once

#include "link/variable.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TCommThread;
class TProgressIndicator;

// What a job does on the wire; the worker treats every kind alike, the kind is for the caller.
enum class TJobKind {
    ReadList,
    WriteList,
    ReadRegister,
    WriteRegister,
    Store,
    Demo,
    Linearization,
    InputCalibrationStep,
    OutputCalibrationStep,
    LiveValue,
    ForgetConfigWord,
    Custom,
};

// User jobs run first, in the order asked; trend readings only when no user job waits.
enum class TJobLane { User, Trend };

enum class TJobOutcome { Queued, Running, Succeeded, Failed, Cancelled };

// One step of a transfer's progress, as the register transfers drive a bar.
struct TProgressEvent {
    enum class Type { Position, Step, Red } type = Type::Step;
    int position = 0;
};

// One piece of work for the communication worker: a body that runs on the worker's thread, with
// its inputs and results. The caller keeps a shared pointer; the results may be read once the
// job is over (after wait() or the worker's jobFinished signal).
class TCommJob {
public:
    // The body runs on the worker thread. It reports progress and asks for cancellation through
    // the indicator; it fails the job by raising TError or by calling fail().
    using Body = std::function<void(TCommThread& link, TCommJob& job, TProgressIndicator& bar)>;

    TCommJob(TJobKind kind, TJobLane lane, Body body);
    TCommJob(const TCommJob&) = delete;
    TCommJob& operator=(const TCommJob&) = delete;

    TJobKind kind() const { return jobKind; }
    TJobLane lane() const { return jobLane; }

    // Thread-safe. A queued job is dropped without an exchange when its turn comes; a running
    // transfer stops before its next exchange, leaving the registers as a failed exchange at that
    // point would.
    void cancel();
    bool cancelRequested() const;

    TJobOutcome outcome() const;
    bool isOver() const;
    // Blocks until the job is over; false when the deadline passed first.
    bool wait(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;
    // Blocks until the job is over, replaying its progress on `bar` on the calling thread, and
    // passing a cancellation the bar asks for on to the job.
    void waitWithProgress(TProgressIndicator* bar);

    // Results; the body writes them on the worker thread before the job is over.
    TVariableList list;      // the registers of a list job or step, as they ended
    int code = 0;            // readList: 0 or -1; writeList: registers not written
    std::uint32_t value = 0; // the value read, echoed or measured
    bool ok = false;         // the single exchange's outcome
    QString error;           // the message of the failure, when there is one

    // Worker side.
    void fail(const QString& message = QString());
    // Runs the body and says how it ended; the caller ends the job with finish().
    TJobOutcome run(TCommThread& link, TProgressIndicator& bar);
    void finish(TJobOutcome final);
    void markRunning();
    void report(TProgressEvent event);
    // Whether the body saw the cancellation and stopped short.
    bool stoppedShort() const { return sawCancel; }
    void noteCancelSeen() { sawCancel = true; }

private:
    const TJobKind jobKind;
    const TJobLane jobLane;
    Body body;
    std::atomic<bool> cancelFlag{false};
    bool failed = false;
    bool sawCancel = false; // worker thread only
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    TJobOutcome state = TJobOutcome::Queued;
    std::vector<TProgressEvent> pending; // progress not yet replayed by waitWithProgress
};
