#include "link/network_serial_port.h"

#include "link/link_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point after(int ms) {
    return Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
}

TTelnetCodec::Bytes bigEndian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace

TNetworkSerialPort::TNetworkSerialPort(int connectTimeoutMs_)
    : connectTimeoutMs(std::max(connectTimeoutMs_, 1)) {}

TNetworkSerialPort::~TNetworkSerialPort() {
    close();
}

bool TNetworkSerialPort::fail(TOpenFailure::Reason reason, int error) {
    failure = {};
    failure.reason = reason;
    failure.error = error;
    failure.path = openedPath;
    close();
    return false;
}

bool TNetworkSerialPort::connectTo(Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = name.host.toUtf8();
    const QByteArray service = QByteArray::number(name.port);
    const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (rc != 0) {
        if (rc == EAI_SYSTEM)
            return fail(TOpenFailure::Reason::Other, errno);
        return fail(rc == EAI_AGAIN ? TOpenFailure::Reason::NoAnswer
                                    : TOpenFailure::Reason::UnknownHost);
    }
    // Every address of the host in turn (a name may stand for ::1 and 127.0.0.1), all within
    // the one connect time-out.
    int lastError = ETIMEDOUT;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{s, POLLOUT, 0};
                int ready = 0;
                do
                    ready = ::poll(&p, 1, msUntil(deadline));
                while (ready < 0 && errno == EINTR);
                error = ETIMEDOUT;
                if (ready > 0) {
                    socklen_t size = sizeof(error);
                    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                        error = errno;
                }
            }
        }
        if (error != 0) {
            ::close(s);
            lastError = error;
            if (error == ETIMEDOUT)
                break;
            continue;
        }
        // One request of a few bytes waits for its reply: no batching of small writes.
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
        fd = s;
    }
    ::freeaddrinfo(found);
    if (fd >= 0)
        return true;
    switch (lastError) {
    case ECONNREFUSED:
        return fail(TOpenFailure::Reason::ConnectionRefused, lastError);
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return fail(TOpenFailure::Reason::NoAnswer, lastError);
    default:
        return fail(TOpenFailure::Reason::Other, lastError);
    }
}

bool TNetworkSerialPort::open(const QString& path) {
    close();
    failure = {};
    openedPath = path;
    QString problem;
    const std::optional<TNetworkPortName> parsed = parseNetworkPort(path, &problem);
    if (!parsed)
        return fail(TOpenFailure::Reason::NoSuchPort);
    name = *parsed;
    codec = TTelnetCodec();
    const Clock::time_point deadline = after(connectTimeoutMs);
    if (!connectTo(deadline))
        return false;
    broken = false;
    if (!rfc2217())
        return true;
    if (!sendAll(codec.greeting(), deadline))
        return fail(TOpenFailure::Reason::Other, ECONNRESET);
    // The server agrees to the COM-PORT-OPTION or refuses it; one that says nothing (a raw
    // socket server) does not speak it either.
    while (codec.comPortState() == TTelnetCodec::TComPortState::Asked) {
        if (!receive(deadline)) {
            if (broken)
                return fail(TOpenFailure::Reason::Other, ECONNRESET);
            break;
        }
    }
    if (codec.comPortState() != TTelnetCodec::TComPortState::Accepted)
        return fail(TOpenFailure::Reason::NotRfc2217);
    return true;
}

bool TNetworkSerialPort::configure() {
    if (fd < 0)
        return false;
    if (!rfc2217())
        return true; // the server's line settings hold
    Bytes request;
    const std::pair<std::uint8_t, Bytes> settings[] = {
        {TTelnetCodec::SetBaudRate, bigEndian(38400)},
        {TTelnetCodec::SetDataSize, {8}},
        {TTelnetCodec::SetParity, {1}},   // none
        {TTelnetCodec::SetStopSize, {1}}, // one
        {TTelnetCodec::PurgeData, {3}},   // both directions
    };
    for (const auto& [command, value] : settings) {
        if (command != TTelnetCodec::PurgeData)
            TTelnetCodec::comPortCommand(command, value, request);
    }
    // Flow control off; a server that cannot switch it (a pseudo-terminal has none) may stay
    // silent about it, which is no reason to refuse the port.
    TTelnetCodec::comPortCommand(TTelnetCodec::SetControl, {TTelnetCodec::ControlNoFlowControl},
                                 request);
    // Whatever the device sent before anyone listened is no reply to anything. The first
    // request waits for the acknowledgement, or a late purge could flush it.
    TTelnetCodec::comPortCommand(TTelnetCodec::PurgeData, {3}, request);
    const Clock::time_point deadline = after(connectTimeoutMs);
    if (!sendAll(request, deadline))
        return fail(TOpenFailure::Reason::SettingsRefused, ECONNRESET);
    // Each setting is answered with the value the server now has.
    for (;;) {
        collectReplies();
        bool all = true;
        for (const auto& setting : settings) {
            const auto reply = std::find_if(replies.begin(), replies.end(), [&](const auto& r) {
                return r.command == setting.first;
            });
            if (reply == replies.end())
                all = false;
            else if (reply->value != setting.second)
                return fail(TOpenFailure::Reason::SettingsRefused);
        }
        if (all)
            break;
        if (!receive(deadline))
            return fail(TOpenFailure::Reason::SettingsRefused, broken ? ECONNRESET : ETIMEDOUT);
    }
    replies.clear();
    return true;
}

bool TNetworkSerialPort::sendAll(const Bytes& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, msUntil(deadline));
            if (ready == 0)
                return false;
            if (ready < 0 && errno != EINTR)
                return false;
            continue;
        }
        broken = true;
        return false;
    }
    return true;
}

