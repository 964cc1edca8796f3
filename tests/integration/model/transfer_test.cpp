/*
 * Checks the model's bulk transfers against the simulated instrument. readAll reads every register
 * of the model's map once, in map order, and decodes the record from them. writeAll sends each
 * writable register in map order, takes the instrument's echo as the new value, and sends a store
 * request only when asked and when every write went through. A register that never answers ends a
 * read pass; the pass is repeated once after a 1000 ms pause, and registers after it keep their
 * earlier values. sendLinearizationPoint is checked for what it sends and what it keeps in
 * register 9.
 */
#include "model_sim_fixture.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>

using namespace modelsim;

namespace {

using ReadAll = ModelOnSim;
using WriteAll = ModelOnSim;
using LinearisationPoint = ModelOnSim;

// instrument lists register values preset on the simulator before the read; check inspects the
// decoded record afterwards.
struct TReadCase {
    vsim::Model model;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> instrument;
    std::function<void(TDevice&)> check;
};

// Accessors on the model's record, valid only for the matching model.
const TRGaugeData& gauge(TDevice& d) {
    return *dynamic_cast<TRGaugeData*>(d.getData());
}
TRGaugeData& gaugeMut(TDevice& d) {
    return *dynamic_cast<TRGaugeData*>(d.getData());
}
TNTideData& tide(TDevice& d) {
    return *dynamic_cast<TNTideData*>(d.getData());
}

TEST_F(ReadAll, FillsTheRecordOfEachModel) {
    const std::vector<TReadCase> cases = {
        {vsim::Model::RGauge,
         {{1, 0x02010300}, {16, 0x00130064}, {9, (2000u << 16) | 1050}, {35, 0x6D2F7300}},
         [](TDevice& dev) {
             // Register 1 gives the revision byte by byte, so 0x02010300 reads as 2.1.3.0.
             // Register 16 gives the serial as high half / low half, 0x0013 and 0x0064 as 19/100.
             // Register 9's halves divided by the scale of 100 give 20.0 and 10.5. Register 35's
             // bytes give the unit text.
             const TRGaugeData& d = gauge(dev);
             EXPECT_EQ(d.revision, "2.1.3.0");
             EXPECT_EQ(dev.scale, 100.0);
             EXPECT_EQ(d.serialNumber, "19/100");
             EXPECT_DOUBLE_EQ(d.valLedOn[0], 10.5);
             EXPECT_DOUBLE_EQ(d.valLedOn[1], 20.0);
             EXPECT_STREQ(d.customMeasUnit.data(), "m/s");
         }},
        {vsim::Model::KBarostat,
         {{1, 0x01030102}, {2, 0x00012005}, {18, 10000}},
         [](TDevice& dev) {
             // At scale 10, register 18's 10000 becomes 1000.0. Register 2's low word 0x2005 has 1
             // in bits 0-1 and 1 in bits 2-3, so both analog types are 1.
             const TRGaugeData& d = gauge(dev);
             EXPECT_EQ(d.revision, "1.3.1.2");
             EXPECT_EQ(dev.scale, 10.0);
             EXPECT_EQ(d.analogIn, 1);
             EXPECT_EQ(d.analogOut, 1);
             EXPECT_DOUBLE_EQ(d.outValMax, 1000.0);
         }},
        {vsim::Model::NTide,
         {{1, 0x00180058}, {6, 0xFFFFF830}, {9, 0x04D20100}, {28, 7}},
         [](TDevice& dev) {
             // The tide's serial sits in register 1, 0x0018 and 0x0058 as 24/88. Register 6 is
             // signed, so 0xFFFFF830 is -2000. Register 9 splits into 0x04D2 = 1234 for the
             // velocity and 0x0100 = 256 for the count of linearisation point 2.
             const TNTideData& d = tide(dev);
             EXPECT_EQ(d.serialNumber, "24/88");
             EXPECT_EQ(d.FullScale, -2000);
             EXPECT_DOUBLE_EQ(d.linearizationV[2], 1234.0);
             EXPECT_DOUBLE_EQ(d.linearizationDAC[2], 256.0);
             EXPECT_EQ(d.LinPoint, 7u);
         }},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(modelName(c.model));
        connect(c.model);
        for (const auto& [n, v] : c.instrument)
            sim->setReg(n, v);

        device->readAll(*thread, &bar);

        // Exactly one read per map register, in map order, with no retries.
        TRequests expected;
        for (std::uint8_t n : mapNumbers())
            expected.push_back(readRequest(n));
        EXPECT_EQ(sim->requests(), expected);
        for (const TVariable& v : device->variables) {
            EXPECT_TRUE(v.valid) << int(v.number);
            EXPECT_EQ(v.value, sim->reg(v.number)) << int(v.number);
        }
        // A pass in which every register answers needs no pause.
        EXPECT_TRUE(sleeper.waits.empty());
        EXPECT_EQ(bar.steps, static_cast<int>(device->variables.size()));
        c.check(*device);
        // Resets the bar so the next model's step count starts from zero.
        bar = {};
    }
}

// Register 5 never answers, so each pass reads 1-5 and stops there. The whole pass is tried twice
// with one 1000 ms pause between, and registers after 5 in the map are never requested.
TEST_F(ReadAll, ASilentRegisterStopsBothPassesWithAPauseBetween) {
    connect(vsim::Model::RGauge);
    for (TVariable& v : device->variables)
        v.value = 0x00020003; // what an earlier read left
    sim->setReg(4, 0x12345678);
    sim->setSilentRegisters({5});

    device->readAll(*thread, &bar);

    const TRequests pass{readRequest(1), readRequest(2), readRequest(3), readRequest(4),
                         readRequest(5)};
    TRequests twice = pass;
    twice.insert(twice.end(), pass.begin(), pass.end());
    EXPECT_EQ(sim->requests(), twice);
    EXPECT_EQ(sleeper.waits, std::vector<int>{1000});
    for (std::uint8_t n : {1, 2, 3, 4}) {
        EXPECT_TRUE(var(n).valid) << int(n);
        EXPECT_EQ(var(n).value, sim->reg(n)) << int(n);
    }
    EXPECT_FALSE(var(5).valid);
    EXPECT_FALSE(var(6).valid);
    // Registers past the silent one keep the values set before the read; register 6 is also left
    // invalid.
    EXPECT_EQ(var(6).value, 0x00020003u);
    EXPECT_EQ(var(40).value, 0x00020003u);
    // The record shows that state: fresh register 4, the earlier register 6.
    EXPECT_EQ(gaugeData().fourInCalibration, 0x5678);
    // Register 6's 0x00020003 splits into 3 for the four-point output field and 2 for the
    // twenty-point one.
    EXPECT_EQ(gaugeData().fourOutCalibration, 3);
    EXPECT_EQ(gaugeData().twentyOutCalibration, 2);
    EXPECT_EQ(gaugeData().zeroInCalibration, 3) << "register 5 keeps its earlier value";
}

TEST_F(ReadAll, AnInstrumentThatNeverAnswersLeavesEveryRegisterNotRead) {
    connect(vsim::Model::NTide);
    sim->setSilent(true);
    device->readAll(*thread, &bar);
    // Register 1 comes first in the map, so each of the two passes stops right there.
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(1), readRequest(1)}));
    EXPECT_EQ(sleeper.waits, std::vector<int>{1000});
    EXPECT_EQ(tideData().serialNumber, "0/0") << "decoded from the untouched registers";
}

