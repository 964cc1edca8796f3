#include "sim/instrument_sim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vsim {

const char* modelName(Model model) {
    switch (model) {
    case Model::RGauge:
        return "R-GAUGE";
    case Model::KBarostat:
        return "K-BAROSTAT";
    case Model::NTide:
        return "N-TIDE";
    }
    return "";
}

std::uint32_t identCode(Model model) {
    switch (model) {
    case Model::RGauge:
        return 1;
    case Model::KBarostat:
        return 2;
    case Model::NTide:
        return 3;
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t refusalByte = '-';
// The rest of a request must follow its command letter within this time; otherwise the
// instrument forgets the fragment and waits for a new command letter.
constexpr auto partialRequestTimeout = std::chrono::milliseconds(100);
// 38400 baud, 8N1: ten bit times per byte.
constexpr auto byteWireTime = std::chrono::nanoseconds(260417);

std::uint32_t words(std::uint32_t high, std::uint32_t low) {
    return ((high & 0xFFFFu) << 16) | (low & 0xFFFFu);
}

std::uint32_t tenBitFields(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return (a & 0x3FFu) | ((b & 0x3FFu) << 10) | ((c & 0x3FFu) << 20);
}

std::uint32_t fourChars(const char* s) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = (v << 8) | static_cast<std::uint8_t>(s[i]);
    }
    return v;
}

std::uint32_t bigEndian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

