// The calibration procedure asks whether the instrument on the port is still the one it began
// with before every step that sends something: after the worker reopened the port onto another
// instrument (or onto silence), neither a point nor the saved configuration word goes out.
#include "bench/calibration_procedure.h"
#include "session/instrument_session.h"
#include "sim/instrument_sim.h"
#include "support/isolated_ports.h"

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
