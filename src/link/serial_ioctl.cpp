/*
 * Makes the driver's serial-settings calls on the real device, returning errno on failure, and
 * hands out one shared instance.
 */
#include "link/serial_ioctl.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace {

class TSystemSerialIoctl : public TSerialIoctl {
public:
    int getSerial(int fd, serial_struct& info) override {
        return ::ioctl(fd, TIOCGSERIAL, &info) == 0 ? 0 : errno;
    }
    int setSerial(int fd, const serial_struct& info) override {
        // The ioctl takes a non-const pointer, so the const argument is copied first.
        serial_struct copy = info;
        return ::ioctl(fd, TIOCSSERIAL, &copy) == 0 ? 0 : errno;
    }
};

} // namespace

TSerialIoctl& TSerialIoctl::system() {
    static TSystemSerialIoctl calls;
    return calls;
}
