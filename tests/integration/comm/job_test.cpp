/*
 * Tests TCommThread's job queue. Each job factory must put the same bytes on the wire as the
 * matching synchronous call. Cancelling a list job stops it between exchanges with the same effect
 * on the list as a failure. Queued user jobs go ahead of queued trend readings, and a trend
 * reading waits trendBackoff after a failed one. An unplugged port fails the job and the ones
 * after it, jobs still queued end Cancelled when the worker is destroyed, and progress and finish
 * signals reach a receiver on the caller's thread.
 */
#include "comm_fixture.h"

#include "link/comm_job.h"
#include "link/errors.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <mutex>

using namespace commtest;

namespace {

using Clock = std::chrono::steady_clock;

// Every finished job in the order the worker ended them.
class TFinishLog {
public:
    void attach(TCommThread& thread) {
        // A direct connection runs the slot on the worker thread that emits jobFinished, which is
        // why the list is guarded by a mutex.
        QObject::connect(
            &thread, &TCommThread::jobFinished, &thread,
            [this](std::shared_ptr<TCommJob> job) {
                std::lock_guard lock(mutex);
                jobs.push_back(std::move(job));
            },
            Qt::DirectConnection);
    }
    // Returns a copy taken under the lock, so tests can compare it while the worker keeps
    // appending.
    std::vector<std::shared_ptr<TCommJob>> order() const {
        std::lock_guard lock(mutex);
        return jobs;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<TCommJob>> jobs;
};

// A bar that asks to stop once it has been stepped `after` times (a user pressing Cancel).
class TStoppingBar : public TRecordingBar {
public:
    explicit TStoppingBar(int after_) : after(after_) {}
    // Counts recorded steps, so with after = 3 the third step makes every later check ask to stop.
    bool cancelRequested() override {
        return std::count(events.begin(), events.end(), "step") >= after;
    }
    int after;
};

using Jobs = CommOnSim;

// A ten-second bound makes a job that never ends fail the test instead of hanging it.
bool finishes(const std::shared_ptr<TCommJob>& job) {
    return job->wait(Clock::now() + std::chrono::seconds(10));
}

// One action as the synchronous call makes it and as a job submitted to the worker.
struct TWireCase {
    const char* name;
    std::function<void(TCommThread&, TVariableList&)> call;
    std::function<std::shared_ptr<TCommJob>(TVariableList)> job;
};

// For each case, the synchronous call and the job run on freshly connected simulators set up the
// same way. Register 2 holds 1 and the list's second register is not writable, so both runs start
// from identical state.
TEST_F(Jobs, PutTheSameBytesOnTheWireAsTheSynchronousCalls) {
    const std::uint8_t n = 17;
    const TTypeBits bits{2, 2};
    const std::vector<TWireCase> cases = {
        {"read list", [](TCommThread& t, TVariableList& l) { t.readList(l, nullptr); },
         [](TVariableList l) { return TCommThread::readListJob(std::move(l)); }},
        {"write list", [](TCommThread& t, TVariableList& l) { t.writeList(l, nullptr); },
         [](TVariableList l) { return TCommThread::writeListJob(std::move(l)); }},
        {"read register",
         [n](TCommThread& t, TVariableList&) {
             bool ok = false;
             t.readRegister(n, ok);
         },
         [n](TVariableList) { return TCommThread::readRegisterJob(n); }},
        {"write register", [n](TCommThread& t, TVariableList&) { t.writeRegister(n, 0x1234); },
         [n](TVariableList) { return TCommThread::writeRegisterJob(n, 0x1234); }},
        {"store", [](TCommThread& t, TVariableList&) { t.store(); },
         [](TVariableList) { return TCommThread::storeJob(); }},
        {"demo", [](TCommThread& t, TVariableList&) { t.setDemo(true); },
         [](TVariableList) { return TCommThread::demoJob(true); }},
        {"linearization", [n](TCommThread& t, TVariableList& l) { t.sendLin(l, n); },
         [n](TVariableList l) { return TCommThread::linearizationJob(std::move(l), n); }},
        {"input calibration step",
         [n](TCommThread& t, TVariableList& l) { t.inputCalibrationStep(l, n, true, 2); },
         [n](TVariableList l) {
             return TCommThread::inputCalibrationJob(std::move(l), n, true, 2);
         }},
        {"output calibration step",
         [n, bits](TCommThread& t, TVariableList& l) {
             t.outputCalibrationStep(l, n, false, bits, 2, 1000);
         },
         [n, bits](TVariableList l) {
             return TCommThread::outputCalibrationJob(std::move(l), n, false, bits, 2, 1000);
         }},
        {"live reading", [](TCommThread& t, TVariableList&) { t.readLiveValue(true); },
         [](TVariableList) { return TCommThread::liveValueJob(true); }},
    };
    for (const TWireCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Called on this thread with no worker running: the exchanges run here, as every
        // synchronous call did before the worker took jobs.
        connect();
        sim->setReg(2, 1);
        TVariableList list = registers(5);
        list[1].writable = false;
        // The worker thread is stopped, but the object and its open port remain, so the call's
        // exchanges run on the test thread.
        thread->terminate();
        thread->waitFor();
        c.call(*thread, list);
        const TRequests before = sim->takeRequests();
        ASSERT_FALSE(before.empty());

        // connect replaces both the simulator and the worker, so the job run starts with an empty
        // request log.
        connect();
        sim->setReg(2, 1);
        list = registers(5);
        list[1].writable = false;
        const auto job = c.job(list);
        thread->submit(job);
        ASSERT_TRUE(finishes(job));
        EXPECT_EQ(sim->takeRequests(), before);
    }
}

// Each reply is delayed by 20 ms so the cancel arrives partway through the ten reads. Registers
// read before it hold the simulator's values. The register where the read stopped is marked
// invalid even though no request for it was sent. The ones after it keep their sentinels, and the
// job's code is -1.
TEST_F(Jobs, CancelStopsAReadBetweenExchangesAsAFailedRegisterWould) {
    connect();
    TVariableList list = registers(10);
    sim->setReplyDelayMs(20);
    const auto job = TCommThread::readListJob(list);
    thread->submit(job);
    ASSERT_TRUE(waitUntil([this] { return sim->requests().size() >= 3; }));
    job->cancel();
    ASSERT_TRUE(finishes(job));

    EXPECT_EQ(job->outcome(), TJobOutcome::Cancelled);
    EXPECT_EQ(job->code, -1);
    const std::size_t read = sim->requests().size();
    ASSERT_LT(read, list.size());
    for (std::size_t i = 0; i < read; ++i) {
        EXPECT_TRUE(job->list[i].valid) << i;
        EXPECT_EQ(job->list[i].value, 0x1000u + list[i].number) << i;
    }
    EXPECT_FALSE(job->list[read].valid) << "where the read stopped";
    for (std::size_t i = read + 1; i < list.size(); ++i)
        EXPECT_EQ(job->list[i].value, sentinel(static_cast<int>(i))) << "never read: " << i;
}

// The job's code counts the registers not written. Those keep the simulator's own values, while
// the written ones now hold the sentinels sent from the list.
TEST_F(Jobs, CancelStopsAWriteAsASilentInstrumentWould) {
    connect();
    TVariableList list = registers(10);
    sim->setReplyDelayMs(20);
    const auto job = TCommThread::writeListJob(list);
    thread->submit(job);
    ASSERT_TRUE(waitUntil([this] { return sim->requests().size() >= 3; }));
    job->cancel();
    ASSERT_TRUE(finishes(job));

    EXPECT_EQ(job->outcome(), TJobOutcome::Cancelled);
    const int written = static_cast<int>(sim->requests().size());
    ASSERT_LT(written, 10);
    EXPECT_EQ(job->code, 10 - written) << "every register left out counts as not written";
    for (int i = 0; i < 10; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        EXPECT_EQ(job->list[k].valid, i < written) << i;
        EXPECT_EQ(sim->reg(list[k].number), i < written ? sentinel(i) : 0x1000u + list[k].number)
            << i;
    }
}

// writeList with a bar that stops after three steps: three requests go out, and the call returns
// 5, the eight registers minus the three written. The list's storage is the same afterwards. The
// bar sees a reset, red, then three steps.
TEST_F(Jobs, ASynchronousCallerStopsATransferThroughItsBar) {
    connect();
    TVariableList list = registers(8);
    sim->setReplyDelayMs(20);
    TStoppingBar bar(3);
    const TVariable* storage = list.data();

    // The worker holds at each step until the caller's bar has seen it, so the stop comes
    // before the next exchange, as when the caller made the exchanges itself.
    EXPECT_EQ(thread->writeList(list, &bar), 5);

    EXPECT_EQ(sim->requests().size(), 3u);
    EXPECT_EQ(list.data(), storage) << "callers keep pointers to their registers";
    EXPECT_EQ(bar.events, barEvents({"pos 0", "red"}, 3)) << "replayed on the caller's thread";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list[static_cast<std::size_t>(i)].valid, i < 3) << i;
}

// With the N-TIDE silent, the first trend reading is on the wire waiting out its time-out. The
// user's register read, submitted after a second trend reading, still finishes before that one.
TEST_F(Jobs, AUserJobWaitsAtMostForTheTrendReadingOnTheWire) {
    connect(vsim::Model::NTide);
    TFinishLog log;
    log.attach(*thread);
    sim->setSilent(true);

    const auto first = TCommThread::liveValueJob(true);
    thread->submit(first);
    ASSERT_TRUE(waitUntil([&] { return first->outcome() == TJobOutcome::Running; }));
    const auto second = TCommThread::liveValueJob(true);
    thread->submit(second);
    const auto user = TCommThread::readRegisterJob(6);
    thread->submit(user);
    ASSERT_TRUE(waitUntil([&] { return log.order().size() == 3; }));

    EXPECT_EQ(log.order(), (std::vector<std::shared_ptr<TCommJob>>{first, user, second}));
    EXPECT_EQ(sim->requests(), (TRequests{{'V', 'E'}, readRequest(6), {'V', 'E'}}));
    EXPECT_EQ(first->outcome(), TJobOutcome::Failed);
    EXPECT_FALSE(first->error.isEmpty());
}

// A trend reading that notes on the worker when its exchange began and when it was over: the
// backoff runs from the end of a failed reading to the start of the next one, which the times of
// the finish signals bound only loosely on a busy machine.
struct TTimedReading {
    Clock::time_point began;
    Clock::time_point ended;
};

// A trend-lane live reading built by hand. TEnd's destructor records the end time whether
// readLiveValue returns or throws, and ok is set only when it returns.
std::shared_ptr<TCommJob> timedTrendReading(TTimedReading& times) {
    return std::make_shared<TCommJob>(
        TJobKind::LiveValue, TJobLane::Trend,
        [&times](TCommThread& link, TCommJob& self, TProgressIndicator&) {
            struct TEnd {
                TTimedReading& times;
                ~TEnd() { times.ended = Clock::now(); }
            } end{times};
            times.began = Clock::now();
            self.value = link.readLiveValue(false);
            self.ok = true;
        });
}

// After a failed trend reading, the next trend reading waits at least trendBackoff, measured from
// the end of the failed exchange to the start of the next. The user job submitted meanwhile runs
// at once and finishes first. The count of two trend readings includes the failed one.
TEST_F(Jobs, TrendReadingsBackOffAfterAFailureButUserJobsDoNot) {
    connect(vsim::Model::NTide);
    TFinishLog log;
    log.attach(*thread);
    sim->setSilent(true);

    TTimedReading failedTimes;
    TTimedReading nextTimes;
    const auto failed = timedTrendReading(failedTimes);
    thread->submit(failed);
    ASSERT_TRUE(finishes(failed));
    EXPECT_EQ(failed->outcome(), TJobOutcome::Failed);
    const auto next = timedTrendReading(nextTimes);
    thread->submit(next);
    sim->setSilent(false);
    sim->setLiveValues(42, 43);
    const auto user = TCommThread::readRegisterJob(6);
    thread->submit(user);
    ASSERT_TRUE(waitUntil([&] { return log.order().size() == 3; }));

    EXPECT_EQ(log.order(), (std::vector<std::shared_ptr<TCommJob>>{failed, user, next}));
    EXPECT_EQ(user->outcome(), TJobOutcome::Succeeded);
    EXPECT_GE(nextTimes.began - failedTimes.ended, TCommThread::trendBackoff);
    EXPECT_EQ(next->outcome(), TJobOutcome::Succeeded);
    EXPECT_EQ(next->value, 42u);
    EXPECT_EQ(thread->trendReadings(), 2u);
}

// The lists lose the port after three exchanges, so their job codes are nonzero and the fourth
// entry is invalid. The live reading loses it before its only exchange. In each case a read
// submitted afterwards fails too.
TEST_F(Jobs, UnpluggingDuringAJobEndsItWithAnError) {
    const std::vector<
        std::pair<const char*, std::function<std::shared_ptr<TCommJob>(TVariableList)>>>
        cases = {
            {"read list", [](TVariableList l) { return TCommThread::readListJob(std::move(l)); }},
            {"write list", [](TVariableList l) { return TCommThread::writeListJob(std::move(l)); }},
            {"live reading", [](TVariableList) { return TCommThread::liveValueJob(true); }},
        };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        connect();
        TVariableList list = registers(8);
        // A live reading is one exchange: the pty goes before it.
        sim->disconnectAfter(std::string(name) == "live reading" ? 0 : 3);
        const auto job = make(list);
        thread->submit(job);
        ASSERT_TRUE(finishes(job));
        EXPECT_EQ(job->outcome(), TJobOutcome::Failed);
        if (job->kind() != TJobKind::LiveValue) {
            EXPECT_NE(job->code, 0);
            EXPECT_FALSE(job->list[3].valid);
        }
        // The worker goes on taking jobs; the port is gone, so they fail too.
        const auto after = TCommThread::readRegisterJob(list[0].number);
        thread->submit(after);
        ASSERT_TRUE(finishes(after));
        EXPECT_EQ(after->outcome(), TJobOutcome::Failed);
    }
}

