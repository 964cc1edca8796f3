#pragma once

#include "link/comm_thread.h"
#include "link/tarvik_client.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

class TDevice;
struct TInstrumentDescriptor;
struct TRegisterRow;

// The instrument models. The numbers are those of the "Device" member of a configuration file;
// they are not the identification codes the instruments answer with.
enum class TModelKind : int {
    NotSet = -1,
    RGauge = 0,
    NTide = 1,
    KBarostat = 2,
};

// The number a configuration file stores for the kind (-1 for NotSet).
int kindNumber(TModelKind kind);
// The kind a stored number stands for; nullopt for a number no model has.
std::optional<TModelKind> kindFromNumber(std::int64_t number);

// Which data record and configuration-file members a model has.
enum class TRecordType { RGauge, NTide };

// When the window shows a model's input tab (the analog input of the R-GAUGE family, the flow
// linearisation of the N-TIDE).
enum class TInputTab { Always, DevelopmentMode, ServiceLevel };

// Type codes of an analog input or output.
enum : int {
    TypeFourTwenty = 0,
    TypeZeroTwenty = 1,
    TypeZeroTen = 2,
};

// Everything about one analog type: its code, its name on the command line ("4-20mA"), its
// range and unit, and the ending of its button in the window ("RadioButtonIn420").
struct TAnalogType {
    int code;
    const char* name;
    double min;
    double max;
    const char* unit;
    const char* buttonSuffix;
};
// The three types, in the order the window's buttons are read (0-20 mA, 4-20 mA, 0-10 V).
std::span<const TAnalogType> analogTypes();
// The type of a code; nullptr for any other code.
const TAnalogType* analogTypeOf(int code);

// One calibration point of the window's buttons: the register and half that receive the
// calibration word, and the input or output type the instrument must announce for it.
struct TCalibrationPoint {
    std::uint8_t number;
    bool lowPoint;
    int type;
};

// The flow linearisation rows of a model: row N (1 to count) lives in register firstRegister + N -
// 1, velocity in the high word and converter count in the low word. count 0: the model has none.
struct TFlowTable {
    std::uint8_t firstRegister = 0;
    int count = 0;
};

// One instrument model with everything that sets it apart from the others.
struct TModelRow {
    TModelKind kind;
    std::uint32_t identCode; // the identification answer; firmware packages name models by it
    const char* name;        // as the instrument identifies itself
    TLoaderEntry loaderEntry;
    std::uint8_t revisionRegister;
    std::uint8_t serialRegister;
    // Where the configuration word keeps the output type. The window saves this register before
    // an output calibration and puts it back afterwards.
    TTypeBits outputType;
    // Input points 1 to 4 (none for a model without an analog input), output points 0 to 4.
    std::span<const TCalibrationPoint> inputPoints;
    std::span<const TCalibrationPoint> outputPoints;
    TFlowTable flowPoints;
    // Read once the configuration word is written back at the end of an output calibration: the
    // instrument answers it only when it has left calibration.
    std::uint8_t calibrationEndRead;
    TRecordType record;
    TInputTab inputTab;
    bool demoAllowed;
    // The measuring unit is fixed to the input's outside development work.
    bool unitFixed;
    // The custom unit shown when the instrument holds none.
    const char* defaultUnit;
    std::span<const TRegisterRow> (*registerMap)();
    std::unique_ptr<TDevice> (*make)(const TInstrumentDescriptor& descriptor);
};

// Every model, one row each.
std::span<const TModelRow> modelRows();

// Look-ups; nullptr when no model matches.
const TModelRow* modelByKind(TModelKind kind);
const TModelRow* modelByIdentCode(std::uint32_t code);
// Whole-name match without regard to letter case: a trailing blank makes another name.
const TModelRow* modelByName(const QString& name);

// "R-GAUGE", "N-TIDE", "K-BAROSTAT", or "model kind <n>" for a kind no model has.
QString modelNameOfKind(TModelKind kind);

// What the port scan found on a port: the model that answered and where.
struct TInstrumentDescriptor {
    QString modelName;
    QString portName;
    TModelKind kind = TModelKind::NotSet;

    // The kind follows from the name (see modelByName).
    static TInstrumentDescriptor named(const QString& modelName, const QString& portName);
};

// The model object for a descriptor; nullptr when its kind names no model.
std::unique_ptr<TDevice> makeDevice(const TInstrumentDescriptor& descriptor);
