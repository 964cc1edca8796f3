// Self-test of the instrument simulator through plain POSIX I/O on its slave device, the way
// any serial client sees it.

#include "sim/instrument_sim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using vsim::Model;
using vsim::TInstrumentSim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Holds what one exchange received; hangUp is set when the write fails, read reports end of file
// or an error, or poll reports POLLHUP or POLLERR.
struct Reply {
    Bytes bytes;
    bool hangUp = false;

    // Decodes bytes 1 to 4 as a big-endian word and gives 0 for replies shorter than five bytes;
    // for example {'R', 0, 1, 2, 3} gives 0x00010203 = 66051.
    std::uint32_t value() const {
        return bytes.size() < 5
                   ? 0
                   : (std::uint32_t(bytes[1]) << 24) | (std::uint32_t(bytes[2]) << 16) |
                         (std::uint32_t(bytes[3]) << 8) | bytes[4];
    }
};

// Owns one non-blocking descriptor on the simulator's slave device; deleting the copy operations
// keeps two objects from closing the same descriptor.
class RawPort {
public:
    // On a failed open fd stays negative, so isOpen() is false and the destructor closes nothing;
    // raw mode keeps the line discipline from echoing or translating the binary bytes.
    explicit RawPort(const std::string& path)
        : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd >= 0) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~RawPort() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool isOpen() const { return fd >= 0; }

    // One request, then read until `want` bytes, the time-out or a hang-up.
    Reply exchange(const Bytes& request, std::size_t want = 5, int timeoutMs = 1000) {
        Reply r;
        ::tcflush(fd, TCIOFLUSH);
        // A short or failed write is reported as a hang-up with no bytes, so callers need only one
        // flag.
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            r.hangUp = true;
            return r;
        }
        // One deadline for the whole read, so a reply arriving in pieces still gets at most
        // timeoutMs in total.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (r.bytes.size() < want) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{fd, POLLIN, 0};
            // A poll time-out or interruption just loops back, where the deadline check ends the
            // wait.
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            std::uint8_t buf[16];
            const auto n = ::read(fd, buf, sizeof buf);
            // EAGAIN without POLLHUP or POLLERR is a spurious wake-up and is retried; zero bytes,
            // any other error, or a hang-up flag ends the exchange.
            if (n > 0) {
                r.bytes.insert(r.bytes.end(), buf, buf + n);
            } else if (n == 0 || errno != EAGAIN || (pfd.revents & (POLLHUP | POLLERR))) {
                r.hangUp = true;
                break;
            }
        }
        return r;
    }

private:
    int fd;
};

// Time-out for requests that must stay unanswered.
constexpr int silenceMs = 150;

// A register read is three bytes: 'R', the number and '?'.
Bytes readReq(std::uint8_t n) {
    return {'R', n, '?'};
}

// A register write carries the value big-endian after '=', so 66051 goes out as 0, 1, 2, 3.
Bytes writeReq(std::uint8_t n, std::uint32_t v) {
    return {'R',
            n,
            '=',
            std::uint8_t(v >> 24),
            std::uint8_t(v >> 16),
            std::uint8_t(v >> 8),
            std::uint8_t(v)};
}

const Bytes identReq{'*', '?'};

} // namespace

// Opens the port twice per simulator to check that a client can close and reopen the device and
// still get answers.
TEST(InstrumentSim, identifiesEachModelAndServesAReopenedPort) {
    for (auto [model, code] : {std::pair{Model::RGauge, 1u}, std::pair{Model::KBarostat, 2u},
                               std::pair{Model::NTide, 3u}}) {
        SCOPED_TRACE(code);
        TInstrumentSim sim(model);
        EXPECT_EQ(vsim::identCode(model), code);
        for (int round = 0; round < 2; ++round) {
            RawPort port(sim.devicePath());
            ASSERT_TRUE(port.isOpen());
            Reply r = port.exchange(identReq);
            ASSERT_EQ(r.bytes.size(), 5u);
            // A first byte of '-' would mark a refusal.
            EXPECT_NE(r.bytes[0], '-');
            EXPECT_EQ(r.value(), code);
        }
    }
    TInstrumentSim sim(Model::NTide);
    sim.setIdentCode(7);
    RawPort port(sim.devicePath());
    EXPECT_EQ(port.exchange(identReq).value(), 7u);
}

