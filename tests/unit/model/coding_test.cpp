/*
 * Table-driven checks of how the gauge and tide model objects turn raw 32-bit registers into their
 * data record and back. Each case sets registers through reg, calls decodeRegisters, which fills
 * the record and the device's scale, checks the record, may edit it, then calls encodeRegisters
 * and compares the listed registers. The cases pin down the packing: 16-bit fields sharing a
 * register, scaled values divided by the scale the revision register selects, rounding or
 * truncation on encoding, wrapping to the field width, and bits no field uses kept from the read
 * value. Each case runs on a freshly built device.
 */
#include "model_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace modeltest;

namespace {

using TRegisterValues = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

// Which model class a configuration-word case builds.
enum class TGauge { RGauge, KBarostat };

// One coding case: registers as read, what the record shows, an edit in the window, and the
// registers that the next encoding gives.
template <typename Data> struct TCodingCase {
    const char* what;
    // Register numbers and raw values set before decoding; registers not listed keep what the
    // freshly built device holds.
    TRegisterValues read;
    // Checks run after decoding, given the scale decoding settled on; may be empty.
    std::function<void(const Data&, double scale)> decoded;
    // Change made to the record before encoding; may be empty.
    std::function<void(Data&)> edit;
    // Registers compared after encoding; the rest are not checked.
    TRegisterValues encoded;
};

// The order matters: the scale is only known after decodeRegisters, and encodeRegisters is checked
// against the record as edited.
template <typename Device, typename Data>
void runCase(Device& device, Data& data, const TCodingCase<Data>& c) {
    SCOPED_TRACE(c.what);
    for (const auto& [n, v] : c.read)
        reg(device, n) = v;
    device.decodeRegisters();
    if (c.decoded)
        c.decoded(data, device.scale);
    if (c.edit)
        c.edit(data);
    device.encodeRegisters();
    for (const auto& [n, v] : c.encoded)
        EXPECT_EQ(reg(device, n), v) << std::hex << "register " << std::dec << int(n);
}

// Third revision number 2 gives hundredths here; the first gauge case shows 3 does too, and 1
// gives tenths.
constexpr std::uint32_t hundredths = 0x01000200; // revision 1.0.2.0
constexpr std::uint32_t tenths = 0x01000100;     // revision 1.0.1.0
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const std::vector<TCodingCase<TRGaugeData>> gaugeCases = {
    {"third revision number 3 gives hundredths",
     {{1, 0x01020304}},
     [](const TRGaugeData& d, double s) {
         // Revision bytes are read highest first; the edited revision is not written back, so
         // register 1 is unchanged.
         EXPECT_EQ(d.revision, "1.2.3.4");
         EXPECT_EQ(s, 100.0);
     },
     [](TRGaugeData& d) { d.revision = "9.9.9.9"; },
     {{1, 0x01020304}}},
    {"third revision number 1 gives tenths",
     {{1, 0x01020104}},
     [](const TRGaugeData& d, double s) {
         EXPECT_EQ(d.revision, "1.2.1.4");
         EXPECT_EQ(s, 10.0);
     },
     {},
     {}},
    {"LED thresholds in hundredths",
     {{1, hundredths}, {9, 29}, {13, 0xFFFF0001}},
     [](const TRGaugeData& d, double) {
         // Register 9 holds LED 0 in its low word and LED 1 in its high word, each read unsigned
         // and divided by the scale: 29 / 100 = 0.29. Register 13 holds LEDs 8 and 9, so 0xFFFF
         // gives 65535 / 100 = 655.35.
         EXPECT_DOUBLE_EQ(d.valLedOn[0], 0.29);
         EXPECT_DOUBLE_EQ(d.valLedOn[1], 0.0);
         EXPECT_DOUBLE_EQ(d.valLedOn[8], 0.01);
         EXPECT_DOUBLE_EQ(d.valLedOn[9], 655.35);
     },
     {},
     {{9, 29}, {13, 0xFFFF0001}}},
    {"LED thresholds in tenths",
     {{1, tenths}, {9, 3 | (7u << 16)}},
     [](const TRGaugeData& d, double) {
         // Same packing divided by ten: 3 gives 0.3 and 7 gives 0.7.
         EXPECT_DOUBLE_EQ(d.valLedOn[0], 0.3);
         EXPECT_DOUBLE_EQ(d.valLedOn[1], 0.7);
     },
     {},
     {{9, 3 | (7u << 16)}}},
    {"scaled halves round away from zero, negatives keep their low word",
     {{1, hundredths}},
     {},
     [](TRGaugeData& d) {
         // 0.125 * 100 = 12.5 rounds to 13 and -12.5 to -13, low 16 bits 0xFFF3, in register 10
         // for LEDs 2 and 3. 655.36 * 100 = 65536 wraps to 0 in register 20's low word, and 99.994
         // * 100 = 9999.4 rounds to 9999 in its high word.
         d.valLedOn[2] = 0.125;
         d.valLedOn[3] = -0.125;
         d.EEScalCalOutMin = 655.36;
         d.EEScalCalOutMax = 99.994;
     },
     {{10, 13 | (0xFFF3u << 16)}, {20, 0 | (9999u << 16)}}},
    {"alarm threshold is scaled, the PID set point truncated",
     {{1, hundredths}, {14, (50u << 16) | 8000}},
     [](const TRGaugeData& d, double) {
         // Low word 8000 / 100 = 80 is the alarm threshold; the high word 50 is the set point, not
         // scaled.
         EXPECT_DOUBLE_EQ(d.alarmThreshold, 80.0);
         EXPECT_DOUBLE_EQ(d.pidSetPoint, 50.0);
     },
     [](TRGaugeData& d) {
         // -0.125 scales and rounds to -13, low word 0xFFF3; -1.5 is not scaled and truncates to
         // -1, high word 0xFFFF, so register 14 becomes 0xFFFFFFF3.
         d.alarmThreshold = -0.125;
         d.pidSetPoint = -1.5;
     },
     {{14, 0xFFFFFFF3}}},
    {"PID speed is the whole register, truncated and wrapped",
     {{15, 0xFFFFFFFF}},
     [](const TRGaugeData& d, double) { EXPECT_DOUBLE_EQ(d.pidVel, 4294967295.0); },
     [](TRGaugeData& d) { d.pidVel = 1099511627781.9; }, // 2^40 + 5
     {{15, 5}}},
    {"register 39 holds hundredths whatever the scale",
     {{1, tenths}, {39, 1250}, {40, 0xFFFFFFFF}},
     [](const TRGaugeData& d, double) {
         // Register 39 is divided by 100 though register 1 selects tenths: 1250 gives 12.5.
         // Register 40 takes all 32 bits the same way, 4294967295 / 100 = 42949672.95.
         EXPECT_DOUBLE_EQ(d.linLimitLowCustom, 12.5);
         EXPECT_DOUBLE_EQ(d.linLimitHiCustom, 42949672.95);
     },
     {},
     {{39, 1250}, {40, 0xFFFFFFFF}}},
    {"output range is a whole scaled register",
     {{1, tenths}, {17, 0xFFFFFFFF}, {18, 40}},
     [](const TRGaugeData& d, double) {
         // Registers 17 and 18 are whole unsigned values divided by the scale: 4294967295 / 10 =
         // 429496729.5 and 40 / 10 = 4. Writing -4.0 gives -40, stored as 0xFFFFFFD8.
         EXPECT_DOUBLE_EQ(d.outValMin, 429496729.5);
         EXPECT_DOUBLE_EQ(d.outValMax, 4.0);
     },
     [](TRGaugeData& d) { d.outValMax = -4.0; },
     {{17, 0xFFFFFFFF}, {18, 0xFFFFFFD8}}},
    {"numbers that are no numbers encode as 0, huge ones keep their low bits",
     {{1, hundredths}},
     {},
     [](TRGaugeData& d) {
         // NaN and infinities encode as 0. 1e300 and -1e300 keep their low bits, which for a
         // double that large are all zero, so registers 9, 17, 18, 39 and 15 all read 0.
         d.valLedOn[0] = nan;
         d.valLedOn[1] = -inf;
         d.outValMin = 1e300;
         d.outValMax = inf;
         d.linLimitLowCustom = -1e300;
         d.pidVel = nan;
     },
     {{9, 0}, {17, 0}, {18, 0}, {39, 0}, {15, 0}}},
    {"serial number is year and number, never written",
     {{16, 0x00130064}},
     [](const TRGaugeData& d, double) { EXPECT_EQ(d.serialNumber, "19/100"); },
     [](TRGaugeData& d) { d.serialNumber = "20/1"; },
     {{16, 0x00130064}}},
    {"a zero byte ends the custom unit, the bytes after it go back unchanged",
     {{35, 0x6D2F7300}, {36, 0x41424344}},
     [](const TRGaugeData& d, double) {
         // Registers 35 and 36 hold the unit bytes highest first. The zero byte ends the text,
         // while the bytes after it stay in the record and go back unchanged; index 8 holds the
         // terminator after eight characters.
         EXPECT_EQ(unitText(d), "m/s");
         EXPECT_EQ(d.customMeasUnit[8], '\0');
     },
     {},
     {{35, 0x6D2F7300}, {36, 0x41424344}}},
    {"eight unit characters fill both registers",
     {},
     {},
     [](TRGaugeData& d) { std::memcpy(d.customMeasUnit.data(), "kg/cm\xB2h", 8); },
     {{35, 0x6B672F63}, {36, 0x6DB26800}}},
    {"preset unit keeps its sign",
     {{19, 0x0000FFFF}},
     [](const TRGaugeData& d, double) { EXPECT_EQ(d.presetMeasUnit, -1); },
     {},
     {{19, 0xFFFFFFFF}}},
    {"preset unit drops the high word",
     {{19, 0xABCD0005}},
     [](const TRGaugeData& d, double) { EXPECT_EQ(d.presetMeasUnit, 5); },
     {},
     {{19, 0x00000005}}},
    {"LED colours keep the bits no LED uses",
     {{3, 0xFFFF0155}},
     [](const TRGaugeData& d, double) {
         // Register 3 holds green LEDs in bits 0 to 9 and red ones in bits 16 to 25. 0x0155 sets
         // bits 0, 2, 4, 6 and 8, so only even LEDs are green, and the 0xFFFF high word makes
         // every LED red.
         for (int led = 0; led < 10; ++led) {
             EXPECT_EQ(d.greenLed[led], led % 2 == 0) << led;
             EXPECT_TRUE(d.redLed[led]) << led;
         }
         EXPECT_FALSE(d.ledMod);
     },
     [](TRGaugeData& d) {
         // Green LED 1 adds bit 1, red LED 0 clears bit 16, and the mode flag sets bit 10, giving
         // 0x0557 low. Bits 26 to 31, set when read, stay set in 0xFFFE.
         d.greenLed[1] = true;
         d.redLed[0] = false;
         d.ledMod = true;
     },
     {{3, 0xFFFE0557}}},
    {"calibration words are low then high word",
     {{4, 0x12345678}, {5, 0x0001FFFF}, {6, 0x00020003}, {7, 0xFFFF0000}},
     [](const TRGaugeData& d, double) {
         // Input calibration sits in registers 4 and 5, output calibration in 6 and 7, each
         // register low word first.
         EXPECT_EQ(d.fourInCalibration, 0x5678);
         EXPECT_EQ(d.twentyInCalibration, 0x1234);
         EXPECT_EQ(d.zeroInCalibration, 0xFFFF);
         EXPECT_EQ(d.tenInCalibration, 1);
         EXPECT_EQ(d.fourOutCalibration, 3);
         EXPECT_EQ(d.twentyOutCalibration, 2);
         EXPECT_EQ(d.zeroOutCalibration, 0);
         EXPECT_EQ(d.tenOutCalibration, 0xFFFF);
     },
     {},
     {{4, 0x12345678}, {5, 0x0001FFFF}, {6, 0x00020003}, {7, 0xFFFF0000}}},
    {"linearisation points: real value high, linearised value low",
     {{1, tenths}, {21, (1000u << 16) | 250}, {31, 0xFFFF0000}},
     [](const TRGaugeData& d, double) {
         // Register 21 is point 0 and register 31 point 10. The high word is the real value and
         // the low word the linearised one, both divided by 10: 1000 gives 100 and 250 gives 25.
         EXPECT_DOUBLE_EQ(d.linInReal[0], 100.0);
         EXPECT_DOUBLE_EQ(d.linIn[0], 25.0);
         // Writing 6553.6 to point 10 gives 65536, which wraps to 0 in the low word, so register
         // 31 comes back unchanged.
         EXPECT_DOUBLE_EQ(d.linInReal[10], 6553.5);
     },
     [](TRGaugeData& d) { d.linIn[10] = 6553.6; },
     {{21, (1000u << 16) | 250}, {31, 0xFFFF0000}}},
    {"PID fields are ten bits each, bits 30 and 31 stay",
     {{32, 0xC0000000u | (3u << 20) | (2u << 10) | 1u}},
     [](const TRGaugeData& d, double) {
         // KP, KI and KD take bits 0-9, 10-19 and 20-29.
         EXPECT_EQ(d.KP, 1);
         EXPECT_EQ(d.KI, 2);
         EXPECT_EQ(d.KD, 3);
     },
     [](TRGaugeData& d) {
         // KI 1024 needs eleven bits and wraps to 0, and KD 1023 fills bits 20 to 29. With KP 1
         // and bits 30 and 31 kept from reading, register 32 becomes 0xFFF00001; Pm goes to
         // register 34.
         d.KI = 1024;
         d.KD = 1023;
         d.Pm = 7;
     },
     {{32, 0xFFF00001}, {34, 7}}},
};

TEST(RGaugeCoding, DecodesAndEncodesEveryField) {
    for (const auto& c : gaugeCases) {
        TRGauge gauge(scannedRGauge());
        runCase(gauge, gauge.data, c);
    }
}

// Configuration word: analogIn is bits 0-1, analogOut bits 2-3 and the alarm bit 8. R-GAUGE keeps
// the raw word in rawConfig and writes its fields over it. K-BAROSTAT stores 0 there and builds
// the word from its fields alone, so 0x00012005 loses bits 13 and 16 and comes back as 0x5.
TEST(RGaugeCoding, ConfigurationWordIsKeptOnTheRGaugeAndRebuiltOnTheKBarostat) {
    struct {
        TGauge model;
        std::uint32_t read;
        bool edit;
        std::uint32_t written;
    } const cases[] = {
        {TGauge::RGauge, 0x00012005, false, 0x00012005},
        {TGauge::KBarostat, 0x00012005, false, 0x00000005},
        {TGauge::RGauge, 0xFFFFFFFF, true, 0xFFFFFEF2},
        {TGauge::KBarostat, 0xFFFFFFFF, true, 0x0000DEF2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.model == TGauge::RGauge ? "R-GAUGE " : "K-BAROSTAT ")
                                        << std::hex << c.read);
        std::unique_ptr<TRGaugeFamily> device;
        if (c.model == TGauge::RGauge)
            device = std::make_unique<TRGauge>(scannedRGauge());
        else
            device = std::make_unique<TKBarostat>(scannedKBarostat());
        reg(*device, 2) = c.read;
        device->decodeRegisters();
        TRGaugeData& d = device->data;
        EXPECT_EQ(d.rawConfig, c.model == TGauge::RGauge ? c.read : 0u);
        EXPECT_EQ(d.analogIn, static_cast<int>(c.read & 3));
        EXPECT_EQ(d.analogOut, static_cast<int>((c.read >> 2) & 3));
        // All ones sets every flag; 0x00012005 sets none, so its bits 13 and 16 belong to no flag.
        const bool all = c.read == 0xFFFFFFFF;
        for (bool flag : {d.ledAsLinear, d.ledSelection, d.outRipLin, d.peakOldEnable, d.alarm,
                          d.customLin, d.pidOut, d.reversePid, d.reverseLed, d.protectedConfig})
            EXPECT_EQ(flag, all);
        EXPECT_EQ(d.demoMode, all);
        // From all ones the edit sets bits 0-1 to 2 and clears bits 2-3 and 8, giving 0xFFFFFEF2
        // on the R-GAUGE. The K-BAROSTAT keeps only the flag bits 4-7, 9-12, 14 and 15, giving
        // 0x0000DEF2.
        if (c.edit) {
            d.analogIn = 2;
            d.analogOut = 0;
            d.alarm = false;
        }
        device->encodeRegisters();
        EXPECT_EQ(reg(*device, 2), c.written) << std::hex << reg(*device, 2);
    }
}

