/*
 * Runs every exchange with the instrument through one TTarvikClient. A worker thread takes queued
 * jobs, the user lane before the trend lane, and between jobs it carries out a requested port scan
 * and reopens the chosen port. `mutex` guards the client, the port name and the scan result, and
 * is held for one exchange at a time, so the steps of a job interleave with calls such as
 * identify. `jobMutex` guards the queues, the running job and whether the worker is live. The
 * synchronous calls build the same jobs as the *Job factories and run them: on the worker when it
 * is live, on the calling thread otherwise.
 */
#include "link/comm_thread.h"

#include "link/comm_lockstep.h"
#include "link/errors.h"
#include "link/link_log.h"
#include "link/open_failure.h"
#include "link/progress.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <pthread.h>
#include <utility>

namespace {
// Bit rule of the configuration word: a bit that already has the wanted state is left alone.
void setWordBit(std::uint32_t& word, int bit, int on) {
    // Example: word 0b0101 with bit 1 and on 1 gives 0b0111; bit 2 with on 0 gives 0b0001. Any
    // nonzero on counts as set.
    const std::uint32_t mask = 1u << bit;
    const bool isSet = (word & mask) != 0;
    if (isSet == (on != 0))
        return;
    if (on)
        word |= mask;
    else
        word &= ~mask;
}

// The register the input-calibration step reads and rewrites for its input-type bits.
constexpr std::uint8_t inputConfigRegister = 2;
} // namespace

TCommThread::TCommThread(int readTimeoutMs, TPortDirectory directory)
    : client(std::make_unique<TTarvikClient>(readTimeoutMs, std::move(directory))) {}

// A null client is replaced by a default one, so client is not null until the destructor resets
// it.
TCommThread::TCommThread(std::unique_ptr<TTarvikClient> client_) : client(std::move(client_)) {
    if (!client)
        client = std::make_unique<TTarvikClient>();
}

// The worker is stopped and joined before the client is closed and destroyed, since a running job
// or the reopen pass uses the client.
TCommThread::~TCommThread() {
    terminate();
    waitFor();
    std::lock_guard lock(mutex);
    client->closePort();
    client.reset();
}

// Does nothing while a worker thread is still joinable; once waitFor has joined it, a new worker
// can be started. workerLive is set before the thread exists, so jobs handed to run() in between
// are queued rather than run inline.
void TCommThread::start() {
    if (worker.joinable())
        return;
    terminated.store(false, std::memory_order_release);
    {
        std::lock_guard lock(jobMutex);
        workerLive = true;
        workerExited = false;
    }
    worker = std::thread(&TCommThread::execute, this);
}

// Only the job the worker has taken is cancelled here; queued jobs are finished as Cancelled when
// execute leaves its loop.
void TCommThread::terminate() {
    terminated.store(true, std::memory_order_release);
    std::lock_guard lock(jobMutex);
    // A long transfer in progress stops at its next exchange rather than holding up the end.
    if (running)
        running->cancel();
    jobsChanged.notify_all();
}

// Joining from the worker itself would throw, so a call made on the worker returns without
// waiting.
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

// Returns an empty result while a scan is pending; otherwise it hands the result over once and
// leaves an empty one for a second call.
TPortProbes TCommThread::takeScanResult() {
    // The worker may still be writing the result while the flag is up.
    if (scanPending())
        return {};
    std::lock_guard lock(mutex);
    return std::exchange(scanResult, {});
}

