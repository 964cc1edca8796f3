// Reads and writes the whole register table of each model against the simulator running at the
// real line speed, and reports the time beside the floor the line itself sets: every request and
// reply byte at 38400 baud 8N1 (10 bits a byte) plus the instrument's turnaround per exchange.
// The goal is a ratio within 1.10. Each case runs a few times and reports mean and median: on a
// machine busy with other work the wake-up latency of the threads, not the link, adds to the
// mean (run it under `chrt -f 10` to see the link's own share).

#include "link/comm_thread.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/model_table.h"

#include "sim/instrument_sim.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr double bitsPerByte = 10.0;
constexpr double baud = 38400.0;
constexpr int readRequestBytes = 3;  // 'R' n '?'
constexpr int writeRequestBytes = 7; // 'R' n '=' and four value bytes
constexpr int replyBytes = 5;        // status and four value bytes

double exchangeFloorSeconds(int requestBytes) {
    return (requestBytes + replyBytes) * bitsPerByte / baud +
           vsim::TInstrumentSim::turnaroundUs * 1e-6;
}

struct TSetup {
    std::unique_ptr<vsim::TInstrumentSim> sim;
    std::unique_ptr<TCommThread> thread;
    std::unique_ptr<TDevice> device;
};

bool connect(vsim::Model model, bool paced, TSetup& s) {
    s.sim = std::make_unique<vsim::TInstrumentSim>(model);
    s.sim->setPaced(paced);
    qputenv("VESTRIMA_PORTS", QByteArray("COM43=") + QByteArray(s.sim->devicePath().c_str()));
    s.thread = std::make_unique<TCommThread>();
    s.thread->start();
    s.thread->setPort(QStringLiteral("COM43"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!s.thread->isPortOpen()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s.device = makeDevice(TInstrumentDescriptor::named(QString::fromLatin1(vsim::modelName(model)),
                                                       QStringLiteral("COM43")));
    return s.device != nullptr;
}

enum class TDirection { Read, Write };

void transfer(benchmark::State& state, vsim::Model model, TDirection direction, bool paced) {
    TSetup s;
    if (!connect(model, paced, s)) {
        state.SkipWithError("simulator port did not open");
        return;
    }
    // A first read fills the record, so the writes carry real contents.
    s.device->readAll(*s.thread, nullptr);

    int exchanges = 0;
    for (const TVariable& v : s.device->variables)
        exchanges += direction == TDirection::Read || v.writable ? 1 : 0;
    const double floor =
        exchanges *
        exchangeFloorSeconds(direction == TDirection::Read ? readRequestBytes : writeRequestBytes);

    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (direction == TDirection::Read)
            s.device->readAll(*s.thread, nullptr);
        else
            s.device->writeAll(*s.thread, nullptr, false);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
    }
    for (const TVariable& v : s.device->variables) {
        if ((direction == TDirection::Read || v.writable) && !v.valid) {
            state.SkipWithError("a register failed");
            return;
        }
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["exchanges"] = exchanges;
    state.counters["measured_ms"] = mean * 1e3;
    if (paced) {
        state.counters["floor_ms"] = floor * 1e3;
        state.counters["ratio"] = mean / floor;
    } else {
        // Without pacing the time is the software's own cost per exchange (both ends of the
        // pseudo-terminal, the client's purge, write and read, the worker's lock).
        state.counters["us_per_exchange"] = mean * 1e6 / exchanges;
    }
}

void registerAll() {
    for (vsim::Model model : {vsim::Model::RGauge, vsim::Model::KBarostat, vsim::Model::NTide}) {
        for (TDirection direction : {TDirection::Read, TDirection::Write}) {
            for (bool paced : {true, false}) {
                const std::string name =
                    std::string(vsim::modelName(model)) +
                    (direction == TDirection::Read ? "/readAll" : "/writeAll") +
                    (paced ? "/38400" : "/unpaced");
                benchmark::RegisterBenchmark(name.c_str(), transfer, model, direction, paced)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.5)
                    ->Repetitions(3)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
