#pragma once

#include "link/errors.h"
#include "link/port_directory.h"
#include "link/sleeper.h"
#include "model/device.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TCommThread;
class TProgressIndicator;

// One entry of a port scan as the user sees it: "COM3 - R-GAUGE", or the bare port name when
// nothing (or no model the program knows) answered; the descriptor when an instrument did.
struct TScanEntry {
    QString text;
    std::optional<TInstrumentDescriptor> device;
};
using TScanResult = std::vector<TScanEntry>;

// The scan result as listed: by port, its number counted as a number and letter case not
// counted, so COM2 comes before COM10.
TScanResult describeProbes(const TPortProbes& probes);
// The port of a listed entry: its text up to the " - " before a model name, or all of it.
QString portOfScanText(const QString& text);

// Why a session could not go on; the text says it in words a user can act on.
class TSessionError : public TError {
public:
    enum class Cause { Port, NoAnswer, UnknownModel };
    TSessionError(Cause cause, const QString& message) : TError(message), cause_(cause) {}
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

// What the instrument on the port turned out to be when the session asked again.
enum class TInstrumentCheck {
    Same,       // the model identified at the start (or the port was never reopened)
    OtherModel, // another model, or a code no model has
    NoAnswer,   // nothing answered the identification
};

struct TSessionOptions {
    // Reply time-out of every exchange.
    int readTimeoutMs = 1000;
    // How long the port may take to open.
    int openTimeoutMs = 2000;
    // The pause between the two read passes of a register table; null is the real clock.
    TSleeper* sleeper = nullptr;
    // Where COM names are looked up and the scan finds its ports.
    TPortDirectory directory;
};

// Scans every port of the directory on a short-lived worker. `waiting`, when given, runs about
// every millisecond until the scan is over, so a window keeps painting meanwhile; without it the
// caller simply blocks until the worker reports the end.
TScanResult scanInstruments(const TSessionOptions& options,
                            const std::function<void()>& waiting = {});

// Talking to the instrument on one port: a started worker holds the port open, the instrument
// is identified over it and its model object made, and the whole register table is read. The
// port is opened once for all of it.
class TInstrumentSession {
public:
    explicit TInstrumentSession(TSessionOptions options = {});
    ~TInstrumentSession();
    TInstrumentSession(const TInstrumentSession&) = delete;
    TInstrumentSession& operator=(const TInstrumentSession&) = delete;

    // Starts the worker on the port (a COM name or a device path) and waits until it is open.
    // Raises TSessionError(Port) when it does not open in time.
    void connect(const QString& port);
    // Identifies the instrument on the connected port and makes its model object. Raises
    // TSessionError(NoAnswer) on silence, TSessionError(UnknownModel) for a code of no model.
    TDevice& identify();
    // connect and identify.
    TDevice& open(const QString& port);
    // Starts the worker on the port of an instrument a scan has already identified as `kind`,
    // and returns at once: the port opens meanwhile, and the worker's first open counts as the
    // identified instrument. Nothing is sent. No model object is made; the caller has its own.
    void attach(const QString& port, TModelKind kind);
    // Whether the instrument on the port still is the one identified. After a hang-up the
    // worker reopens the port by itself, onto whatever has been plugged in by then, so once it
    // has, the instrument is identified again before anything is written to it; while the port
    // was not reopened nothing is sent. An instrument of the identified model found after a
    // reopen counts as identified from then on; another model or silence does not, so the next
    // call asks again. Raises TSessionError when no instrument was identified. May be asked on
    // the worker's thread, within a job (a calibration step checks the instrument first).
    TInstrumentCheck stillSameInstrument();
    // Stops the worker and closes the port; the port, the instrument and its model object are
    // forgotten.
    void close();
    // Reads the whole register table into the model object; returns the registers that stayed
    // unread (empty when all answered).
    std::vector<const TVariable*> readAll(TProgressIndicator* progress = nullptr);

    const QString& port() const { return portName; }
    TCommThread& thread();
    TDevice& device();
    bool hasDevice() const { return instrument != nullptr; }
    bool isConnected() const { return worker != nullptr; }

private:
    TSessionOptions options;
    QString portName;
    std::unique_ptr<TCommThread> worker;
    std::unique_ptr<TDevice> instrument;
    // The model identified on the port, and the worker's opens of the port up to then. Guarded
    // by identityLock, never held across an exchange.
    mutable std::mutex identityLock;
    std::optional<TModelKind> identifiedKind;
    unsigned identifiedOpens = 0;
};
