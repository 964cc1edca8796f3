#include "link/tarvik_client.h"

#include "link/errors.h"
#include "link/link_log.h"

#include <array>

namespace {

constexpr int ReplyLength = 5;

struct TReply {
    int result = ResultOk;
    std::uint32_t value = 0;
    bool ok() const { return result == ResultOk; }
};

// One command exchange: a 5-byte reply is required; anything shorter or longer than that
// with a plain result is a short reply (1025).
TReply exchange(TTarvikClient& client, std::initializer_list<std::uint8_t> request) {
    std::array<std::uint8_t, 8> bytes{};
    int n = 0;
    for (std::uint8_t b : request)
        bytes[static_cast<size_t>(n++)] = b;
    std::array<std::uint8_t, ReplyLength> reply{};
    int length = 0;
    TReply r;
    r.result = client.transact(bytes.data(), n, reply.data(), ReplyLength, length);
    if (r.result == ResultOk && length != ReplyLength)
        r.result = ResultShortReply;
    if (r.ok())
        r.value = (std::uint32_t{reply[1]} << 24) | (std::uint32_t{reply[2]} << 16) |
                  (std::uint32_t{reply[3]} << 8) | std::uint32_t{reply[4]};
    return r;
}

std::uint8_t byteOf(std::uint32_t value, int shift) {
    return static_cast<std::uint8_t>((value >> shift) & 0xFFu);
}

// The letter that follows from a choice, as a request byte.
std::uint8_t letter(bool first, char a, char b) {
    return static_cast<std::uint8_t>(first ? a : b);
}

std::uint32_t valueOrRaise(const TReply& r, const char* message) {
    if (!r.ok())
        throw TError(QString::fromLatin1(message));
    return r.value;
}

} // namespace

std::optional<std::uint32_t> TTarvikClient::identify() {
    const TReply r = exchange(*this, {'*', '?'});
    if (!r.ok())
        return std::nullopt;
    return r.value;
}

void TTarvikClient::enterLoader() {
    // The loader answers at most one byte, and nothing of it matters.
    const std::uint8_t request[] = {'*', 'U'};
    std::uint8_t reply[1] = {};
    int length = 0;
    transact(request, 2, reply, 1, length);
}

std::uint32_t TTarvikClient::readRegister(std::uint8_t n, bool& ok) {
    const TReply r = exchange(*this, {'R', n, '?'});
    ok = r.ok();
    return r.value;
}

std::uint32_t TTarvikClient::writeRegister(std::uint8_t n, std::uint32_t value, bool& ok) {
    const TReply r = exchange(*this, {'R', n, '=', byteOf(value, 24), byteOf(value, 16),
                                      byteOf(value, 8), byteOf(value, 0)});
    ok = r.ok();
    // The echo is the register's value from now on, even when it differs from what was sent.
    if (ok && r.value != value)
        linkNotice(QStringLiteral("Error"), QStringLiteral("Errore"));
    return r.value;
}

bool TTarvikClient::setDemo(bool on) {
    return exchange(*this, {'D', letter(on, '1', '0')}).ok();
}

bool TTarvikClient::store() {
    return exchange(*this, {'E', '*'}).ok();
}

std::uint32_t TTarvikClient::linearizationCommand(std::uint8_t n, std::uint32_t value) {
    // This command carries the low 16-bit half first, each half high byte first.
    return valueOrRaise(exchange(*this, {'L', n, byteOf(value, 8), byteOf(value, 0),
                                         byteOf(value, 24), byteOf(value, 16)}),
                        "Unable to complete L command");
}

std::uint32_t TTarvikClient::inputCalibrationCommand(std::uint8_t n, bool low) {
    return valueOrRaise(exchange(*this, {'C', n, letter(low, 'L', 'H')}),
                        "Unable to complete C command");
}

std::uint32_t TTarvikClient::outputCalibrationCommand(std::uint8_t n, bool low,
                                                      std::uint32_t value) {
    return valueOrRaise(exchange(*this, {'T', n, letter(low, 'L', 'H'), byteOf(value, 24),
                                         byteOf(value, 16), byteOf(value, 8), byteOf(value, 0)}),
                        "Unable to complete T command");
}

std::uint32_t TTarvikClient::liveValueCommand(bool engineering) {
    return valueOrRaise(exchange(*this, {'V', letter(engineering, 'E', 'R')}),
                        "Unable to complete command");
}
