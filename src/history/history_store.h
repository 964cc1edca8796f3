#pragma once
// The memory of every instrument this bench has touched: what was read from it and written to it,
// its serial number, calibrations and firmware updates. One database, SQLite in the user's data
// folder by default, or a shared PostgreSQL database that the settings name.
#include "link/errors.h"
#include "model/model_table.h"
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDevice;

// The instrument an entry concerns, as it identified itself.
struct THistoryInstrument {
    TModelKind model = TModelKind::NotSet;
    QString modelName; // "R-GAUGE", from the model table
    std::uint32_t serial = 0;
    std::uint32_t revision = 0;
    QString port; // "COM3"
};

// Identity of a connected device whose registers have been read.
THistoryInstrument historyInstrumentOf(TDevice& device, const QString& port);

enum class THistoryKind { Read, Upload, Store, SerialNumber, CalibrationStep, FirmwareUpdate };
// The stable name stored in the database and printed by the command-line tool: "read", "upload",
// "store", "serial", "calibration", "firmware".
QString historyKindName(THistoryKind kind);
// nullopt for a name no kind has.
std::optional<THistoryKind> historyKindFromName(const QString& name);

struct THistoryRegister {
    std::uint8_t number = 0;
    std::uint32_t value = 0;
    bool valid = false;
};

struct THistoryEntry {
    qint64 id = 0; // given by record()
    THistoryKind kind = THistoryKind::Read;
    QDateTime time; // UTC; record() fills it in when invalid
    QString user;   // the operating-system user; record() fills it in when empty
    THistoryInstrument instrument;
    // Reads and uploads: the whole register table and the configuration text (.cfg members).
    std::vector<THistoryRegister> registers;
    QByteArray configuration;
    // Other kinds: what happened, in a few words ("serial 1234", the firmware file's name, the
    // calibration point).
    QString detail;
    qint64 calibrationSession = 0; // calibration steps: the session they belong to
};

// The registers of a device as an entry keeps them.
std::vector<THistoryRegister> historyRegistersOf(TDevice& device);

// One point of a calibration session.
struct TCalibrationPointRecord {
    QString direction; // "input", "output" or "flow"
    QString point;     // the button's text: "4mA", "20mA", "0V"; "12" for a flow row
    std::uint8_t registerNumber = 0;
    bool lowPoint = true;                // which half of the register; not used by flow rows
    std::optional<std::int64_t> rawSent; // the value sent with an output or flow point
    std::uint32_t asFound = 0;           // the calibration word before the step
    std::uint32_t asLeft = 0;            // the calibration word the instrument answered with
    bool succeeded = false;
    QDateTime time; // UTC; filled in when invalid
    // The word of the other point of the pair the instrument maps between ("20mA" for "4mA"), as
    // it was before the step; none in sessions recorded before it was kept.
    std::optional<std::uint32_t> otherWord;
    // The input or output type the point was taken under (0 4-20 mA, 1 0-20 mA, 2 0-10 V).
    std::optional<int> signalType;
    // Readings after the step: an input point's live converter counts, and for a "check" the
    // external meter's readings of an output point in its unit (mA or V).
    std::vector<double> readings;
};

// How far a point's error may go for it to pass: counts of the calibration word (as the
// tolerance always was), or a value in milliampere, volt or percent of the point's span.
enum class TToleranceUnit { Counts, Milliampere, Volt, PercentOfSpan };
struct TTolerance {
    double value = 0;
    TToleranceUnit unit = TToleranceUnit::Counts;
    TTolerance() = default;
    // A bare number of counts.
    TTolerance(std::uint32_t counts) : value(double(counts)) {}
    TTolerance(double value_, TToleranceUnit unit_) : value(value_), unit(unit_) {}
    bool operator==(const TTolerance&) const = default;
};
// "5" (counts), "0.05mA", "0.01V", "0.1%"; nullopt for anything else (a negative value, counts
// that are not whole or above 65535, another unit).
std::optional<TTolerance> toleranceFromText(const QString& text);
// The form toleranceFromText reads back: "5", "0.05mA", "0.01V", "0.1%".
QString toleranceText(const TTolerance& tolerance);

// How a result is judged against the tolerance (ILAC-G8): simple acceptance, or guarded
// acceptance with a guard band of the expanded uncertainty U.
enum class TDecisionRule { Simple, Guarded };
// "simple" or "guarded"; nullopt for another word.
std::optional<TDecisionRule> decisionRuleFromText(const QString& text);
QString decisionRuleText(TDecisionRule rule);