// Each pass handles a pending scan, then reopens the port, then runs at most one job. After a job
// the next pass starts at once. With no job it waits up to 1 ms, woken early by a user job or by
// terminate; trend jobs and the backoff are seen on the next pass.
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
                // When the scan threw, an empty result replaces the old one, so takeScanResult
                // never hands back an earlier scan.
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
            // The notification comes after the lock is dropped; waitUntilOpen tests its condition
            // under mutex, so it sees the open port once it gets the lock.
            if (opened)
                changed.notify_all();
        }
        if (runNextJob())
            continue;
        std::unique_lock lock(jobMutex);
        jobsChanged.wait_for(lock, std::chrono::milliseconds(1), [this] {
            return terminated.load(std::memory_order_acquire) || !userJobs.empty();
        });
    }
    // Jobs still queued when the loop ends, user jobs first, are finished as Cancelled and
    // announced outside jobMutex. With workerLive false and workerExited true, enqueue refuses
    // every job from here on.
    std::deque<std::shared_ptr<TCommJob>> left;
    {
        std::lock_guard lock(jobMutex);
        workerLive = false;
        workerExited = true;
        left = std::move(userJobs);
        left.insert(left.end(), trendJobs.begin(), trendJobs.end());
        userJobs.clear();
        trendJobs.clear();
    }
    for (const std::shared_ptr<TCommJob>& job : left) {
        job->finish(TJobOutcome::Cancelled);
        emit jobFinished(job);
    }
}

namespace {
// The bar a job's body drives on the worker thread: progress goes to the job (for a waiting
// caller) and out as a signal; a cancellation of the job stops the transfer.
class TJobBar : public TProgressIndicator {
public:
    // job refers to the caller's shared pointer, so the bar must not outlive the runJob call that
    // made it.
    TJobBar(TCommThread& link_, const std::shared_ptr<TCommJob>& job_) : link(link_), job(job_) {}
    // position follows what the body set or stepped and goes out with each event and each
    // jobProgress signal. Example: setPosition(0) followed by two stepIt calls sends 0, 1, 2.
    void setPosition(int p) override {
        position = p;
        send({TProgressEvent::Type::Position, p});
        emit link.jobProgress(job, position);
    }
    void stepIt() override {
        ++position;
        send({TProgressEvent::Type::Step, position});
        emit link.jobProgress(job, position);
    }
    // The red event goes only to a waiting caller; no jobProgress signal is emitted for it.
    void setBarRed() override { send({TProgressEvent::Type::Red, position}); }
    // Recording the cancellation makes run report the job Cancelled rather than Succeeded or
    // Failed.
    bool cancelRequested() override {
        if (!job->cancelRequested())
            return false;
        job->noteCancelSeen();
        return true;
    }

private:
    // With a lockstep, the worker stops after each event until the caller has replayed every step
    // reported so far, the caller has let go, or the job is cancelled. Example: the third event
    // raises reported to 3, and the worker waits until replayed reaches 3. Without a lockstep the
    // event is only queued.
    void send(TProgressEvent event) {
        const std::shared_ptr<TLockstep> lockstep = lockstepOf(job.get());
        if (lockstep) {
            std::lock_guard lock(lockstep->mutex);
            ++lockstep->reported;
        }
        job->report(event);
        if (!lockstep)
            return;
        std::unique_lock lock(lockstep->mutex);
        lockstep->changed.wait(lock, [&] {
            return lockstep->released || lockstep->replayed >= lockstep->reported ||
                   job->cancelRequested();
        });
    }

    TCommThread& link;
    const std::shared_ptr<TCommJob>& job;
    int position = 0;
};

// The bar of a job run on the caller's own thread: the caller's bar, stopped by either side.
class TInlineBar : public TProgressIndicator {
public:
    // bar may be null; progress then goes nowhere, and only the job's own flag can stop the
    // transfer.
    TInlineBar(TProgressIndicator* bar_, TCommJob& job_) : bar(bar_), job(job_) {}
    void setPosition(int p) override {
        if (bar)
            bar->setPosition(p);
    }
    void stepIt() override {
        if (bar)
            bar->stepIt();
    }
    void setBarRed() override {
        if (bar)
            bar->setBarRed();
    }
    // Either the job's flag or the caller's bar stops the transfer; both mark the cancellation
    // seen, so the job ends Cancelled.
    bool cancelRequested() override {
        if (!job.cancelRequested() && !(bar && bar->cancelRequested()))
            return false;
        job.noteCancelSeen();
        return true;
    }

private:
    TProgressIndicator* bar;
    TCommJob& job;
};
} // namespace

// With no worker thread, get_id() returns the empty id, which matches no running thread, so the
// result is false.
bool TCommThread::onWorker() const {
    return worker.get_id() == std::this_thread::get_id();
}