Bytes reply(std::uint8_t status, std::uint32_t value) {
    return {status, std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

Bytes refusal() {
    return reply(refusalByte, 0);
}

struct Cell {
    std::uint32_t value;
    // Only the revision register is fixed by the firmware. Everything else is an EEPROM cell the
    // PC may write (the serial number and the calibration words too: the serialisation and the
    // register console write them, even though the bulk upload leaves them alone).
    bool writable;
};

using RegisterTable = std::map<std::uint8_t, Cell>;

// Registers shared by the R-GAUGE and the K-BAROSTAT; the two differ in their revision
// (which sets the scale), their configuration and the values that follow from the scale.
// Both come set up as on a customer's panel: a pressure in a unit of their own, a linearised
// input, a coloured LED bar, an alarm and a tuned PID loop.
RegisterTable gaugeTable(bool barostat) {
    RegisterTable t;
    const std::uint32_t scale = barostat ? 10 : 100;
    // Revision 2.1.3.0 (third number >= 2: values in hundredths) and 1.3.1.2 (tenths).
    t[1] = {barostat ? 0x01030102u : 0x02010300u, false};
    // R-GAUGE: input 4-20 mA, output 4-20 mA, LED scale, alarm, input linearisation and PID on.
    // K-BAROSTAT: input 0-20 mA, output 0-10 V, LED scale, output rescaling, alarm and input
    // linearisation on.
    t[2] = {barostat ? 0x00000359u : 0x00000710u, true};
    // LEDs 1-8 green, 7-10 red: 7 and 8 show yellow.
    t[3] = {0x03C000FFu, true};
    // Input calibration counts of a 16-bit converter, output counts of a 12-bit one.
    t[4] = {words(32741, 6562), true};
    t[5] = {words(32755, 12), true};
    t[6] = {words(4087, 823), true};
    t[7] = {words(4091, 3), true};
    // LED thresholds 10 %, 20 %, ... 100 %.
    for (std::uint32_t k = 0; k < 5; ++k) {
        t[std::uint8_t(9 + k)] = {words((2 * k + 2) * 10 * scale, (2 * k + 1) * 10 * scale), true};
    }
    // Alarm at 85 %, PID set point 50.
    t[14] = {words(50, 85 * scale), true};
    t[15] = {60, true};
    // Serial number: year 2023 (23 after 2000), number 417 / year 2022, number 1090.
    t[16] = {barostat ? words(22, 1090) : words(23, 417), true};
    // The scale in the custom unit: 0-16 bar on the R-GAUGE, 0-1000 mbar on the K-BAROSTAT.
    const std::uint32_t full = barostat ? 1000 : 16;
    t[17] = {0, true};
    t[18] = {full * scale, true};
    // Preset unit: custom (4) on both.
    t[19] = {4, true};
    // Output rescaled to 5-95 % of the scale.
    t[20] = {words(95 * scale, 5 * scale), true};
    // Input linearisation: real input p*10 % gives p*p % (a square-root law turned round).
    for (std::uint32_t p = 0; p <= 10; ++p) {
        t[std::uint8_t(21 + p)] = {words(p * 10 * scale, p * p * scale), true};
    }
    t[32] = {tenBitFields(12, 4, 1), true};
    t[33] = {tenBitFields(100, 80, 60), true};
    t[34] = {tenBitFields(50, 40, 30), true};
    t[35] = {barostat ? fourChars("mbar") : fourChars("bar\0"), true};
    t[36] = {0, true};
    t[38] = {0, true};
    // Limits of the linearisation in the custom unit, in hundredths.
    t[39] = {0, true};
    t[40] = {full * 100, true};
    return t;
}

RegisterTable tideTable() {
    RegisterTable t;
    t[1] = {words(24, 88), true}; // serial 24/88
    t[2] = {0x01000402u, false};  // revision 1.0.4.2
    t[3] = {0, true};             // output 4-20 mA
    t[4] = {words(4087, 823), true};
    t[5] = {words(4091, 3), true};
    t[6] = {12000, true}; // full scale 12 m/s
    // 21 points: 0, 0.50, 1.00 ... 10.00 m/s and the converter counts measured there; the probe
    // gives a little less per step as the flow grows.
    for (std::uint32_t i = 0; i <= 20; ++i) {
        t[std::uint8_t(7 + i)] = {words(50 * i, 1300 * i - 6 * i * i), true};
    }
    t[28] = {21, true};
    t[29] = {5, true};
    return t;
}

RegisterTable initialTable(Model model) {
    switch (model) {
    case Model::RGauge:
        return gaugeTable(false);
    case Model::KBarostat:
        return gaugeTable(true);
    case Model::NTide:
        return tideTable();
    }
    return {};
}

// Length of the request that starts at the front of the buffer; 0 for a byte that starts no
// request, -1 while too few bytes have come to tell.
int requestLength(const Bytes& b) {
    switch (b[0]) {
    case '*':
    case 'D':
    case 'E':
    case 'V':
        return 2;
    case 'R':
        if (b.size() < 3) {
            return -1;
        }
        return b[2] == '=' ? 7 : 3;
    case 'L':
        return 6;
    case 'C':
        return 3;
    case 'T':
        return 7;
    default:
        return 0;
    }
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

struct TInstrumentSim::Impl {
    const Model model;
    std::string path;
    // Used by the server thread only once it runs.
    int master = -1;
    int keepSlave = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread server;

    mutable std::mutex mu;
    std::condition_variable hungUp;
    RegisterTable regs;
    std::uint32_t liveRaw = 0;
    std::uint32_t liveEngineering = 0;
    bool livePinned = false;
    // Live readings wander by up to this much around their value (a reading still settling).
    std::uint32_t liveNoise = 0;
    std::uint32_t noiseState = 12345;
    std::uint32_t noisy(std::uint32_t value) {
        if (liveNoise == 0)
            return value;
        noiseState = noiseState * 1103515245u + 12345u; // a fixed sequence: runs repeat
        const std::uint32_t span = 2 * liveNoise + 1;
        const std::int64_t shifted =
            std::int64_t(value) + std::int64_t((noiseState >> 8) % span) - std::int64_t(liveNoise);
        return std::uint32_t(std::max<std::int64_t>(0, shifted));
    }
    std::uint16_t measuredLow = 6560;
    std::uint16_t measuredHigh = 32760;
    std::uint32_t linCount = 0;

    bool silent = false;
    std::set<std::uint8_t> silentRegs;
    std::set<std::uint8_t> refusedRegs;
    std::set<std::uint8_t> refusedWrites;
    std::set<std::uint8_t> forgottenWrites;
    bool refuseAll = false;
    bool refuseStore = false;
    bool shortReplies = false;
    std::int32_t echoOffset = 0;
    std::uint32_t ident;
    int replyDelayMs = 0;
    int silenceCountdown = -1;
    int disconnectCountdown = -1;
    bool paced = false;

    std::vector<Bytes> log;
    bool demo = false;
    int stores = 0;
    bool loader = false;

    bool stopping = false;
    bool disconnectRequested = false;
    bool disconnected = false;
    std::function<void()> beforeHangUp;

    explicit Impl(Model m) : model(m), regs(initialTable(m)), ident(identCode(m)) {
        switch (m) {
        case Model::RGauge:
            liveRaw = liveEngineering = 4250; // 42.5 % of the input, in hundredths
            break;
        case Model::KBarostat:
            liveRaw = liveEngineering = 425; // in tenths
            break;
        case Model::NTide:
            liveRaw = 2430;        // converter count at 1 m/s
            liveEngineering = 833; // 8.33 % of the 12 m/s full scale
            break;
        }
    }

    void openPty();
    void serve();
    void process(Bytes& pending, Clock::time_point arrival);
    std::optional<Bytes> execute(const Bytes& req);
    bool sleepUntil(Clock::time_point deadline);
    void handleWake();
    void hangUp();
    void wake();
};

void TInstrumentSim::Impl::openPty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        throwErrno("posix_openpt");
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throwErrno("grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        throwErrno("ptsname");
    }
    path = name;
    // Raw at once: with the default line discipline the slave would echo our replies back to
    // the master, where they would look like requests. The fd stays open for the simulator's
    // life so that the master never sees a hang-up when the client closes and reopens the port.
    keepSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keepSlave < 0) {
        throwErrno("open pty slave");
    }
    termios tio{};
    if (::tcgetattr(keepSlave, &tio) != 0) {
        throwErrno("tcgetattr");
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    if (::tcsetattr(keepSlave, TCSANOW, &tio) != 0) {
        throwErrno("tcsetattr");
    }
    int wakeFds[2];
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throwErrno("pipe2");
    }
    wakeRead = wakeFds[0];
    wakeWrite = wakeFds[1];
}

void TInstrumentSim::Impl::wake() {
    const std::uint8_t b = 1;
    [[maybe_unused]] auto r = ::write(wakeWrite, &b, 1);
}

void TInstrumentSim::Impl::hangUp() {
    std::function<void()> action;
    {
        std::lock_guard lock(mu);
        action = beforeHangUp;
    }
    if (action)
        action();
    closeFd(master);
    closeFd(keepSlave);
    std::lock_guard lock(mu);
    disconnected = true;
    disconnectRequested = false;
    hungUp.notify_all();
}

void TInstrumentSim::Impl::handleWake() {
    std::uint8_t buf[64];
    while (::read(wakeRead, buf, sizeof buf) > 0) {
    }
    bool hang = false;
    {
        std::lock_guard lock(mu);
        hang = disconnectRequested && !disconnected;
    }
    if (hang) {
        hangUp();
    }
}

// Waits until the deadline; false when a stop or hang-up request cut the wait short.
bool TInstrumentSim::Impl::sleepUntil(Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - now);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(left.count() / 1000000);
        ts.tv_nsec = static_cast<long>((left.count() % 1000000) * 1000);
        pollfd pfd{wakeRead, POLLIN, 0};
        if (::ppoll(&pfd, 1, &ts, nullptr) > 0) {
            return false;
        }
    }
}

