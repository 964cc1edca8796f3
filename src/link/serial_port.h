#pragma once

#include "link/open_failure.h"

#include <QString>
#include <cstdint>

// The narrow serial interface the client talks to. The POSIX implementation drives a real
// device; tests supply a recording one where a pseudo-terminal cannot serve (modem lines).
class TSerialPort {
public:
    virtual ~TSerialPort() = default;

    // Opens the device at path for reading and writing, exclusively. False when it does not
    // exist, another program holds it or the user may not open it; the port is then closed and
    // lastOpenFailure says why.
    virtual bool open(const QString& path) = 0;
    // Applies the instruments' line settings: raw, 38400 baud, 8N1, no flow control, reads
    // bounded by a deadline. False when the device does not take them; lastOpenFailure then
    // says so.
    virtual bool configure() = 0;
    // Why the last open, or the line settings after it, failed: Reason::None after an open that
    // succeeded. The port field is left empty; the path is the one open was given.
    virtual TOpenFailure lastOpenFailure() const = 0;
    // Discards pending input and unsent output.
    virtual bool purge() = 0;
    // Writes n bytes within 50 ms + 1 ms per byte; returns the count written, -1 on failure.
    virtual int write(const std::uint8_t* data, int n) = 0;
    // Reads up to n bytes; returns when n bytes came or timeoutMs passed since the call, with
    // the count (0 after silence or on failure). A hang-up ends it early and marks the port broken.
    virtual int read(std::uint8_t* buffer, int n, int timeoutMs) = 0;
    // Modem lines; true when the level took or the device has no modem lines.
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // Whether the levels last asked of setDtr and setRts are known to have taken, waiting up to
    // timeoutMs for a port that is told them over a network; false with the reason in problem
    // when they did not or cannot. A local device sets them at once.
    virtual bool confirmModemLines(int timeoutMs, QString* problem) {
        (void)timeoutMs;
        (void)problem;
        return true;
    }
    // Releases the device; safe when closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // True after the device hung up (cable pulled, instrument gone) until close.
    virtual bool isBroken() const = 0;
};
