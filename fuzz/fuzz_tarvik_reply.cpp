// The instrument client's reply handling. A port double answers every request with the next
// piece of the input, so each command of the client meets short, long, refused, garbled and
// missing replies, failed writes and a device that hangs up.
//
// Input: a stream of bytes taken in order. Each write takes one control byte (0xFF fails the
// write, 0xFE writes one byte less, 0xFD hangs up after it). Each read takes a length byte and
// then up to that many reply bytes, never more than the client asked for. Command parameters
// come from the stream too. When the stream is empty the instrument is silent.

#include "link/errors.h"
#include "link/port_directory.h"
#include "link/serial_port.h"
#include "link/tarvik_client.h"

#include <QByteArray>
#include <QDir>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int MaxRequest = 256; // the client's buffer

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

struct TStream {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    bool empty() const { return at >= size; }
    std::uint8_t byte() { return empty() ? 0 : data[at++]; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return value;
    }
};

class TFuzzPort : public TSerialPort {
public:
    explicit TFuzzPort(TStream& stream) : in(stream) {}

    bool open(const QString& path) override {
        opened = !path.isEmpty();
        broken = false;
        return opened;
    }
    bool configure() override { return true; }
    TOpenFailure lastOpenFailure() const override { return {}; }
    bool purge() override { return true; }
    int write(const std::uint8_t* data, int n) override {
        check(opened, "a write on a closed port");
        check(n >= 0 && n <= MaxRequest, "a request beyond the client's buffer");
        check(n == 0 || data != nullptr, "a request without data");
        // Every byte is read, so the sanitizer sees a request taken from outside its buffer.
        unsigned sum = 0;
        for (int i = 0; i < n; ++i)
            sum += data[i];
        (void)sum;
        switch (in.byte()) {
        case 0xFF:
            return -1;
        case 0xFE:
            return std::max(n - 1, 0);
        case 0xFD:
            broken = true;
            return n;
        default:
            return n;
        }
    }
    int read(std::uint8_t* buffer, int n, int timeoutMs) override {
        check(opened, "a read on a closed port");
        check(n > 0 && n <= MaxRequest, "a read beyond the client's buffer");
        check(timeoutMs >= 0, "a negative read timeout");
        if (broken)
            return 0;
        const int wanted = std::min<int>(in.byte(), n);
        int got = 0;
        while (got < wanted && !in.empty())
            buffer[got++] = in.byte();
        return got;
    }
    bool setDtr(bool) override { return opened; }
    bool setRts(bool) override { return opened; }
    void close() override {
        opened = false;
        broken = false;
    }
    bool isOpen() const override { return opened; }
    bool isBroken() const override { return broken; }

private:
    TStream& in;
    bool opened = false;
    bool broken = false;
};

// A directory with no system ports: the scan sees only the ports named in VESTRIMA_PORTS.
TPortDirectory emptyDirectory() {
    return TPortDirectory(QStringLiteral("/nonexistent-vestrima-fuzz-sysfs"),
                          QStringLiteral("/nonexistent-vestrima-fuzz-dev"));
}

void runTransact(TTarvikClient& client, TStream& in) {
    std::array<std::uint8_t, MaxRequest + 64> request{};
    std::array<std::uint8_t, MaxRequest + 64> reply{};
    // Both from -4 to 291: around and beyond the buffer at either end.
    const std::uint8_t sizes = in.byte();
    const int n = static_cast<int>(in.byte()) + (sizes & 1 ? 40 : 0) - 4;
    const int capacity = static_cast<int>(in.byte()) + (sizes & 2 ? 40 : 0) - 4;
    for (int i = 0; i < std::clamp(n, 0, MaxRequest); ++i)
        request[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    int length = -1;
    const int result = client.transact(request.data(), n, reply.data(), capacity, length);
    check(length >= 0 && length <= std::clamp(capacity, 0, MaxRequest),
          "a reply length beyond what was asked");
    check(result == ResultOk || result == ResultNotOpen || result == ResultWriteFailed ||
              result == ResultReadOverflow || result == ResultRefused,
          "an unknown result code");
    if (result != ResultOk && result != ResultRefused)
        check(length == 0, "a failed exchange reports reply bytes");
}

// Every command once, in an order the stream cannot change. The parameters are taken before
// each command, so the stream is read in the order written here.
void runCommands(TTarvikClient& client, TStream& in) {
    bool ok = false;
    (void)client.identify();
    client.enterLoader();
    const std::uint8_t readNumber = in.byte();
    (void)client.readRegister(readNumber, ok);
    const std::uint8_t writeNumber = in.byte();
    const std::uint32_t writeValue = in.word();
    (void)client.writeRegister(writeNumber, writeValue, ok);
    const std::uint8_t choice = in.byte();
    (void)client.setDemo(choice & 1);
    (void)client.store();
    const std::uint8_t n = in.byte();
    const std::uint32_t value = in.word();
    try {
        (void)client.linearizationCommand(n, value);
    } catch (const TError&) {
    }
    try {
        (void)client.inputCalibrationCommand(n, choice & 2);
    } catch (const TError&) {
    }
    try {
        (void)client.outputCalibrationCommand(n, choice & 4, value);
    } catch (const TError&) {
    }
    try {
        (void)client.liveValueCommand(choice & 8);
    } catch (const TError&) {
    }
    client.setBootMode(choice & 16, TLoaderEntry::Command);
    client.setBootMode(choice & 32, TLoaderEntry::ControlLines);
    client.setBootMode(choice & 64, TLoaderEntry::None);
    runTransact(client, in);
    (void)client.lastAnswered();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Hermetic: no stored port settings of the user, two listed ports for the scan.
    const QByteArray config = QDir::tempPath().toLocal8Bit() + "/vestrima-fuzz-no-settings";
    setenv("XDG_CONFIG_HOME", config.constData(), 1);
    setenv("VESTRIMA_PORTS", "COM3=/dev/vestrima-fuzz-a;COM12=/dev/vestrima-fuzz-b", 1);
    setLinkNoticeHandler([](const QString&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TStream in{data, size, 0};
    auto port = std::make_unique<TFuzzPort>(in);
    TTarvikClient client(std::move(port), 50, emptyDirectory());

    // Nothing is sent before the port opens.
    check(!client.identify().has_value(), "an answer from a closed port");

    client.setPortName(QStringLiteral("/dev/vestrima-fuzz"));
    check(client.openPort(), "the port double did not open");
    runCommands(client, in);
    // Further rounds while the stream lasts, reopening a port that hung up as the worker does.
    for (int round = 0; round < 32 && !in.empty(); ++round) {
        if (!client.isOpen()) {
            client.setPortName(QStringLiteral("/dev/vestrima-fuzz"));
            client.openPort();
        }
        runCommands(client, in);
    }
    // The scan identifies each listed port, with whatever is left of the stream.
    const TPortProbes probes = client.scanPorts();
    check(probes.size() == 2, "the scan did not probe both listed ports");
    check(!client.isOpen() && client.portName().isEmpty(), "the scan left a port open");
    return 0;
}
