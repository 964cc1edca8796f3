#include "link/comm_job.h"

#include "link/errors.h"
#include "link/progress.h"

#include <utility>

TCommJob::TCommJob(TJobKind kind, TJobLane lane, Body body_)
    : jobKind(kind), jobLane(lane), body(std::move(body_)) {}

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

void TCommJob::waitWithProgress(TProgressIndicator* bar) {
    std::unique_lock lock(mutex);
    for (;;) {
        std::vector<TProgressEvent> events = std::exchange(pending, {});
        const bool over = state != TJobOutcome::Queued && state != TJobOutcome::Running;
        if (bar && !events.empty()) {
            // The bar belongs to the caller: drive it without holding the job.
            lock.unlock();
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
            lock.lock();
            continue;
        }
        if (over)
            return;
        if (bar && !cancelRequested()) {
            lock.unlock();
            const bool stop = bar->cancelRequested();
            lock.lock();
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

void TCommJob::fail(const QString& message) {
    failed = true;
    if (!message.isEmpty())
        error = message;
}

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
