/*
 * Supplies the real-clock sleeper as one function-local static that every caller shares.
 */
#include "link/sleeper.h"

#include <chrono>
#include <thread>

namespace {
class TSystemSleeper : public TSleeper {
public:
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
} // namespace

TSleeper& systemSleeper() {
    static TSystemSleeper sleeper;
    return sleeper;
}
