#pragma once

// Every fixed wait (retry pauses, firmware update steps) goes through a sleeper, so tests can
// check the waits without spending the time.
class TSleeper {
public:
    virtual ~TSleeper() = default;
    virtual void sleepMs(int ms) = 0;
};

// The real clock.
TSleeper& systemSleeper();
