#pragma once

#include <vector>

// Every designed wait (retry pauses, firmware update steps) goes through a sleeper, so tests can
// check the waits without spending the time.
class TSleeper {
public:
    virtual ~TSleeper() = default;
    virtual void sleepMs(int ms) = 0;
};

// The real clock.
TSleeper& systemSleeper();

// Records the waits and returns at once.
class TRecordingSleeper : public TSleeper {
public:
    void sleepMs(int ms) override { waits.push_back(ms); }
    std::vector<int> waits;
};
