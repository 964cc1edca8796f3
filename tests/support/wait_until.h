#pragma once
// Polls a condition for a generous time; the tests check outcomes, the benchmarks check speed.
#include <chrono>
#include <functional>
#include <thread>

inline bool waitUntil(const std::function<bool()>& condition, int ms = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