bool TNetworkSerialPort::receive(Clock::time_point deadline) {
    if (fd < 0 || broken)
        return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, msUntil(deadline));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    std::uint8_t chunk[1024];
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    if (got > 0) {
        // A reply may come in pieces, and a server that waits for the acknowledgement of one
        // piece before it sends the next (Nagle) would otherwise wait out the delayed
        // acknowledgement, some 40 ms, on every exchange. Linux drops quick mode by itself, so
        // it is asked for again after each read.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
    }
    if (got <= 0) {
        // The server closed the connection or it was reset: the cable is out.
        qCDebug(linkLog).noquote() << openedPath << "connection lost";
        broken = true;
        return false;
    }
    if (!rfc2217()) {
        pending.insert(pending.end(), chunk, chunk + got);
        return true;
    }
    Bytes answer;
    codec.feed(chunk, static_cast<int>(got), pending, answer);
    if (!answer.empty())
        sendAll(answer, after(50));
    return true;
}

void TNetworkSerialPort::collectReplies() {
    for (TTelnetCodec::TComPortReply& reply : codec.takeReplies()) {
        if (reply.command == TTelnetCodec::SetControl && reply.value.size() == 1) {
            if (dtrAsked && reply.value[0] == *dtrAsked)
                dtrConfirmed = true;
            if (rtsAsked && reply.value[0] == *rtsAsked)
                rtsConfirmed = true;
            continue;
        }
        if (replies.size() < 16)
            replies.push_back(std::move(reply));
    }
}

bool TNetworkSerialPort::purge() {
    if (fd < 0 || broken)
        return false;
    // What is here already, and whatever the socket holds now, belongs to no request.
    pending.clear();
    pendingStart = 0;
    while (receive(Clock::now()))
        pending.clear();
    if (broken)
        return false;
    collectReplies();
    // The server's buffers are purged once, on opening, not before every request: ser2net
    // carries out a purge out of order with the data that follows it, and flushes the request
    // or its reply as often as not.
    return true;
}

int TNetworkSerialPort::write(const std::uint8_t* data, int n) {
    if (fd < 0 || broken || n < 0 || (n > 0 && data == nullptr))
        return -1;
    Bytes bytes;
    if (rfc2217())
        TTelnetCodec::escape(data, n, bytes);
    else
        bytes.assign(data, data + n);
    return sendAll(bytes, after(50 + n)) ? n : -1;
}

int TNetworkSerialPort::read(std::uint8_t* buffer, int n, int timeoutMs) {
    if (fd < 0 || n <= 0)
        return 0;
    const Clock::time_point deadline = after(timeoutMs);
    int got = 0;
    for (;;) {
        const std::size_t available = pending.size() - pendingStart;
        const std::size_t take =
            std::min<std::size_t>(available, static_cast<std::size_t>(n - got));
        if (take > 0) {
            std::memcpy(buffer + got, pending.data() + pendingStart, take);
            pendingStart += take;
            got += static_cast<int>(take);
            if (pendingStart == pending.size()) {
                pending.clear();
                pendingStart = 0;
            }
        }
        if (got >= n || !receive(deadline))
            break;
    }
    collectReplies();
    return got;
}

bool TNetworkSerialPort::sendControl(std::uint8_t value) {
    Bytes request;
    TTelnetCodec::comPortCommand(TTelnetCodec::SetControl, {value}, request);
    return sendAll(request, after(50));
}

bool TNetworkSerialPort::setDtr(bool on) {
    if (fd < 0)
        return false;
    // A raw socket has no modem lines to drive; the loader entry asks confirmModemLines.
    if (!rfc2217())
        return true;
    dtrAsked = on ? TTelnetCodec::ControlDtrOn : TTelnetCodec::ControlDtrOff;
    dtrConfirmed = false;
    return sendControl(*dtrAsked);
}

bool TNetworkSerialPort::setRts(bool on) {
    if (fd < 0)
        return false;
    if (!rfc2217())
        return true;
    rtsAsked = on ? TTelnetCodec::ControlRtsOn : TTelnetCodec::ControlRtsOff;
    rtsConfirmed = false;
    return sendControl(*rtsAsked);
}

bool TNetworkSerialPort::confirmModemLines(int timeoutMs, QString* problem) {
    auto refuse = [&](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (fd < 0 || broken)
        return refuse(QStringLiteral("the connection to %1 is lost").arg(openedPath));
    if (!rfc2217())
        return refuse(QStringLiteral("%1 is a raw TCP port, which carries no DTR and RTS lines; "
                                     "the port server must offer it as rfc2217://")
                          .arg(openedPath));
    const Clock::time_point deadline = after(timeoutMs);
    // The data that comes meanwhile stays for the next read.
    collectReplies();
    while ((dtrAsked && !dtrConfirmed) || (rtsAsked && !rtsConfirmed)) {
        if (!receive(deadline))
            break;
        collectReplies();
    }
    if ((dtrAsked && !dtrConfirmed) || (rtsAsked && !rtsConfirmed))
        return refuse(QStringLiteral("the port server of %1 did not confirm the DTR and RTS "
                                     "lines (it may serve a device without modem lines)")
                          .arg(openedPath));
    return true;
}

void TNetworkSerialPort::close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    broken = false;
    pending.clear();
    pendingStart = 0;
    replies.clear();
    dtrAsked.reset();
    rtsAsked.reset();
    dtrConfirmed = false;
    rtsConfirmed = false;
}
