// Soak: many read and upload cycles of each model against the simulator, the way the window does
// them (read the whole table, make the configuration text, apply it, write every register and
// store), reporting the time per cycle and the resident memory after a warm-up and at the end.
// A program that keeps a connection open all day at the bench must not grow.
//
//   soak_bench [CYCLES] [--paced]
//
// CYCLES defaults to 2000 per model. The simulator runs unpaced unless --paced (then the line's
// 38400 baud sets the pace and a cycle takes tens of milliseconds). The exit status is 1 when a
// cycle failed or the memory after the last cycle is more than 1 MiB above the memory after the
// warm-up.

#include "config/config_file.h"
#include "link/comm_thread.h"
#include "link/tarvik_client.h"
#include "model/device.h"
#include "model/model_table.h"

#include "sim/instrument_sim.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long growthLimitKiB = 1024;
constexpr int warmUpCycles = 50;

// Resident set size from /proc, in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct TSoakResult {
    int cycles = 0;
    int failed = 0;
    double meanMs = 0;
    double medianMs = 0;
    double worstMs = 0;
    long startKiB = 0;
    long endKiB = 0;
};

bool cycle(TDevice& device, TCommThread& thread) {
    device.readAll(thread, nullptr);
    for (const TVariable& v : device.variables) {
        if (!v.valid)
            return false;
    }
    const QByteArray text = configurationText(device);
    applyConfiguration(device, text);
    return device.writeAll(thread, nullptr, true).complete();
}

TSoakResult soak(vsim::Model model, int cycles, bool paced) {
    TSoakResult result;
    vsim::TInstrumentSim sim(model);
    sim.setPaced(paced);
    qputenv("VESTRIMA_PORTS", QByteArray("COM44=") + QByteArray(sim.devicePath().c_str()));
    TCommThread thread;
    thread.start();
    thread.setPort(QStringLiteral("COM44"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!thread.isPortOpen()) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.failed = cycles;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::unique_ptr<TDevice> device = makeDevice(TInstrumentDescriptor::named(
        QString::fromLatin1(vsim::modelName(model)), QStringLiteral("COM44")));

    for (int i = 0; i < warmUpCycles; ++i) {
        cycle(*device, thread);
        sim.clearRequests();
    }
    result.startKiB = residentKiB();

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(cycles));
    for (int i = 0; i < cycles; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!cycle(*device, thread))
            ++result.failed;
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        times.push_back(elapsed.count());
        // The simulator's own log of requests is test equipment, not the program: empty it so
        // that only the program's memory is measured.
        sim.clearRequests();
    }
    result.endKiB = residentKiB();
    result.cycles = cycles;
    double total = 0;
    for (double t : times)
        total += t;
    std::sort(times.begin(), times.end());
    result.meanMs = total / cycles;
    result.medianMs = times[times.size() / 2];
    result.worstMs = times.back();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 2000;
    bool paced = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paced") == 0)
            paced = true;
        else if (const int n = std::atoi(argv[i]); n > 0)
            cycles = n;
        else {
            std::fprintf(stderr, "usage: soak_bench [CYCLES] [--paced]\n");
            return 2;
        }
    }
    bool ok = true;
    std::printf("%-11s %7s %6s %9s %9s %9s %10s %10s %8s\n", "model", "cycles", "failed", "mean_ms",
                "median_ms", "worst_ms", "rss_start", "rss_end", "growth");
    for (vsim::Model model : {vsim::Model::RGauge, vsim::Model::KBarostat, vsim::Model::NTide}) {
        const TSoakResult r = soak(model, cycles, paced);
        const long growth = r.endKiB - r.startKiB;
        std::printf("%-11s %7d %6d %9.3f %9.3f %9.3f %7ld KiB %7ld KiB %5ld KiB\n",
                    vsim::modelName(model), r.cycles, r.failed, r.meanMs, r.medianMs, r.worstMs,
                    r.startKiB, r.endKiB, growth);
        std::fflush(stdout);
        ok = ok && r.failed == 0 && growth <= growthLimitKiB;
    }
    return ok ? 0 : 1;
}
