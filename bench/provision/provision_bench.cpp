// Times the production job over 8 instruments at once and over one alone, on the simulator
// paced at 38400 baud, each instrument without a serial number so every run allocates numbers
// from a scratch SQLite history. One worker per port, so the aim is 8 at once in under 1.5
// times one alone (8 one after another would take 8 times).
//
//   provision_bench [RUNS]      (default 3)

#include "bench/provisioning.h"
#include "config/config_file.h"
#include "link/port_directory.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Provisions `count` fresh paced instruments at once; the wall time in ms, or a negative
// number when one did not pass.
double batch(const TProvisionSettings& settings, int count) {
    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    QByteArray names;
    for (int i = 0; i < count; ++i) {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(vsim::Model::RGauge));
        sims.back()->setReg(16, 0xFFFFFFFFu);
        sims.back()->setPaced(true);
        names += "COM" + QByteArray::number(i + 3) + '=' +
                 QByteArray::fromStdString(sims.back()->devicePath()) + ';';
    }
    qputenv("VESTRIMA_PORTS", names);
    const auto start = Clock::now();
    int passed = 0;
    {
        TProvisionJob job(settings);
        for (int i = 0; i < count; ++i)
            job.start(QStringLiteral("COM%1").arg(i + 3));
        while (job.workers() > 0 || passed < count) {
            const std::vector<TProvisionOutcome> done = job.takeOutcomes(50);
            for (const TProvisionOutcome& o : done) {
                if (o.result != TProvisionResult::Passed) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(o.port), qPrintable(o.reason));
                    return -1;
                }
                ++passed;
            }
        }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir scratch; // no machine ports, and the history
    TProvisionSettings settings;
    settings.session.directory = TPortDirectory(scratch.path());
    settings.serialYear = 2026;
    THistoryConnection history;
    history.database = scratch.filePath(QStringLiteral("history.sqlite"));
    settings.connection = [history] { return history; };
    {
        // The configuration a fresh instrument holds.
        vsim::TInstrumentSim source(vsim::Model::RGauge);
        qputenv("VESTRIMA_PORTS", "COM1=" + QByteArray::fromStdString(source.devicePath()));
        TInstrumentSession session(settings.session);
        session.open(QStringLiteral("COM1"));
        session.readAll();
        settings.configuration = configurationText(session.device());
    }

    double alone = 1e9;
    double together = 1e9;
    for (int run = 0; run < runs; ++run) {
        const double one = batch(settings, 1);
        const double eight = batch(settings, 8);
        if (one < 0 || eight < 0)
            return 1;
        alone = std::min(alone, one);
        together = std::min(together, eight);
    }
    std::printf("best of %d runs at 38400 baud\n", runs);
    std::printf("%-28s %10.0f ms\n", "1 instrument alone", alone);
    std::printf("%-28s %10.0f ms\n", "8 one after another (8x)", 8 * alone);
    std::printf("%-28s %10.0f ms\n", "8 instruments at once", together);
    std::printf("%-28s %10.2f (aim: under 1.5)\n", "8 at once / 1 alone", together / alone);
    return 0;
}
