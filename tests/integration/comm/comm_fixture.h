#pragma once

#include "link/comm_thread.h"
#include "link/progress.h"
#include "link/tarvik_client.h"
#include "link/variable.h"

#include "sim/instrument_sim.h"
#include "support/wait_until.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace commtest {

using TBytes = std::vector<std::uint8_t>;
using TRequests = std::vector<TBytes>;

inline TBytes readRequest(std::uint8_t n) {
    return {'R', n, '?'};
}

inline TBytes withValue(TBytes head, std::uint32_t v) {
    head.insert(head.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                             std::uint8_t(v)});
    return head;
}

inline TBytes writeRequest(std::uint8_t n, std::uint32_t v) {
    return withValue({'R', n, '='}, v);
}
inline TBytes inputCalRequest(std::uint8_t n, bool low) {
    return {'C', n, std::uint8_t(low ? 'L' : 'H')};
}
inline TBytes outputCalRequest(std::uint8_t n, bool low, std::uint32_t v) {
    return withValue({'T', n, std::uint8_t(low ? 'L' : 'H')}, v);
}

// Keeps what the transfers did to the bar, in order.
class TRecordingBar : public TProgressIndicator {
public:
    void setPosition(int position) override { events.push_back("pos " + std::to_string(position)); }
    void stepIt() override { events.push_back("step"); }
    void setBarRed() override { events.push_back("red"); }
    std::vector<std::string> events;
};

inline std::vector<std::string> barEvents(std::vector<std::string> head, int steps) {
    for (int i = 0; i < steps; ++i)
        head.push_back("step");
    return head;
}

// Short time-out: a silent register costs 100 ms instead of a second.
constexpr int readTimeoutMs = 100;
inline const QString simPort = QStringLiteral("COM41");

// A simulated instrument listed as COM41 and a started worker that holds its port.
class CommOnSim : public ::testing::Test {
protected:
    void TearDown() override {
        thread.reset();
        sim.reset();
        qunsetenv("VESTRIMA_PORTS");
        setLinkNoticeHandler({});
    }

    void listSim(vsim::Model model) {
        sim = std::make_unique<vsim::TInstrumentSim>(model);
        qputenv("VESTRIMA_PORTS", QByteArray("COM41=") + QByteArray(sim->devicePath().c_str()));
        // Echo mismatches are expected in some cases; keep them out of the log.
        setLinkNoticeHandler([this](const QString&, const QString&) { ++notices; });
    }

    void connect(vsim::Model model = vsim::Model::RGauge) {
        listSim(model);
        thread = std::make_unique<TCommThread>(readTimeoutMs);
        thread->start();
        thread->setPort(simPort);
        ASSERT_TRUE(waitUntil([this] { return thread->isPortOpen(); }))
            << "worker did not open " << sim->devicePath();
        sim->clearRequests();
    }

    // `count` registers of the instrument's map past its fixed ones (revision, factory
    // calibration, serial number), with distinct contents in the simulator and a sentinel on the
    // PC side.
    TVariableList registers(int count) {
        const std::uint8_t first = sim->model() == vsim::Model::NTide ? 6 : 17;
        std::vector<std::uint8_t> numbers = sim->registerNumbers();
        std::erase_if(numbers, [first](std::uint8_t n) { return n < first; });
        EXPECT_GE(static_cast<int>(numbers.size()), count);
        TVariableList list;
        for (int i = 0; i < count && i < static_cast<int>(numbers.size()); ++i) {
            const std::uint8_t n = numbers[static_cast<std::size_t>(i)];
            sim->setReg(n, 0x1000u + n);
            list.emplace_back(n, QStringLiteral("r%1").arg(n), QString(), true);
            list.back().value = sentinel(i);
            list.back().valid = true;
        }
        return list;
    }

    static std::uint32_t sentinel(int i) { return 0xA5A50000u + static_cast<std::uint32_t>(i); }

    std::unique_ptr<vsim::TInstrumentSim> sim;
    std::unique_ptr<TCommThread> thread;
    int notices = 0;
};

} // namespace commtest
