/*
 * Exercises TDevice's whole-list and single-register transfers through a worker connected to the
 * simulator. A recording sleeper notes the pauses instead of waiting. The tests check that readAll
 * makes a second pass after one 1000 ms pause when a register fails, and that writeAll asks for a
 * store only after every write succeeded. They also check that single-register calls return values
 * or errors without touching the device's list.
 */
#include "comm_fixture.h"

#include "link/errors.h"
#include "model/device.h"
#include "support/recording_sleeper.h"

using namespace commtest;

namespace {

// Builds a device on the connected worker, with registers from the fixture and the recording
// sleeper in place of real waits.
class DeviceTransfers : public CommOnSim {
protected:
    void makeDevice(int count) {
        connect();
        device.variables = registers(count);
        device.sleeper = &sleeper;
    }
    TDevice device;
    TRecordingSleeper sleeper;
};

// The fifth register is silent. Each pass reads registers 0 through 4 and stops there, and the bar
// gets a reset plus four steps, one per good read. After one 1000 ms pause the second pass repeats
// the same five requests, and then the read gives up.
TEST_F(DeviceTransfers, ReadAllTriesOnceMoreAfterAPause) {
    makeDevice(7);
    TVariableList& list = device.variables;
    sim->setSilentRegisters({list[4].number});
    TRecordingBar bar;

    device.readAll(*thread, &bar);

    EXPECT_EQ(sleeper.waits, std::vector<int>{1000});
    TRequests pass;
    for (int i = 0; i <= 4; ++i)
        pass.push_back(readRequest(list[i].number));
    TRequests both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(sim->requests(), both);
    std::vector<std::string> events = barEvents({"pos 0"}, 4);
    const std::vector<std::string> second = barEvents({"pos 0"}, 4);
    events.insert(events.end(), second.begin(), second.end());
    EXPECT_EQ(bar.events, events);
    EXPECT_TRUE(list[3].valid);
    EXPECT_EQ(list[3].value, 0x1000u + list[3].number);
    EXPECT_FALSE(list[4].valid);
    // Registers past the failure are never read and keep their sentinels.
    EXPECT_EQ(list[5].value, sentinel(5));
}

TEST_F(DeviceTransfers, ReadAllWithoutFailureDoesNotWait) {
    makeDevice(5);
    device.readAll(*thread, nullptr);
    EXPECT_TRUE(sleeper.waits.empty());
    EXPECT_EQ(sim->requests().size(), 5u);
}

// Each case makes five write requests, plus one store request only when a store was asked for and
// no write was refused. A refused register loses its valid flag while later ones are still
// written. The same device is reused across cases, so a refused flag from one case is set again by
// the next case's successful write.
TEST_F(DeviceTransfers, WriteAllStoresOnlyAFullyWrittenConfiguration) {
    struct {
        bool store;
        bool oneFails;
        int stores;
    } const cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
    makeDevice(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "store " << c.store << " fails " << c.oneFails);
        const int storesBefore = sim->storeCount();
        sim->setRefusedRegisters(c.oneFails ? std::set<std::uint8_t>{device.variables[1].number}
                                            : std::set<std::uint8_t>{});
        sim->clearRequests();

        device.writeAll(*thread, nullptr, c.store);

        EXPECT_EQ(sim->storeCount() - storesBefore, c.stores);
        EXPECT_EQ(sim->requests().size(), 5u + static_cast<std::size_t>(c.stores));
        EXPECT_EQ(device.variables[1].valid, !c.oneFails);
        EXPECT_TRUE(device.variables[4].valid);
    }
}

// With the instrument silent, readRegister returns 0 and storeConfiguration returns false.
// writeRegister and readRawValue throw TError.
TEST_F(DeviceTransfers, SingleRegisterOperationsLeaveTheListAlone) {
    makeDevice(3);
    const std::uint8_t n = device.variables[1].number;
    sim->setLiveValues(321, 654);

    EXPECT_EQ(device.readRegister(*thread, n), 0x1000u + n);
    EXPECT_EQ(device.writeRegister(*thread, n, 42), 42u);
    EXPECT_TRUE(device.storeConfiguration(*thread));
    EXPECT_EQ(device.readRawValue(*thread), 321u);
    EXPECT_EQ(device.readEngineeringValue(*thread), 654u);
    EXPECT_EQ(device.variables[1].value, sentinel(1));

    sim->setSilent(true);
    EXPECT_EQ(device.readRegister(*thread, n), 0u);
    EXPECT_THROW(device.writeRegister(*thread, n, 1), TError);
    EXPECT_THROW(device.readRawValue(*thread), TError);
    EXPECT_FALSE(device.storeConfiguration(*thread));
}

} // namespace
