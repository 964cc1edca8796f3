/*
 * Shared setup for the model integration tests. It has helpers that build the exact bytes the
 * simulator logs for each request, a progress bar that records its calls, and the ModelOnSim
 * fixture. connect() starts a simulator, points the port-list environment variable at it under
 * COM42, starts a worker on that port and builds the model the descriptor names. Tests then reach
 * the model's registers, record and subclass through the accessors. TearDown destroys the model,
 * the worker and the simulator in that order, then clears the environment entry and the notice
 * handler.
 */
#pragma once

#include "link/comm_thread.h"
#include "link/progress.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/kbarostat.h"
#include "model/model_table.h"
#include "model/ntide.h"
#include "model/register_maps.h"
#include "model/rgauge.h"
#include "support/recording_sleeper.h"

#include "sim/instrument_sim.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace modelsim {

using TBytes = std::vector<std::uint8_t>;
using TRequests = std::vector<TBytes>;

// Appends the value high byte first: 0x00320190 becomes 00 32 01 90.
inline TBytes withValue(TBytes head, std::uint32_t v) {
    head.insert(head.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                             std::uint8_t(v)});
    return head;
}
// Request shapes as the simulator logs them: reads end in '?', writes in '=' plus four value
// bytes, the store is 'E*', and calibration requests carry 'L' or 'H' after the register number.
inline TBytes readRequest(std::uint8_t n) {
    return {'R', n, '?'};
}
inline TBytes writeRequest(std::uint8_t n, std::uint32_t v) {
    return withValue({'R', n, '='}, v);
}
inline TBytes storeRequest() {
    return {'E', '*'};
}
inline TBytes inputCalRequest(std::uint8_t n, bool low) {
    return {'C', n, std::uint8_t(low ? 'L' : 'H')};
}
inline TBytes outputCalRequest(std::uint8_t n, bool low, std::uint32_t v) {
    return withValue({'T', n, std::uint8_t(low ? 'L' : 'H')}, v);
}

// Records every call so tests can compare step counts and the red state. Tests reset it between
// cases by assigning an empty bar.
class TRecordingBar : public TProgressIndicator {
public:
    void setPosition(int position) override { positions.push_back(position); }
    void stepIt() override { ++steps; }
    void setBarRed() override { red = true; }
    std::vector<int> positions;
    int steps = 0;
    bool red = false;
};

// Short time-out: a silent register costs 100 ms instead of a second.
constexpr int readTimeoutMs = 100;
// The name connect maps to the simulator and hands to both the worker and the model descriptor.
inline const QString simPort = QStringLiteral("COM42");

// A simulated instrument listed as COM42, a started worker holding its port, and the model
// object the selection would build for it, with a recording sleeper.
class ModelOnSim : public ::testing::Test {
protected:
    // Tears down in the reverse of connect's build order: model, then the worker holding the port,
    // then the simulator.
    void TearDown() override {
        device.reset();
        thread.reset();
        sim.reset();
        qunsetenv("VESTRIMA_PORTS");
        setLinkNoticeHandler({});
    }

    void connect(vsim::Model model) {
        // Drops the previous model and worker before the next line replaces, and so destroys, the
        // previous simulator whose port the worker holds. This lets a test call connect again for
        // each case.
        device.reset();
        thread.reset();
        sim = std::make_unique<vsim::TInstrumentSim>(model);
        // The entry has the form name=path and points COM42 at this simulator's device.
        qputenv("VESTRIMA_PORTS", QByteArray("COM42=") + QByteArray(sim->devicePath().c_str()));
        // Echo mismatches are provoked on purpose; keep their notices out of the log.
        setLinkNoticeHandler([this](const QString&, const QString&) { ++notices; });
        thread = std::make_unique<TCommThread>(readTimeoutMs);
        thread->start();
        thread->setPort(simPort);
        // Waits up to 3 s, polling every millisecond, for the worker to open the port.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!thread->isPortOpen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(thread->isPortOpen()) << "worker did not open " << sim->devicePath();
        device = makeDevice(
            TInstrumentDescriptor::named(QString::fromLatin1(modelName(model)), simPort));
        ASSERT_NE(device, nullptr);
        // Pauses go to the recorder instead of sleeping, so tests can check, for example, the
        // single 1000 ms wait between read passes.
        device->sleeper = &sleeper;
        // Discards anything sent while the model was being built.
        sim->clearRequests();
    }

    // Returns register numbers in the model's map order, only the writable ones when writableOnly
    // is set.
    std::vector<std::uint8_t> mapNumbers(bool writableOnly = false) const {
        std::vector<std::uint8_t> out;
        for (const TVariable& v : device->variables)
            if (v.writable || !writableOnly)
                out.push_back(v.number);
        return out;
    }

    // Precondition: n is in the model's map.
    TVariable& var(std::uint8_t n) { return *findRegister(device->variables, n); }

    // Valid only for models whose record is a TRGaugeData; tideData likewise needs the tide's
    // record.
    TRGaugeData& gaugeData() { return *dynamic_cast<TRGaugeData*>(device->getData()); }
    TNTideData& tideData() { return *dynamic_cast<TNTideData*>(device->getData()); }

    TRGaugeFamily& gaugeModel() { return dynamic_cast<TRGaugeFamily&>(*device); }
    TNTide& tideModel() { return dynamic_cast<TNTide&>(*device); }

    // Encodes the record into the register values, as an upload would send them.
    void encode() { device->encodeRegisters(); }

    std::unique_ptr<vsim::TInstrumentSim> sim;
    std::unique_ptr<TCommThread> thread;
    std::unique_ptr<TDevice> device;
    TRecordingSleeper sleeper;
    TRecordingBar bar;
    // Counts link notices instead of logging them.
    int notices = 0;
};

} // namespace modelsim
