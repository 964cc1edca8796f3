#pragma once

#include "link/sleeper.h"

#include <vector>

// Records the waits and returns at once.
class TRecordingSleeper : public TSleeper {
public:
    void sleepMs(int ms) override { waits.push_back(ms); }
    std::vector<int> waits;
};
