#pragma once

#include "link/comm_job.h"
#include "link/tarvik_client.h"
#include "link/variable.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TProgressIndicator;

// Where a configuration word keeps a two-bit type field: the register and its lower bit.
struct TTypeBits {
    std::uint8_t number;
    int lowBit;
};

// The communication object: keeps the requested port open, runs scans and runs the jobs it is
// given (register transfers, calibration steps, live readings) on its worker thread, one at a
// time. A window submits a job and reacts to jobProgress and jobFinished; the synchronous
// operations below submit the same job and wait for it, so every exchange has one home.
class TCommThread : public QObject {
    Q_OBJECT

public:
    // Created suspended; start() runs the worker.
    explicit TCommThread(int readTimeoutMs = 1000, TPortDirectory directory = TPortDirectory());
    // For tests: a client built on a given port object.
    explicit TCommThread(std::unique_ptr<TTarvikClient> client);
    ~TCommThread() override;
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

    // Jobs. submit queues the job and returns at once; user jobs run in the order submitted,
    // trend readings only when no user job waits, and not within trendBackoff of a failed
    // reading. Jobs submitted before start() run once the worker runs; jobs still queued when
    // the worker stops end cancelled.
    void submit(const std::shared_ptr<TCommJob>& job);
    // Submits and waits, replaying progress on bar on the calling thread. Runs the job on the
    // calling thread when no worker runs (or when called from the worker itself).
    void run(const std::shared_ptr<TCommJob>& job, TProgressIndicator* bar = nullptr);
    static constexpr std::chrono::milliseconds trendBackoff{250};

    // The jobs of the command set. The list jobs work on their own copy of the list.
    static std::shared_ptr<TCommJob> readListJob(TVariableList list);
    static std::shared_ptr<TCommJob> writeListJob(TVariableList list);
    static std::shared_ptr<TCommJob> readRegisterJob(std::uint8_t n);
    // Fails with "Unable to write" like writeRegister.
    static std::shared_ptr<TCommJob> writeRegisterJob(std::uint8_t n, std::uint32_t value);
    static std::shared_ptr<TCommJob> storeJob();
    static std::shared_ptr<TCommJob> demoJob(bool on);
    static std::shared_ptr<TCommJob> linearizationJob(TVariableList list, std::uint8_t n);
    static std::shared_ptr<TCommJob> inputCalibrationJob(TVariableList list, std::uint8_t n,
                                                         bool low, int inputType);
    static std::shared_ptr<TCommJob> outputCalibrationJob(TVariableList list, std::uint8_t n,
                                                          bool low, TTypeBits typeBits,
                                                          int outputType,
                                                          std::uint32_t outputValue);
    // A reading for a trend (lane Trend) or for a user action (lane User).
    static std::shared_ptr<TCommJob> liveValueJob(bool engineering,
                                                  TJobLane lane = TJobLane::Trend);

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
    // How many trend readings were sent (tests and the benchmark watch the backoff with it).
    unsigned trendReadings() const;
    // The device the requested port stands for: the name itself when it is a device path, the
    // port directory's path of a COM name, empty when it names no port.
    QString requestedDevice() const;
    // Why the worker's last attempt to open the requested port failed; Reason::None while it is
    // open, before the first attempt, and when no port is requested.
    TOpenFailure lastOpenFailure() const;

signals:
    // Emitted on the worker thread; a receiver on another thread gets them queued.
    void jobProgress(std::shared_ptr<TCommJob> job, int position);
    void jobFinished(std::shared_ptr<TCommJob> job);

private:
    void execute();
    void notifyWaiters();
    bool runNextJob();
    // Queues the job; false when the worker has stopped, or (onlyWhileRunning) is not running.
    bool enqueue(const std::shared_ptr<TCommJob>& job, bool onlyWhileRunning);
    void runInline(const std::shared_ptr<TCommJob>& job, TProgressIndicator* bar);
    TJobOutcome runJob(const std::shared_ptr<TCommJob>& job);
    bool onWorker() const;

    // The exchanges themselves; run on the worker thread (or on the caller's when none runs).
    int doReadList(TVariableList& list, TProgressIndicator* bar);
    int doWriteList(TVariableList& list, TProgressIndicator* bar);
    std::uint32_t doReadRegister(std::uint8_t n, bool& ok);
    std::uint32_t doWriteRegister(std::uint8_t n, std::uint32_t value);
    void doSendLin(TVariableList& list, std::uint8_t n);
    void doInputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, int inputType);
    void doOutputCalibrationStep(TVariableList& list, std::uint8_t n, bool low, TTypeBits typeBits,
                                 int outputType, std::uint32_t outputValue);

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

    std::mutex jobMutex; // guards the queues and `running`
    std::condition_variable jobsChanged;
    std::deque<std::shared_ptr<TCommJob>> userJobs;
    std::deque<std::shared_ptr<TCommJob>> trendJobs;
    std::shared_ptr<TCommJob> running;
    bool workerLive = false;   // between start() and the end of the worker loop
    bool workerExited = false; // the loop has ended; nothing queued now would ever run
    std::chrono::steady_clock::time_point trendNotBefore; // worker thread only
    std::atomic<unsigned> trendCount{0};
};
