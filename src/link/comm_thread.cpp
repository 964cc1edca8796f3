#include "link/comm_thread.h"

#include "link/errors.h"
#include "link/link_log.h"
#include "link/open_failure.h"
#include "link/progress.h"

#include <chrono>
#include <exception>
#include <pthread.h>
#include <utility>

namespace {
// Bit rule of the configuration word: a bit that already has the wanted state is left alone.
void setWordBit(std::uint32_t& word, int bit, int on) {
    const std::uint32_t mask = 1u << bit;
    const bool isSet = (word & mask) != 0;
    if (isSet == (on != 0))
        return;
    if (on)
        word |= mask;
    else
        word &= ~mask;
}

constexpr std::uint8_t inputConfigRegister = 2;
} // namespace

TCommThread::TCommThread(int readTimeoutMs, TPortDirectory directory)
    : client(std::make_unique<TTarvikClient>(readTimeoutMs, std::move(directory))) {}

TCommThread::TCommThread(std::unique_ptr<TTarvikClient> client_) : client(std::move(client_)) {
    if (!client)
        client = std::make_unique<TTarvikClient>();
}

TCommThread::~TCommThread() {
    terminate();
    waitFor();
    std::lock_guard lock(mutex);
    client->closePort();
    client.reset();
}

void TCommThread::start() {
    if (worker.joinable())
        return;
    terminated.store(false, std::memory_order_release);
    worker = std::thread(&TCommThread::execute, this);
}

void TCommThread::terminate() {
    terminated.store(true, std::memory_order_release);
}

