#include "link/posix_serial_port.h"

#include "link/link_log.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Errors that mean the device itself is gone, not just this call.
bool isHangUpError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

TPosixSerialPort::~TPosixSerialPort() {
    close();
}

bool TPosixSerialPort::open(const QString& path) {
    close();
    failure = {};
    const QByteArray native = QFile::encodeName(path);
    const int handle = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        failure = openFailureFromError(path, errno);
        return false;
    }
    // flock keeps out other programs even when they run as root (TIOCEXCL does not);
    // TIOCEXCL keeps out those that open without locking.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        failure = openFailureFromError(path, errno);
        ::close(handle);
        return false;
    }
    if (::ioctl(handle, TIOCEXCL) != 0 && errno != ENOTTY) {
        failure = openFailureFromError(path, errno);
        ::close(handle);
        return false;
    }
    fd = handle;
    broken = false;
    openedPath = path;
    requestLowLatency();
    return true;
}

void TPosixSerialPort::requestLowLatency() {
    restoreFlags = false;
    // Pseudo-terminals and plain UARTs have no such setting or refuse it: the port works
    // without, so this is no failure and nothing for the user.
    serial_struct info{};
    if (const int error = serialIoctl.getSerial(fd, info); error != 0) {
        qCDebug(linkLog) << "no serial settings on" << openedPath << "errno" << error;
        return;
    }
    if (info.flags & ASYNC_LOW_LATENCY)
        return;
    const int flags = info.flags;
    info.flags |= ASYNC_LOW_LATENCY;
    if (const int error = serialIoctl.setSerial(fd, info); error != 0) {
        qCDebug(linkLog) << "low latency refused on" << openedPath << "errno" << error;
        return;
    }
    previousFlags = flags;
    restoreFlags = true;
}

void TPosixSerialPort::restoreSerialFlags() {
    if (!restoreFlags)
        return;
    restoreFlags = false;
    // Read again so that only the flags go back, whatever else changed meanwhile. An
    // unplugged adapter fails here; there is nothing left to restore then.
    serial_struct info{};
    if (serialIoctl.getSerial(fd, info) != 0)
        return;
    info.flags = previousFlags;
    if (const int error = serialIoctl.setSerial(fd, info); error != 0)
        qCDebug(linkLog) << "serial flags not restored on" << openedPath << "errno" << error;
}

bool TPosixSerialPort::configure() {
    if (fd < 0)
        return false;
    return applyLineSettings();
}

bool TPosixSerialPort::refuseSettings(int error) {
    failure = {};
    // No terminal settings at all: a plain file or some other device under a port's name.
    failure.reason = error == ENOTTY ? TOpenFailure::Reason::NotASerialDevice
                                     : TOpenFailure::Reason::SettingsRefused;
    failure.error = error;
    failure.path = openedPath;
    return false;
}

bool TPosixSerialPort::applyLineSettings() {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return refuseSettings(errno);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | PARENB | CSTOPB | CSIZE);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B38400) != 0 || ::cfsetospeed(&tio, B38400) != 0)
        return refuseSettings(errno);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return refuseSettings(errno);
    // tcsetattr succeeds when any one change took, so check what the driver really holds.
    termios check{};
    if (::tcgetattr(fd, &check) != 0)
        return refuseSettings(errno);
    const tcflag_t cflagMask = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    const tcflag_t iflagMask = IXON | IXOFF | IXANY | INPCK | ICRNL | INLCR | IGNCR | ISTRIP;
    const tcflag_t lflagMask = ICANON | ECHO | ISIG | IEXTEN;
    const bool held = (check.c_cflag & cflagMask) == (tio.c_cflag & cflagMask) &&
                      (check.c_iflag & iflagMask) == (tio.c_iflag & iflagMask) &&
                      (check.c_lflag & lflagMask) == (tio.c_lflag & lflagMask) &&
                      (check.c_oflag & OPOST) == (tio.c_oflag & OPOST) && check.c_cc[VMIN] == 0 &&
                      check.c_cc[VTIME] == 0 && ::cfgetispeed(&check) == B38400 &&
                      ::cfgetospeed(&check) == B38400;
    return held || refuseSettings(0);
}

bool TPosixSerialPort::purge() {
    return fd >= 0 && ::tcflush(fd, TCIOFLUSH) == 0;
}

int TPosixSerialPort::write(const std::uint8_t* data, int n) {
    if (fd < 0 || n < 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(50 + n);
    int done = 0;
    while (done < n) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, msUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? done : -1;
        }
        if (ready == 0)
            break; // write time-out: report what went out
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            broken = true;
            return done > 0 ? done : -1;
        }
        const ssize_t put = ::write(fd, data + done, static_cast<size_t>(n - done));
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (isHangUpError(errno))
                broken = true;
            return done > 0 ? done : -1;
        }
        done += static_cast<int>(put);
    }
    return done;
}

int TPosixSerialPort::read(std::uint8_t* buffer, int n, int timeoutMs) {
    if (fd < 0 || n <= 0)
        return 0;
    // One deadline for the whole reply: there is no inter-byte time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    int got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, msUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0)
            break;
        if (p.revents & POLLIN) {
            const ssize_t r = ::read(fd, buffer + got, static_cast<size_t>(n - got));
            if (r > 0) {
                got += static_cast<int>(r);
                continue;
            }
            if (r < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Readable yet nothing to read, or an I/O error: the other end hung up.
            broken = true;
            break;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            broken = true;
            break;
        }
    }
    return got;
}

bool TPosixSerialPort::setModemLine(int line, bool on) {
    if (fd < 0)
        return false;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    // Pseudo-terminals and some adapters have no modem lines; that is not a failure.
    return errno == ENOTTY;
}

bool TPosixSerialPort::setDtr(bool on) {
    return setModemLine(TIOCM_DTR, on);
}

bool TPosixSerialPort::setRts(bool on) {
    return setModemLine(TIOCM_RTS, on);
}

void TPosixSerialPort::close() {
    if (fd < 0)
        return;
    restoreSerialFlags();
    // Clear exclusive mode so the next program (the flash tool) can open the device.
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
    broken = false;
}
