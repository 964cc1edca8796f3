#pragma once
// The steps that put a configuration and a serial number into one instrument, shared by
// "vestrima-cli upload", "vestrima-cli serialize" and the production line, so each is done one
// way: the file checked against the model, the writes checked register by register, the serial
// number checked by its echo, the store checked by its acknowledgement. Every step raises TError
// with a sentence naming the port and saying what was therefore not done.
#include "session/instrument_session.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class TDevice;
class TProgressIndicator;

// Raises TConfigFileError when the file does not load into the identified instrument's model
// (WrongModel when it is for another); nothing is sent.
void checkConfigurationFor(const TDevice& identified, const QByteArray& text);

// After the worker reopened a hung-up port it may hold another instrument: raises TError when
// the instrument on the port is not the one identified. `outcome` says what was therefore not
// done ("nothing written").
void requireSameInstrument(TInstrumentSession& session, const QString& outcome);
void requireSameInstrument(TInstrumentSession& session, const TDevice& identified,
                           const QString& outcome);

// Raises TError naming every register not valid in the device (only the writable ones with
// writableOnly), followed by `what` ("did not answer").
void requireValidRegisters(const TDevice& device, bool writableOnly, const QString& what);

// Loads the file into the read instrument's record and writes every writable register; the
// fields the file leaves alone go back as the instrument held them. Raises TError when another
// instrument answers on the port now or a register could not be written (nothing is stored).
// Returns the number of registers written.
// A register as it was written: the value sent and the echo the instrument answered with.
struct TWrittenRegister {
    std::uint8_t number = 0;
    QString name;
    std::uint32_t sent = 0;
    std::uint32_t echo = 0;
};
// Writes every writable register of the device's record as the coding puts it, without storing:
// what was sent and what each register echoed, and how many registers did not answer the write.
// The window writes its own model object this way; writeConfiguration below writes the session's.
struct TRecordWrite {
    std::vector<TWrittenRegister> written;
    int notWritten = 0;
    // The registers that answered with another value than the one sent.
    std::vector<TWrittenRegister> echoMismatches() const;
};
TRecordWrite writeRecordRegisters(TInstrumentSession& session, TDevice& device,
                                  TProgressIndicator* progress = nullptr);

int writeConfiguration(TInstrumentSession& session, const QByteArray& text,
                       TProgressIndicator* progress = nullptr,
                       std::vector<TWrittenRegister>* written = nullptr);

// A written register that does not hold what was sent: its echo differed, or it reads back
// another value (readBack empty: it did not answer the read).
struct TRegisterMismatch {
    TWrittenRegister write;
    std::optional<std::uint32_t> readBack;
};
// Reads every written register back and returns those that do not hold what was sent; the device
// then shows what the instrument holds. Only what was written is compared: the calibration words
// and the other registers a configuration leaves alone differ from one instrument to the next.
std::vector<TRegisterMismatch> verifyWrittenRegisters(TInstrumentSession& session,
                                                      const std::vector<TWrittenRegister>& written);
// "register 9 (alarmThreshold): wrote 1200, echo 1200, reads 1100", joined by "; ".
QString mismatchesText(const std::vector<TRegisterMismatch>& mismatches);

// Writes the serial-number register and checks its echo: an instrument that answers with
// another number must not be told to keep it. Raises TError; returns the echo.
std::uint32_t writeSerialNumber(TInstrumentSession& session, std::uint32_t value);
// The same for a model object kept beside a session that was attached to an instrument a scan
// identified (the window keeps its own).
std::uint32_t writeSerialNumber(TInstrumentSession& session, TDevice& device, std::uint32_t value);

// Has the instrument keep what it holds now; raises TError when it does not acknowledge.
void storeConfiguration(TInstrumentSession& session);
void storeConfiguration(TInstrumentSession& session, TDevice& device);
