/*
 * Drives the calibration steps of the gauge and tide models against the simulated instrument and
 * checks the exact requests it receives, in order. Input calibration reads register 2, writes it
 * back with the record's input type in bits 0-1 when that changes the word, then sends a 'C'
 * request and stores the measured count in one record field. Output calibration reads register 2,
 * or register 3 for the tide's flow output, once, and keeps that word until endOutputCalibration.
 * Before each 'T' request it writes the word with the point's type bits when the result differs
 * from the word the model last read or wrote. Compile-time concepts check which model class offers
 * which calibration call.
 */
#include "model_sim_fixture.h"

using namespace modelsim;

namespace {

using InputCalibration = ModelOnSim;
using OutputCalibration = ModelOnSim;

TEST_F(InputCalibration, AnnouncesTheRecordsInputTypeThenCalibratesThePoint) {
    // Each row gives the point, the input type forced into the record, the starting register 2
    // word, whether a write of that register is expected, the register the 'C' request names,
    // whether the point is the low ('L') or high ('H') one, and the record field that must take
    // the measured count.
    struct {
        int point;
        int analogIn;
        std::uint32_t cfg;
        bool cfgWritten;
        std::uint8_t number;
        bool low;
        std::uint16_t TRGaugeData::*field;
    } const cases[] = {
        {1, 0, 0x00000110, false, 5, true, &TRGaugeData::zeroInCalibration},
        {2, 0, 0x00000112, true, 4, true, &TRGaugeData::fourInCalibration},
        {3, 2, 0x00000110, true, 5, false, &TRGaugeData::tenInCalibration},
        {4, 1, 0x00000111, false, 4, false, &TRGaugeData::twentyInCalibration},
    };
    // Worked rows: point 2 starts at 0x112 with input type 0, so the announced word is 0x110,
    // which differs and is written. Point 4 starts at 0x111 with type 1, so the announced word is
    // again 0x111 and no write is sent. cfgWritten is true exactly when the announced word differs
    // from cfg.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point);
        // connect builds a fresh simulator and model for each row, so nothing one point leaves
        // behind reaches the next.
        connect(vsim::Model::RGauge);
        sim->setReg(2, c.cfg);
        // A low point stores the first count and a high point the second, which lets the field
        // check below tell them apart.
        sim->setMeasuredInput(1111, 2222);
        device->readAll(*thread, nullptr);
        // Set after readAll so that the record's input type, not the one decoded from register 2,
        // is what the step must announce.
        gaugeData().analogIn = c.analogIn;
        const TRGaugeData before = gaugeData();
        // Drops readAll's traffic so only the calibration's own requests are compared.
        sim->clearRequests();

        gaugeModel().calibrateInput(*thread, c.point);

        const std::uint32_t announced = (c.cfg & ~3u) | static_cast<std::uint32_t>(c.analogIn);
        TRequests expected{readRequest(2)};
        if (c.cfgWritten)
            expected.push_back(writeRequest(2, announced));
        expected.push_back(inputCalRequest(c.number, c.low));
        EXPECT_EQ(sim->requests(), expected);
        // Whether written or not, the instrument ends up holding the announced word.
        EXPECT_EQ(sim->reg(2), announced);
        // The calibrated register is marked valid afterwards.
        EXPECT_TRUE(var(c.number).valid);
        EXPECT_EQ(gaugeData().*c.field, c.low ? 1111 : 2222);
        // Only the calibrated half changes in the record.
        for (auto f : {&TRGaugeData::zeroInCalibration, &TRGaugeData::fourInCalibration,
                       &TRGaugeData::tenInCalibration, &TRGaugeData::twentyInCalibration})
            if (f != c.field) {
                EXPECT_EQ(gaugeData().*f, before.*f);
            }
    }
}

