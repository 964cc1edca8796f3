#pragma once

#include <QString>

// Why a port could not be opened, in terms the user can act on: the instrument is not plugged
// in, another program holds the port, the user may not open the device, or the device is no
// serial port. A network port adds its own: the host is unknown, refuses or does not answer.
struct TOpenFailure {
    enum class Reason {
        None,              // the last open succeeded, or none was tried
        NoSuchPort,        // the name is no device path and no COM name the machine has
        Missing,           // the device file is not there (unplugged, or a wrong path)
        Busy,              // another program holds the device
        NoPermission,      // the user may not open the device file
        NotASerialDevice,  // it opened, but has no line settings at all (a plain file)
        SettingsRefused,   // a serial device that does not take the instruments' line settings
        UnknownHost,       // a network port whose host name does not resolve
        ConnectionRefused, // the host refused the TCP connection (no port server there)
        NoAnswer,          // the host did not answer within the connect time-out
        NotRfc2217,        // the port server does not speak the COM-PORT-OPTION
        Other,             // any other system error; see error
    };

    Reason reason = Reason::None;
    int error = 0; // the errno of the step that failed; 0 when no system call failed
    QString port;  // the port as the user named it (COM3 or a device path)
    QString path;  // the device path tried; empty when the name names no port
    // With NoPermission: the group whose members may open the device ("dialout"); empty when
    // joining no group would help.
    QString group;

    bool failed() const { return reason != Reason::None; }
    bool operator==(const TOpenFailure&) const = default;
};

// The failure as one English sentence that tells the user what went wrong and what to do, e.g.
// "cannot open COM3 (/dev/ttyUSB0): held by another program". Empty when nothing failed.
QString openFailureText(const TOpenFailure& failure);

// Fills a failure of opening path from the errno of open() or of the locking calls.
TOpenFailure openFailureFromError(const QString& path, int error);
