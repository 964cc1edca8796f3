// The calibration operations of TDevice: which register, half and type each point of the
// window's calibration buttons stands for, around one step of the communication thread.

#include "link/comm_thread.h"
#include "link/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <array>
#include <optional>

namespace {

constexpr int typeFourTwenty = 0;
constexpr int typeZeroTwenty = 1;
constexpr int typeZeroTen = 2;

// Where the thread finds the output type: bits 2-3 of register 2 (R-GAUGE, K-BAROSTAT) or
// bits 0-1 of register 3 (N-TIDE).
constexpr int familyRGauge = 0;
constexpr int familyNTide = 1;

struct TInputPoint {
    std::uint8_t number;
    bool lowPoint;
};

// Points 1 to 4: 0 V / 0 mA, 4 mA, 10 V, 20 mA.
constexpr std::array<TInputPoint, 4> inputPoints{{
    {5, true},
    {4, true},
    {5, false},
    {4, false},
}};

struct TOutputPoint {
    std::uint8_t number;
    bool lowPoint;
    int outputType;
};

// Points 0 to 4: 0 V, 0 mA, 4 mA, 10 V, 20 mA.
constexpr std::array<TOutputPoint, 5> rGaugeOutputPoints{{
    {7, true, typeZeroTen},
    {7, true, typeZeroTwenty},
    {6, true, typeFourTwenty},
    {7, false, typeZeroTen},
    {6, false, typeFourTwenty},
}};

constexpr std::array<TOutputPoint, 5> nTideOutputPoints{{
    {5, true, typeZeroTen},
    {5, true, typeZeroTwenty},
    {4, true, typeFourTwenty},
    {5, false, typeZeroTen},
    {4, false, typeFourTwenty},
}};

template <typename T, std::size_t N>
std::optional<T> pointAt(const std::array<T, N>& table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N)
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

} // namespace

void TDevice::calibrateInput(TCommThread& thread, int point) {
    // The window only offers the listed points, and only on models with an analog input; anything
    // else sends nothing rather than calibrate a register nobody chose.
    const std::optional<TInputPoint> entry = pointAt(inputPoints, point - 1);
    const auto* record = dynamic_cast<const TRGaugeData*>(getData());
    if (!entry || !record)
        return;
    encodeRecord();
    calibrateInputPoint(thread, entry->number, entry->lowPoint, record->analogIn);
    decodeRecord();
}

void TDevice::calibrateOutput(TCommThread& thread, int point, std::uint32_t rawValue) {
    // The two output tables name different registers: on the wrong model a point would overwrite
    // a register of another meaning (an N-TIDE linearisation point), so it sends nothing there.
    const std::optional<TOutputPoint> entry = pointAt(rGaugeOutputPoints, point);
    if (!entry || !dynamic_cast<const TRGaugeData*>(getData()))
        return;
    encodeRecord();
    calibrateOutputPoint(thread, entry->number, entry->lowPoint, familyRGauge, entry->outputType,
                         rawValue);
    decodeRecord();
}

void TDevice::calibrateFlowOutput(TCommThread& thread, int point, std::uint32_t rawValue) {
    const std::optional<TOutputPoint> entry = pointAt(nTideOutputPoints, point);
    if (!entry || !dynamic_cast<const TNTideData*>(getData()))
        return;
    encodeRecord();
    calibrateOutputPoint(thread, entry->number, entry->lowPoint, familyNTide, entry->outputType,
                         rawValue);
    decodeRecord();
}

void TDevice::endOutputCalibration(TCommThread& thread) {
    thread.forgetConfigWord();
}