// With the instrument silent, the four queued reads cannot finish quickly. Destroying the worker
// ends every job, and the last one never ran, so it is Cancelled with code -1.
TEST_F(Jobs, QueuedJobsEndCancelledWhenTheWorkerStops) {
    connect();
    sim->setSilent(true);
    std::vector<std::shared_ptr<TCommJob>> jobs;
    for (int i = 0; i < 4; ++i) {
        jobs.push_back(TCommThread::readListJob(registers(4)));
        thread->submit(jobs.back());
    }
    thread.reset();
    for (const auto& job : jobs)
        EXPECT_TRUE(job->isOver());
    EXPECT_EQ(jobs.back()->outcome(), TJobOutcome::Cancelled);
    EXPECT_EQ(jobs.back()->code, -1) << "a read that never ran did not succeed";
}

// The receiver lives on the application's thread, so the worker's signals arrive as queued events.
// processEvents inside the wait delivers them, and four registers give positions 0 through 4.
TEST_F(Jobs, ProgressAndResultReachTheCallersThreadAsQueuedSignals) {
    int argc = 1;
    char name[] = "job_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    connect();
    const auto job = TCommThread::readListJob(registers(4));
    std::vector<int> positions;
    bool finished = false;
    bool onCallersThread = true;
    QObject receiver;
    QObject::connect(thread.get(), &TCommThread::jobProgress, &receiver,
                     [&](const std::shared_ptr<TCommJob>&, int position) {
                         onCallersThread &= QThread::currentThread() == app.thread();
                         positions.push_back(position);
                     });
    QObject::connect(thread.get(), &TCommThread::jobFinished, &receiver,
                     [&](const std::shared_ptr<TCommJob>& done) {
                         onCallersThread &= QThread::currentThread() == app.thread();
                         finished = done == job;
                     });
    thread->submit(job);
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return finished;
    }));
    EXPECT_TRUE(onCallersThread);
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(job->outcome(), TJobOutcome::Succeeded);
    // The worker is destroyed here, while the application object still exists, ahead of the
    // destruction at the end of scope.
    thread.reset();
}

} // namespace