std::optional<Bytes> TInstrumentSim::Impl::execute(const Bytes& req) {
    const std::uint8_t cmd = req[0];
    switch (cmd) {
    case '*':
        if (req[1] == '?') {
            return reply(cmd, ident);
        }
        if (req[1] == 'U') {
            // The loader acknowledges with one byte and from then on speaks its own protocol,
            // which this simulator does not: it stays silent.
            loader = true;
            return Bytes{'U'};
        }
        return refusal();
    case 'D':
        if (req[1] != '1' && req[1] != '0') {
            return refusal();
        }
        demo = req[1] == '1';
        // The R-GAUGE and K-BAROSTAT show their demo mode in bit 15 of the configuration word.
        if (model != Model::NTide) {
            auto& cfg = regs[2].value;
            cfg = demo ? (cfg | 0x8000u) : (cfg & ~0x8000u);
        }
        return reply(cmd, demo ? 1 : 0);
    case 'E':
        if (req[1] != '*') {
            return refusal();
        }
        if (refuseStore) {
            return refusal();
        }
        ++stores;
        return reply(cmd, 0);
    case 'V':
        if (req[1] == 'R') {
            return reply(cmd, noisy(liveRaw));
        }
        if (req[1] == 'E') {
            return reply(cmd, noisy(liveEngineering));
        }
        return refusal();
    default:
        break;
    }

    // The rest address a register.
    const std::uint8_t n = req[1];
    auto it = regs.find(n);
    if (it == regs.end()) {
        return refusal();
    }
    Cell& cell = it->second;
    switch (cmd) {
    case 'R':
        if (silentRegs.count(n) != 0) {
            return std::nullopt;
        }
        if (refusedRegs.count(n) != 0) {
            return refusal();
        }
        if (req[2] == '?') {
            return reply(cmd, cell.value);
        }
        if (req[2] == '=') {
            if (refusedWrites.count(n) != 0) {
                return refusal();
            }
            // A fixed register ignores the write and echoes what it holds, so the PC sees the
            // mismatch, as with the real firmware.
            if (forgottenWrites.count(n) != 0) {
                // Echoes the value written and keeps the one it had (a failing memory cell).
                return reply(cmd, bigEndian(&req[3]));
            }
            if (cell.writable) {
                cell.value = bigEndian(&req[3]) + static_cast<std::uint32_t>(echoOffset);
            }
            return reply(cmd, cell.value);
        }
        return refusal();
    case 'L': {
        // Low half first on the wire.
        const std::uint32_t sent = (std::uint32_t(req[2]) << 8) | req[3] |
                                   (std::uint32_t(req[4]) << 24) | (std::uint32_t(req[5]) << 16);
        const std::uint32_t velocity = sent >> 16;
        // The instrument keeps the velocity and measures the converter count at the flow now
        // present: the pinned live reading when a test set one, otherwise a count that follows
        // the velocity (as on a bench where the flow was set to it) with a little noise.
        std::uint32_t adc =
            livePinned ? (liveRaw & 0xFFFFu)
                       : std::min<std::uint32_t>(0xFFFF, velocity * 243 / 10 + (linCount & 3u));
        ++linCount;
        cell.value = words(velocity, adc);
        return reply(cmd, cell.value);
    }
    case 'C':
    case 'T': {
        const bool low = req[2] == 'L';
        if (!low && req[2] != 'H') {
            return refusal();
        }
        if (cmd == 'C' && model == Model::NTide) {
            return refusal(); // no analog input to measure
        }
        const std::uint16_t half =
            cmd == 'C' ? (low ? measuredLow : measuredHigh) : std::uint16_t(bigEndian(&req[3]));
        // The reference stays applied after an input point: the live converter reading shows
        // the count just measured, unless a test pinned it.
        if (cmd == 'C' && !livePinned)
            liveRaw = half;
        cell.value = low ? words(cell.value >> 16, half) : words(half, cell.value);
        return reply(cmd, cell.value);
    }
    default:
        return refusal();
    }
}

