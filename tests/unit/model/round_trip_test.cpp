// For any register contents, decoding and encoding again must give the instrument back what it
// sent, except where the coding deliberately normalises a register.

#include "model_fixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace modeltest;

namespace {

// One entry per model, bundling a factory, decode and encode wrappers, and the expected result per
// register; the test drives every entry through the same loop.
struct TRoundTripCase {
    const char* model;
    std::function<std::unique_ptr<TDevice>()> make;
    std::function<void(TDevice&)> decode;
    std::function<void(TDevice&)> encode;
    // What encode(decode(value)) must give for register n.
    std::function<std::uint32_t(std::uint8_t n, std::uint32_t read)> expected;
};

// The cast to T is only valid because each case's decode and encode receive the device its own
// make built, which is a T.
template <typename T> std::function<void(TDevice&)> decodeOf() {
    return [](TDevice& d) { static_cast<T&>(d).decodeRegisters(); };
}
template <typename T> std::function<void(TDevice&)> encodeOf() {
    return [](TDevice& d) { static_cast<T&>(d).encodeRegisters(); };
}

// Keeps the low 16 bits as a signed value and widens it, dropping the high word: 0x12348000 gives
// 0xFFFF8000, and 0x00017FFF gives 0x00007FFF.
std::uint32_t signExtendedLowWord(std::uint32_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}

// Bits 0-12, 14 and 15 of the configuration word are the ones the record names.
constexpr std::uint32_t namedConfigBits = 0x0000DFFF;

const TRoundTripCase roundTripCases[] = {
    {"R-GAUGE", [] { return std::make_unique<TRGauge>(scannedRGauge()); }, decodeOf<TRGauge>(),
     encodeOf<TRGauge>(),
     [](std::uint8_t n, std::uint32_t v) { return n == 19 ? signExtendedLowWord(v) : v; }},
    {"K-BAROSTAT", [] { return std::make_unique<TKBarostat>(scannedKBarostat()); },
     decodeOf<TKBarostat>(), encodeOf<TKBarostat>(),
     [](std::uint8_t n, std::uint32_t v) {
         // R-GAUGE and K-BAROSTAT both normalise register 19 to its sign-extended low word;
         // K-BAROSTAT also clears unnamed bits of register 2, so 0xFFFFFFFF comes back as
         // 0x0000DFFF, while N-TIDE must return every register unchanged.
         if (n == 19)
             return signExtendedLowWord(v);
         return n == 2 ? v & namedConfigBits : v;
     }},
    {"N-TIDE", [] { return std::make_unique<TNTide>(scannedNTide()); }, decodeOf<TNTide>(),
     encodeOf<TNTide>(), [](std::uint8_t, std::uint32_t v) { return v; }},
};

std::uint32_t randomRegister(std::mt19937& rng) {
    // Mix in the extremes of every word, where wrapping and sign faults show.
    static constexpr std::uint32_t corners[] = {0,       1,          0x7FFF,     0x8000,    0xFFFF,
                                                0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // A quarter of the values are plain corners, a quarter put a corner in the high word over a
    // random low word, and the remaining half are fully random 32-bit values.
    switch (rng() % 4) {
    case 0:
        return corners[rng() % std::size(corners)];
    case 1:
        // The shift drops any corner bits above bit 15, so the corner 0x8000 gives 0x8000xxxx
        // while 0x10000 gives 0x0000xxxx.
        return (corners[rng() % std::size(corners)] << 16) | (rng() & 0xFFFFu);
    default:
        return static_cast<std::uint32_t>(rng());
    }
}

TEST(CodingRoundTrip, DecodeThenEncodeGivesBackTheRegisters) {
    // A fixed seed makes a failing round repeat with the same register values.
    std::mt19937 rng(20240611);
    for (const TRoundTripCase& c : roundTripCases) {
        SCOPED_TRACE(c.model);
        // One device per model serves all 2000 rounds; the register values are overwritten at the
        // start of each round.
        const std::unique_ptr<TDevice> device = c.make();
        for (int round = 0; round < 2000; ++round) {
            // Both scales appear: on the R-GAUGE family the revision register chooses it.
            for (TVariable& v : device->variables)
                v.value = randomRegister(rng);
            // The snapshot is compared by index, which relies on decode and encode keeping the
            // order and size of the variables list.
            const TVariableList read = device->variables;

            c.decode(*device);
            c.encode(*device);
            for (std::size_t i = 0; i < read.size(); ++i) {
                const std::uint8_t n = read[i].number;
                ASSERT_EQ(device->variables[i].value, c.expected(n, read[i].value))
                    << "round " << round << " register " << int(n) << std::hex << " read 0x"
                    << read[i].value << " scale " << device->scale;
            }

            // After one pass the registers must be a fixed point: a second decode and encode
            // changes nothing, so each normalisation settles in a single pass.
            const TVariableList once = device->variables;
            c.decode(*device);
            c.encode(*device);
            for (std::size_t i = 0; i < once.size(); ++i)
                ASSERT_EQ(device->variables[i].value, once[i].value)
                    << "round " << round << " register " << int(once[i].number);
        }
    }
}

// Whatever the window or a configuration file put into the record (fractions, negatives, values
// beyond a word), the first encoding fixes the registers and every later round trip keeps them.
TEST(CodingRoundTrip, EncodeDecodeEncodeIsStableForAnyRecord) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> anyValue(-100000.0, 100000.0);
    std::uniform_int_distribution<int> anyInt(-70000, 70000);
    const auto fill = [&](auto& array) {
        for (double& x : array)
            x = anyValue(rng);
    };
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        TRGauge gauge(scannedRGauge());
        // Register 1 alternates between two values on odd and even rounds and is set before the
        // first decode, so the record is set up from each value in turn.
        findRegister(gauge.variables, 1)->value = round % 2 ? 0x01000200 : 0x01000100;
        gauge.decodeRegisters();
        TRGaugeData& g = gauge.data;
        // The values deliberately exceed what registers hold (doubles up to 1e5, pidVel up to
        // 1e11, integers beyond 16 bits); the test only requires that whatever the first encode
        // makes of them is stable.
        g.rawConfig = static_cast<std::uint32_t>(rng());
        g.analogIn = anyInt(rng);
        g.analogOut = anyInt(rng);
        g.alarm = rng() % 2;
        g.greenLed[3] = rng() % 2;
        fill(g.valLedOn);
        fill(g.linIn);
        fill(g.linInReal);
        g.alarmThreshold = anyValue(rng);
        g.pidSetPoint = anyValue(rng);
        g.pidVel = anyValue(rng) * 1e6;
        g.outValMin = anyValue(rng) * 1e3;
        g.outValMax = anyValue(rng);
        g.presetMeasUnit = static_cast<std::int16_t>(anyInt(rng));
        g.EEScalCalOutMin = anyValue(rng);
        g.EEScalCalOutMax = anyValue(rng);
        g.KP = static_cast<std::uint16_t>(rng());
        g.Dm = static_cast<std::uint16_t>(rng());
        g.customMeasUnit[2] = static_cast<char>(rng());
        g.linLimitLowCustom = anyValue(rng);
        g.linLimitHiCustom = anyValue(rng);

        // The first encoding is the reference, and one more decode and encode must reproduce it
        // register for register.
        gauge.encodeRegisters();
        const TVariableList first = gauge.variables;
        gauge.decodeRegisters();
        gauge.encodeRegisters();
        for (std::size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ(gauge.variables[i].value, first[i].value)
                << "register " << int(first[i].number);

        // N-TIDE is built fresh each round and encoded without a prior decode, so apart from the
        // fields set here its record keeps the values it was constructed with.
        TNTide tide(scannedNTide());
        TNTideData& t = tide.data;
        t.rawConfig = static_cast<std::uint32_t>(rng());
        t.analogOut = anyInt(rng);
        t.FullScale = anyInt(rng);
        fill(t.linearizationV);
        fill(t.linearizationDAC);
        t.LinPoint = static_cast<std::uint32_t>(rng());
        tide.encodeRegisters();
        const TVariableList tideFirst = tide.variables;
        tide.decodeRegisters();
        tide.encodeRegisters();
        for (std::size_t i = 0; i < tideFirst.size(); ++i)
            ASSERT_EQ(tide.variables[i].value, tideFirst[i].value)
                << "N-TIDE register " << int(tideFirst[i].number);
    }
}

} // namespace
