#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A serial port that a port server (ser2net, a Windows PC sharing its COM port) offers on the
// network: "rfc2217://HOST:PORT" speaks the Telnet COM-PORT-OPTION, which carries the line
// settings and the modem lines; "socket://HOST:PORT" carries the bytes alone and leaves the
// line settings to the server. HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct TNetworkPortName {
    enum class Protocol { Rfc2217, Raw };

    Protocol protocol = Protocol::Rfc2217;
    QString host; // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    // The name in its written form, e.g. "rfc2217://[::1]:4001".
    QString text() const;
};

// Whether text is meant as a network port: it starts with a scheme and "://". Such a text is
// then either a port or refused with a reason; it is never taken for a device path.
bool looksLikeNetworkPort(const QString& text);

// The network port text names; nullopt with the reason in problem (when given) for a text that
// is no network port, e.g. "rfc2217://bench-7: the TCP port is missing (rfc2217://HOST:PORT)".
std::optional<TNetworkPortName> parseNetworkPort(const QString& text, QString* problem = nullptr);
