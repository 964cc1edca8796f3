/*
 * Integration tests for the calibrate command, run either in-process through runCalibrateCommand
 * with its steps fed as text, or as the built program over pipes, against a simulated instrument.
 * Each test sets simulator registers, runs steps, then compares three things: the exact requests
 * the simulator received (rendered as text by the helpers below), the result lines on standard
 * output, and the final register values. The fixture's sim() must come before run() or sent(),
 * because it creates the instrument and maps the port name COM3 to it. The later tests check that
 * the configuration register is put back on end, on bad steps, on signals and on a closed output,
 * and how the history and settings are affected.
 */
#include "app/cli/cli.h"
#include "app/cli/cli_calibrate.h"
#include "history/history_store.h"
#include "sim/instrument_sim.h"
#include "support/cli_run.h"
#include "support/isolated_ports.h"
#include "support/locked_history.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextStream>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vsim::Model;
using vsim::TInstrumentSim;

// Requests as readable text: the command letter, then every further byte in hex.
using Requests = std::vector<std::string>;

// Extracts one byte of a 32-bit value: shift 24 gives the most significant byte and 0 the least,
// so callers list bytes big-endian.
std::uint8_t byteOf(std::uint32_t value, int shift) {
    return static_cast<std::uint8_t>((value >> shift) & 0xFFu);
}

// The first byte is shown as a character and each later byte as a space and two uppercase hex
// digits, so {'R', 2, '?'} gives "R 02 3F". An empty vector gives an empty string.
std::string text(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 0) {
            s += static_cast<char>(bytes[0]);
            continue;
        }
        // Three characters plus the terminating NUL fit exactly, since a uint8_t never needs more
        // than two hex digits.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        s += hex;
    }
    return s;
}

std::string regRead(std::uint8_t n) {
    return text({'R', n, '?'});
}
// The value follows '=' most significant byte first, so regWrite(2, 0x11) gives "R 02 3D 00 00 00
// 11".
std::string regWrite(std::uint8_t n, std::uint32_t v) {
    return text({'R', n, '=', byteOf(v, 24), byteOf(v, 16), byteOf(v, 8), byteOf(v, 0)});
}
// low chooses 'L' or 'H' as the third byte; the instrument's answer is not part of this text.
std::string input(std::uint8_t n, bool low) {
    return text({'C', n, static_cast<std::uint8_t>(low ? 'L' : 'H')});
}
std::string output(std::uint8_t n, bool low, std::uint32_t v) {
    return text({'T', n, static_cast<std::uint8_t>(low ? 'L' : 'H'), byteOf(v, 24), byteOf(v, 16),
                 byteOf(v, 8), byteOf(v, 0)});
}
// The linearisation command carries the low half first.
std::string lin(std::uint8_t n, std::uint32_t v) {
    // halves(350, 77) is 0x015E004D, and for register 18 this gives "L 12 00 4D 01 5E": bytes at
    // shifts 8 and 0 first, then 24 and 16.
    return text({'L', n, byteOf(v, 8), byteOf(v, 0), byteOf(v, 24), byteOf(v, 16)});
}
// which is the single letter naming the live value; these tests use 'R' for raw and 'E' for
// engineering.
std::string live(char which) {
    return text({'V', static_cast<std::uint8_t>(which)});
}

// Every input point the instrument took is followed by the live readings of its indication as
// left, five unless --readings says otherwise.
Requests withReadings(const Requests& requests, int readings = 5) {
    // With the default count, {regRead(2), input(4, true)} becomes seven requests: the read, the
    // input point, then five live('R').
    Requests all;
    for (const std::string& r : requests) {
        all.push_back(r);
        // Only input points, whose text starts with 'C', get readings. front() needs a non-empty
        // string, which every helper above produces.
        if (r.front() == 'C')
            all.insert(all.end(), std::size_t(readings), live('R'));
    }
    return all;
}

// halves(300, 77) puts 300 in the upper 16 bits and 77 in the lower, giving 0x012C004D.
constexpr std::uint32_t halves(std::uint32_t high, std::uint32_t low) {
    return (high << 16) | low;
}

using TRun = TCliRun;