// Before start, when the worker is neither live nor exited, a job is still queued for later unless
// onlyWhileRunning is set. Once the worker has exited, every job is refused. Example: run() before
// start is refused and runs inline, while submit() before start waits in the queue.
bool TCommThread::enqueue(const std::shared_ptr<TCommJob>& job, bool onlyWhileRunning) {
    std::lock_guard lock(jobMutex);
    if (!workerLive && (onlyWhileRunning || workerExited))
        return false;
    (job->lane() == TJobLane::User ? userJobs : trendJobs).push_back(job);
    jobsChanged.notify_all();
    return true;
}

// A refused job is finished as Cancelled, and jobFinished is emitted on the calling thread, so a
// receiver of the signal still hears of it.
void TCommThread::submit(const std::shared_ptr<TCommJob>& job) {
    if (!job)
        return;
    if (!enqueue(job, false)) {
        job->finish(TJobOutcome::Cancelled);
        emit jobFinished(job);
    }
}

// The lockstep is set before the job is queued, so the worker holds from its very first step. It
// is cleared when the job is refused or the wait ends. On the worker, waiting for a queued job
// would never end.
void TCommThread::run(const std::shared_ptr<TCommJob>& job, TProgressIndicator* bar) {
    if (!job)
        return;
    // A job's body that asks for another exchange is already on the worker.
    if (onWorker()) {
        runInline(job, bar);
        return;
    }
    if (bar)
        setLockstep(job.get(), std::make_shared<TLockstep>());
    if (!enqueue(job, true)) {
        clearLockstep(job.get());
        runInline(job, bar);
        return;
    }
    job->waitWithProgress(bar);
    clearLockstep(job.get());
}

// A job cancelled before it starts ends Cancelled without running its body. Otherwise the body
// runs on the calling thread, with TInlineBar passing the caller's bar through.
void TCommThread::runInline(const std::shared_ptr<TCommJob>& job, TProgressIndicator* bar) {
    if (job->cancelRequested()) {
        job->finish(TJobOutcome::Cancelled);
        return;
    }
    job->markRunning();
    TInlineBar inlineBar(bar, *job);
    job->finish(job->run(*this, inlineBar));
}

// running is set under jobMutex as the job is taken, so terminate can cancel it. It is reset only
// after finish and the signal.
bool TCommThread::runNextJob() {
    std::shared_ptr<TCommJob> job;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(jobMutex);
        if (!userJobs.empty()) {
            job = std::move(userJobs.front());
            userJobs.pop_front();
        } else if (!trendJobs.empty() && now >= trendNotBefore) {
            job = std::move(trendJobs.front());
            trendJobs.pop_front();
        }
        if (!job)
            return false;
        running = job;
    }
    TJobOutcome outcome = TJobOutcome::Cancelled;
    // A job cancelled while queued is finished as Cancelled without any exchange and does not
    // count as a trend reading.
    if (!job->cancelRequested()) {
        outcome = runJob(job);
        // A success resets trendNotBefore to the clock's epoch, so the next trend job is taken at
        // once; a failure pushes it trendBackoff into the future. trendCount counts every trend
        // job that ran, failed or not.
        if (job->lane() == TJobLane::Trend) {
            trendCount.fetch_add(1, std::memory_order_acq_rel);
            // An instrument that does not answer is asked at most once per backoff interval, so
            // the user's next job never waits behind a row of time-outs. Settled before the job
            // is over, so a reading asked for right after a failure already waits.
            trendNotBefore = outcome == TJobOutcome::Failed
                                 ? std::chrono::steady_clock::now() + trendBackoff
                                 : std::chrono::steady_clock::time_point();
        }
    }
    // finish comes before jobFinished, so a receiver of the signal sees the job over with its
    // results in place.
    job->finish(outcome);
    emit jobFinished(job);
    std::lock_guard lock(jobMutex);
    running.reset();
    return true;
}

TJobOutcome TCommThread::runJob(const std::shared_ptr<TCommJob>& job) {
    job->markRunning();
    TJobBar bar(*this, job);
    return job->run(*this, bar);
}

