#include "link/device.h"

#include "link/comm_thread.h"

#include <array>

namespace {
struct TModelEntry {
    const char* name;
    int kind;
};

// Model names as the instruments identify themselves; the kind numbers are ours, not the
// identification codes.
constexpr std::array<TModelEntry, 3> modelTable{{
    {"R-GAUGE", TDevice::KindRGauge},
    {"N-TIDE", TDevice::KindNTide},
    {"K-BAROSTAT", TDevice::KindKBarostat},
}};

constexpr int retryPauseMs = 1000;
} // namespace

TDevice::TDevice() = default;

TDevice::TDevice(const QString& modelName_, const QString& portName_)
    : modelKind(kindFromModelName(modelName_)), modelName(modelName_), portName(portName_) {}

TDevice::~TDevice() = default;

int TDevice::kindFromModelName(const QString& name) {
    // Whole-name match: a name with a trailing blank or any other extra is an unknown model.
    for (const TModelEntry& entry : modelTable) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.kind;
    }
    return KindNotSet;
}

void TDevice::readAll(TCommThread& thread, TProgressIndicator* progress) {
    if (thread.readList(variables, progress) == 0)
        return;
    // One more full pass after a pause; the valid flags tell the caller what stayed unread.
    (sleeper ? *sleeper : systemSleeper()).sleepMs(retryPauseMs);
    thread.readList(variables, progress);
}

void TDevice::writeAll(TCommThread& thread, TProgressIndicator* progress, bool store) {
    const int result = thread.writeList(variables, progress);
    // A partly written configuration must never be made permanent.
    if (result == 0 && store)
        thread.store();
}

TDeviceData* TDevice::getData() {
    return nullptr;
}

void TDevice::sendLinearizationPoint(TCommThread& thread, std::uint8_t number) {
    thread.sendLin(variables, number);
}

void TDevice::calibrateInputPoint(TCommThread& thread, std::uint8_t number, bool lowPoint,
                                  int inputType) {
    thread.inputCalibrationStep(variables, number, lowPoint, inputType);
}

void TDevice::calibrateOutputPoint(TCommThread& thread, std::uint8_t number, bool lowPoint,
                                   int family, int outputType, std::uint32_t rawValue) {
    thread.outputCalibrationStep(variables, number, lowPoint, family, outputType, rawValue);
}

std::uint32_t TDevice::writeRegister(TCommThread& thread, std::uint8_t number,
                                     std::uint32_t value) {
    return thread.writeRegister(number, value);
}

std::uint32_t TDevice::readRegister(TCommThread& thread, std::uint8_t number) {
    bool ok = false;
    const std::uint32_t value = thread.readRegister(number, ok);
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
