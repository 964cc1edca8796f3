#pragma once

#include "link/sleeper.h"
#include "link/variable.h"
#include "model/model_table.h"

#include <QString>
#include <cstdint>
#include <optional>

class TCommThread;
class TProgressIndicator;

// Base of the decoded data records (TRGaugeData, TNTideData); getData hands one out.
// What a writeAll achieved: how many writable registers were not written (refused, or left out
// once the instrument went silent), and whether the instrument acknowledged the store.
struct TWriteOutcome {
    int notWritten = 0;
    bool storeAcknowledged = false;
    bool complete() const { return notWritten == 0; }
};

class TDeviceData {
public:
    virtual ~TDeviceData() = default;
};

// One flow linearisation row as the record holds it.
struct TFlowRow {
    double velocity = 0; // m/s * 100
    double converterCount = 0;
};

// One instrument: its model, its port and its registers. The model classes (TRGauge, TKBarostat,
// TNTide) add the register map, the data record and the codings between the two; every transfer
// here keeps record and registers in step through those codings.
class TDevice {
public:
    TDevice();
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // The row of the object's model; nullptr for a plain TDevice.
    const TModelRow* model() const { return ownModel; }

    // Reads the whole register list; a pass that stops at a silent register is repeated once
    // after a pause. The record shows whatever the registers then hold.
    void readAll(TCommThread& thread, TProgressIndicator* progress);
    // Writes every writable register from the record and decodes the echoes. With store, the
    // instrument keeps the configuration, but only when every write succeeded.
    TWriteOutcome writeAll(TCommThread& thread, TProgressIndicator* progress, bool store);
    // The record embedded in the model object; nullptr in a plain TDevice.
    virtual TDeviceData* getData();
    // Sends the record's value of register `number` with the linearisation command.
    void sendLinearizationPoint(TCommThread& thread, std::uint8_t number);

    // The codings between the register list and the record; nothing in a plain TDevice.
    virtual void decodeRegisters() {}
    virtual void encodeRegisters() {}

    // Single-register operations; none of them touches the register list.
    std::uint32_t writeRegister(TCommThread& thread, std::uint8_t number, std::uint32_t value);
    std::uint32_t readRegister(TCommThread& thread, std::uint8_t number);
    bool storeConfiguration(TCommThread& thread);
    std::uint32_t readRawValue(TCommThread& thread);
    std::uint32_t readEngineeringValue(TCommThread& thread);

    // The calibration steps of the model table's points, whatever the model; a point or row the
    // model lacks sends nothing. Input point 1 to 4 announced with the input type; output point
    // 0 to 4 driven with the raw value; flow row 1 to the table's count sent with the velocity
    // (m/s * 100) and the converter count the record holds for it.
    void calibrateInput(TCommThread& thread, int point, int inputType);
    void calibrateOutput(TCommThread& thread, int point, std::uint32_t rawValue);
    void calibrateFlowRow(TCommThread& thread, int row, double velocity);
    // The analog input's type as last decoded; nullopt for a model without an analog input.
    virtual std::optional<int> inputType() const { return std::nullopt; }
    // Flow row 1 to count as the record holds it; nullopt for a model without flow rows.
    virtual std::optional<TFlowRow> flowRow(int row) const;

    // Ends an output calibration: the thread forgets the configuration word it kept between
    // the points.
    void endOutputCalibration(TCommThread& thread);

    TVariableList variables;
    TModelKind modelKind = TModelKind::NotSet;
    QString modelName;
    QString portName;
    double scale = 10.0;
    // The pause between the two read passes goes through this; tests install a recording one.
    TSleeper* sleeper = &systemSleeper();

protected:
    // The record's side of the steps above.
    virtual void setInputType(int) {}
    virtual bool setFlowVelocity(int, double) { return false; }

    // Takes the descriptor's names and, when the descriptor's name really is this model's, its
    // kind; builds the register list of the model.
    TDevice(const TInstrumentDescriptor& descriptor, TModelKind ownKind);

    // One calibration step of the input or output between the record's encoding and decoding.
    // `point` indexes the model's point table (input points count from 1); a point the table
    // lacks sends nothing rather than calibrate a register nobody chose.
    void calibrateInputPoint(TCommThread& thread, int point, int inputType);
    void calibrateOutputPoint(TCommThread& thread, int point, std::uint32_t rawValue);

private:
    const TModelRow* ownModel = nullptr;

    // Runs a transfer between encodeRegisters and decodeRegisters.
    template <typename Transfer> void coded(Transfer&& transfer) {
        encodeRegisters();
        transfer();
        decodeRegisters();
    }
};
