#pragma once

#include "link/serial_ioctl.h"
#include "link/serial_port.h"

// A serial device through termios: exclusive open (flock and TIOCEXCL), raw 38400 8N1 and
// reads with one total deadline. On open it asks the driver for low-latency mode where the
// driver has one (USB adapters otherwise hold a short reply for their latency timer) and puts
// the driver's previous flags back on close.
class TPosixSerialPort : public TSerialPort {
public:
    TPosixSerialPort() : TPosixSerialPort(TSerialIoctl::system()) {}
    // serialIoctl carries the driver's serial settings calls; it must outlive the port.
    explicit TPosixSerialPort(TSerialIoctl& serialIoctl) : serialIoctl(serialIoctl) {}
    ~TPosixSerialPort() override;
    TPosixSerialPort(const TPosixSerialPort&) = delete;
    TPosixSerialPort& operator=(const TPosixSerialPort&) = delete;

    bool open(const QString& path) override;
    bool configure() override;
    bool purge() override;
    int write(const std::uint8_t* data, int n) override;
    int read(std::uint8_t* buffer, int n, int timeoutMs) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    void close() override;
    bool isOpen() const override { return fd >= 0; }
    bool isBroken() const override { return broken; }
    TOpenFailure lastOpenFailure() const override { return failure; }

private:
    bool setModemLine(int line, bool on);
    bool applyLineSettings();
    bool refuseSettings(int error);
    void requestLowLatency();
    void restoreSerialFlags();

    TSerialIoctl& serialIoctl;
    int fd = -1;
    // The driver's flags before open turned on low latency; restored on close when set.
    bool restoreFlags = false;
    int previousFlags = 0;
    bool broken = false;
    QString openedPath;
    TOpenFailure failure;
};