// What the technician adds to a session for its certificate; every part may be left out (an
// empty text, an invalid date, no value).
struct TCalibrationDetails {
    QString reference;                 // the reference standard's identifier
    QString referenceCertificate;      // the number of its own calibration certificate
    QDate referenceDue;                // when the reference standard is due for calibration
    std::optional<double> temperature; // ambient, degrees Celsius
    std::optional<double> humidity;    // ambient, percent relative humidity
    // How far a point's error may go for it to pass.
    std::optional<TTolerance> tolerance;
    // The reference standard's expanded uncertainty (k = 2) from its certificate, in the unit of
    // each point's signal (mA or V).
    std::optional<double> referenceUncertainty;
    std::optional<TDecisionRule> decisionRule;
    QString remarks;
    QDate nextCalibration;
    // The job: who the instrument was calibrated for, and the reference of the method followed.
    QString customer;
    QString procedure;

    // These details with every part that other gives in place of this one's.
    TCalibrationDetails overriddenBy(const TCalibrationDetails& other) const;
    bool operator==(const TCalibrationDetails&) const = default;
};

// From the first calibration point to the end of the output calibration or an explicit finish.
struct TCalibrationSession {
    qint64 id = 0;
    THistoryInstrument instrument;
    QString user;
    QString technician; // the setting at the time the session began
    QDateTime started;
    QDateTime finished; // invalid while the session is open
    std::vector<TCalibrationPointRecord> points;
    TCalibrationDetails details;
    // The hash of the session's latest link in the record chain (SHA-256, hexadecimal), which its
    // certificate prints; calibrationSession() fills it in.
    QString hash;
};

// One instrument of a production batch, as the report lists it.
struct TProvisionRecord {
    QDateTime time; // UTC, when its result was known; filled in when invalid
    QString port;
    TModelKind model = TModelKind::NotSet;
    QString modelName;
    std::optional<std::uint32_t> serial;   // the register value it left with; none when it has none
    std::optional<std::uint32_t> revision; // its firmware revision, when it answered
    QString result;                        // "passed", "failed" or "skipped"
    QString reason;                        // why it failed or was skipped; empty when it passed
};

// A batch of instruments given one configuration file by one run of the production line.
struct TProvisionBatch {
    qint64 id = 0;
    QDateTime started; // UTC; filled in when invalid
    QDateTime finished;
    QString user; // the bench's operating-system account; filled in when empty
    QString fileName;
    QString fileChecksum; // SHA-256 of the file's bytes, in hexadecimal
    int serialYear = 0;
    std::vector<TProvisionRecord> results; // in the order they were known
};

// What became of a serial number given out for production.
enum class TSerialState {
    Reserved, // handed to an instrument that has not stored it yet
    Used,     // stored by the instrument
    Spoiled,  // the instrument did not store it; never given out again
    Claimed,  // an instrument carried it already when it came to the bench
};
struct TSerialAllocation {
    std::uint32_t number = 0;
    TSerialState state = TSerialState::Reserved;
    QString port;
    QString user;
    QDateTime time;
    QString reason;
};

// A time as the user reads it: local time with the zone, "2026-12-15 15:00:00 CET (UTC+01:00)".
// Stored times stay UTC.
QString localTimeText(const QDateTime& time);

// Where the history lives. Read from the settings group "History": Driver ("QSQLITE", the
// default, or "QPSQL"), Database (the SQLite file, default history.sqlite in the user's data
// folder; the PostgreSQL database name), Host, Port, User, Options. A PostgreSQL password is never
// kept in Vestrima's settings: the client library takes it from its own password file.
struct THistoryConnection {
    QString driver = QStringLiteral("QSQLITE");
    QString database;
    QString host;
    int port = 0;
    QString user;
    QString options;
};
THistoryConnection historyConnectionFromSettings();
// The SQLite file used when no other is named: history.sqlite in the user's data folder, the same
// for the window and the command-line tool.
QString defaultHistoryFile();

// The technician named on certificates (settings "History/Technician"); empty when none is set.
QString historyTechnician();
// Stores it; false when the settings could not be written (they are then as they were).
bool setHistoryTechnician(const QString& name);

// The details a new session's certificate starts from: the reference standard (its identifier,
// its certificate, its due date and its expanded uncertainty), the tolerance and the decision rule
// the technician gave last, which change seldom from one calibration to the next (settings
// "History/Reference", "History/ReferenceCertificate", "History/ReferenceDue",
// "History/ReferenceUncertainty", "History/Tolerance", "History/DecisionRule"). The ambient
// conditions, remarks and next date belong to one session and are never remembered.
TCalibrationDetails calibrationDetailDefaults();
// Remembers those parts of details; a part left out is forgotten. False when the settings could
// not be written (they are then as they were).
bool setCalibrationDetailDefaults(const TCalibrationDetails& details);