// Traced from 0x80000110: point 3 announces output type 2 in bits 2-3, giving 0x80000118 and a
// write. Point 4 announces type 0, giving 0x80000110. That differs from the 0x80000118 just
// written, so it is written too, without a second read of the register.
TEST_F(OutputCalibration, PointsThreeAndFourReadTheWordOnceAndTheStopRestoresIt) {
    connect(vsim::Model::RGauge);
    const std::uint32_t original = 0x80000110; // output 4-20 mA
    sim->setReg(2, original);
    device->readAll(*thread, nullptr);
    sim->clearRequests();

    // What the window does around a calibration.
    const std::uint32_t saved = device->readRegister(*thread, 2);
    gaugeModel().calibrateOutput(*thread, 3, 1000);
    gaugeModel().calibrateOutput(*thread, 4, 0x00012000);
    // The request carried all of 0x00012000, while the record's twenty-point field holds only its
    // low 16 bits, 0x2000.
    EXPECT_EQ(gaugeData().tenOutCalibration, 1000);
    EXPECT_EQ(gaugeData().twentyOutCalibration, 0x2000);
    device->writeRegister(*thread, 2, saved);
    device->readRegister(*thread, 1);
    // The stop sends nothing, as the expected list ending in readRequest(1) shows. It only drops
    // the kept word, which the fresh read below proves.
    device->endOutputCalibration(*thread);

    // Register 2 is read twice: once for the window's save, then once by the first step. The
    // second step reuses the word it kept.
    EXPECT_EQ(sim->requests(), (TRequests{
                                   readRequest(2),
                                   readRequest(2),
                                   writeRequest(2, 0x80000118),
                                   outputCalRequest(7, false, 1000),
                                   writeRequest(2, 0x80000110),
                                   outputCalRequest(6, false, 0x00012000),
                                   writeRequest(2, original),
                                   readRequest(1),
                               }));
    EXPECT_EQ(sim->reg(2), original);

    // A new calibration reads the word afresh.
    sim->clearRequests();
    sim->setReg(2, 0x00000008);
    gaugeModel().calibrateOutput(*thread, 0, 7);
    // The starting word 0x8 already carries type 2 in bits 2-3, the type point 0 announces, so no
    // write comes before the 'T' request.
    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2), outputCalRequest(7, true, 7)}));
    EXPECT_EQ(gaugeData().zeroOutCalibration, 7);
}

// Every row starts from a word whose type 3 matches no point, so each point must write. The
// expected word keeps bit 0 of 0xD and puts the point's type in bits 2-3; for point 1 that is 0x1
// | 0x4 = 0x5. Points 0, 1 and 3 calibrate register 7 and points 2 and 4 register 6; points 0-2
// are low and 3-4 high.
TEST_F(OutputCalibration, EachPointAnnouncesItsOutputType) {
    struct {
        int point;
        std::uint8_t number;
        bool low;
        std::uint32_t typeBits; // output type in bits 2-3
    } const cases[] = {
        {0, 7, true, 2u << 2},  {1, 7, true, 1u << 2}, {2, 6, true, 0},
        {3, 7, false, 2u << 2}, {4, 6, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point);
        connect(vsim::Model::KBarostat);
        sim->setReg(2, 0x0000000D); // output type 3, announced by no point
        sim->clearRequests();
        gaugeModel().calibrateOutput(*thread, c.point, 500);
        EXPECT_EQ(sim->requests(), (TRequests{readRequest(2), writeRequest(2, 0x1 | c.typeBits),
                                              outputCalRequest(c.number, c.low, 500)}));
        // Ends the calibration so that the kept word does not outlive the row.
        device->endOutputCalibration(*thread);
    }
}

// Traced: point 3 wants type 2, which the kept 0x8 already has, so nothing is written. After the
// instrument changes to 0, point 0 again finds type 2 in the kept word and writes nothing,
// although the instrument now holds 0. Point 2 wants type 0, so 0x8 with bits 2-3 cleared, 0x0, is
// written.
TEST_F(OutputCalibration, ASecondCalibrationWithoutStopKeepsTheFirstWord) {
    connect(vsim::Model::RGauge);
    sim->setReg(2, 0x00000008); // already 0-10 V
    device->readAll(*thread, nullptr);
    sim->clearRequests();

    gaugeModel().calibrateOutput(*thread, 3, 100);
    // The instrument's word changes behind the calibration's back; the kept one still rules.
    sim->setReg(2, 0x00000000);
    device->readRegister(*thread, 2); // the window saves the register for its second run
    gaugeModel().calibrateOutput(*thread, 0, 200);
    gaugeModel().calibrateOutput(*thread, 2, 300);

    EXPECT_EQ(sim->requests(), (TRequests{
                                   readRequest(2),
                                   outputCalRequest(7, false, 100),
                                   readRequest(2),
                                   outputCalRequest(7, true, 200),
                                   writeRequest(2, 0x00000000),
                                   outputCalRequest(6, true, 300),
                               }));
}