struct TWriteCase {
    vsim::Model model;
    int writable;
    std::function<void(TDevice&)> edit;
    std::function<void(TDevice&)> echoed; // the record after an echo of value + 1
};

// Echo offset 1 makes the instrument answer each write with value + 1, and the model keeps the
// echo. On the gauge, 12.34 at scale 100 is sent as 1234 and comes back as 1235, 12.35. The
// barostat's 12.3 at scale 10 comes back as 12.4, and the tide's full scale 12000 comes back as
// 12001.
TEST_F(WriteAll, SendsTheWritableRegistersInMapOrderThenStores) {
    const std::vector<TWriteCase> cases = {
        {vsim::Model::RGauge, 31, [](TDevice& dev) { gaugeMut(dev).valLedOn[0] = 12.34; },
         [](TDevice& dev) {
             const TRGaugeData& d = gauge(dev);
             EXPECT_DOUBLE_EQ(d.valLedOn[0], 12.35);
         }},
        {vsim::Model::KBarostat, 31, [](TDevice& dev) { gaugeMut(dev).valLedOn[0] = 12.3; },
         [](TDevice& dev) {
             const TRGaugeData& d = gauge(dev);
             EXPECT_DOUBLE_EQ(d.valLedOn[0], 12.4);
         }},
        {vsim::Model::NTide, 25, [](TDevice& dev) { tide(dev).FullScale = 12000; },
         [](TDevice& dev) { EXPECT_EQ(tide(dev).FullScale, 12001); }},
    };
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(modelName(c.model));
        connect(c.model);
        device->readAll(*thread, nullptr);
        c.edit(*device);
        // The values the upload must carry: the record encoded into the registers.
        encode();
        // The snapshot is taken after encoding, so it holds exactly what writeAll must send.
        const TVariableList encoded = device->variables;
        sim->clearRequests();
        sim->setEchoOffset(1);

        device->writeAll(*thread, &bar, true);

        TRequests expected;
        for (const TVariable& v : encoded)
            if (v.writable)
                expected.push_back(writeRequest(v.number, v.value));
        EXPECT_EQ(static_cast<int>(expected.size()), c.writable);
        expected.push_back(storeRequest());
        EXPECT_EQ(sim->requests(), expected);
        EXPECT_EQ(sim->storeCount(), 1);
        // With every echo off by one, the bar is expected to end red, yet the store is still sent
        // once.
        EXPECT_TRUE(bar.red);
        EXPECT_EQ(bar.steps, c.writable);
        // Only writable registers are compared, and each now holds the echoed value, the sent
        // value + 1.
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            const TVariable& v = device->variables[i];
            if (v.writable) {
                EXPECT_EQ(v.value, encoded[i].value + 1) << int(v.number);
            }
        }
        c.echoed(*device);
        bar = {};
    }
}