TEST(InstrumentSim, readsAndWritesRegistersWithTheirEcho) {
    TInstrumentSim sim(Model::RGauge);
    RawPort port(sim.devicePath());

    const auto numbers = sim.registerNumbers();
    // The R-GAUGE table has registers 1 to 7, 9 to 36 and 38 to 40, which is 38; 8 and 37 are
    // absent.
    EXPECT_EQ(numbers.size(), 38u);
    for (std::uint8_t n : numbers) {
        Reply r = port.exchange(readReq(n));
        ASSERT_EQ(r.bytes.size(), 5u) << int(n);
        EXPECT_EQ(r.value(), sim.reg(n)) << int(n);
    }

    EXPECT_EQ(port.exchange(writeReq(14, 66051)).value(), 66051u);
    EXPECT_EQ(sim.reg(14), 66051u);

    sim.setEchoOffset(1);
    // The echo offset is added to the stored value, so writing 66051 stores and echoes 66052.
    EXPECT_EQ(port.exchange(writeReq(14, 66051)).value(), 66052u);
    EXPECT_EQ(sim.reg(14), 66052u);

    // The firmware revision cannot be overwritten; the echo shows the kept value.
    const std::uint32_t revision = sim.reg(1);
    EXPECT_EQ(port.exchange(writeReq(1, 0x09090909)).value(), revision);
    EXPECT_EQ(sim.reg(1), revision);
}

TEST(InstrumentSim, commandsAnswerWithTheChangedRegister) {
    struct Case {
        const char* what;
        Model model;
        Bytes request;
        std::uint8_t reg;
        std::uint32_t before;
        std::uint32_t after;
    };
    // Worked values: 'L' bytes 0,0,0,0x64 give velocity 100 (0x64) over the pinned raw 1234
    // (0x04D2); 'C' puts the measured 0x11 or 0x22 in the low or high half; 'T' keeps only the low
    // 16 bits 0x0FF0 of the sent word 0x12340FF0.
    const Case cases[] = {
        // Low half first on the wire: velocity 100 goes in the high half, the measured
        // count (the live reading 1234) in the low half.
        {"linearisation", Model::NTide, {'L', 9, 0x00, 0x00, 0x00, 0x64}, 9, 0, 0x006404D2},
        {"input low", Model::RGauge, {'C', 5, 'L'}, 5, 0xAAAA5555, 0xAAAA0011},
        {"input high", Model::KBarostat, {'C', 4, 'H'}, 4, 0xAAAA5555, 0x00225555},
        {"output high",
         Model::RGauge,
         {'T', 6, 'H', 0x12, 0x34, 0x0F, 0xF0},
         6,
         0x1111,
         0x0FF01111},
        {"output low", Model::NTide, {'T', 4, 'L', 0, 0, 0x03, 0x37}, 4, 0x0FF70000, 0x0FF70337},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TInstrumentSim sim(c.model);
        // Pinning the live values makes 'L' measure 1234 and keeps 'C' from overwriting the live
        // raw reading.
        sim.setLiveValues(1234, 0);
        sim.setMeasuredInput(0x11, 0x22);
        sim.setReg(c.reg, c.before);
        RawPort port(sim.devicePath());
        Reply r = port.exchange(c.request);
        ASSERT_EQ(r.bytes.size(), 5u);
        EXPECT_EQ(r.value(), c.after);
        EXPECT_EQ(sim.reg(c.reg), c.after);
    }
}

TEST(InstrumentSim, demoStoreLiveValuesAndLoader) {
    TInstrumentSim sim(Model::RGauge);
    RawPort port(sim.devicePath());
    sim.setLiveValues(4321, 8765);
    EXPECT_EQ(port.exchange({'V', 'R'}).value(), 4321u);
    EXPECT_EQ(port.exchange({'V', 'E'}).value(), 8765u);

    EXPECT_EQ(port.exchange({'D', '1'}).bytes.size(), 5u);
    EXPECT_TRUE(sim.demoOn());
    EXPECT_NE(sim.reg(2) & 0x8000u, 0u); // the configuration word shows the demo mode
    port.exchange({'D', '0'});
    EXPECT_FALSE(sim.demoOn());
    EXPECT_EQ(sim.reg(2) & 0x8000u, 0u);

    port.exchange({'E', '*'});
    port.exchange({'E', '*'});
    EXPECT_EQ(sim.storeCount(), 2);

    // The loader acknowledges with a single byte, so only one is awaited.
    EXPECT_EQ(port.exchange({'*', 'U'}, 1).bytes.size(), 1u);
    EXPECT_TRUE(sim.inLoader());
    // Once in the loader the simulator answers nothing, so an empty reply after the short time-out
    // is expected.
    EXPECT_TRUE(port.exchange(identReq, 5, silenceMs).bytes.empty());
}

