/*
 * Implements the base instrument: the constructor finds its model row and builds the register list
 * from it. readAll fills the list from the thread and decodes it into the record. Writes,
 * linearisation and calibration steps run inside coded, which encodes the record into the list
 * before the thread call and decodes it afterwards. Calibration methods take their point from the
 * model row's tables. Single-register calls go to the thread without touching the list.
 */
#include "model/device.h"

#include "link/comm_thread.h"
#include "link/progress.h"
#include "model/register_maps.h"

#include <optional>

namespace {

// Pause in milliseconds before readAll's second pass.
constexpr int retryPauseMs = 1000;

// Bounds-checked table lookup: a negative index, or one at or past the end, gives nullopt, so a
// bad point number turns into sending nothing.
std::optional<TCalibrationPoint> pointAt(std::span<const TCalibrationPoint> table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

} // namespace

TDevice::TDevice() = default;

TDevice::TDevice(const TInstrumentDescriptor& descriptor, TModelKind ownKind)
    : modelName(descriptor.modelName), portName(descriptor.portName),
      ownModel(modelByKind(ownKind)) {
    // The kind is taken only when the descriptor's name resolves to this very model row; otherwise
    // modelKind keeps its NotSet default.
    if (modelByName(descriptor.modelName) == ownModel)
        modelKind = ownKind;
    // Without a model row, the register list stays empty.
    if (ownModel)
        variables = buildRegisterList(ownModel->registerMap());
}

TDevice::~TDevice() = default;

void TDevice::readAll(TCommThread& thread, TProgressIndicator* progress) {
    // A read the user stopped is not tried again.
    if (thread.readList(variables, progress) != 0 && !(progress && progress->cancelRequested())) {
        // One more full pass after a pause; the valid flags tell the caller what stayed unread.
        (sleeper ? *sleeper : systemSleeper()).sleepMs(retryPauseMs);
        thread.readList(variables, progress);
    }
    // Also after a failed second pass: the record shows whatever the registers hold.
    decodeRegisters();
}

TWriteOutcome TDevice::writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) {
    TWriteOutcome outcome;
    coded([&] {
        outcome.notWritten = thread.writeList(variables, progress);
        // A partly written configuration must never be made permanent.
        if (outcome.complete() && store)
            outcome.storeAcknowledged = thread.store();
    });
    return outcome;
}

TDeviceData* TDevice::getData() {
    return nullptr;
}

void TDevice::sendLinearizationPoint(TCommThread& thread, std::uint8_t number) {
    coded([&] { thread.sendLin(variables, number); });
}

void TDevice::calibrateInputPoint(TCommThread& thread, int point, int inputType) {
    const TModelRow* row = model();
    const std::optional<TCalibrationPoint> entry =
        row ? pointAt(row->inputPoints, point - 1) : std::nullopt;
    if (!entry)
        return;
    coded(
        [&] { thread.inputCalibrationStep(variables, entry->number, entry->lowPoint, inputType); });
}

void TDevice::calibrateOutputPoint(TCommThread& thread, int point, std::uint32_t rawValue) {
    const TModelRow* row = model();
    // Output points index the table directly, so point 0 is its first entry.
    const std::optional<TCalibrationPoint> entry =
        row ? pointAt(row->outputPoints, point) : std::nullopt;
    if (!entry)
        return;
    coded([&] {
        thread.outputCalibrationStep(variables, entry->number, entry->lowPoint, row->outputType,
                                     entry->type, rawValue);
    });
}

void TDevice::calibrateInput(TCommThread& thread, int point, int inputType) {
    // The empty-table check leaves the record's input type unchanged for a model without input
    // points. Setting the type before the step lets the encoding inside coded carry the new type.
    if (!model() || model()->inputPoints.empty())
        return;
    setInputType(inputType);
    calibrateInputPoint(thread, point, inputType);
}

void TDevice::calibrateOutput(TCommThread& thread, int point, std::uint32_t rawValue) {
    calibrateOutputPoint(thread, point, rawValue);
}

void TDevice::calibrateFlowRow(TCommThread& thread, int row, double velocity) {
    const TModelRow* m = model();
    // Example: with firstRegister 7, row 3 sends register 9. The base setFlowVelocity returns
    // false, so a plain TDevice sends nothing.
    if (!m || row < 1 || row > m->flowPoints.count || !setFlowVelocity(row, velocity))
        return;
    sendLinearizationPoint(thread,
                           static_cast<std::uint8_t>(m->flowPoints.firstRegister + row - 1));
}

std::optional<TFlowRow> TDevice::flowRow(int) const {
    return std::nullopt;
}

void TDevice::endOutputCalibration(TCommThread& thread) {
    thread.forgetConfigWord();
}

std::uint32_t TDevice::writeRegister(TCommThread& thread, std::uint8_t number,
                                     std::uint32_t value) {
    return thread.writeRegister(number, value);
}

std::uint32_t TDevice::readRegister(TCommThread& thread, std::uint8_t number) {
    bool ok = false;
    const std::uint32_t value = thread.readRegister(number, ok);
    // A failed read gives 0, which cannot be told apart from a register that holds 0.
    return ok ? value : 0;
}

bool TDevice::storeConfiguration(TCommThread& thread) {
    return thread.store();
}

std::uint32_t TDevice::readRawValue(TCommThread& thread) {
    return thread.readLiveValue(false);
}

std::uint32_t TDevice::readEngineeringValue(TCommThread& thread) {
    return thread.readLiveValue(true);
}