// The command run in-process on a simulator named COM3, its steps given as text.
class CalibrateCli : public ::testing::Test {
protected:
    // A test stops before creating any simulator if the isolated port directory could not be set
    // up.
    void SetUp() override { ASSERT_TRUE(ports.isValid()); }

    // Replacing the unique_ptr destroys the previous simulator, so each case in a loop starts from
    // a fresh instrument with an empty request list. COM3 is then pointed at the new device path.
    TInstrumentSim& sim(Model model) {
        instrument = std::make_unique<TInstrumentSim>(model);
        TIsolatedPorts::name({{"COM3", instrument->devicePath()}});
        return *instrument;
    }

    // steps is taken by value, so the QTextStream reading it refers to a string that lives for the
    // whole call. The short read and open timeouts bound how long a silent or absent instrument
    // holds up a step. History recording stays off unless a test passes true.
    TCliRun run(const QStringList& args, QString steps, bool recordHistory = false) {
        QTextStream in(&steps);
        TCalibrateOptions options;
        options.readTimeoutMs = 200;
        options.openTimeoutMs = 500;
        options.directory = ports.directory();
        options.in = &in;
        options.recordHistory = recordHistory;
        // The lambda hands runCalibrateCommand the streams captureCli supplies; the returned
        // status and the captured text become the TCliRun fields the tests read.
        return captureCli([&](QTextStream& out, QTextStream& err) {
            return runCalibrateCommand(args, out, err, options);
        });
    }

    // What the instrument received after it was identified.
    Requests sent() const {
        // Reads from the instrument of the latest sim() call, so sim() must have been called
        // first.
        Requests all;
        for (const auto& r : instrument->requests())
            all.push_back(text(r));
        // Only a leading identification request "*?" is dropped; a later one would stay in the
        // list.
        if (!all.empty() && all.front() == text({'*', '?'}))
            all.erase(all.begin());
        return all;
    }

    // The per-test port directory, passed to the command as options.directory.
    TIsolatedPorts ports;
    std::unique_ptr<TInstrumentSim> instrument;
};

