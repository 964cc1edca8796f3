// The calibration procedure asks whether the instrument on the port is still the one it began
// with before every step that sends something: after the worker reopened the port onto another
// instrument (or onto silence), neither a point nor the saved configuration word goes out. Its
// steps also come in halves for a front end that hands them to the worker.
#include "bench/calibration_procedure.h"
#include "history/history_journal.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"
#include "support/isolated_ports.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace {

struct TRecordingFeedback : TCalibrationFeedback {
    std::vector<TInstrumentCheck> others;
    std::vector<TNotRestored> notRestored;
    int restored = 0;
    void otherInstrument(TInstrumentCheck check) override { others.push_back(check); }
    void outputNotRestored(const TNotRestored& n) override { notRestored.push_back(n); }
    void outputRestored(std::uint8_t, std::uint32_t) override { ++restored; }
};

int commandsOf(const vsim::TInstrumentSim& sim, char letter) {
    int count = 0;
    for (const auto& r : sim.requests())
        count += !r.empty() && r[0] == std::uint8_t(letter) ? 1 : 0;
    return count;
}

int writesOf(const vsim::TInstrumentSim& sim) {
    int count = 0;
    for (const auto& r : sim.requests())
        count += r.size() == 7 && r[0] == 'R' && r[2] == '=' ? 1 : 0;
    return count;
}

} // namespace

TEST(CalibrationProcedure, anotherInstrumentOnThePortGetsNothing) {
    TIsolatedPorts ports;
    for (const TInstrumentCheck now : {TInstrumentCheck::OtherModel, TInstrumentCheck::NoAnswer}) {
        SCOPED_TRACE(int(now));
        vsim::TInstrumentSim sim(vsim::Model::RGauge);
        TSessionOptions options;
        options.readTimeoutMs = 300;
        options.directory = ports.directory();
        TInstrumentSession session(options);
        session.open(QString::fromStdString(sim.devicePath()));
        TRecordingFeedback feedback;
        TCalibrationProcedure procedure(session.device(), session.thread(), feedback, nullptr,
                                        QStringLiteral("COM3"));
        TInstrumentCheck answer = TInstrumentCheck::Same;
        procedure.setInstrumentCheck([&] { return answer; });

        // The same instrument: the point goes out and the calibration runs.
        ASSERT_TRUE(procedure.outputPoint(2, 1200));
        ASSERT_TRUE(procedure.outputRunning());
        sim.clearRequests();

        // Another one now: no point, no input point, no flow row, and the stop writes no word.
        answer = now;
        EXPECT_FALSE(procedure.outputPoint(4, 5000));
        EXPECT_FALSE(procedure.inputPoint(2, 0));
        EXPECT_FALSE(procedure.stopOutput());
        EXPECT_FALSE(procedure.outputRunning());
        EXPECT_EQ(commandsOf(sim, 'T') + commandsOf(sim, 'C'), 0);
        EXPECT_EQ(writesOf(sim), 0);
        EXPECT_EQ(feedback.others, (std::vector<TInstrumentCheck>{now, now}));
        ASSERT_EQ(feedback.notRestored.size(), 1u);
        EXPECT_FALSE(feedback.notRestored.front().error.isEmpty());
        EXPECT_EQ(feedback.restored, 0);
    }
}

