// Discovery over simulated instruments named through VESTRIMA_PORTS.
#include "link/port_directory.h"
#include "link/tarvik_client.h"
#include "sim/instrument_sim.h"
#include "support/isolated_ports.h"

#include <gtest/gtest.h>

namespace {

constexpr int ReadTimeoutMs = 150;

class Scan : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(isolated.isValid()); }
    // "COM3=1" for a port whose instrument answered code 1, "COM5" for a silent one.
    static QStringList texts(const TPortProbes& result) {
        QStringList out;
        for (const TPortProbe& probe : result)
            out << (probe.identCode
                        ? QStringLiteral("%1=%2").arg(probe.portName).arg(*probe.identCode)
                        : probe.portName);
        return out;
    }

    TIsolatedPorts isolated; // only the ports a test names
};

TEST_F(Scan, listsInstrumentsAndSilentPortsButNotMissingOnes) {
    vsim::TInstrumentSim gauge(vsim::Model::RGauge);
    vsim::TInstrumentSim tide(vsim::Model::NTide);
    vsim::TInstrumentSim silent(vsim::Model::KBarostat);
    silent.setSilent(true);
    isolated.name({{"COM3", gauge.devicePath()},
                   {"COM4", tide.devicePath()},
                   {"COM5", silent.devicePath()},
                   {"COM6", "/dev/pts/no-such-port"}});

    TTarvikClient client(ReadTimeoutMs, isolated.directory());
    client.setPortName(QStringLiteral("COM4"));
    ASSERT_TRUE(client.openPort());
    const TPortProbes result = client.scanPorts();

    EXPECT_EQ(texts(result), QStringList({"COM3=1", "COM4=3", "COM5"}));

    // The scan leaves the client closed and nameless, whatever it found it in.
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(client.portName(), QString());
    // Each port heard the identification once.
    EXPECT_EQ(gauge.requests(), (std::vector<std::vector<std::uint8_t>>{{'*', '?'}}));
}

TEST_F(Scan, portHeldElsewhereIsLeftOutAndAnyCodeIsHandedOn) {
    vsim::TInstrumentSim held(vsim::Model::RGauge);
    vsim::TInstrumentSim odd(vsim::Model::RGauge);
    odd.setIdentCode(7);
    isolated.name({{"COM3", held.devicePath()}, {"COM7", odd.devicePath()}});

    TTarvikClient holder(ReadTimeoutMs, isolated.directory());
    holder.setPortName(QStringLiteral("COM3"));
    ASSERT_TRUE(holder.openPort());

    TTarvikClient client(ReadTimeoutMs, isolated.directory());
    const TPortProbes result = client.scanPorts();
    EXPECT_EQ(texts(result), QStringList{QStringLiteral("COM7=7")});
    EXPECT_TRUE(held.requests().empty());
}

// The ports are probed side by side: many silent ports among the instruments still give the list
// in port order, each instrument found and each port asked exactly once.
TEST_F(Scan, silentPortsAmongInstrumentsKeepTheListOrder) {
    for (const int silentCount : {1, 4, 16}) {
        SCOPED_TRACE(silentCount);
        std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
        std::vector<std::pair<QString, std::string>> names;
        QStringList expected;
        const vsim::Model models[] = {vsim::Model::RGauge, vsim::Model::KBarostat,
                                      vsim::Model::NTide};
        const char* codes[] = {"1", "2", "3"};
        for (int i = 0; i < silentCount + 3; ++i) {
            const QString name = QStringLiteral("COM%1").arg(i + 1);
            // The instruments sit first, in the middle and last.
            const int instrument = i == 0                       ? 0
                                   : i == (silentCount + 3) / 2 ? 1
                                   : i == silentCount + 2       ? 2
                                                                : -1;
            sims.push_back(std::make_unique<vsim::TInstrumentSim>(
                instrument >= 0 ? models[instrument] : vsim::Model::RGauge));
            if (instrument < 0) {
                sims.back()->setSilent(true);
                expected << name;
            } else {
                expected << name + QLatin1Char('=') + QLatin1String(codes[instrument]);
            }
            names.push_back({name, sims.back()->devicePath()});
        }
        isolated.name(names);
        TTarvikClient client(ReadTimeoutMs, isolated.directory());
        EXPECT_EQ(texts(client.scanPorts()), expected);
        for (const auto& sim : sims)
            EXPECT_EQ(sim->requests(), (std::vector<std::vector<std::uint8_t>>{{'*', '?'}}));
    }
}

TEST_F(Scan, noPortsGiveAnEmptyResult) {
    TTarvikClient client(ReadTimeoutMs, isolated.directory());
    EXPECT_TRUE(client.scanPorts().empty());
}

} // namespace
