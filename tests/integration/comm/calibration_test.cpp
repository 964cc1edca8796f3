/*
 * Drives TCommThread's input and output calibration steps against the simulated instrument and
 * compares the exact request bytes sent. The input step reads the configuration register, writes
 * it back only when the type bits must change, then sends the calibration command. The output step
 * keeps the configuration word between steps until forgetConfigWord, so later steps write only on
 * a change and skip the read. A failed read or write of that word ends the step before any
 * calibration command, and the next step reads again.
 */
#include "comm_fixture.h"

using namespace commtest;

namespace {

// Where the configuration word keeps the output type: bits 2-3 of register 2 on the R-GAUGE,
// bits 0-1 of register 3 on the N-TIDE.
constexpr TTypeBits rGaugeOutputType{2, 2};
constexpr TTypeBits nTideOutputType{3, 0};

using InputCalibration = CommOnSim;
using OutputCalibration = CommOnSim;

// Register that every calibration command in these tests addresses.
constexpr std::uint8_t calRegister = 20;

// A one-entry list for register n. The step stores its reply in the entry's value and valid flag.
TVariableList oneRegister(std::uint8_t n) {
    TVariableList list;
    list.emplace_back(n, "cal", QString(), true);
    return list;
}

// On the R-GAUGE the input type sits in bits 0-1 of register 2. For example, 0xF0000F0D has low
// bits 01; setting type 2 gives 10 there, so 0xF0000F0E, with every other bit kept. A word already
// carrying type 2 is read but not written.
TEST_F(InputCalibration, WritesTheInputTypeOnlyWhenItDiffers) {
    struct {
        std::uint32_t cfg;
        int inputType;
        bool written;
        std::uint32_t expectedCfg;
    } const cases[] = {
        {0x00000001, 2, true, 0x00000002},
        {0x00000002, 2, false, 0x00000002},
        {0xF0000F0D, 2, true, 0xF0000F0E},
        {0x00000003, 0, true, 0x00000000},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "cfg " << c.cfg << " type " << c.inputType);
        sim->setReg(2, c.cfg);
        sim->clearRequests();
        TVariableList list = oneRegister(calRegister);

        // The list entry ends up holding the value the simulator keeps in the calibrated register.
        thread->inputCalibrationStep(list, calRegister, true, c.inputType);

        TRequests expected{readRequest(2)};
        if (c.written)
            expected.push_back(writeRequest(2, c.expectedCfg));
        expected.push_back(inputCalRequest(calRegister, true));
        EXPECT_EQ(sim->requests(), expected);
        EXPECT_EQ(sim->reg(2), c.expectedCfg);
        EXPECT_TRUE(list[0].valid);
        EXPECT_EQ(list[0].value, sim->reg(calRegister));
    }
}

// A silent register 2 stops the step after its read, and the list is left as it was. A refused
// calibration command clears the entry's valid flag.
TEST_F(InputCalibration, FailedExchangesEndTheStepOrClearTheValidFlag) {
    connect();
    TVariableList list = oneRegister(calRegister);
    list[0].valid = true;

    sim->setSilentRegisters({2});
    thread->inputCalibrationStep(list, calRegister, false, 2);
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2)})) << "nothing after a failed read";
    EXPECT_TRUE(list[0].valid);

    // The instrument refuses a calibration of a register it does not have.
    const std::uint8_t missing = 99;
    TVariableList other = oneRegister(missing);
    other[0].valid = true;
    sim->setSilentRegisters({});
    // Register 2 already carries input type 2, so no write comes between the read and the
    // calibration command.
    sim->setReg(2, 2);
    sim->clearRequests();
    thread->inputCalibrationStep(other, missing, false, 2);
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2), inputCalRequest(missing, false)}));
    EXPECT_FALSE(other[0].valid);
}