// SkipEmptyParts drops blank lines and the empty piece after the final newline, so "a\n\nb\n"
// gives {"a", "b"}.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each case starts with one read of register 2 for the input type, and each point reads it again
// before its input request. In the first case the blank step line sends nothing, and 0V and 0mA
// both go out as input 5 low.
TEST_F(CalibrateCli, inputPointsUseTheInstrumentsTypeUnlessOneIsGiven) {
    struct Case {
        const char* name;
        Model model;
        std::uint32_t config; // register 2; bits 0-1 the input type
        QStringList args;
        const char* steps;
        Requests requests;
        QStringList results;
        // Register 2 expected after the run: unchanged, unless --input rewrote it first.
        std::uint32_t configAfter;
    };
    const Case cases[] = {
        {"own 4-20mA; 0V and 0mA are one point",
         Model::RGauge,
         0x10,
         {"COM3"},
         "in 4mA\nin 0V\n\nin 0mA\n",
         {regRead(2), regRead(2), input(4, true), regRead(2), input(5, true), regRead(2),
          input(5, true)},
         {"in 4mA: 4-20mA, calibration word 1111", "in 0V: 4-20mA, calibration word 1111",
          "in 0mA: 4-20mA, calibration word 1111"},
         0x10},
        {"own 0-10V on a K-BAROSTAT",
         Model::KBarostat,
         0x12,
         {"COM3"},
         "in 10V\n",
         {regRead(2), regRead(2), input(5, false)},
         {"in 10V: 0-10V, calibration word 2222"},
         0x12},
        {"--input sets the type first",
         Model::RGauge,
         0x10,
         {"COM3", "--input", "0-20mA"},
         "IN 20MA\n",
         {regRead(2), regWrite(2, 0x11), input(4, false)},
         {"in 20mA: 0-20mA, calibration word 2222"},
         0x11},
        {"--input=TYPE",
         Model::RGauge,
         0x11,
         {"--input=0-10V", "COM3"},
         "in 0V\n",
         {regRead(2), regWrite(2, 0x12), input(5, true)},
         {"in 0V: 0-10V, calibration word 1111"},
         0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInstrumentSim& s = sim(c.model);
        s.setReg(2, c.config);
        // The results show low points reporting 1111 and high points 2222 as the calibration word.
        s.setMeasuredInput(1111, 2222);
        const TRun r = run(c.args, QString::fromLatin1(c.steps));
        EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        // The expected requests gain five live readings after each input point.
        EXPECT_EQ(sent(), withReadings(c.requests));
        EXPECT_EQ(lines(r.out), c.results);
        EXPECT_EQ(s.reg(2), c.configAfter);
    }
}

// In every case the configuration register is read at the start and written back with the saved
// value at "end" or at the end of input, followed by a read of register 1. A second "end" only
// reports that nothing is running.
TEST_F(CalibrateCli, outputCalibrationSavesTheConfigurationOnceAndPutsItBack) {
    struct Case {
        const char* name;
        Model model;
        // The configuration register's number for the model: 2 or 3 in these cases.
        std::uint8_t config;
        // The value put in that register before the run and expected in it afterwards.
        std::uint32_t saved;
        const char* steps;
        Requests requests;
        QStringList results;
    };
    // In the third case the check step adds no request. Its meter line is the mean, (10.002 +
    // 10.004) / 2 = 10.003, printed to four decimals.
    const Case cases[] = {
        // The R-GAUGE's input type is read at the start; then the configuration register is
        // read for the calibration and for the first point.
        {"two values on 4mA, then end",
         Model::RGauge,
         2,
         0x9, // output 0-10V in bits 2-3
         "out 4mA 1200\nout 4mA 1210\nend\n",
         {regRead(2), regRead(2), regRead(2), regWrite(2, 0x1), output(6, true, 1200),
          output(6, true, 1210), regWrite(2, 0x9), regRead(1)},
         {"out 4mA 1200: calibration word 1200", "out 4mA 1210: calibration word 1210",
          "end: configuration register 2 written back with 0x00000009"}},
        {"the end of input ends it too",
         Model::RGauge,
         2,
         0x9,
         "out 4mA 1200\nout 4mA 1210\n",
         {regRead(2), regRead(2), regRead(2), regWrite(2, 0x1), output(6, true, 1200),
          output(6, true, 1210), regWrite(2, 0x9), regRead(1)},
         {"out 4mA 1200: calibration word 1200", "out 4mA 1210: calibration word 1210",
          "end (end of input): configuration register 2 written back with 0x00000009"}},
        {"a meter's readings of the point driven; no exchange for them",
         Model::RGauge,
         2,
         0x9,
         "out 10V 4000\ncheck out 10V 10.002 10.004\nend\n",
         {regRead(2), regRead(2), regRead(2), output(7, false, 4000), regWrite(2, 0x9), regRead(1)},
         {"out 10V 4000: calibration word 4000",
          "check out 10V 10.002 10.004: meter 10.0030 V (mean of 2)",
          "end: configuration register 2 written back with 0x00000009"}},
        {"N-TIDE, two points of two types; a second end has nothing to do",
         Model::NTide,
         3,
         0x10, // output 4-20mA in bits 0-1
         "out 20mA 3000\nout 0V 500\nend\nend\n",
         {regRead(3), regRead(3), output(4, false, 3000), regWrite(3, 0x12), output(5, true, 500),
          regWrite(3, 0x10), regRead(1)},
         {"out 20mA 3000: calibration word 3000", "out 0V 500: calibration word 500",
          "end: configuration register 3 written back with 0x00000010",
          "end: no output calibration running"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInstrumentSim& s = sim(c.model);
        s.setReg(c.config, c.saved);
        const TRun r = run({"COM3"}, QString::fromLatin1(c.steps));
        EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(lines(r.out), c.results);
        // The register ends at its saved value even though it was rewritten during the
        // calibration.
        EXPECT_EQ(s.reg(c.config), c.saved);
    }
}

TEST_F(CalibrateCli, nTideLinearisationPointAndLiveValues) {
    TInstrumentSim& s = sim(Model::NTide);
    // The upper half, 300, is the point's velocity; the lower half, 77, is the count the
    // instrument holds.
    s.setReg(18, halves(300, 77));
    s.setLiveValues(1234, 5000); // the converter count the point measures, too
    const TRun r = run({"COM3"}, "lin 12 350\nlive raw\nlive eng\n");
    EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
    // The point goes out with the new velocity and the count the instrument held.
    EXPECT_EQ(sent(), (Requests{regRead(18), lin(18, halves(350, 77)), live('R'), live('E')}));
    EXPECT_EQ(lines(r.out), (QStringList{"lin 12 350: velocity 350, ADC 1234", "live raw: 1234",
                                         "live eng: 5000"}));
    // Afterwards the simulator keeps the new velocity with the count it measured, 1234, in place
    // of the 77 that was sent.
    EXPECT_EQ(s.reg(18), halves(350, 1234));
}

// Each run ends with CliCommunication even though the later steps still run, and err must contain
// the case's warning text.
TEST_F(CalibrateCli, aFailedStepSaysSoAndTheSessionGoesOn) {
    struct Case {
        const char* name;
        Model model;
        std::function<void(TInstrumentSim&)> fault;
        const char* steps;
        Requests requests;
        QStringList results;
        const char* warning;
    };
    // In the silent case the four answered requests are the identification, two reads of register
    // 3 and the first point. The write back then fails twice, once at "end" and again at the end
    // of input.
    const Case cases[] = {
        {"configuration register refused: no point sent, nothing to put back",
         Model::NTide,
         [](TInstrumentSim& s) { s.setRefusedRegisters({3}); },
         "out 20mA 3000\nlive raw\nend\n",
         {regRead(3), live('R')},
         {"out 20mA 3000: failed, configuration register 3 could not be read; nothing sent, no "
          "output calibration started",
          "live raw: 1234", "end: no output calibration running"},
         ""},
        {"input type unread at the start",
         Model::RGauge,
         [](TInstrumentSim& s) { s.setRefusedRegisters({2}); },
         "in 4mA\nlive raw\n",
         {regRead(2), live('R')},
         {"in 4mA: failed, the input type could not be read at the start; give --input",
          "live raw: 1234"},
         "input points need --input"},
        {"a meter's reading of a point that is not driven is not kept",
         Model::NTide,
         [](TInstrumentSim&) {},
         "check out 4mA 4\nout 4mA 1000\ncheck out 20mA 20\nend\n",
         {regRead(3), regRead(3), output(4, true, 1000), regWrite(3, 0x10), regRead(1)},
         {"check out 4mA 4: failed, no output point is driven now (send it with \"out 4mA RAW\" "
          "first); not recorded",
          "out 4mA 1000: calibration word 1000",
          "check out 20mA 20: failed, the output drives 4mA now, not 20mA; not recorded",
          "end: configuration register 3 written back with 0x00000010"},
         ""},
        {"the instrument falls silent during a calibration",
         Model::NTide,
         [](TInstrumentSim& s) { s.silenceAfter(4); }, // identification and the first point
         "out 4mA 1000\nout 4mA 1100\nend\n",
         {regRead(3), regRead(3), output(4, true, 1000), output(4, true, 1100), regWrite(3, 0x10),
          regWrite(3, 0x10)},
         {"out 4mA 1000: calibration word 1000",
          "out 4mA 1100: failed, the instrument refused the point or did not answer; the output "
          "calibration goes on",
          "end: failed, configuration register 3 could not be written back with 0x00000010 "
          "(Unable to write); the output may still be in calibration",
          "end (end of input): failed, configuration register 3 could not be written back with "
          "0x00000010 (Unable to write); the output may still be in calibration"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInstrumentSim& s = sim(c.model);
        // Both models get 0x10 in their configuration register, 3 for one model and 2 for the
        // other, so every write back expected above is 0x10.
        s.setReg(c.model == Model::NTide ? 3 : 2, 0x10);
        // The raw live value 1234 is what "live raw" prints.
        s.setLiveValues(1234, 0);
        c.fault(s);
        const TRun r = run({"COM3"}, QString::fromLatin1(c.steps));
        EXPECT_EQ(r.status, CliCommunication);
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(lines(r.out), c.results);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.warning))) << r.err.toStdString();
    }
}

// Every usage error gives exactly one line on err, starting with the program's prefix, and nothing
// on out. The last case names a port with no simulator mapped to it and gives CliCommunication
// instead.
TEST_F(CalibrateCli, usageErrorsEndTheSessionWithStatus2) {
    struct Case {
        Model model;
        QStringList args;
        const char* steps;
        const char* mentions;
        int status;
    };
    const Case cases[] = {
        {Model::NTide, {"COM3"}, "in 4mA\n", "the N-TIDE has no analog input", CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "lin 3 100\n",
         "no flow linearisation",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "read 2\n",
         "unknown step \"read\"",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "out 5mA 100\n",
         "\"5mA\" is not a point",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "\nout 4mA 70000\n",
         "line 2: RAW",
         CliUsage},
        {Model::RGauge, {"COM3", "--input", "4-20mA"}, "out 4mA\n", "out POINT RAW", CliUsage},
        {Model::RGauge, {"COM3", "--input", "4-20mA"}, "live now\n", "raw or eng", CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "check out 4mA\n",
         "check out POINT READING",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA"},
         "check out 4mA 4,002\n",
         "READING \"4,002\" is not a number",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA", "--tolerance", "0.05A"},
         "",
         "--tolerance takes counts",
         CliUsage},
        {Model::RGauge,
         {"COM3", "--input", "4-20mA", "--decision-rule", "strict"},
         "",
         "simple or guarded",
         CliUsage},
        {Model::NTide, {"COM3"}, "lin 22 100\n", "(1 to 21)", CliUsage},
        {Model::NTide, {"COM3"}, "lin 3 1.5\n", "VELOCITY", CliUsage},
        {Model::RGauge, {"COM3", "--input", "5-20mA"}, "", "not an input type", CliUsage},
        {Model::RGauge, {"COM3", "--input=0-10V", "--input", "4-20mA"}, "", "twice", CliUsage},
        {Model::RGauge, {"COM3", "--input"}, "", "--input needs a value", CliUsage},
        {Model::RGauge, {"COM3", "--store"}, "", "does not take --store", CliUsage},
        {Model::RGauge, {}, "", "usage: vestrima-cli calibrate PORT", CliUsage},
        {Model::RGauge, {"ttyUSB0"}, "", "not a port", CliUsage},
        {Model::RGauge, {"COM7"}, "in 4mA\n", "COM7", CliCommunication},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        sim(c.model);
        const TRun r = run(c.args, QString::fromLatin1(c.steps));
        EXPECT_EQ(r.status, c.status);
        // Exactly one newline means the error text is a single terminated line.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("vestrima-cli: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.mentions))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // At most the input type was read.
        for (const std::string& request : sent())
            EXPECT_EQ(request, regRead(2));
    }
}

// Only the output points and "end" are open while an output calibration runs.
TEST_F(CalibrateCli, aBadStepDuringACalibrationPutsTheConfigurationBackFirst) {
    struct Case {
        QString step;
        const char* mentions;
    };
    const Case cases[] = {
        {"out 4mA", "takes the form"},
        {"in 4mA", "\"in 4mA\" waits until the output calibration is ended"},
        {"live raw", "\"live raw\" waits"},
        // Not 12: a NUL inside a number must not cut it.
        {QStringLiteral("out 4mA 12") + QChar(0) + QStringLiteral("00"),
         "line 2 holds a NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        TInstrumentSim& s = sim(Model::RGauge);
        s.setReg(2, 0x9);
        // %1 puts the bad step between two valid points. The third line is never run, so no
        // output(6, true, 1300) request appears.
        const TRun r = run({"COM3", "--input", "4-20mA"},
                           QStringLiteral("out 4mA 1200\n%1\nout 4mA 1300\n").arg(c.step));
        EXPECT_EQ(r.status, CliUsage);
        EXPECT_TRUE(r.err.contains("line 2")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.mentions)) << r.err.toStdString();
        EXPECT_EQ(sent(), (Requests{regRead(2), regRead(2), regWrite(2, 0x1), output(6, true, 1200),
                                    regWrite(2, 0x9), regRead(1)}));
        // value(1) is the second output line, after the first point's result; it is empty if that
        // line is missing.
        EXPECT_EQ(lines(r.out).value(1),
                  "end (stopped): configuration register 2 written back with 0x00000009");
        EXPECT_EQ(s.reg(2), 0x9u);
    }
}

// The built program with its standard input on a pipe: a signal or the end of the input while an
// output calibration runs puts the configuration register back before the program ends.
TEST_F(CalibrateCli, programPutsTheConfigurationBackOnSignalsAndEndOfInput) {
    // Each case either sends one signal to the running program or closes its input.
    struct Case {
        int signal; // 0: the input is closed
        const char* reason;
    };
    // Every signal that would end the program and can be caught (SIGKILL cannot).
    const Case cases[] = {
        {SIGTERM, "SIGTERM"},         // kill, timeout
        {SIGINT, "SIGINT"},           // Ctrl-C
        {SIGHUP, "SIGHUP"},           // the terminal closed
        {SIGQUIT, "SIGQUIT"},         // Ctrl-\ at a terminal
        {SIGUSR1, "SIGUSR1"},         // the user signals a bench script may send
        {SIGUSR2, "SIGUSR2"},         // with kill -USR2
        {SIGALRM, "SIGALRM"},         // timeout -s ALRM
        {SIGRTMIN + 2, "SIGRTMIN+2"}, // a real-time signal
        {0, "end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TInstrumentSim& s = sim(Model::RGauge);
        s.setReg(2, 0x8); // input 4-20mA, output 0-10V
        TCliProgramOptions options;
        options.timeoutMs = 10000;
        // The program opens the simulator's device path directly rather than the COM3 name.
        TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH),
                            {"calibrate", QString::fromStdString(s.devicePath()), "--input=0-20mA"},
                            options);
        ASSERT_TRUE(program.hasStarted());
        program.write("in 4mA\nout 4mA 1200\n");
        // Waiting for two result lines ensures both points were taken, so the output calibration
        // is running when the signal or end of input comes.
        const QByteArray out =
            program.readOutputUntil([](const QByteArray& o) { return o.count('\n') >= 2; });
        ASSERT_EQ(out.count('\n'), 2) << out.toStdString() << program.errorsSoFar().toStdString();
        // The program now waits for the next step.
        if (c.signal != 0)
            ::kill(static_cast<pid_t>(program.processId()), c.signal);
        else
            program.closeInput();
        const TRun ended = program.finish();
        ASSERT_TRUE(ended.finished);
        EXPECT_TRUE(ended.normalExit);
        // A normal exit with code 128 plus the signal number shows the program caught the signal,
        // put the register back and exited itself. SIGTERM, 15, gives 143.
        EXPECT_EQ(ended.status, c.signal != 0 ? 128 + c.signal : CliOk) << ended.err.toStdString();
        EXPECT_EQ(ended.out, QStringLiteral("in 4mA: 0-20mA, calibration word 6560\n"
                                            "out 4mA 1200: calibration word 1200\n"
                                            "end (%1): configuration register 2 written back with "
                                            "0x00000009\n")
                                 .arg(QLatin1String(c.reason)));
        // The program keeps the session in the instrument history: at the first point it reads
        // the serial number (16) and revision (1), and each calibration register once before
        // its first point (4, 6) for the as-found word.
        EXPECT_EQ(sent(), withReadings(Requests{
                              regRead(16), regRead(1), regRead(4), regRead(2), regWrite(2, 0x9),
                              input(4, true), regRead(2), regRead(6), regRead(2), regWrite(2, 0x1),
                              output(6, true, 1200), regWrite(2, 0x9), regRead(1)}));
        EXPECT_EQ(s.reg(2), 0x9u); // the input type stays as --input set it
    }
}

// Another program holds the history locked for the whole session: each point is sent as soon as
// its step is given and answered while the lock is still held; the program warns once, records
// nothing and ends with its own status.
TEST_F(CalibrateCli, programSendsPointsWhileTheHistoryIsLocked) {
    // The history the program uses is found through the same settings.
    const THistoryConnection connection = historyConnectionFromSettings();
    TInstrumentSim& s = sim(Model::RGauge);
    // Sessions already stored for the serial number in register 16, counted before the run to
    // compare afterwards.
    const std::size_t sessions = THistoryStore(connection).calibrationSessions(s.reg(16)).size();
    // An exclusive lock taken by another connection and held until release().
    TLockedHistory other(connection.database, TLockedHistory::Exclusive);
    ASSERT_TRUE(other.isLocked()) << other.error().toStdString();
    s.setReg(2, 0x8);
    TCliProgramOptions options;
    options.timeoutMs = 10000;
    TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH),
                        {"calibrate", QString::fromStdString(s.devicePath()), "--input=0-20mA"},
                        options);
    ASSERT_TRUE(program.hasStarted());
    program.write("in 4mA\nout 4mA 1200\n");
    const QByteArray out =
        program.readOutputUntil([](const QByteArray& o) { return o.count('\n') >= 2; });
    EXPECT_EQ(out, QByteArray("in 4mA: 0-20mA, calibration word 6560\n"
                              "out 4mA 1200: calibration word 1200\n"));
    // The lock is still held after both points were answered, so the points did not wait for it.
    EXPECT_TRUE(other.isLocked());
    program.closeInput();
    const TRun ended = program.finish();
    ASSERT_TRUE(ended.finished);
    EXPECT_EQ(ended.status, CliOk);
    // A history that could not be opened takes no records: the identity and the as-found words
    // are not read for it.
    EXPECT_EQ(sent(), withReadings(Requests{regRead(2), regWrite(2, 0x9), input(4, true),
                                            regRead(2), regRead(2), regWrite(2, 0x1),
                                            output(6, true, 1200), regWrite(2, 0x9), regRead(1)}));
    const QString err = ended.err;
    EXPECT_TRUE(err.startsWith(QStringLiteral("vestrima-cli: warning: not recorded in the "
                                              "instrument history: history database ")))
        << err.toStdString();
    // The warning is given once for the whole session, not once per point.
    EXPECT_EQ(err.count(QStringLiteral("warning")), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("certificate session"))) << err.toStdString();
    // The lock is released before counting so the store can read the database.
    other.release();
    // The count is unchanged: the locked session left no record.
    EXPECT_EQ(THistoryStore(connection).calibrationSessions(s.reg(16)).size(), sessions);
}

