/*
 * Drives the communication thread's list and single-register transfers against a simulated
 * instrument. Each test checks three things: the return code, the requests the simulator received
 * in order, and what each TVariable holds afterwards. Each test connects first and then sets the
 * simulator's faults (silent or refusing registers, an echo offset, total silence) before the
 * transfer, so the faults shape the replies. Progress bars record their events, and the tests
 * compare them with barEvents.
 */
#include "comm_fixture.h"

#include "link/errors.h"

using namespace commtest;

namespace {

using ReadList = CommOnSim;
using WriteList = CommOnSim;
using SingleRegister = CommOnSim;

// readList stops at the silent register and returns -1. Registers before it get the simulator's
// reply, the silent one is marked not valid, and later ones are never asked. The later ones keep
// the valid flag and sentinel value that registers() gave them.
TEST_F(ReadList, StopsAtTheFirstSilentRegisterAndLeavesTheRestAlone) {
    connect();
    TVariableList list = registers(6);
    sim->setSilentRegisters({list[2].number});
    TRecordingBar bar;

    EXPECT_EQ(thread->readList(list, &bar), -1);

    // Only two bar steps for three requests: the read bar steps for answered registers only.
    EXPECT_EQ(bar.events, barEvents({"pos 0"}, 2));
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(list[0].number), readRequest(list[1].number),
                                          readRequest(list[2].number)}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(list[i].valid) << i;
        // In these tests the simulator answers 0x1000 plus the register number, so a register
        // numbered 5 would read 0x1005.
        EXPECT_EQ(list[i].value, 0x1000u + list[i].number) << i;
    }
    EXPECT_FALSE(list[2].valid);
    EXPECT_EQ(list[2].value, sentinel(2));
    for (int i = 3; i < 6; ++i) {
        EXPECT_TRUE(list[i].valid) << i;
        EXPECT_EQ(list[i].value, sentinel(i)) << i;
    }
}

TEST_F(ReadList, ReadsEveryRegisterInOrder) {
    connect(vsim::Model::NTide);
    TVariableList list = registers(5);
    // Cleared first, so a true flag after the call can only come from readList.
    for (TVariable& variable : list)
        variable.valid = false;
    TRecordingBar bar;

    EXPECT_EQ(thread->readList(list, &bar), 0);

    EXPECT_EQ(bar.events, barEvents({"pos 0"}, 5));
    TRequests expected;
    for (const TVariable& variable : list) {
        expected.push_back(readRequest(variable.number));
        EXPECT_TRUE(variable.valid);
        EXPECT_EQ(variable.value, 0x1000u + variable.number);
    }
    EXPECT_EQ(sim->requests(), expected);
}

// Non-writable registers are skipped without a request. The refused register counts as one
// failure, and writing goes on with the next writable one, so the return value is the number of
// registers left unwritten.
TEST_F(WriteList, WritesOnlyWritableRegistersAndGoesOnAfterAFailure) {
    connect();
    TVariableList list = registers(10);
    for (int i : {1, 4, 5, 8})
        list[i].writable = false;
    for (int i = 0; i < 10; ++i)
        list[i].valid = false;
    sim->setRefusedRegisters({list[3].number});
    // The simulator echoes each written value plus one. This tells the stored echo apart from the
    // sent value: sentinel(0) is sent, and sentinel(0)+1 is kept.
    sim->setEchoOffset(1);
    TRecordingBar bar;

    EXPECT_EQ(thread->writeList(list, &bar), 1) << "one register not written";

    // Six steps for the six write requests, the refused one included; skipped registers add none.
    EXPECT_EQ(bar.events, barEvents({"pos 0", "red"}, 6));
    TRequests expected;
    for (int i : {0, 2, 3, 6, 7, 9})
        expected.push_back(writeRequest(list[i].number, sentinel(i)));
    EXPECT_EQ(sim->requests(), expected);
    for (int i : {0, 2, 6, 7, 9}) {
        EXPECT_TRUE(list[i].valid) << i;
        EXPECT_EQ(list[i].value, sentinel(i) + 1) << "the echo becomes the value, " << i;
    }
    // The refused register is marked not valid and keeps the value it tried to send.
    EXPECT_FALSE(list[3].valid);
    EXPECT_EQ(list[3].value, sentinel(3));
    for (int i : {1, 4, 5, 8}) {
        EXPECT_FALSE(list[i].valid) << i;
        EXPECT_EQ(list[i].value, sentinel(i)) << i;
    }
}

