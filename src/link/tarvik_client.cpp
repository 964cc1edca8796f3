#include "link/tarvik_client.h"

#include "link/link_log.h"
#include "link/network_port_name.h"
#include "link/network_serial_port.h"
#include "link/port_directory.h"
#include "link/posix_serial_port.h"
#include "link/serial_port.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace {

constexpr int BufferSize = 256;

// How long a COM name's device path is trusted. The worker retries a lost port about every
// millisecond, and a directory walk costs about as much, so it is not redone for every attempt;
// a device that comes back under another name is found within this time.
constexpr auto ResolveLifetime = std::chrono::milliseconds(1000);

QByteArray hex(const std::uint8_t* data, int n) {
    return QByteArray(reinterpret_cast<const char*>(data), n).toHex(' ');
}

} // namespace

struct TTarvikClient::Impl {
    std::unique_ptr<TSerialPort> port;
    TPortDirectory directory;
    QString portName;
    int readTimeout;
    // Whether the last exchange got any reply byte at all.
    bool answered = false;
    // The port is a device port of the client's own, not one given to it.
    bool devicePort = false;
    // The client's own port is a network port rather than a local device.
    bool networkPort = false;
    // Why the last loader entry could not be made; empty after one that could.
    QString bootProblem;
    std::array<std::uint8_t, BufferSize> sendBuffer{};
    std::array<std::uint8_t, BufferSize> receiveBuffer{};

    QString resolvedName;
    QString resolvedPath;
    std::chrono::steady_clock::time_point resolvedAt;

    QString resolve(const QString& name) {
        const auto now = std::chrono::steady_clock::now();
        if (name != resolvedName || now - resolvedAt >= ResolveLifetime) {
            resolvedName = name;
            resolvedPath = directory.devicePath(name);
            resolvedAt = now;
        }
        return resolvedPath;
    }

    // Why the last openPort failed; Reason::None after one that succeeded.
    TOpenFailure openFailure;
    // The failure last written to the trace. The worker retries a failing port about every
    // millisecond; the trace tells each cause once, and again only when it changes or after
    // the port was open in between.
    TOpenFailure loggedFailure;

    bool fail(TOpenFailure failure) {
        failure.port = portName;
        openFailure = failure;
        if (failure != loggedFailure) {
            qCDebug(linkLog).noquote() << openFailureText(failure);
            loggedFailure = failure;
        }
        return false;
    }

    void succeed(const QString& path) {
        openFailure = {};
        loggedFailure = {};
        qCDebug(linkLog).noquote() << "opened" << portName << "at" << path;
    }
};

TTarvikClient::TTarvikClient(int readTimeoutMs, TPortDirectory directory)
    : TTarvikClient(std::make_unique<TPosixSerialPort>(), readTimeoutMs, std::move(directory)) {
    d->devicePort = true;
}

bool TTarvikClient::opensDevices() const {
    return d->devicePort;
}

TTarvikClient::TTarvikClient(std::unique_ptr<TSerialPort> port, int readTimeoutMs,
                             TPortDirectory directory)
    : d(std::make_unique<Impl>()) {
    d->port = std::move(port);
    d->directory = std::move(directory);
    d->readTimeout = readTimeoutMs;
}

const TPortDirectory& TTarvikClient::directory() const {
    return d->directory;
}

TTarvikClient::~TTarvikClient() {
    closePort();
}

bool TTarvikClient::openPort() {
    // A port still held (for one, after its device hung up) is released first so the handle
    // is never lost; the name stays for the new attempt.
    if (d->port->isOpen())
        d->port->close();

    // A name beginning with '/' is a device path, rfc2217:// and socket:// name network ports;
    // COM<n> is looked up in the port directory (and may stand for either). Anything else, the
    // empty name included, names no port and touches no device.
    QString path;
    if (d->portName.startsWith(QLatin1Char('/')) || looksLikeNetworkPort(d->portName))
        path = d->portName;
    else if (TPortDirectory::comNumber(d->portName) != 0)
        path = d->resolve(d->portName);
    if (path.isEmpty()) {
        TOpenFailure failure;
        failure.reason = TOpenFailure::Reason::NoSuchPort;
        return d->fail(failure);
    }
    if (d->devicePort) {
        const bool network = looksLikeNetworkPort(path);
        if (network != d->networkPort) {
            if (network)
                d->port = std::make_unique<TNetworkSerialPort>(d->readTimeout);
            else
                d->port = std::make_unique<TPosixSerialPort>();
            d->networkPort = network;
        }
    }
    if (!d->port->open(path)) {
        TOpenFailure failure = d->port->lastOpenFailure();
        if (!failure.failed()) {
            failure.reason = TOpenFailure::Reason::Other;
            failure.path = path;
        }
        return d->fail(failure); // the name stays so a later attempt retries the same port
    }

    // The run-mode lines go up before the line settings are written.
    setBootMode(false, TLoaderEntry::ControlLines);
    if (!d->port->configure()) {
        TOpenFailure failure = d->port->lastOpenFailure();
        if (!failure.failed()) {
            failure.reason = TOpenFailure::Reason::SettingsRefused;
            failure.path = path;
        }
        d->fail(failure);
        closePort();
        return false;
    }
    d->succeed(path);
    return true;
}