void TInstrumentSim::Impl::process(Bytes& pending, Clock::time_point arrival) {
    while (!pending.empty() && master >= 0) {
        const int len = requestLength(pending);
        if (len == 0) {
            pending.erase(pending.begin());
            continue;
        }
        if (len < 0 || pending.size() < static_cast<std::size_t>(len)) {
            return;
        }
        Bytes req(pending.begin(), pending.begin() + len);
        pending.erase(pending.begin(), pending.begin() + len);

        std::optional<Bytes> answer;
        bool hang = false;
        int delayMs = 0;
        bool pace = false;
        {
            std::lock_guard lock(mu);
            log.push_back(req);
            if (disconnectCountdown == 0) {
                hang = true;
            } else if (silenceCountdown != 0) {
                if (disconnectCountdown > 0) {
                    --disconnectCountdown;
                }
                if (silenceCountdown > 0) {
                    --silenceCountdown;
                }
                if (!silent && !loader) {
                    if (refuseAll) {
                        answer = refusal();
                    } else {
                        answer = execute(req);
                    }
                    if (answer && shortReplies && !answer->empty()) {
                        answer->pop_back();
                    }
                }
            }
            delayMs = replyDelayMs;
            pace = paced;
        }
        if (hang) {
            hangUp();
            return;
        }
        if (!answer) {
            continue;
        }
        // Paced: the request took its wire time to arrive, the instrument turns round, and the
        // reply takes its wire time; the whole reply is then written at once at the moment its
        // last byte would have arrived, which is when a client's read completes on a real line.
        auto deadline = Clock::now();
        if (pace) {
            const auto bytesOnWire = static_cast<std::int64_t>(req.size() + answer->size());
            const Clock::time_point lastByte =
                arrival + std::chrono::duration_cast<Clock::duration>(byteWireTime * bytesOnWire) +
                std::chrono::microseconds(turnaroundUs);
            deadline = std::max(deadline, lastByte);
        }
        deadline += std::chrono::milliseconds(delayMs);
        if (!sleepUntil(deadline)) {
            return; // stop or hang-up requested; the loop handles it
        }
        [[maybe_unused]] auto w = ::write(master, answer->data(), answer->size());
    }
}