// What the certificate needs of each step goes into the history with it: the partner's word
// before the step (read from the instrument when this run had not seen its register), the type,
// the live counts after an input point, and a meter's readings of the output point being driven.
TEST(CalibrationProcedure, stepsKeepThePartnersWordTheTypeAndTheReadings) {
    TIsolatedPorts ports;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    THistoryConnection connection;
    connection.database = dir.filePath(QStringLiteral("history.sqlite"));
    QStringList notices;
    THistoryJournal journal([&](const QString& why) { notices << why; },
                            [&] { return connection; });
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    sim.setMeasuredInput(6570, 32750);
    TSessionOptions options;
    options.readTimeoutMs = 300;
    options.directory = ports.directory();
    TInstrumentSession session(options);
    session.open(QString::fromStdString(sim.devicePath()));
    TRecordingFeedback feedback;
    TCalibrationProcedure procedure(session.device(), session.thread(), feedback, &journal,
                                    QStringLiteral("COM3"));
    procedure.setReadingsPerInputPoint(3);

    // The simulator holds 4 mA = 6562 and 20 mA = 32741 (register 4), 0 mA = 12 (register 5),
    // output 4 mA = 823 and 20 mA = 4087 (register 6), output 0 mA = 3 (register 7).
    const std::optional<TCalibrationStep> four = procedure.inputPoint(2, TypeFourTwenty);
    ASSERT_TRUE(four && four->answered);
    EXPECT_EQ(four->asFound, 6562u);
    EXPECT_EQ(four->asLeft, 6570u);
    EXPECT_EQ(four->otherWord, std::optional<std::uint32_t>(32741));
    EXPECT_EQ(four->readings, (std::vector<double>{6570, 6570, 6570}));
    // 0 mA pairs with 20 mA, which lives in another register.
    const std::optional<TCalibrationStep> zero = procedure.inputPoint(1, TypeZeroTwenty);
    ASSERT_TRUE(zero && zero->answered);
    EXPECT_EQ(zero->otherWord, std::optional<std::uint32_t>(32741));
    EXPECT_EQ(zero->signalType, std::optional<int>(TypeZeroTwenty));

    // Output 0 mA: its partner 20 mA is read from register 6 before the point goes out.
    ASSERT_TRUE(procedure.outputPoint(1, 5));
    EXPECT_EQ(procedure.drivenPoint(), std::optional<int>(1));
    using TRefusal = TCalibrationProcedure::TCheckRefusal;
    EXPECT_EQ(procedure.checkOutput(2, {4.0}).refusal, TRefusal::NotDriven);
    EXPECT_EQ(procedure.checkOutput(1, {}).refusal, TRefusal::NoReadings);
    const TCalibrationProcedure::TCheck checked = procedure.checkOutput(1, {0.012, 0.014});
    ASSERT_EQ(checked.refusal, TRefusal::None);
    EXPECT_EQ(checked.step->asLeft, 5u);
    ASSERT_TRUE(procedure.stopOutput());
    // Once the output is back in service no point is being driven.
    EXPECT_EQ(procedure.checkOutput(1, {0.01}).refusal, TRefusal::NotDriven);

    THistoryStore store(connection);
    const std::vector<TCalibrationSession> sessions = store.calibrationSessions(
        historyInstrumentOf(session.device(), QStringLiteral("COM3")).serial);
    ASSERT_EQ(sessions.size(), 1u);
    const TCalibrationSession s = *store.calibrationSession(sessions.front().id);
    ASSERT_EQ(s.points.size(), 4u);
    const struct {
        const char* direction;
        const char* point;
        std::optional<std::uint32_t> other;
        int type;
        std::vector<double> readings;
    } expected[] = {
        {"input", "4mA", 32741, TypeFourTwenty, {6570, 6570, 6570}},
        {"input", "0mA", 32741, TypeZeroTwenty, {6570, 6570, 6570}},
        {"output", "0mA", 4087, TypeZeroTwenty, {}},
        {"check", "0mA", std::nullopt, TypeZeroTwenty, {0.012, 0.014}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.points[i].direction, QLatin1String(expected[i].direction));
        EXPECT_EQ(s.points[i].point, QLatin1String(expected[i].point));
        EXPECT_EQ(s.points[i].otherWord, expected[i].other);
        EXPECT_EQ(s.points[i].signalType, std::optional<int>(expected[i].type));
        EXPECT_EQ(s.points[i].readings, expected[i].readings);
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// A step in halves, as a window drives it: the job's exchanges change nothing of the instrument
// until its end is taken on the caller's thread, one job is out at a time, an end is taken once,
// a job given up by leave() changes nothing when it ends late, and an instrument check that
// raises reaches the caller at the end.
TEST(CalibrationProcedure, aStepHandedToTheWorkerIsTakenBackOnce) {
    TIsolatedPorts ports;
    vsim::TInstrumentSim sim(vsim::Model::RGauge);
    sim.setMeasuredInput(6570, 32750);
    TSessionOptions options;
    options.readTimeoutMs = 300;
    options.directory = ports.directory();
    TInstrumentSession session(options);
    session.open(QString::fromStdString(sim.devicePath()));
    session.readAll();
    TDevice& device = session.device();
    TRecordingFeedback feedback;
    TCalibrationProcedure procedure(device, session.thread(), feedback, nullptr,
                                    QStringLiteral("COM3"));
    const auto registerFour = [&] {
        for (const TVariable& v : device.variables)
            if (v.number == 4)
                return v.value;
        return 0u;
    };
    const std::uint32_t before = registerFour();

    const std::shared_ptr<TCommJob> job = procedure.beginInputPoint(2, TypeFourTwenty);
    ASSERT_TRUE(job);
    EXPECT_TRUE(procedure.jobOut());
    EXPECT_FALSE(procedure.beginOutputPoint(2, 1200));
    session.thread().submit(job);
    ASSERT_TRUE(job->wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(commandsOf(sim, 'C'), 1);
    EXPECT_EQ(registerFour(), before); // the instrument's registers wait for the end
    const std::optional<TCalibrationStep> done = procedure.endStep(job);
    ASSERT_TRUE(done && done->answered);
    EXPECT_EQ(done->asLeft, 6570u);
    EXPECT_EQ(registerFour() & 0xFFFFu, 6570u);
    EXPECT_FALSE(procedure.jobOut());
    EXPECT_FALSE(procedure.endStep(job));

    // Given up: the point went out, but the procedure keeps no calibration running.
    const std::shared_ptr<TCommJob> late = procedure.beginOutputPoint(2, 1200);
    ASSERT_TRUE(late);
    EXPECT_TRUE(procedure.leave());
    session.thread().run(late);
    EXPECT_FALSE(procedure.endStep(late));
    EXPECT_FALSE(procedure.outputRunning());
    EXPECT_EQ(procedure.drivenPoint(), std::nullopt);

    procedure.setInstrumentCheck([]() -> TInstrumentCheck { throw TError("no port connected"); });
    const std::shared_ptr<TCommJob> failing = procedure.beginInputPoint(2, TypeFourTwenty);
    ASSERT_TRUE(failing);
    session.thread().run(failing);
    EXPECT_THROW(procedure.endStep(failing), TError);
    EXPECT_FALSE(procedure.jobOut());
}