TOpenFailure TTarvikClient::lastOpenFailure() const {
    return d->openFailure;
}

void TTarvikClient::closePort() {
    if (d->port->isOpen())
        d->port->close();
    d->portName.clear();
}

bool TTarvikClient::isOpen() const {
    // A port whose device hung up no longer counts as open, so the worker reopens it.
    return d->port->isOpen() && !d->port->isBroken();
}

void TTarvikClient::setPortName(const QString& name) {
    d->portName = name;
}

void TTarvikClient::setPortName(const QString& name, const QString& devicePath) {
    d->portName = name;
    d->resolvedName = name;
    d->resolvedPath = devicePath;
    d->resolvedAt = std::chrono::steady_clock::now();
}

QString TTarvikClient::portName() const {
    return d->portName;
}

bool TTarvikClient::lastAnswered() const {
    return d->answered;
}

int TTarvikClient::readTimeout() const {
    return d->readTimeout;
}

bool TTarvikClient::setBootMode(bool boot, TLoaderEntry entry) {
    d->bootProblem.clear();
    switch (entry) {
    case TLoaderEntry::ControlLines:
        if (boot) {
            d->port->setDtr(true);
            d->port->setRts(false);
            // Only the loader entry needs the lines to have taken; a port server that cannot
            // confirm them (or a raw TCP port) makes it fail with the reason.
            if (!d->port->confirmModemLines(d->readTimeout, &d->bootProblem)) {
                qCDebug(linkLog).noquote() << d->portName << d->bootProblem;
                return false;
            }
        } else {
            d->port->setRts(true);
            d->port->setDtr(false);
        }
        break;
    case TLoaderEntry::Command:
        enterLoader();
        break;
    case TLoaderEntry::None:
        break;
    }
    return true;
}

QString TTarvikClient::bootModeProblem() const {
    return d->bootProblem;
}

int TTarvikClient::transact(const std::uint8_t* request, int n, std::uint8_t* reply, int capacity,
                            int& length) {
    length = 0;
    d->answered = false;
    if (!isOpen()) {
        qCDebug(linkLog).noquote() << d->portName << "not open, nothing sent";
        return ResultNotOpen;
    }
    // Requests beyond the buffer, or a negative length, cannot be sent as asked.
    if (n < 0 || n > BufferSize || (n > 0 && request == nullptr))
        return ResultWriteFailed;
    const int asked = std::clamp(capacity, 0, BufferSize);

    if (n > 0)
        std::memcpy(d->sendBuffer.data(), request, static_cast<size_t>(n));
    d->port->purge();
    const int written = d->port->write(d->sendBuffer.data(), n);
    qCDebug(linkLog).noquote() << d->portName << "->" << hex(d->sendBuffer.data(), n);
    if (written != n) {
        qCDebug(linkLog).noquote() << d->portName << "write failed," << written << "of" << n;
        return ResultWriteFailed;
    }

    // A failed read counts as no bytes.
    const int got =
        std::max(asked > 0 ? d->port->read(d->receiveBuffer.data(), asked, d->readTimeout) : 0, 0);
    qCDebug(linkLog).noquote() << d->portName << "<-"
                               << (got > 0 ? hex(d->receiveBuffer.data(), got) : "(nothing)")
                               << QStringLiteral("[%1 of %2 bytes]").arg(got).arg(asked);
    d->answered = got > 0;
    if (got > asked)
        return ResultReadOverflow;
    length = got;
    if (got > 0 && reply != nullptr)
        std::memcpy(reply, d->receiveBuffer.data(), static_cast<size_t>(got));
    if (got > 0 && d->receiveBuffer[0] == '-')
        return ResultRefused;
    return ResultOk;
}