unsigned TCommThread::trendReadings() const {
    return trendCount.load(std::memory_order_acquire);
}

std::shared_ptr<TCommJob> TCommThread::readListJob(TVariableList list) {
    auto job =
        std::make_shared<TCommJob>(TJobKind::ReadList, TJobLane::User,
                                   [](TCommThread& link, TCommJob& self, TProgressIndicator& bar) {
                                       // code is 0 after a full read and -1 otherwise; any nonzero
                                       // code fails the job.
                                       self.code = link.doReadList(self.list, &bar);
                                       if (self.code != 0)
                                           self.fail();
                                   });
    job->list = std::move(list);
    job->code = -1; // also when the job is dropped before it runs
    return job;
}

std::shared_ptr<TCommJob> TCommThread::writeListJob(TVariableList list) {
    auto job =
        std::make_shared<TCommJob>(TJobKind::WriteList, TJobLane::User,
                                   [](TCommThread& link, TCommJob& self, TProgressIndicator& bar) {
                                       self.code = link.doWriteList(self.list, &bar);
                                       if (self.code != 0)
                                           self.fail();
                                   });
    // Counted before the list is moved into the job: the number of writable registers, so a job
    // dropped before it runs reports all of them unwritten. Example: five registers, three of them
    // writable, give 3.
    job->code = static_cast<int>(
        std::count_if(list.begin(), list.end(), [](const TVariable& v) { return v.writable; }));
    job->list = std::move(list);
    return job;
}

std::shared_ptr<TCommJob> TCommThread::readRegisterJob(std::uint8_t n) {
    return std::make_shared<TCommJob>(TJobKind::ReadRegister, TJobLane::User,
                                      [n](TCommThread& link, TCommJob& self, TProgressIndicator&) {
                                          self.value = link.doReadRegister(n, self.ok);
                                          if (!self.ok)
                                              self.fail();
                                      });
}

std::shared_ptr<TCommJob> TCommThread::writeRegisterJob(std::uint8_t n, std::uint32_t value) {
    return std::make_shared<TCommJob>(
        TJobKind::WriteRegister, TJobLane::User,
        [n, value](TCommThread& link, TCommJob& self, TProgressIndicator&) {
            // doWriteRegister raises TError on a refused write, which run turns into Failed, so ok
            // is set only after a write that succeeded.
            self.value = link.doWriteRegister(n, value);
            self.ok = true;
        });
}

std::shared_ptr<TCommJob> TCommThread::storeJob() {
    return std::make_shared<TCommJob>(TJobKind::Store, TJobLane::User,
                                      [](TCommThread& link, TCommJob& self, TProgressIndicator&) {
                                          std::lock_guard lock(link.mutex);
                                          self.ok = link.client->store();
                                          if (!self.ok)
                                              self.fail();
                                      });
}

std::shared_ptr<TCommJob> TCommThread::demoJob(bool on) {
    return std::make_shared<TCommJob>(TJobKind::Demo, TJobLane::User,
                                      [on](TCommThread& link, TCommJob& self, TProgressIndicator&) {
                                          std::lock_guard lock(link.mutex);
                                          self.ok = link.client->setDemo(on);
                                          if (!self.ok)
                                              self.fail();
                                      });
}

std::shared_ptr<TCommJob> TCommThread::linearizationJob(TVariableList list, std::uint8_t n) {
    auto job =
        std::make_shared<TCommJob>(TJobKind::Linearization, TJobLane::User,
                                   [n](TCommThread& link, TCommJob& self, TProgressIndicator&) {
                                       // No fail() here: a TError from a command shows only as an
                                       // invalid register in list.
                                       link.doSendLin(self.list, n);
                                   });
    job->list = std::move(list);
    return job;
}

std::shared_ptr<TCommJob> TCommThread::inputCalibrationJob(TVariableList list, std::uint8_t n,
                                                           bool low, int inputType) {
    auto job = std::make_shared<TCommJob>(
        TJobKind::InputCalibrationStep, TJobLane::User,
        [n, low, inputType](TCommThread& link, TCommJob& self, TProgressIndicator&) {
            link.doInputCalibrationStep(self.list, n, low, inputType);
        });
    job->list = std::move(list);
    return job;
}