void TCommThread::waitFor() {
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void TCommThread::requestScan() {
    scanRequested.store(true, std::memory_order_release);
}

bool TCommThread::scanPending() const {
    return scanRequested.load(std::memory_order_acquire);
}

TPortProbes TCommThread::takeScanResult() {
    // The worker may still be writing the result while the flag is up.
    if (scanPending())
        return {};
    std::lock_guard lock(mutex);
    return std::exchange(scanResult, {});
}

void TCommThread::execute() {
    pthread_setname_np(pthread_self(), "CommThread");
    while (!terminated.load(std::memory_order_acquire)) {
        if (scanRequested.load(std::memory_order_acquire)) {
            TPortProbes result;
            {
                std::lock_guard lock(mutex);
                // The requester waits for the flag, so a failing scan must still lower it.
                try {
                    result = client->scanPorts();
                } catch (const std::exception& e) {
                    qCWarning(linkLog) << "Port scan failed:" << e.what();
                }
                scanResult = std::move(result);
            }
            scanRequested.store(false, std::memory_order_release);
            notifyWaiters();
        }
        {
            // try_lock: a register transfer on the caller's side holds the mutex for up to a read
            // time-out; the worker then simply checks again on its next pass.
            std::unique_lock lock(mutex, std::try_to_lock);
            bool opened = false;
            // A client without a name has nothing to open: closePort, a scan or a device that
            // refused the line settings dropped it, and only setPort gives it a new one. Trying
            // anyway would replace the failure the user should see with "no port chosen".
            if (lock.owns_lock() && !portName.isEmpty() && !client->portName().isEmpty() &&
                (portName != client->portName() || !client->isOpen())) {
                try {
                    opened = client->openPort();
                } catch (const std::exception& e) {
                    qCWarning(linkLog) << "Opening" << portName << "failed:" << e.what();
                }
                // Counted while the lock is held: whoever sees the port open sees the count too.
                if (opened)
                    opens.fetch_add(1, std::memory_order_acq_rel);
            }
            // Unlocking a lock the try did not get throws.
            if (lock.owns_lock())
                lock.unlock();
            if (opened)
                changed.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TCommThread::setPort(const QString& name) {
    std::lock_guard lock(mutex);
    if (!portName.isEmpty())
        client->closePort();
    client->setPortName(name);
    portName = client->portName();
}

int TCommThread::readList(TVariableList& list, TProgressIndicator* bar) {
    if (bar)
        bar->setPosition(0);
    for (TVariable& variable : list) {
        bool ok = false;
        std::uint32_t value = 0;
        {
            std::lock_guard lock(mutex);
            value = client->readRegister(variable.number, ok);
        }
        variable.valid = ok;
        if (!ok)
            return -1;
        variable.value = value;
        if (bar)
            bar->stepIt();
    }
    return 0;
}

int TCommThread::writeList(TVariableList& list, TProgressIndicator* bar) {
    if (bar) {
        bar->setPosition(0);
        bar->setBarRed();
    }
    int notWritten = 0;
    bool silent = false;
    for (TVariable& variable : list) {
        if (!variable.writable)
            continue;
        if (silent) {
            variable.valid = false;
            ++notWritten;
            continue;
        }
        bool ok = false;
        std::uint32_t echo = 0;
        {
            std::lock_guard lock(mutex);
            echo = client->writeRegister(variable.number, variable.value, ok);
            silent = !ok && !client->lastAnswered();
        }
        variable.valid = ok;
        if (ok)
            variable.value = echo;
        else
            ++notWritten;
        if (bar)
            bar->stepIt();
    }
    return notWritten;
}

std::uint32_t TCommThread::readRegister(std::uint8_t n, bool& ok) {
    std::lock_guard lock(mutex);
    return client->readRegister(n, ok);
}

std::uint32_t TCommThread::writeRegister(std::uint8_t n, std::uint32_t value) {
    bool ok = false;
    std::uint32_t echo = 0;
    {
        std::lock_guard lock(mutex);
        echo = client->writeRegister(n, value, ok);
    }
    if (!ok)
        throw TError(QStringLiteral("Unable to write"));
    return echo;
}

bool TCommThread::store() {
    std::lock_guard lock(mutex);
    return client->store();
}

bool TCommThread::setDemo(bool on) {
    std::lock_guard lock(mutex);
    return client->setDemo(on);
}

void TCommThread::sendLin(TVariableList& list, std::uint8_t n) {
    for (TVariable& variable : list) {
        if (variable.number != n)
            continue;
        try {
            std::lock_guard lock(mutex);
            variable.value = client->linearizationCommand(n, variable.value);
            variable.valid = true;
        } catch (const TError&) {
            variable.valid = false;
        }
    }
}

void TCommThread::inputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
                                       int inputType) {
    bool ok = false;
    std::uint32_t cfg = 0;
    {
        std::lock_guard lock(mutex);
        cfg = client->readRegister(inputConfigRegister, ok);
    }
    if (!ok)
        return;
    // Input type lives in bits 0-1; only those two bits of the type take part.
    const std::uint32_t wanted = static_cast<std::uint32_t>(inputType) & 3u;
    if ((cfg & 3u) != wanted) {
        setWordBit(cfg, 0, static_cast<int>(wanted & 1u));
        setWordBit(cfg, 1, static_cast<int>((wanted >> 1) & 1u));
        std::lock_guard lock(mutex);
        client->writeRegister(inputConfigRegister, cfg, ok);
        if (!ok)
            return;
    }
    for (TVariable& variable : list) {
        if (variable.number != n)
            continue;
        try {
            std::lock_guard lock(mutex);
            variable.value = client->inputCalibrationCommand(n, low);
            variable.valid = true;
        } catch (const TError&) {
            variable.valid = false;
        }
    }
}

void TCommThread::outputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
                                        TTypeBits typeBits, int outputType,
                                        std::uint32_t outputValue) {
    const std::uint8_t cfgRegister = typeBits.number;
    const int lowBit = typeBits.lowBit;

    if (!cfgWordValid) {
        bool ok = false;
        std::uint32_t value = 0;
        {
            std::lock_guard lock(mutex);
            value = client->readRegister(cfgRegister, ok);
        }
        if (!ok) {
            cfgWord = 0;
            return;
        }
        cfgWord = value;
        cfgWordValid = true;
    }

    const std::uint32_t oldWord = cfgWord;
    setWordBit(cfgWord, lowBit, outputType & 1);
    setWordBit(cfgWord, lowBit + 1, (outputType >> 1) & 1);
    if (cfgWord != oldWord) {
        bool ok = false;
        {
            std::lock_guard lock(mutex);
            client->writeRegister(cfgRegister, cfgWord, ok);
        }
        // Calibrating with the old output type still set would store the points in the wrong
        // range. Drop the cached word so the next step reads the register and tries again.
        if (!ok) {
            cfgWordValid = false;
            cfgWord = 0;
            return;
        }
    }

    std::uint32_t value = outputValue;
    for (TVariable& variable : list) {
        if (variable.number != n)
            continue;
        try {
            std::lock_guard lock(mutex);
            value = client->outputCalibrationCommand(n, low, value);
            variable.value = value;
            variable.valid = true;
        } catch (const TError&) {
            variable.valid = false;
        }
    }
}

std::uint32_t TCommThread::readLiveValue(bool engineering) {
    std::lock_guard lock(mutex);
    return client->liveValueCommand(engineering);
}

void TCommThread::closePort() {
    std::lock_guard lock(mutex);
    client->closePort();
}

void TCommThread::setBootMode(bool boot, TLoaderEntry entry) {
    std::lock_guard lock(mutex);
    if (!client->setBootMode(boot, entry))
        throw TError(QStringLiteral("The instrument cannot be put into its loader: %1")
                         .arg(client->bootModeProblem()));
}

std::optional<std::uint32_t> TCommThread::identify() {
    std::lock_guard lock(mutex);
    return client->identify();
}

void TCommThread::waitForScan() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !scanPending(); });
}

bool TCommThread::waitUntilOpen(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, [this] {
        return !portName.isEmpty() && portName == client->portName() && client->isOpen();
    });
}

void TCommThread::notifyWaiters() {
    // A waiter tests its condition under the mutex; passing through it here means the waiter is
    // either already blocked or will see the new state, so no wake-up is lost.
    { std::lock_guard lock(mutex); }
    changed.notify_all();
}

void TCommThread::forgetConfigWord() {
    cfgWordValid = false;
    cfgWord = 0;
}

unsigned TCommThread::openCount() const {
    return opens.load(std::memory_order_acquire);
}

bool TCommThread::isPortOpen() const {
    std::lock_guard lock(mutex);
    return client->isOpen();
}

TOpenFailure TCommThread::lastOpenFailure() const {
    std::lock_guard lock(mutex);
    TOpenFailure failure = client->lastOpenFailure();
    // A failure of a port asked for earlier (or tried by a scan) says nothing about this one.
    if (portName.isEmpty() || failure.port != portName)
        return {};
    return failure;
}

QString TCommThread::requestedPort() const {
    std::lock_guard lock(mutex);
    return portName;
}

QString TCommThread::requestedDevice() const {
    std::lock_guard lock(mutex);
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    if (TPortDirectory::comNumber(portName) == 0)
        return {};
    return client->directory().devicePath(portName);
}
