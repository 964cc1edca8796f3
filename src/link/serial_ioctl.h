#pragma once

#include <linux/serial.h>

// The driver's serial settings (TIOCGSERIAL / TIOCSSERIAL) behind a small interface, so that
// what the port asks of a USB adapter's driver can be watched without one.
class TSerialIoctl {
public:
    virtual ~TSerialIoctl() = default;

    // 0 on success, else the errno value of the call.
    virtual int getSerial(int fd, serial_struct& info) = 0;
    virtual int setSerial(int fd, const serial_struct& info) = 0;

    // The calls on the real device.
    static TSerialIoctl& system();
};
