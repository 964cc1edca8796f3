// Reads an instrument's whole register table, the port opened and the instrument identified
// first, as `vestrima-cli read` does, once on the simulator's pseudo-terminal and once through
// ser2net on 127.0.0.1 speaking RFC 2217 (and as a raw socket), and prints the times and their
// ratio to the local read. The simulator answers at the real 38400 baud with --paced (the
// default), as an instrument does; --unpaced shows the link's own overhead alone.
//
// Usage: network_read_bench [--runs N] [--unpaced]

#include "link/port_directory.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"
#include "support/ser2net_server.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The median time of a whole read, in milliseconds; negative when a read failed.
double medianRead(const QString& port, const TPortDirectory& directory, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        TSessionOptions options;
        options.directory = directory;
        const auto start = Clock::now();
        TInstrumentSession session(options);
        try {
            session.open(port);
            if (!session.readAll().empty())
                return -1;
        } catch (const TError& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(port), qPrintable(e.message()));
            return -1;
        }
        session.close();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i > 0) // the first run warms the caches and is not counted
            times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 9;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--unpaced") == 0)
            paced = false;
        else {
            std::fprintf(stderr, "usage: network_read_bench [--runs N] [--unpaced]\n");
            return 2;
        }
    }
    if (!TSer2net::available()) {
        std::fprintf(stderr, "ser2net is not installed\n");
        return 1;
    }
    // Only the ports named here: no stored entries, no sysfs walk of the machine.
    QTemporaryDir noDevices;
    const TPortDirectory directory(noDevices.path());
    qputenv("VESTRIMA_PORTS", "");

    std::printf("whole read (open, identify, register table), median of %d, %s simulator\n", runs,
                paced ? "paced (38400 baud)" : "unpaced");
    std::printf("%-12s %10s %10s %10s %8s %8s\n", "model", "local ms", "rfc2217 ms", "raw ms",
                "rfc/loc", "raw/loc");
    int status = 0;
    for (const vsim::Model model : {vsim::Model::RGauge, vsim::Model::NTide}) {
        vsim::TInstrumentSim local(model);
        vsim::TInstrumentSim overRfc2217(model);
        vsim::TInstrumentSim overRaw(model);
        for (vsim::TInstrumentSim* sim : {&local, &overRfc2217, &overRaw})
            sim->setPaced(paced);
        TSer2net server;
        const QString rfc2217 = server.serve(overRfc2217.devicePath(), TSer2net::Protocol::Rfc2217);
        const QString raw = server.serve(overRaw.devicePath(), TSer2net::Protocol::Raw);
        if (!server.start()) {
            std::fprintf(stderr, "ser2net did not start\n");
            return 1;
        }
        const double l = medianRead(QString::fromStdString(local.devicePath()), directory, runs);
        const double r = medianRead(rfc2217, directory, runs);
        const double s = medianRead(raw, directory, runs);
        if (l <= 0 || r <= 0 || s <= 0)
            status = 1;
        std::printf("%-12s %10.1f %10.1f %10.1f %8.2f %8.2f\n", vsim::modelName(model), l, r, s,
                    r / l, s / l);
    }
    return status;
}
