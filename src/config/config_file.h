#pragma once

#include "link/errors.h"
#include "model/model_table.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>
#include <vector>

class TDevice;
class TRGaugeData;
class TNTideData;

// A configuration file (.cfg) that cannot be loaded. The text names the file, the member or the
// model concerned; the window shows its own notice instead, the command-line tool shows this.
class TConfigFileError : public TError {
public:
    enum Reason {
        Unreadable,       // the file cannot be opened or read
        NotConfiguration, // not JSON, not an object, "Device" missing or not a number
        WrongModel,       // "Device" names another model
        BadMember,        // a listed member is missing or its value does not convert
    };
    TConfigFileError(Reason reason_, const QString& message) : TError(message), reason(reason_) {}
    Reason reason;
};

// The text of a configuration: one compact JSON object, "Device" first, then the members of the
// model in their fixed order. Raises TError when a value has no JSON form (a decimal that is not
// finite).
QByteArray rGaugeConfigurationText(TModelKind modelKind, const TRGaugeData& data);
QByteArray nTideConfigurationText(TModelKind modelKind, const TNTideData& data);
// By the device's model kind and record; raises TError for a device without a record.
QByteArray configurationText(TDevice& device);

// Applies a configuration text to a record. The whole text is read and checked before the record
// changes: a text that fails changes nothing. Raises TConfigFileError.
void applyRGaugeConfiguration(TModelKind modelKind, TRGaugeData& data, const QByteArray& text);
void applyNTideConfiguration(TModelKind modelKind, TNTideData& data, const QByteArray& text);
void applyConfiguration(TDevice& device, const QByteArray& text);

// The model the text's "Device" names; nullopt for a number no model has. Raises
// TConfigFileError for a text that is no configuration.
std::optional<TModelKind> configurationModel(const QByteArray& text);

// Writes the device's configuration to path, checked to the disk (writeFileChecked): a failed
// save, a full disk included, leaves any earlier file whole. Raises
// TFileWriteError with the message "Impossibile creare il file " + path and the system's reason
// in its detail().
void saveConfiguration(TDevice& device, const QString& path);
// Reads path into the device's record; raises TConfigFileError (the record is then unchanged).
void loadConfiguration(TDevice& device, const QString& path);
// The whole file, with an unreadable file reported as TConfigFileError.
QByteArray readConfigurationFile(const QString& path);
// The same from an open device (the standard input), named in messages as name.
QByteArray readConfiguration(QIODevice& device, const QString& name);

// One member (or one array entry, "valLedOn[3]") whose value differs, as JSON texts.
struct TConfigDifference {
    QString member;
    QString current; // in the device's record
    QString file;    // after loading the file text
};
// Compares the device's record with what loading text into it would give; the record is not
// changed. Raises TConfigFileError for a text that would not load.
std::vector<TConfigDifference> configurationDifferences(TDevice& device, const QByteArray& text);
// Compares two configuration texts of one model (a stored snapshot with another, or with the
// text of the window's record): current holds a's value, file b's. A member b leaves out keeps
// a's value. Raises TConfigFileError when either text would not load for the model, the message
// saying which ("first text: ..." or "second text: ...").
std::vector<TConfigDifference> configurationTextDifferences(TModelKind kind, const QByteArray& a,
                                                            const QByteArray& b);

// A member whose value in a file the instrument's registers cannot take as the file gives it: the
// coding would wrap it or cut bits off, or the unit would stay the instrument's own.
struct TConfigRangeProblem {
    QString member;  // "alarmThreshold", or one array entry, "valLedOn[3]"
    QString message; // names the member, quotes the value briefly and gives the allowed range
};
// The members of text that the device's registers cannot take, in member order; empty when every
// value fits. Scaled fields (percentages) use the device's scale, so the device should have been
// read. The record is not changed. Raises TConfigFileError for a text that would not load.
std::vector<TConfigRangeProblem> configurationRangeProblems(TDevice& device,
                                                            const QByteArray& text);