std::shared_ptr<TCommJob> TCommThread::outputCalibrationJob(TVariableList list, std::uint8_t n,
                                                            bool low, TTypeBits typeBits,
                                                            int outputType,
                                                            std::uint32_t outputValue) {
    auto job = std::make_shared<TCommJob>(
        TJobKind::OutputCalibrationStep, TJobLane::User,
        [=](TCommThread& link, TCommJob& self, TProgressIndicator&) {
            link.doOutputCalibrationStep(self.list, n, low, typeBits, outputType, outputValue);
        });
    job->list = std::move(list);
    return job;
}

// The caller picks the lane, so the same live-value job serves a user request and a trend reading.
std::shared_ptr<TCommJob> TCommThread::liveValueJob(bool engineering, TJobLane lane) {
    return std::make_shared<TCommJob>(
        TJobKind::LiveValue, lane,
        [engineering](TCommThread& link, TCommJob& self, TProgressIndicator&) {
            std::lock_guard lock(link.mutex);
            self.value = link.client->liveValueCommand(engineering);
            self.ok = true;
        });
}

// The synchronous operations: the same jobs, waited for.

namespace {
// Element by element: callers keep pointers into their list (a calibration procedure holds the
// register it steps), so the list's storage must stay where it is.
void copyBack(TVariableList& list, const TVariableList& result) {
    // Only when the sizes differ is the list replaced as a whole.
    if (list.size() != result.size()) {
        list = result;
        return;
    }
    std::copy(result.begin(), result.end(), list.begin());
}
} // namespace

// The job works on a copy of list. Results are copied back after run returns, whatever the
// outcome, and the code is -1 also when the job never ran.
int TCommThread::readList(TVariableList& list, TProgressIndicator* bar) {
    auto job = readListJob(list);
    run(job, bar);
    copyBack(list, job->list);
    return job->code;
}

int TCommThread::writeList(TVariableList& list, TProgressIndicator* bar) {
    auto job = writeListJob(list);
    run(job, bar);
    copyBack(list, job->list);
    return job->code;
}

std::uint32_t TCommThread::readRegister(std::uint8_t n, bool& ok) {
    auto job = readRegisterJob(n);
    run(job);
    ok = job->ok;
    return job->value;
}

std::uint32_t TCommThread::writeRegister(std::uint8_t n, std::uint32_t value) {
    auto job = writeRegisterJob(n, value);
    run(job);
    // Any outcome but Succeeded, Cancelled included, raises TError with the job's message, or
    // "Unable to write" when it has none.
    if (job->outcome() != TJobOutcome::Succeeded)
        throw TError(job->error.isEmpty() ? QStringLiteral("Unable to write") : job->error);
    return job->value;
}

bool TCommThread::store() {
    auto job = storeJob();
    run(job);
    return job->ok;
}

bool TCommThread::setDemo(bool on) {
    auto job = demoJob(on);
    run(job);
    return job->ok;
}

void TCommThread::sendLin(TVariableList& list, std::uint8_t n) {
    auto job = linearizationJob(list, n);
    run(job);
    copyBack(list, job->list);
}

void TCommThread::inputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
                                       int inputType) {
    auto job = inputCalibrationJob(list, n, low, inputType);
    run(job);
    copyBack(list, job->list);
}

void TCommThread::outputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
                                        TTypeBits typeBits, int outputType,
                                        std::uint32_t outputValue) {
    auto job = outputCalibrationJob(list, n, low, typeBits, outputType, outputValue);
    run(job);
    copyBack(list, job->list);
}

std::uint32_t TCommThread::readLiveValue(bool engineering) {
    auto job = liveValueJob(engineering, TJobLane::User);
    run(job);
    if (job->outcome() != TJobOutcome::Succeeded)
        throw TError(job->error);
    return job->value;
}

