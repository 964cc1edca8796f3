#pragma once

#include "link/sleeper.h"
#include "link/variable.h"

#include <QString>
#include <cstdint>

class TCommThread;
class TProgressIndicator;

// Base of the decoded data records (TRGaugeData, TNTideData); getData hands one out.
class TDeviceData {
public:
    virtual ~TDeviceData() = default;
};

// One instrument: a plain descriptor from the port scan, or one of the model classes
// (TRGauge, TKBarostat, TNTide) that add the register map, the record and its codings.
class TDevice {
public:
    static constexpr int KindNotSet = -1;
    static constexpr int KindRGauge = 0;
    static constexpr int KindNTide = 1;
    static constexpr int KindKBarostat = 2;

    TDevice();
    TDevice(const QString& modelName, const QString& portName);
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // Kind for a model name, matched without regard to letter case; KindNotSet otherwise.
    static int kindFromModelName(const QString& modelName);

    // Virtual operations, in their designed order.
    virtual void readAll(TCommThread& thread, TProgressIndicator* progress);
    virtual void writeAll(TCommThread& thread, TProgressIndicator* progress, bool store);
    virtual TDeviceData* getData();
    virtual void sendLinearizationPoint(TCommThread& thread, std::uint8_t number);
    virtual void calibrateInputPoint(TCommThread& thread, std::uint8_t number, bool lowPoint,
                                     int inputType);
    virtual void calibrateOutputPoint(TCommThread& thread, std::uint8_t number, bool lowPoint,
                                      int family, int outputType, std::uint32_t rawValue);

    // Single-register operations; none of them touches the register list.
    std::uint32_t writeRegister(TCommThread& thread, std::uint8_t number, std::uint32_t value);
    std::uint32_t readRegister(TCommThread& thread, std::uint8_t number);
    bool storeConfiguration(TCommThread& thread);
    std::uint32_t readRawValue(TCommThread& thread);
    std::uint32_t readEngineeringValue(TCommThread& thread);

    // Calibration operations (defined with the calibration point tables in the model layer).
    void calibrateInput(TCommThread& thread, int point);
    void calibrateOutput(TCommThread& thread, int point, std::uint32_t rawValue);
    void calibrateFlowOutput(TCommThread& thread, int point, std::uint32_t rawValue);
    void endOutputCalibration(TCommThread& thread);

    TVariableList variables;
    int modelKind = KindNotSet;
    QString modelName;
    QString portName;
    double scale = 10.0;
    // The pause between the two read passes goes through this; tests install a recording one.
    TSleeper* sleeper = &systemSleeper();

protected:
    // The model classes run their codings around the calibration steps through these.
    virtual void encodeRecord() {}
    virtual void decodeRecord() {}
};