// The scale starts at 10, but register 1 selects hundredths. 29 gives 0.29, not 2.9, and 400 gives
// 4, not 40, so decodeRegisters sets the scale before it decodes any scaled field.
TEST(RGaugeCoding, AllScaledFieldsOfOneDecodingUseTheNewScale) {
    TRGauge gauge(scannedRGauge());
    gauge.scale = 10.0;
    reg(gauge, 1) = hundredths;
    reg(gauge, 9) = 29;
    reg(gauge, 17) = 400;
    gauge.decodeRegisters();
    EXPECT_EQ(gauge.scale, 100.0);
    EXPECT_DOUBLE_EQ(gauge.data.valLedOn[0], 0.29);
    EXPECT_DOUBLE_EQ(gauge.data.outValMin, 4.0);
}

const std::vector<TCodingCase<TNTideData>> tideCases = {
    {"serial number, revision and scale",
     {{1, 0x00180058}, {2, 0x01000402}},
     [](const TNTideData& d, double s) {
         // 0x0018 is 24 and 0x0058 is 88. The revision's third number 4 gives a scale of 10,
         // replacing the 100 set before, and the edited serial is not written back.
         EXPECT_EQ(d.serialNumber, "24/88");
         EXPECT_EQ(d.revision, "1.0.4.2");
         EXPECT_EQ(s, 10.0);
     },
     [](TNTideData& d) { d.serialNumber = "1/1"; },
     {{1, 0x00180058}, {2, 0x01000402}}},
    {"linearisation register: velocity high, converter count low",
     {{9, 0x04D20100}},
     [](const TNTideData& d, double) {
         // Register 9 is point 2, so point i sits in register 7 + i. 0x04D2 = 1234 and 0x0100 =
         // 256 are taken as they are.
         EXPECT_DOUBLE_EQ(d.linearizationV[2], 1234.0);
         EXPECT_DOUBLE_EQ(d.linearizationDAC[2], 256.0);
     },
     {},
     {{9, 0x04D20100}}},
    {"linearisation values are truncated and keep their low word",
     {},
     {},
     [](TNTideData& d) {
         // 12.9 truncates to 12 in the high word and -1.5 to -1, low word 0xFFFF. 70000 keeps its
         // low 16 bits, 70000 - 65536 = 4464, and NaN gives 0 in register 27.
         d.linearizationV[0] = 12.9;
         d.linearizationDAC[0] = -1.5;
         d.linearizationV[20] = 70000.7;
         d.linearizationDAC[20] = nan;
     },
     {{7, (12u << 16) | 0xFFFF}, {27, 4464u << 16}}},
    {"output type changes only bits 0-1 of the configuration word",
     {{3, 0xABCD0006}},
     [](const TNTideData& d, double) {
         // rawConfig keeps the whole word, and analogOut is bits 0-1: 0x6 gives 2, and writing 1
         // turns the word into 0xABCD0005.
         EXPECT_EQ(d.rawConfig, 0xABCD0006u);
         EXPECT_EQ(d.analogOut, 2);
     },
     [](TNTideData& d) { d.analogOut = 1; },
     {{3, 0xABCD0005}}},
    {"full scale is signed",
     {{6, 0xFFFFF830}},
     [](const TNTideData& d, double) { EXPECT_EQ(d.FullScale, -2000); },
     {},
     {{6, 0xFFFFF830}}},
    {"calibration words, points in use and filter",
     {{4, 0x00010002}, {5, 0xFFFF0000}, {28, 0xFFFFFFFF}, {29, 5}},
     [](const TNTideData& d, double) {
         // Register 4 gives four in its low word and twenty in its high word, register 5 zero low
         // and ten high; registers 28 and 29 are whole values.
         EXPECT_EQ(d.fourOutCalibration, 2);
         EXPECT_EQ(d.twentyOutCalibration, 1);
         EXPECT_EQ(d.zeroOutCalibration, 0);
         EXPECT_EQ(d.tenOutCalibration, 0xFFFF);
         EXPECT_EQ(d.LinPoint, 0xFFFFFFFFu);
         EXPECT_EQ(d.OutFilter, 5u);
     },
     [](TNTideData& d) { d.LinPoint = 7; },
     {{4, 0x00010002}, {5, 0xFFFF0000}, {28, 7}, {29, 5}}},
};

// The scale is set to 100 before each case, so the first case shows decoding replacing it.
TEST(NTideCoding, DecodesAndEncodesEveryField) {
    for (const auto& c : tideCases) {
        TNTide tide(scannedNTide());
        tide.scale = 100.0;
        runCase(tide, tide.data, c);
    }
}

} // namespace