// Starting from 0x1, type 2 in bits 2-3 gives 0x1 | (2 << 2) = 0x9. The second step keeps type 2,
// so it sends neither a read nor a write. The third step restores 0x1 without reading, because the
// word is still remembered.
TEST_F(OutputCalibration, ReadsTheConfigurationOnceAndWritesItOnlyOnAChange) {
    connect();
    sim->setReg(2, 0x00000001);
    TVariableList list = oneRegister(calRegister);

    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 2, 100);
    thread->outputCalibrationStep(list, calRegister, false, rGaugeOutputType, 2, 200);
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 0, 300);

    EXPECT_EQ(sim->requests(),
              (TRequests{readRequest(2), writeRequest(2, 0x00000009),
                         outputCalRequest(calRegister, true, 100),
                         outputCalRequest(calRegister, false, 200), writeRequest(2, 0x00000001),
                         outputCalRequest(calRegister, true, 300)}));
    EXPECT_TRUE(list[0].valid);

    // Once the remembered word is dropped, the next step reads register 2 again. It already holds
    // type 0, so nothing is written.
    thread->forgetConfigWord();
    sim->clearRequests();
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 0, 400);
    EXPECT_EQ(sim->requests(),
              (TRequests{readRequest(2), outputCalRequest(calRegister, true, 400)}));
}

// On the N-TIDE only bits 0-1 of register 3 change. For example, 0xFFFFFFFF with type 0 becomes
// 0xFFFFFFFC, and register 2 stays untouched. The remembered word is dropped each round so every
// case starts with a read.
TEST_F(OutputCalibration, NTideTypeLivesInTheLowBitsOfRegister3) {
    struct {
        std::uint32_t cfg;
        int outputType;
        std::uint32_t expectedCfg;
    } const cases[] = {
        {0xFFFFFFF0, 3, 0xFFFFFFF3},
        {0xFFFFFFFF, 0, 0xFFFFFFFC},
        {0x0000000C, 1, 0x0000000D},
    };
    connect(vsim::Model::NTide);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "cfg " << c.cfg);
        thread->forgetConfigWord();
        sim->setReg(3, c.cfg);
        const std::uint32_t reg2 = sim->reg(2);
        sim->clearRequests();
        TVariableList list = oneRegister(calRegister);

        thread->outputCalibrationStep(list, calRegister, false, nTideOutputType, c.outputType, 55);

        EXPECT_EQ(sim->requests(), (TRequests{readRequest(3), writeRequest(3, c.expectedCfg),
                                              outputCalRequest(calRegister, false, 55)}));
        EXPECT_EQ(sim->reg(3), c.expectedCfg);
        EXPECT_EQ(sim->reg(2), reg2);
    }
}

// Two entries with the same register number. The second command carries the first entry's reply as
// its value, not the step's 1000.
TEST_F(OutputCalibration, ReplyOfOneRegisterFeedsTheNextWithTheSameNumber) {
    connect();
    sim->setReg(2, 0);
    TVariableList list = oneRegister(calRegister);
    list.emplace_back(calRegister, "cal", QString(), true);

    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 0, 1000);

    // Three requests: the read of register 2, which needs no write since it holds 0 and the type
    // is 0, then the two calibration commands.
    const TRequests requests = sim->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], outputCalRequest(calRegister, true, 1000));
    EXPECT_EQ(requests[2], outputCalRequest(calRegister, true, list[0].value));
    EXPECT_TRUE(list[0].valid);
    EXPECT_TRUE(list[1].valid);
}

// A silent register 2 sends only the read, and the next step reads again instead of using a
// remembered word.
TEST_F(OutputCalibration, FailedConfigurationExchangesEndTheStepAndAreRetried) {
    connect();
    sim->setReg(2, 0);
    TVariableList list = oneRegister(calRegister);

    sim->setSilentRegisters({2});
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 2, 10);
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2)}));

    sim->setSilentRegisters({});
    sim->clearRequests();
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 0, 10);
    EXPECT_EQ(sim->requests(),
              (TRequests{readRequest(2), outputCalRequest(calRegister, true, 10)}));
    EXPECT_TRUE(list[0].valid);

    // The write of a new type is refused: calibrating now would store the point for the old
    // output type, so the step ends there and the next one reads the register again.
    sim->setRefusedRegisters({2});
    // The word is remembered from the previous read, so the refused write of 0 | (2 << 2) = 8 is
    // the only request.
    sim->clearRequests();
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 2, 20);
    EXPECT_EQ(sim->requests(), (TRequests{writeRequest(2, 8)}));

    sim->setRefusedRegisters({});
    sim->clearRequests();
    thread->outputCalibrationStep(list, calRegister, true, rGaugeOutputType, 2, 20);
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2), writeRequest(2, 8),
                                          outputCalRequest(calRegister, true, 20)}));
    EXPECT_EQ(sim->reg(2), 8u);
}

} // namespace
