#pragma once

#include "link/network_port_name.h"
#include "link/serial_port.h"
#include "link/telnet_codec.h"

#include <chrono>
#include <optional>

// A serial port served over TCP by a port server. With RFC 2217 the line settings, the purge
// and the modem lines travel as COM-PORT-OPTION commands; a raw socket carries the bytes alone
// and the line settings are whatever the server has. A dropped connection counts like a
// device that hung up: the port is broken and the worker connects again.
class TNetworkSerialPort : public TSerialPort {
public:
    // connectTimeoutMs bounds the connection, and with RFC 2217 the negotiation and the
    // acknowledgement of the line settings.
    explicit TNetworkSerialPort(int connectTimeoutMs = 1000);
    ~TNetworkSerialPort() override;
    TNetworkSerialPort(const TNetworkSerialPort&) = delete;
    TNetworkSerialPort& operator=(const TNetworkSerialPort&) = delete;

    // path is the port's written name, rfc2217://HOST:PORT or socket://HOST:PORT.
    bool open(const QString& path) override;
    bool configure() override;
    TOpenFailure lastOpenFailure() const override { return failure; }
    bool purge() override;
    int write(const std::uint8_t* data, int n) override;
    int read(std::uint8_t* buffer, int n, int timeoutMs) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    bool confirmModemLines(int timeoutMs, QString* problem) override;
    void close() override;
    bool isOpen() const override { return fd >= 0; }
    bool isBroken() const override { return broken; }

private:
    using Clock = std::chrono::steady_clock;
    using Bytes = TTelnetCodec::Bytes;

    bool rfc2217() const { return name.protocol == TNetworkPortName::Protocol::Rfc2217; }
    bool fail(TOpenFailure::Reason reason, int error = 0);
    bool connectTo(Clock::time_point deadline);
    bool sendAll(const Bytes& bytes, Clock::time_point deadline);
    // Waits until the socket has something or the deadline passes, then takes what came: the
    // data into pending, the negotiation answered. False once the deadline passed or the
    // connection dropped.
    bool receive(Clock::time_point deadline);
    void collectReplies();
    bool sendControl(std::uint8_t value);

    int connectTimeoutMs;
    int fd = -1;
    bool broken = false;
    TNetworkPortName name;
    QString openedPath;
    TOpenFailure failure;
    TTelnetCodec codec;
    // Data bytes received and not read yet; pendingStart is the first one not handed out.
    Bytes pending;
    std::size_t pendingStart = 0;
    std::vector<TTelnetCodec::TComPortReply> replies;
    // The SET-CONTROL values last sent for DTR and RTS, and whether the server confirmed them.
    std::optional<std::uint8_t> dtrAsked;
    std::optional<std::uint8_t> rtsAsked;
    bool dtrConfirmed = false;
    bool rtsConfirmed = false;
};