void TInstrumentSim::Impl::serve() {
    Bytes pending;
    Clock::time_point firstByteAt{};
    Clock::time_point masterBackoffUntil{};
    for (;;) {
        {
            std::lock_guard lock(mu);
            if (stopping) {
                return;
            }
        }
        const auto now = Clock::now();
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
        const bool watchMaster = master >= 0 && now >= masterBackoffUntil;
        int timeoutMs = -1;
        if (!pending.empty()) {
            timeoutMs = static_cast<int>(
                std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(
                                              firstByteAt + partialRequestTimeout - now)
                                              .count()));
        }
        if (master >= 0 && !watchMaster) {
            timeoutMs = 10;
        }
        if (::poll(fds, watchMaster ? 2 : 1, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            handleWake();
            continue;
        }
        if (watchMaster && fds[1].revents != 0) {
            std::uint8_t buf[256];
            const auto r = ::read(master, buf, sizeof buf);
            if (r > 0) {
                const auto arrival = Clock::now();
                if (pending.empty()) {
                    firstByteAt = arrival;
                }
                pending.insert(pending.end(), buf, buf + r);
                process(pending, arrival);
                if (!pending.empty() && pending.size() < static_cast<std::size_t>(r)) {
                    firstByteAt = arrival; // a new request began within this chunk
                }
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                // No slave end open (cannot happen while we hold one) or a transient error:
                // do not spin on it.
                masterBackoffUntil = Clock::now() + std::chrono::milliseconds(10);
            }
        }
        if (!pending.empty() && Clock::now() - firstByteAt >= partialRequestTimeout) {
            pending.clear(); // an incomplete request is dropped
        }
        if (master < 0) {
            pending.clear();
        }
    }
}

TInstrumentSim::TInstrumentSim(Model model) : d(std::make_unique<Impl>(model)) {
    try {
        d->openPty();
    } catch (...) {
        closeFd(d->master);
        closeFd(d->keepSlave);
        closeFd(d->wakeRead);
        closeFd(d->wakeWrite);
        throw;
    }
    d->server = std::thread([this] { d->serve(); });
}

TInstrumentSim::~TInstrumentSim() {
    {
        std::lock_guard lock(d->mu);
        d->stopping = true;
        d->hungUp.notify_all();
    }
    d->wake();
    if (d->server.joinable()) {
        d->server.join();
    }
    closeFd(d->master);
    closeFd(d->keepSlave);
    closeFd(d->wakeRead);
    closeFd(d->wakeWrite);
}

Model TInstrumentSim::model() const {
    return d->model;
}

std::string TInstrumentSim::devicePath() const {
    return d->path;
}

std::uint32_t TInstrumentSim::reg(std::uint8_t n) const {
    std::lock_guard lock(d->mu);
    auto it = d->regs.find(n);
    return it == d->regs.end() ? 0 : it->second.value;
}

void TInstrumentSim::setReg(std::uint8_t n, std::uint32_t value) {
    std::lock_guard lock(d->mu);
    auto it = d->regs.find(n);
    if (it == d->regs.end()) {
        // A register the model lacks comes into being, so tests can play other firmware.
        d->regs[n] = {value, true};
    } else {
        it->second.value = value;
    }
}

std::vector<std::uint8_t> TInstrumentSim::registerNumbers() const {
    std::lock_guard lock(d->mu);
    std::vector<std::uint8_t> out;
    out.reserve(d->regs.size());
    for (const auto& [n, cell] : d->regs) {
        out.push_back(n);
    }
    return out;
}