// An instrument that stops answering costs one time-out, not one per register: the rest of the
// list is left out and counted.
TEST_F(WriteList, StopsAtTheFirstRegisterWithoutAnswerAndCountsTheRest) {
    connect();
    TVariableList list = registers(8);
    list[1].writable = false;
    sim->setSilentRegisters({list[3].number});
    TRecordingBar bar;

    EXPECT_EQ(thread->writeList(list, &bar), 5) << "registers 3 to 7, of which 3 got no answer";

    EXPECT_EQ(bar.events, barEvents({"pos 0", "red"}, 3));
    EXPECT_EQ(sim->requests(), (TRequests{writeRequest(list[0].number, sentinel(0)),
                                          writeRequest(list[2].number, sentinel(2)),
                                          writeRequest(list[3].number, sentinel(3))}));
    // Registers 4 to 7 were never sent, yet writeList marks them not valid too. Register 2,
    // written before the silence, stays valid.
    for (int i = 3; i < 8; ++i)
        EXPECT_FALSE(list[i].valid) << i;
    EXPECT_TRUE(list[2].valid);
}

TEST_F(WriteList, SucceedsWhenEveryWriteIsAcknowledged) {
    connect(vsim::Model::KBarostat);
    TVariableList list = registers(4);
    TRecordingBar bar;

    // With no echo offset the echo equals the sent value, so the simulator ends up holding each
    // sentinel.
    EXPECT_EQ(thread->writeList(list, &bar), 0);

    EXPECT_EQ(bar.events, barEvents({"pos 0", "red"}, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sim->reg(list[i].number), sentinel(i));
}

// readRegister reports failure through ok and returns 0, while writeRegister raises TError. A
// write whose echo differs still returns the echo, and one notice is counted.
TEST_F(SingleRegister, ReadAndWriteReportTheirFailures) {
    connect();
    const std::uint8_t n = 17;
    sim->setReg(n, 77);
    bool ok = false;
    EXPECT_EQ(thread->readRegister(n, ok), 77u);
    EXPECT_TRUE(ok);

    sim->setEchoOffset(-1);
    EXPECT_EQ(thread->writeRegister(n, 5), 4u) << "the echo is what the caller gets";
    EXPECT_EQ(notices, 1);

    sim->setSilentRegisters({n});
    EXPECT_EQ(thread->readRegister(n, ok), 0u);
    EXPECT_FALSE(ok);
    try {
        thread->writeRegister(n, 9);
        ADD_FAILURE() << "a failed write must raise";
    } catch (const TError& e) {
        EXPECT_EQ(e.message(), "Unable to write");
    }
}

TEST_F(SingleRegister, StoreDemoAndLiveValues) {
    connect(vsim::Model::NTide);
    sim->setLiveValues(1234, 5678);
    EXPECT_EQ(thread->readLiveValue(false), 1234u);
    EXPECT_EQ(thread->readLiveValue(true), 5678u);
    EXPECT_TRUE(thread->store());
    EXPECT_EQ(sim->storeCount(), 1);
    EXPECT_TRUE(thread->setDemo(true));
    EXPECT_TRUE(sim->demoOn());
    // The simulator saw one two-byte request per call, in the order the calls were made.
    EXPECT_EQ(sim->requests(), (TRequests{{'V', 'R'}, {'V', 'E'}, {'E', '*'}, {'D', '1'}}));

    // Under total silence the failure styles differ: readLiveValue throws, while store and setDemo
    // return false.
    sim->setSilent(true);
    EXPECT_THROW(thread->readLiveValue(true), TError);
    EXPECT_FALSE(thread->store());
    EXPECT_FALSE(thread->setDemo(false));
}

TEST_F(SingleRegister, LinearizationStoresTheReplyOrMarksTheRegisterNotValid) {
    connect(vsim::Model::NTide);
    const std::uint8_t n = 7;
    TVariableList list;
    list.emplace_back(6, "Lin", QString(), true);
    list.emplace_back(n, "Lin", QString(), true);
    list[1].value = 0x1122ABCD;

    // sendLin sends only register n from the list.
    thread->sendLin(list, n);

    // The value 0x1122ABCD goes out as its low 16 bits first and then its high 16 bits, each half
    // high byte first: AB CD, then 11 22.
    EXPECT_EQ(sim->requests(), (TRequests{{'L', n, 0xAB, 0xCD, 0x11, 0x22}}));
    EXPECT_TRUE(list[1].valid);
    // On an answer, the register takes the value the simulator then holds for n.
    EXPECT_EQ(list[1].value, sim->reg(n));
    EXPECT_FALSE(list[0].valid) << "other registers are not touched";

    sim->setSilent(true);
    thread->sendLin(list, n);
    // Without an answer the register is marked not valid.
    EXPECT_FALSE(list[1].valid);
}

} // namespace
