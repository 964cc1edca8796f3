// Times the port scan over the three models and 0, 4, 16 and 32 silent ports (each costs the
// identification's reply time-out) and prints it beside one time-out. The ports are probed side
// by side, so the aim is at most 1.3 time-outs for 32 silent ports on two cores.
//
//   scan_bench [TIMEOUT_MS] [RUNS]      (defaults 1000 and 3)

#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "sim/instrument_sim.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    const int timeoutMs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir noMachinePorts; // only the simulated ports take part
    std::printf("reply time-out %d ms, best and worst of %d runs\n", timeoutMs, runs);
    std::printf("%14s %10s %10s %12s\n", "silent ports", "best ms", "worst ms", "time-outs");
    for (const int silent : {0, 4, 16, 32}) {
        std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
        QByteArray names;
        const vsim::Model models[] = {vsim::Model::RGauge, vsim::Model::KBarostat,
                                      vsim::Model::NTide};
        for (int i = 0; i < silent + 3; ++i) {
            sims.push_back(
                std::make_unique<vsim::TInstrumentSim>(i < 3 ? models[i] : vsim::Model::RGauge));
            if (i >= 3)
                sims.back()->setSilent(true);
            names += "COM" + QByteArray::number(i + 1) + '=' +
                     QByteArray::fromStdString(sims.back()->devicePath()) + ';';
        }
        qputenv("VESTRIMA_PORTS", names);
        double best = 1e9;
        double worst = 0;
        for (int run = 0; run < runs; ++run) {
            TTarvikClient client(timeoutMs, TPortDirectory(noMachinePorts.path()));
            const auto start = std::chrono::steady_clock::now();
            const TPortProbes found = client.scanPorts();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (found.size() != std::size_t(silent + 3)) {
                std::fprintf(stderr, "scan found %zu ports of %d\n", found.size(), silent + 3);
                return 1;
            }
            best = std::min(best, ms);
            worst = std::max(worst, ms);
        }
        std::printf("%14d %10.0f %10.0f %12.2f\n", silent, best, worst, best / timeoutMs);
    }
    return 0;
}
