/*
 * Holds the state shared by a job's waiting caller and the worker: the outcome and queued progress
 * events, guarded by the job's mutex and signalled through its condition variable by report,
 * finish and cancel. The worker runs the body through run and ends the job with finish. A caller
 * blocks in wait, or replays progress in waitWithProgress. A side table maps a job to its
 * lockstep, so the worker's bar can hold at each step until the caller's bar has seen it;
 * clearLockstep lets the worker go.
 */
#include "link/comm_job.h"

#include "link/comm_lockstep.h"
#include "link/errors.h"
#include "link/progress.h"

#include <map>
#include <utility>

namespace {
// Guards only the table; a lockstep's fields have their own mutex, and no function here holds both
// at once.
std::mutex lockstepMutex;
std::map<const TCommJob*, std::shared_ptr<TLockstep>>& lockstepTable() {
    static std::map<const TCommJob*, std::shared_ptr<TLockstep>> table;
    return table;
}
} // namespace

void setLockstep(const TCommJob* job, std::shared_ptr<TLockstep> lockstep) {
    std::lock_guard lock(lockstepMutex);
    lockstepTable()[job] = std::move(lockstep);
}

std::shared_ptr<TLockstep> lockstepOf(const TCommJob* job) {
    std::lock_guard lock(lockstepMutex);
    const auto it = lockstepTable().find(job);
    return it == lockstepTable().end() ? nullptr : it->second;
}

// The entry is moved out under the table lock, and the worker is woken under the lockstep's own
// lock afterwards; a job with no entry is left alone. Setting released lets a worker blocked in
// its bar go on even though its steps were never replayed.
void clearLockstep(const TCommJob* job) {
    std::shared_ptr<TLockstep> lockstep;
    {
        std::lock_guard lock(lockstepMutex);
        const auto it = lockstepTable().find(job);
        if (it == lockstepTable().end())
            return;
        lockstep = std::move(it->second);
        lockstepTable().erase(it);
    }
    std::lock_guard lock(lockstep->mutex);
    lockstep->released = true;
    lockstep->changed.notify_all();
}

TCommJob::TCommJob(TJobKind kind, TJobLane lane, Body body_)
    : jobKind(kind), jobLane(lane), body(std::move(body_)) {}

// The flag is stored before the lock is taken, so a waiter that tests it under the mutex either
// sees it or is already blocked and gets the notification.
void TCommJob::cancel() {
    cancelFlag.store(true, std::memory_order_release);
    // Wakes a waiter that replays progress, so it can see the job end.
    std::lock_guard lock(mutex);
    changed.notify_all();
}

bool TCommJob::cancelRequested() const {
    return cancelFlag.load(std::memory_order_acquire);
}

TJobOutcome TCommJob::outcome() const {
    std::lock_guard lock(mutex);
    return state;
}

bool TCommJob::isOver() const {
    const TJobOutcome o = outcome();
    return o != TJobOutcome::Queued && o != TJobOutcome::Running;
}

bool TCommJob::wait(std::optional<std::chrono::steady_clock::time_point> deadline) const {
    std::unique_lock lock(mutex);
    const auto over = [this] {
        return state != TJobOutcome::Queued && state != TJobOutcome::Running;
    };
    if (!deadline) {
        changed.wait(lock, over);
        return true;
    }
    return changed.wait_until(lock, *deadline, over);
}

// Pending events are drained and replayed before the over test, so progress reported just before
// finish still reaches the bar before this returns.
void TCommJob::waitWithProgress(TProgressIndicator* bar) {
    const std::shared_ptr<TLockstep> lockstep = lockstepOf(this);
    std::unique_lock lock(mutex);
    for (;;) {
        std::vector<TProgressEvent> events = std::exchange(pending, {});
        const bool over = state != TJobOutcome::Queued && state != TJobOutcome::Running;
        if (bar && !events.empty()) {
            // The bar belongs to the caller: drive it without holding the job.
            lock.unlock();
            try {
                for (const TProgressEvent& e : events) {
                    switch (e.type) {
                    case TProgressEvent::Type::Position:
                        bar->setPosition(e.position);
                        break;
                    case TProgressEvent::Type::Step:
                        bar->stepIt();
                        break;
                    case TProgressEvent::Type::Red:
                        bar->setBarRed();
                        break;
                    }
                }
                if (bar->cancelRequested())
                    cancel();
            } catch (...) {
                // The caller leaves: the transfer stops before its next exchange, and the job
                // is over before the caller goes on.
                cancel();
                clearLockstep(this);
                wait();
                throw;
            }
            // Counted by the number replayed: replaying three events moves replayed from 2 to 5,
            // letting a worker that waits for reported 5 go on.
            if (lockstep) {
                std::lock_guard step(lockstep->mutex);
                lockstep->replayed += events.size();
                lockstep->changed.notify_all();
            }
            lock.lock();
            continue;
        }
        if (over)
            return;
        if (bar && !cancelRequested()) {
            lock.unlock();
            const bool stop = bar->cancelRequested();
            lock.lock();
            // The job's lock is held here, so the flag is stored directly; cancel() would take the
            // same mutex again.
            if (stop) {
                cancelFlag.store(true, std::memory_order_release);
                continue;
            }
            // A bar that can ask for a stop is asked again now and then.
            changed.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        changed.wait(lock);
    }
}

// An empty message keeps any earlier error text.
void TCommJob::fail(const QString& message) {
    failed = true;
    if (!message.isEmpty())
        error = message;
}

// Only TError and std::exception become a failure; anything else leaves run. A body that saw the
// cancellation ends Cancelled even when it also failed.
TJobOutcome TCommJob::run(TCommThread& link, TProgressIndicator& bar) {
    try {
        body(link, *this, bar);
    } catch (const TError& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
    if (sawCancel)
        return TJobOutcome::Cancelled;
    return failed ? TJobOutcome::Failed : TJobOutcome::Succeeded;
}

// This wakes wait and waitWithProgress. markRunning does not notify, since waiters only look for
// the job being over.
void TCommJob::finish(TJobOutcome final) {
    std::lock_guard lock(mutex);
    state = final;
    changed.notify_all();
}

void TCommJob::markRunning() {
    std::lock_guard lock(mutex);
    state = TJobOutcome::Running;
}

void TCommJob::report(TProgressEvent event) {
    std::lock_guard lock(mutex);
    pending.push_back(event);
    changed.notify_all();
}