// The calibration laboratory named on every certificate (settings group "Laboratory": Name,
// Address, Accreditation, Signatory); a part not set is empty.
struct TLaboratory {
    QString name;
    QString address;
    QString accreditation; // the accreditation body's number for the laboratory
    QString signatory;     // who signs the certificates for the laboratory
    bool operator==(const TLaboratory&) const = default;
};
TLaboratory laboratorySettings();
// Stores it, a part left empty removed; false when the settings could not be written (they are
// then as they were).
bool setLaboratorySettings(const TLaboratory& laboratory);
// What a walk along the record chain found. Every entry and calibration session is a link of
// one chain per database: a hash over its content and the link before, so a row changed, removed
// or added outside the program is found.
struct THistoryChainCheck {
    bool intact = true;
    qint64 links = 0; // links that matched
    QString lastHash; // the newest link's hash when the chain is intact; empty for no records
    QString record;   // the first record that does not match: "entry 17", "calibration session 3"
    QString reason;   // why it does not
};

// A database that cannot be opened, created, migrated, read or written. The text says which
// database and why.
class THistoryError : public TError {
public:
    using TError::TError;
};

// Another program (the window and the command-line tool share the SQLite file) held the database
// locked for longer than the store waits: nothing was read or written.
class THistoryBusy : public THistoryError {
public:
    using THistoryError::THistoryError;
};

// How long a store waits for another program's lock on the SQLite file before it gives up with
// THistoryBusy. A reading command has nothing else to do and waits long. Recording beside the
// work with an instrument waits briefly: the history never holds up the instrument, and a record
// that cannot be written in that time is dropped with a warning.
inline constexpr std::chrono::milliseconds historyReadWait{10000};
inline constexpr std::chrono::milliseconds historyRecordWait{500};

// One open history database. Opening creates the schema on an empty database and migrates an
// older one; every call raises THistoryError on failure. Used from one thread.
class THistoryStore {
public:
    explicit THistoryStore(const THistoryConnection& connection,
                           std::chrono::milliseconds lockWait = historyReadWait);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    int schemaVersion() const;

    // Stores one entry and returns its id.
    qint64 record(const THistoryEntry& entry);
    // The entries of the instrument with this serial number, newest first.
    std::vector<THistoryEntry> entries(std::uint32_t serial) const;
    // The same entries handed over one at a time as they are read, so that going through a long
    // history takes no more memory than its longest entry.
    void visitEntries(std::uint32_t serial,
                      const std::function<void(THistoryEntry&&)>& visit) const;
    std::optional<THistoryEntry> entry(qint64 id) const;

    qint64 beginCalibration(const THistoryInstrument& instrument, const QString& technician);
    // Also records a CalibrationStep entry for the point.
    void addCalibrationPoint(qint64 session, const TCalibrationPointRecord& point);
    void finishCalibration(qint64 session);
    // Replaces the details stored with the session (finished or not).
    void setCalibrationDetails(qint64 session, const TCalibrationDetails& details);
    // Names the technician of the session (finished or not), who signs its certificate.
    void setCalibrationTechnician(qint64 session, const QString& technician);
    std::optional<TCalibrationSession> calibrationSession(qint64 id) const;
    // The sessions of the instrument with this serial number, newest first, without their points.
    std::vector<TCalibrationSession> calibrationSessions(std::uint32_t serial) const;

    // Walks the record chain from its first link and compares it with the records as they are.
    THistoryChainCheck verifyChain() const;

    // Serial numbers for production, unique across every bench that shares this database. The
    // next number of the model and year, reserved for the instrument on the port: the lowest above
    // every number given out or claimed for them, passing over any the history already shows on
    // an instrument of the model. Taken in one transaction under a lock all benches share, so two
    // benches never get the same number. Numbers start at 1; nullopt when the year has none left.
    std::optional<std::uint32_t> reserveSerialNumber(TModelKind model, int year,
                                                     const QString& port);
    // A reserved number the instrument stored (Used), or did not (Spoiled, with the reason).
    void settleSerialNumber(TModelKind model, int year, std::uint32_t number, TSerialState state,
                            const QString& reason = {});
    // A number an instrument already carries, so that it is never given to another; a number
    // already known stays as it is.
    void claimSerialNumber(TModelKind model, int year, std::uint32_t number, const QString& port);
    // A number about to be written to an instrument by hand ("serialize"): claimed under the
    // same lock as reserveSerialNumber, in one transaction, before it is written. Raises
    // THistoryError, and claims nothing, when the number is in the allocation table already or
    // the history shows it on an instrument of the model.
    void claimSerialNumberForWriting(TModelKind model, int year, std::uint32_t number,
                                     const QString& port);
    // The numbers of a model and year, lowest first.
    std::vector<TSerialAllocation> serialAllocations(TModelKind model, int year) const;

    // A production batch and the result of each of its instruments.
    qint64 beginProvisionBatch(const TProvisionBatch& batch);
    void addProvisionResult(qint64 batch, const TProvisionRecord& record);
    void finishProvisionBatch(qint64 batch);
    std::optional<TProvisionBatch> provisionBatch(qint64 id) const;

private:
    QString connectionName;
};