// Rows: when no store is asked, none is sent. A refused register 9, or refused 2 and 40, blocks
// the store although it was asked. With nothing refused and a store asked, exactly one store is
// sent.
TEST_F(WriteAll, StoresOnlyWhenAskedAndEveryRegisterWasWritten) {
    struct {
        std::set<std::uint8_t> refused;
        bool store;
        bool stored;
    } const cases[] = {
        {{}, false, false},
        {{9}, true, false},
        {{2, 40}, true, false},
        {{}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "store " << c.store << " refused " << c.refused.size());
        connect(vsim::Model::RGauge);
        device->readAll(*thread, nullptr);
        gaugeData().alarmThreshold = 55.5;
        sim->clearRequests();
        sim->setRefusedRegisters(c.refused);

        device->writeAll(*thread, nullptr, c.store);

        const TRequests got = sim->requests();
        ASSERT_FALSE(got.empty());
        // A refusal does not stop the upload: all 31 writes are sent in every row, plus one store
        // only when it happens.
        EXPECT_EQ(static_cast<int>(got.size()), 31 + (c.stored ? 1 : 0)) << "all others written";
        EXPECT_EQ(got.back() == storeRequest(), c.stored);
        EXPECT_EQ(sim->storeCount(), c.stored ? 1 : 0);
        for (const TVariable& v : device->variables)
            if (v.writable) {
                // Refused registers end invalid; every other writable register stays valid.
                EXPECT_EQ(v.valid, c.refused.count(v.number) == 0) << int(v.number);
            }
        // The threshold 55.5 at scale 100 reaches register 14's low half as 5550.
        EXPECT_EQ(sim->reg(14) & 0xFFFF, c.refused.count(14) ? 8000u : 5550u);
        EXPECT_DOUBLE_EQ(gaugeData().alarmThreshold, 55.5) << "echoed, or kept when refused";
    }
}

// Register 9 ends with the record's velocity, 300, in the high half and the instrument's live
// count, 4321, in the low half. The record's count for point 2 takes 4321, replacing the 1.0 set
// before, while its velocity stays 300.
TEST_F(LinearisationPoint, SendsTheRecordsVelocityAndKeepsTheMeasuredCount) {
    connect(vsim::Model::NTide);
    device->readAll(*thread, nullptr);
    sim->setLiveValues(4321, 0);
    tideData().linearizationV[2] = 300.0;
    tideData().linearizationDAC[2] = 1.0;
    sim->clearRequests();

    device->sendLinearizationPoint(*thread, 9);

    const TRequests got = sim->requests();
    // Exactly one request is sent, an 'L' with the point's register number; its further bytes are
    // not checked here.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 'L');
    EXPECT_EQ(got[0][1], 9);
    EXPECT_TRUE(var(9).valid);
    EXPECT_EQ(var(9).value, (300u << 16) | 4321u);
    EXPECT_DOUBLE_EQ(tideData().linearizationV[2], 300.0);
    EXPECT_DOUBLE_EQ(tideData().linearizationDAC[2], 4321.0);
}

} // namespace
