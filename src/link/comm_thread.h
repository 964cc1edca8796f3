#pragma once

#include "link/tarvik_client.h"
#include "link/variable.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TProgressIndicator;

// Where a configuration word keeps a two-bit type field: the register and its lower bit.
struct TTypeBits {
    std::uint8_t number;
    int lowBit;
};

// The communication object: keeps the requested port open and runs scans on its worker thread,
// and offers the register transfers and calibration steps to the user-interface thread.
class TCommThread {
public:
    // Created suspended; start() runs the worker.
    explicit TCommThread(int readTimeoutMs = 1000, TPortDirectory directory = TPortDirectory());
    // For tests: a client built on a given port object.
    explicit TCommThread(std::unique_ptr<TTarvikClient> client);
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    void start();
    void terminate();
    void waitFor();

    // Scan hand-over: requestScan sets the flag; the result is ready once scanPending is false.
    void requestScan();
    bool scanPending() const;
    // Blocks until the requested scan is over.
    void waitForScan();
    TPortProbes takeScanResult();

    // Blocks until the worker has the requested port open, or the deadline passes (false).
    bool waitUntilOpen(std::chrono::steady_clock::time_point deadline);

    void setPort(const QString& name);
    int readList(TVariableList& list, TProgressIndicator* bar);
    // Writes every writable register and returns how many were not written (0: all were). A
    // refused register does not stop the list; a register that gets no answer at all does, as
    // an instrument that went silent would cost a full time-out per register. The registers
    // left out are counted and marked not valid.
    int writeList(TVariableList& list, TProgressIndicator* bar);
    std::uint32_t readRegister(std::uint8_t n, bool& ok);
    // Raises TError("Unable to write") when the write fails.
    std::uint32_t writeRegister(std::uint8_t n, std::uint32_t value);
    bool store();
    bool setDemo(bool on);
    void sendLin(TVariableList& list, std::uint8_t n);
    void inputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, int inputType);
    // The configuration word is made to announce outputType in typeBits before the step.
    void outputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, TTypeBits typeBits,
                               int outputType, std::uint32_t outputValue);
    std::uint32_t readLiveValue(bool engineering);
    void closePort();
    // Raises TError when the loader position of the lines could not be confirmed.
    void setBootMode(bool boot, TLoaderEntry entry);
    std::optional<std::uint32_t> identify();

    // Forgets the configuration word kept between output calibration steps.
    void forgetConfigWord();
    bool isPortOpen() const;
    // How often the worker has opened the port: after a hang-up it opens whatever has been
    // plugged in by then, so a change tells the caller to identify the instrument again.
    unsigned openCount() const;
    QString requestedPort() const;
    // The device the requested port stands for: the name itself when it is a device path, the
    // port directory's path of a COM name, empty when it names no port.
    QString requestedDevice() const;
    // Why the worker's last attempt to open the requested port failed; Reason::None while it is
    // open, before the first attempt, and when no port is requested.
    TOpenFailure lastOpenFailure() const;

private:
    void execute();
    void notifyWaiters();

    std::unique_ptr<TTarvikClient> client;
    mutable std::mutex mutex;        // guards client and portName
    std::condition_variable changed; // scan over, port opened
    TPortProbes scanResult;
    std::atomic<bool> scanRequested{false};
    std::atomic<bool> terminated{false};
    std::atomic<unsigned> opens{0};
    QString portName;
    std::uint32_t cfgWord = 0;
    bool cfgWordValid = false;
    std::thread worker;
};