// A bench script that stops reading the results (its pipe closed) must not end the program in
// the middle of an output calibration.
TEST_F(CalibrateCli, programGoesOnWhenItsOutputIsGone) {
    TInstrumentSim& s = sim(Model::RGauge);
    s.setReg(2, 0x9);
    // A pipe whose read end is closed at once, so any write into its other end fails with a broken
    // pipe.
    int closed[2];
    ASSERT_EQ(::pipe(closed), 0);
    ::close(closed[0]);
    TCliProgramOptions options;
    // In the child, standard output becomes the pipe's write end.
    options.childSetup = [fd = closed[1]] { ::dup2(fd, STDOUT_FILENO); };
    options.input = QByteArray("out 4mA 1200\n");
    options.timeoutMs = 10000;
    // The parent closes its own copy of the write end once the program has started, leaving the
    // child as its only holder.
    TCliProgram program(QStringLiteral(VESTRIMA_CLI_PATH),
                        {"calibrate", QString::fromStdString(s.devicePath()), "--input=4-20mA"},
                        options);
    ::close(closed[1]);
    ASSERT_TRUE(program.hasStarted());
    const TRun ended = program.finish();
    ASSERT_TRUE(ended.finished);
    // A normal exit shows the failed writes did not end the program through a signal before it put
    // the register back.
    EXPECT_TRUE(ended.normalExit);
    // With the history's identity and as-found reads at the first point.
    EXPECT_EQ(sent(),
              (Requests{regRead(2), regRead(16), regRead(1), regRead(6), regRead(2),
                        regWrite(2, 0x1), output(6, true, 1200), regWrite(2, 0x9), regRead(1)}));
    EXPECT_EQ(s.reg(2), 0x9u);
}

} // namespace

