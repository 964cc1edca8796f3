/*
 * Fakes a serial port for tests. Each call is logged to calls in order, writes are kept as byte
 * vectors, reads pop queued replies, and the failure flags decide what open, configure and write
 * report.
 */
#include "support/recording_serial_port.h"

#include <algorithm>
#include <cstring>

namespace {
// Two lower-case digits per byte: the bytes 0x1F 0xA0 give 1fa0.
std::string hex(const std::uint8_t* data, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}
} // namespace

bool TRecordingSerialPort::open(const QString& path) {
    calls.push_back("open " + path.toStdString());
    opened = !openFails;
    // Each open clears a hang-up and the last failure, so a port reopened after hangUp() works
    // again.
    broken = false;
    failure = {};
    if (openFails) {
        failure = openFailure;
        failure.path = path;
    }
    openedPath = path;
    return opened;
}

bool TRecordingSerialPort::configure() {
    calls.emplace_back("configure");
    if (opened && configureFails) {
        failure = {};
        failure.reason = TOpenFailure::Reason::SettingsRefused;
        failure.path = openedPath;
    }
    return opened && !configureFails;
}

bool TRecordingSerialPort::purge() {
    calls.emplace_back("purge");
    return opened;
}

int TRecordingSerialPort::write(const std::uint8_t* data, int n) {
    // The log holds all n bytes asked for, while writes keeps only the accepted part: with
    // writeLimit 3, a 5-byte write returns 3 and stores 3 bytes.
    calls.push_back("write " + hex(data, n));
    if (!opened || writeFails || broken)
        return -1;
    const int taken = writeLimit >= 0 ? std::min(n, writeLimit) : n;
    writes.emplace_back(data, data + taken);
    return taken;
}

int TRecordingSerialPort::read(std::uint8_t* buffer, int n, int /*timeoutMs*/) {
    calls.push_back("read " + std::to_string(n));
    if (!opened || broken || replies.empty() || n <= 0)
        return 0;
    // A read takes one whole reply; if it asks for fewer bytes, the rest of that reply is dropped
    // rather than kept for the next read. The time-out is ignored.
    const std::vector<std::uint8_t> reply = std::move(replies.front());
    replies.pop_front();
    const int count = std::min(n, static_cast<int>(reply.size()));
    if (count > 0)
        std::memcpy(buffer, reply.data(), static_cast<size_t>(count));
    return count;
}

bool TRecordingSerialPort::setDtr(bool on) {
    calls.emplace_back(on ? "dtr 1" : "dtr 0");
    dtr = on;
    return true;
}

bool TRecordingSerialPort::setRts(bool on) {
    calls.emplace_back(on ? "rts 1" : "rts 0");
    rts = on;
    return true;
}

void TRecordingSerialPort::close() {
    calls.emplace_back("close");
    opened = false;
    broken = false;
}