// As a job, the reset runs after every job queued before it, on the thread that runs the
// calibration steps using the word.
void TCommThread::forgetConfigWord() {
    // The cached word belongs to the worker's calibration steps.
    run(std::make_shared<TCommJob>(TJobKind::ForgetConfigWord, TJobLane::User,
                                   [](TCommThread& link, TCommJob&, TProgressIndicator&) {
                                       link.cfgWordValid = false;
                                       link.cfgWord = 0;
                                   }));
}

// The old port is closed only when a name had been requested. portName takes the name back from
// the client. The worker opens the port on its next pass, since it reopens whenever the names
// differ or the port is shut.
void TCommThread::setPort(const QString& name) {
    std::lock_guard lock(mutex);
    if (!portName.isEmpty())
        client->closePort();
    client->setPortName(name);
    portName = client->portName();
}

// mutex is taken per register, so other callers' exchanges can fall between two registers. The
// first failed read marks that register invalid and returns -1, leaving later ones as they were;
// an empty list returns 0.
int TCommThread::doReadList(TVariableList& list, TProgressIndicator* bar) {
    if (bar)
        bar->setPosition(0);
    for (TVariable& variable : list) {
        // A stop asked for between two exchanges ends the read as a failed register would.
        if (bar && bar->cancelRequested()) {
            variable.valid = false;
            return -1;
        }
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

// Once silent, every later writable register is marked invalid and counted without an exchange or
// a bar step. silent comes from a stop, or from a write the instrument did not answer at all; an
// answer that refuses counts one register and the writes go on. Example: four writable registers
// with the second unanswered give 3.
int TCommThread::doWriteList(TVariableList& list, TProgressIndicator* bar) {
    if (bar) {
        bar->setPosition(0);
        bar->setBarRed();
    }
    int notWritten = 0;
    bool silent = false;
    for (TVariable& variable : list) {
        if (!variable.writable)
            continue;
        // A stop asked for between two exchanges ends the write as a silent instrument would.
        if (!silent && bar && bar->cancelRequested())
            silent = true;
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

std::uint32_t TCommThread::doReadRegister(std::uint8_t n, bool& ok) {
    std::lock_guard lock(mutex);
    return client->readRegister(n, ok);
}

std::uint32_t TCommThread::doWriteRegister(std::uint8_t n, std::uint32_t value) {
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

// Every register numbered n gets its own command carrying its current value; a TError marks just
// that register invalid, while other exceptions leave the body.
void TCommThread::doSendLin(TVariableList& list, std::uint8_t n) {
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

// A failed read or rewrite of the configuration register returns with the list untouched and
// without failing the job.
void TCommThread::doInputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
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
    // Example: inputType 6 gives wanted 2, so bit 0 is cleared and bit 1 set; the register is
    // rewritten only when its two low bits differ.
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

// cfgWord caches the register between steps, so later steps write it only when the type bits
// change; forgetConfigWord drops the cache. A failed read returns with the cache still invalid and
// the list untouched.
void TCommThread::doOutputCalibrationStep(TVariableList& list, std::uint8_t n, bool low,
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
    // Example: lowBit 4 with outputType 2 clears bit 4 and sets bit 5; higher bits of outputType
    // are ignored.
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

    // Each matching register is sent the previous answer as its value, the first one outputValue.
    // A TError marks that register invalid and leaves value as it was.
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

void TCommThread::closePort() {
    std::lock_guard lock(mutex);
    client->closePort();
}

// Raises TError with the client's explanation when the loader cannot be entered.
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

// Blocks until the worker lowers the scan flag; notifyWaiters after the scan wakes it.
void TCommThread::waitForScan() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !scanPending(); });
}

// True once the requested name is the client's and the port is open; false when the deadline
// passes first. The worker notifies after each successful open.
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

// Counts successful opens by the worker; a change in the count means the port was opened again.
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

// An absolute path is returned as it is. A name for which comNumber gives 0 yields an empty text.
// Otherwise the client's directory maps the name to its device path.
QString TCommThread::requestedDevice() const {
    std::lock_guard lock(mutex);
    if (portName.startsWith(QLatin1Char('/')))
        return portName;
    if (TPortDirectory::comNumber(portName) == 0)
        return {};
    return client->directory().devicePath(portName);
}