// The tide keeps the flow output type in bits 0-1 of register 3 and leaves the high half 0xABCD
// alone. Point 0 writes type 2 and point 1 type 1. Point 4 writes 0xABCD0000 because point 1 left
// the instrument at 0xABCD0001, even though that value equals the kept word.
TEST_F(OutputCalibration, FlowOutputChangesOnlyTheTypeBitsOfRegisterThree) {
    connect(vsim::Model::NTide);
    sim->setReg(3, 0xABCD0000);
    device->readAll(*thread, nullptr);
    sim->clearRequests();

    const std::uint32_t saved = device->readRegister(*thread, 3);
    tideModel().calibrateFlowOutput(*thread, 0, 500);
    tideModel().calibrateFlowOutput(*thread, 1, 600);
    tideModel().calibrateFlowOutput(*thread, 4, 700);
    device->writeRegister(*thread, 3, saved);
    device->readRegister(*thread, 1);
    device->endOutputCalibration(*thread);

    EXPECT_EQ(sim->requests(), (TRequests{
                                   readRequest(3),
                                   readRequest(3),
                                   writeRequest(3, 0xABCD0002),
                                   outputCalRequest(5, true, 500),
                                   writeRequest(3, 0xABCD0001),
                                   outputCalRequest(5, true, 600),
                                   writeRequest(3, 0xABCD0000),
                                   outputCalRequest(4, false, 700),
                                   writeRequest(3, 0xABCD0000),
                                   readRequest(1),
                               }));
    // Points 0 and 1 both land in the zero field, so the later value, 600, is the one that
    // remains.
    EXPECT_EQ(tideData().zeroOutCalibration, 600);
    EXPECT_EQ(tideData().twentyOutCalibration, 700);
    EXPECT_EQ(tideData().rawConfig, 0xABCD0000u) << "the record's own word is untouched";
}

// When register 2 does not answer, the step stops after the read: no write and no 'T' request are
// sent, and the record keeps its value.
TEST_F(OutputCalibration, AStepThatCannotReadTheWordChangesNothing) {
    connect(vsim::Model::RGauge);
    device->readAll(*thread, nullptr);
    const std::uint16_t before = gaugeData().tenOutCalibration;
    sim->setSilentRegisters({2});
    sim->clearRequests();

    gaugeModel().calibrateOutput(*thread, 3, 1000);

    EXPECT_EQ(sim->requests(), (TRequests{readRequest(2)}));
    EXPECT_EQ(gaugeData().tenOutCalibration, before);
    // The unanswered read does not mark register 7 invalid; it stays as readAll left it.
    EXPECT_TRUE(var(7).valid);
}

// Input points outside 1-4 and output points outside 0-4 are turned away before anything is sent.
TEST_F(OutputCalibration, PointsOutsideTheModelsTablesSendNothing) {
    connect(vsim::Model::RGauge);
    device->readAll(*thread, nullptr);
    sim->clearRequests();
    gaugeModel().calibrateInput(*thread, 0);
    gaugeModel().calibrateInput(*thread, 5);
    gaugeModel().calibrateOutput(*thread, -1, 1);
    gaugeModel().calibrateOutput(*thread, 5, 1);
    EXPECT_TRUE(sim->requests().empty());

    // connect replaces the simulator, so the request log starts empty for the tide checks.
    connect(vsim::Model::NTide);
    tideModel().calibrateFlowOutput(*thread, -1, 1);
    tideModel().calibrateFlowOutput(*thread, 5, 1);
    EXPECT_TRUE(sim->requests().empty());
}

// A point of another model's table cannot even be asked for: the N-TIDE has no analog input and
// its output points name other registers than the R-GAUGE's, so each model class offers only its
// own calibrations.
template <class D>
concept CalibratesInput = requires(D& d, TCommThread& t) {
    // These requires-expressions only test whether each call would compile for the type; nothing
    // is run.
    d.calibrateInput(t, 1);
};
template <class D>
concept CalibratesGaugeOutput = requires(D& d, TCommThread& t) {
    d.calibrateOutput(t, 0, 1u);
};
template <class D>
concept CalibratesFlowOutput = requires(D& d, TCommThread& t) {
    d.calibrateFlowOutput(t, 0, 1u);
};
static_assert(CalibratesInput<TRGauge> && CalibratesInput<TKBarostat> && !CalibratesInput<TNTide>);
// Every model drives its output points through TDevice::calibrateOutput, which takes the points
// from the model's own table.
static_assert(CalibratesGaugeOutput<TKBarostat> && CalibratesGaugeOutput<TNTide>);
// TRGaugeFamily, the base the gauge accessors cast to, has no flow-output call.
static_assert(CalibratesFlowOutput<TNTide> && !CalibratesFlowOutput<TRGaugeFamily>);

} // namespace
