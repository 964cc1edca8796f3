#pragma once

#include "link/tarvik_client.h"
#include "link/variable.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TProgressIndicator;

// The communication object: keeps the requested port open and runs scans on its worker thread,
// and offers the register transfers and calibration steps to the user-interface thread.
class TCommThread {
public:
    // Created suspended; start() runs the worker.
    explicit TCommThread(int readTimeoutMs = 1000);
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
    TScanResult takeScanResult();

    void setPort(const QString& name);
    int readList(TVariableList& list, TProgressIndicator* bar);
    int writeList(TVariableList& list, TProgressIndicator* bar);
    std::uint32_t readRegister(std::uint8_t n, bool& ok);
    // Raises TError("Unable to write") when the write fails.
    std::uint32_t writeRegister(std::uint8_t n, std::uint32_t value);
    bool store();
    bool setDemo(bool on);
    void sendLin(TVariableList& list, std::uint8_t n);
    void inputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, int inputType);
    void outputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, int family,
                               int outputType, std::uint32_t outputValue);
    std::uint32_t readLiveValue(bool engineering);
    void closePort();
    void setBootMode(bool boot, int modelKind);

    // Forgets the configuration word kept between output calibration steps.
    void forgetConfigWord();
    bool isPortOpen() const;
    QString requestedPort() const;
    // Why the worker's last attempt to open the requested port failed; Reason::None while it is
    // open, before the first attempt, and when no port is requested.
    TOpenFailure lastOpenFailure() const;

private:
    void execute();

    std::unique_ptr<TTarvikClient> client;
    mutable std::mutex mutex; // guards client and portName
    TScanResult scanResult;
    std::atomic<bool> scanRequested{false};
    std::atomic<bool> terminated{false};
    QString portName;
    std::uint32_t cfgWord = 0;
    bool cfgWordValid = false;
    std::thread worker;
};