TEST(InstrumentSim, refusesAndFailsOnDemand) {
    struct Case {
        const char* what;
        Model model;
        std::function<void(TInstrumentSim&)> fault;
        Bytes request;
        std::size_t replyLength; // 0: no answer at all
        bool refused;
    };
    const auto none = [](TInstrumentSim&) {};
    // Register 8 is absent on the R-GAUGE, 30 and 0 on the N-TIDE, and the N-TIDE has no analog
    // input to calibrate, so each is refused.
    const Case cases[] = {
        {"register 8 of an R-GAUGE", Model::RGauge, none, readReq(8), 5, true},
        {"register 30 of an N-TIDE", Model::NTide, none, writeReq(30, 1), 5, true},
        {"linearisation of a missing register", Model::NTide, none, {'L', 0, 0, 0, 0, 0}, 5, true},
        {"input calibration of an N-TIDE", Model::NTide, none, {'C', 4, 'L'}, 5, true},
        {"refused register", Model::RGauge, [](auto& s) { s.setRefusedRegisters({3}); }, readReq(3),
         5, true},
        {"other registers still answer", Model::RGauge, [](auto& s) { s.setRefusedRegisters({3}); },
         readReq(4), 5, false},
        {"refuse all", Model::KBarostat, [](auto& s) { s.setRefuseAll(true); }, identReq, 5, true},
        {"short reply", Model::RGauge, [](auto& s) { s.setShortReplies(true); }, identReq, 4,
         false},
        {"silent register", Model::RGauge, [](auto& s) { s.setSilentRegisters({9}); }, readReq(9),
         0, false},
        {"silent instrument", Model::NTide, [](auto& s) { s.setSilent(true); }, identReq, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TInstrumentSim sim(c.model);
        c.fault(sim);
        RawPort port(sim.devicePath());
        // Cases that expect fewer than five bytes wait only silenceMs, since exchange waits its
        // full time-out whenever the reply stays short.
        Reply r = port.exchange(c.request, 5, c.replyLength == 5 ? 1000 : silenceMs);
        ASSERT_EQ(r.bytes.size(), c.replyLength);
        if (!r.bytes.empty()) {
            EXPECT_EQ(r.bytes[0] == '-', c.refused);
        }
        EXPECT_EQ(sim.requests(), std::vector<Bytes>{c.request}); // logged even when not answered
    }
}

TEST(InstrumentSim, fallsSilentOrHangsUpAfterSomeExchanges) {
    {
        TInstrumentSim sim(Model::RGauge);
        // After one answered exchange the countdown reaches zero; later requests are still logged
        // but get no answer, giving three logged requests.
        sim.silenceAfter(1);
        RawPort port(sim.devicePath());
        EXPECT_EQ(port.exchange(identReq).bytes.size(), 5u);
        EXPECT_TRUE(port.exchange(identReq, 5, silenceMs).bytes.empty());
        EXPECT_TRUE(port.exchange(readReq(2), 5, silenceMs).bytes.empty());
        EXPECT_EQ(sim.requests().size(), 3u);
    }
    {
        TInstrumentSim sim(Model::NTide);
        // The second request makes the simulator close its pty ends instead of answering, so a
        // fresh open of the device path fails.
        sim.disconnectAfter(1);
        RawPort port(sim.devicePath());
        EXPECT_EQ(port.exchange(identReq).bytes.size(), 5u);
        Reply r = port.exchange(readReq(2));
        EXPECT_TRUE(r.bytes.empty());
        EXPECT_TRUE(r.hangUp);
        EXPECT_FALSE(RawPort(sim.devicePath()).isOpen()); // the device is gone
    }
    {
        TInstrumentSim sim(Model::KBarostat);
        RawPort port(sim.devicePath());
        // disconnectNow waits until the pty is closed, so the very next exchange already sees the
        // hang-up.
        sim.disconnectNow();
        EXPECT_TRUE(port.exchange(identReq).hangUp);
    }
}

TEST(InstrumentSim, recordsWholeRequestsAndDropsBrokenOnes) {
    TInstrumentSim sim(Model::RGauge);
    RawPort port(sim.devicePath());
    // A fragment that is never completed is forgotten, as is a byte that starts no command.
    port.exchange({'R', 2}, 5, silenceMs);
    // 'x' starts no command and is skipped, so the following "*?" is answered with the R-GAUGE
    // ident 1.
    EXPECT_EQ(port.exchange({'x', '*', '?'}).value(), 1u);
    EXPECT_EQ(port.exchange(writeReq(14, 66051)).value(), 66051u);
    EXPECT_EQ(sim.requests(), (std::vector<Bytes>{identReq, writeReq(14, 66051)}));

    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
    port.exchange(readReq(1));
    // takeRequests returns the log and leaves it empty, unlike requests().
    EXPECT_EQ(sim.takeRequests(), std::vector<Bytes>{readReq(1)});
    EXPECT_TRUE(sim.requests().empty());
}