// Outside the anonymous namespace, but the fixture and helpers are still visible in this file.
// With recordHistory on, the steps give six JSON lines; the first "end" also ends the session.
TEST_F(CalibrateCli, jsonGivesEveryStepAsAnObjectAndTheSessionOnTheDataStream) {
    TInstrumentSim& s = sim(Model::NTide);
    s.setReg(3, 0x10);
    s.setLiveValues(1234, 5000);
    const TRun r = run({"COM3", "--json"}, "out 20mA 3000\nend\nend\nlive raw\nfinish\n", true);
    ASSERT_EQ(r.status, CliOk) << r.err.toStdString();
    const QString& out = r.out;
    const QString& err = r.err;
    QList<QJsonObject> objects;
    for (const QString& line : lines(out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        // Every non-empty line on out must be one JSON object.
        ASSERT_TRUE(doc.isObject()) << line.toStdString();
        objects << doc.object();
    }
    ASSERT_EQ(objects.size(), 6) << out.toStdString();
    // asFound comes from the instrument before the point, so it is checked only for being a number
    // and then removed, letting the rest compare exactly.
    EXPECT_TRUE(objects[0].value("asFound").isDouble());
    objects[0].remove("asFound");
    EXPECT_EQ(
        objects[0],
        (QJsonObject{{"step", "out 20mA 3000"}, {"ok", true}, {"register", 4}, {"asLeft", 3000}}));
    EXPECT_EQ(objects[1],
              (QJsonObject{{"step", "end"}, {"ok", true}, {"register", 3}, {"restored", 0x10}}));
    // The end of the output calibration ends the session: its number, as a script needs it for
    // the certificate.
    ASSERT_TRUE(objects[2].value("session").isDouble()) << out.toStdString();
    // The session number read here must match the one the command reports on err.
    const qint64 session = objects[2].value("session").toInteger();
    EXPECT_EQ(
        objects[3],
        (QJsonObject{{"step", "end"}, {"ok", true}, {"note", "no output calibration running"}}));
    EXPECT_EQ(objects[4], (QJsonObject{{"step", "live raw"}, {"ok", true}, {"value", 1234}}));
    // "finish" after the session has ended only reports that none is running.
    EXPECT_EQ(objects[5],
              (QJsonObject{
                  {"step", "finish"}, {"ok", true}, {"note", "no calibration session running"}}));
    EXPECT_TRUE(err.contains(QStringLiteral("certificate session %1").arg(session)));
}

// The technician named for a session goes on it (and on its certificate) even when the
// settings cannot keep the name for the sessions after it.
TEST_F(CalibrateCli, theTechnicianGivenGoesOnTheSessionWhenTheSettingsCannotKeepIt) {
    // A name stored beforehand, so the session must take the one given and not this one.
    ASSERT_TRUE(setHistoryTechnician(QStringLiteral("Old Name")));
    const THistoryConnection connection = historyConnectionFromSettings();
    // QSettings resolves the settings file's path from the organisation and application names.
    const QString settingsFile =
        QSettings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima")).fileName();
    // A folder where the settings file belongs: nothing can be written there, root or not.
    ASSERT_TRUE(QFile::remove(settingsFile));
    ASSERT_TRUE(QDir().mkpath(settingsFile));
    TInstrumentSim& s = sim(Model::RGauge);
    s.setReg(2, 0x10);
    const TCliRun r = run({"COM3", "--technician", "Ada Lovelace"}, "in 4mA\n", true);
    // The directory is removed right after the run and before any check, so later tests find the
    // path free.
    QDir(settingsFile).removeRecursively();
    EXPECT_EQ(r.status, CliOk) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("could not be remembered in the settings for later "
                                              "sessions; this session is recorded with it")))
        << r.err.toStdString();
    const std::vector<TCalibrationSession> sessions =
        THistoryStore(connection).calibrationSessions(s.reg(16));
    ASSERT_FALSE(sessions.empty());
    // The history keeps the name given for this session even though the settings did not save it.
    EXPECT_EQ(sessions.front().technician, QStringLiteral("Ada Lovelace"));
}

TEST_F(CalibrateCli, theReferenceAndToleranceGivenAreTheWindowsNextDefaults) {
    // Defaults stored before the run: the reference certificate is not given again, while the
    // tolerance is replaced.
    TCalibrationDetails before;
    before.referenceCertificate = "LAT 019/1234";
    before.tolerance = 7;
    ASSERT_TRUE(setCalibrationDetailDefaults(before));
    sim(Model::NTide);
    const TCliRun r =
        run({"COM3", "--reference", "CAL-7", "--tolerance", "50", "--temperature", "23"}, "");
    ASSERT_EQ(r.status, CliOk) << r.err.toStdString();
    const TCalibrationDetails defaults = calibrationDetailDefaults();
    EXPECT_EQ(defaults.reference, "CAL-7");
    EXPECT_EQ(defaults.referenceCertificate, "LAT 019/1234"); // not given: kept
    // The tolerance given on the command line, 50, replaces the stored 7.
    EXPECT_EQ(defaults.tolerance, 50u);
    EXPECT_FALSE(defaults.temperature); // a session's own condition is not remembered
}
