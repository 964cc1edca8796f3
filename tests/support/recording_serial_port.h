#pragma once

#include "link/serial_port.h"

#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A port without a device: records every call in order and answers reads from a script.
// For what a pseudo-terminal cannot show (the modem lines) and for failure injection.
class TRecordingSerialPort : public TSerialPort {
public:
    bool open(const QString& path) override;
    bool configure() override;
    bool purge() override;
    int write(const std::uint8_t* data, int n) override;
    int read(std::uint8_t* buffer, int n, int timeoutMs) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    void close() override;
    bool isOpen() const override { return opened; }
    bool isBroken() const override { return broken; }
    TOpenFailure lastOpenFailure() const override { return failure; }

    // Queues the bytes the next read returns (at most the count it asks for).
    void queueReply(std::vector<std::uint8_t> reply) { replies.push_back(std::move(reply)); }
    // Makes the port hang up: later reads return nothing and it counts as broken.
    void hangUp() { broken = true; }

    // Calls in order: "open <path>", "configure", "purge", "write <hex>", "read <n>",
    // "dtr 1", "dtr 0", "rts 1", "rts 0", "close".
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> writes;
    bool dtr = false;
    bool rts = false;

    // Failure injection. A failing open reports openFailure with the path it was given filled
    // in; a failing configure reports line settings refused.
    bool openFails = false;
    TOpenFailure openFailure{TOpenFailure::Reason::Other, EIO, {}, {}, {}};
    bool configureFails = false;
    int writeLimit = -1; // bytes one write accepts; -1 for all
    // A write that reports failure.
    bool writeFails = false;

private:
    std::deque<std::vector<std::uint8_t>> replies;
    bool opened = false;
    bool broken = false;
    QString openedPath;
    TOpenFailure failure;
};
