#pragma once
// Between a job and the caller that waits for it with its own bar: the worker holds at each step
// of the bar until the caller has seen it, so a bar that stops the transfer (or throws) does so
// before the next exchange, as when the caller made the exchanges itself.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

class TCommJob;

struct TLockstep {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t reported = 0; // steps the worker sent
    std::size_t replayed = 0; // steps the caller's bar has seen
    bool released = false;    // the caller stopped waiting
};

void setLockstep(const TCommJob* job, std::shared_ptr<TLockstep> lockstep);
std::shared_ptr<TLockstep> lockstepOf(const TCommJob* job);
void clearLockstep(const TCommJob* job);