void TInstrumentSim::setLiveValues(std::uint32_t raw, std::uint32_t engineering) {
    std::lock_guard lock(d->mu);
    d->liveRaw = raw;
    d->liveEngineering = engineering;
    d->livePinned = true;
}

void TInstrumentSim::setLiveNoise(std::uint32_t amplitude) {
    std::lock_guard lock(d->mu);
    d->liveNoise = amplitude;
}

void TInstrumentSim::setMeasuredInput(std::uint16_t low, std::uint16_t high) {
    std::lock_guard lock(d->mu);
    d->measuredLow = low;
    d->measuredHigh = high;
}

void TInstrumentSim::setSilent(bool silent) {
    std::lock_guard lock(d->mu);
    d->silent = silent;
}

void TInstrumentSim::setSilentRegisters(std::set<std::uint8_t> regs) {
    std::lock_guard lock(d->mu);
    d->silentRegs = std::move(regs);
}

void TInstrumentSim::setRefusedRegisters(std::set<std::uint8_t> regs) {
    std::lock_guard lock(d->mu);
    d->refusedRegs = std::move(regs);
}

void TInstrumentSim::setRefusedWrites(std::set<std::uint8_t> regs) {
    std::lock_guard lock(d->mu);
    d->refusedWrites = std::move(regs);
}

void TInstrumentSim::setForgottenWrites(std::set<std::uint8_t> regs) {
    std::lock_guard lock(d->mu);
    d->forgottenWrites = std::move(regs);
}

void TInstrumentSim::setRefuseStore(bool refuse) {
    std::lock_guard lock(d->mu);
    d->refuseStore = refuse;
}

void TInstrumentSim::setRefuseAll(bool refuse) {
    std::lock_guard lock(d->mu);
    d->refuseAll = refuse;
}

void TInstrumentSim::setShortReplies(bool shortReplies) {
    std::lock_guard lock(d->mu);
    d->shortReplies = shortReplies;
}

void TInstrumentSim::setEchoOffset(std::int32_t offset) {
    std::lock_guard lock(d->mu);
    d->echoOffset = offset;
}

void TInstrumentSim::setIdentCode(std::uint32_t code) {
    std::lock_guard lock(d->mu);
    d->ident = code;
}

void TInstrumentSim::setReplyDelayMs(int ms) {
    std::lock_guard lock(d->mu);
    d->replyDelayMs = std::max(0, ms);
}

void TInstrumentSim::silenceAfter(int exchanges) {
    std::lock_guard lock(d->mu);
    d->silenceCountdown = std::max(0, exchanges);
}

void TInstrumentSim::restart() {
    std::lock_guard lock(d->mu);
    d->loader = false;
    d->silenceCountdown = -1;
}

void TInstrumentSim::setBeforeHangUp(std::function<void()> action) {
    std::lock_guard lock(d->mu);
    d->beforeHangUp = std::move(action);
}

void TInstrumentSim::disconnectAfter(int exchanges) {
    std::lock_guard lock(d->mu);
    d->disconnectCountdown = std::max(0, exchanges);
}

void TInstrumentSim::disconnectNow() {
    std::unique_lock lock(d->mu);
    if (d->disconnected) {
        return;
    }
    d->disconnectRequested = true;
    d->wake();
    // Returns once the pty is gone, so the caller's next step already sees the hang-up.
    d->hungUp.wait_for(lock, std::chrono::seconds(5),
                       [this] { return d->disconnected || d->stopping; });
}

void TInstrumentSim::setPaced(bool paced) {
    std::lock_guard lock(d->mu);
    d->paced = paced;
}

std::vector<std::vector<std::uint8_t>> TInstrumentSim::requests() const {
    std::lock_guard lock(d->mu);
    return d->log;
}

void TInstrumentSim::clearRequests() {
    std::lock_guard lock(d->mu);
    d->log.clear();
}

std::vector<std::vector<std::uint8_t>> TInstrumentSim::takeRequests() {
    std::lock_guard lock(d->mu);
    return std::exchange(d->log, {});
}

bool TInstrumentSim::demoOn() const {
    std::lock_guard lock(d->mu);
    return d->demo;
}

int TInstrumentSim::storeCount() const {
    std::lock_guard lock(d->mu);
    return d->stores;
}

bool TInstrumentSim::inLoader() const {
    std::lock_guard lock(d->mu);
    return d->loader;
}

} // namespace vsim
