// A value the window shows and nobody edits goes back exactly as it was read, and the window's
// files are the command line's: register sets whose values fall between the two decimals the
// window shows (percentages, the alarm, the linearisation, the PID limits, the LED thresholds, the
// flow table) are read into the window and uploaded with no edit, saved beside
// "vestrima-cli save" of an identical instrument, and opened and uploaded onto an instrument that
// "vestrima-cli diff" then finds equal to the file.

#include "support/window_fixture.h"

#include "app/cli/cli.h"
#include "support/cli_run.h"

#include <QFile>
#include <QtTest>
#include <map>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

using TRegisters = std::map<std::uint8_t, std::uint32_t>;

constexpr std::uint32_t words(std::uint32_t high, std::uint32_t low) {
    return ((high & 0xFFFFu) << 16) | (low & 0xFFFFu);
}
constexpr std::uint32_t tenBits(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return (a & 0x3FFu) | ((b & 0x3FFu) << 10) | ((c & 0x3FFu) << 20);
}

// The R-GAUGE holds hundredths of a percent over a 0-16 bar scale and a 4-20 mA input: 33.33 %
// shows as 5.33 bar, which read back would be 33.31 %.
// The K-BAROSTAT holds tenths of a percent.
TRegisters gaugeLinearisation(bool tenths = false) {
    const std::uint32_t real[] = {0, 1003, 2017, 3031, 4044, 5059, 6073, 7087, 8101, 9113, 10000};
    const std::uint32_t lin[] = {0, 101, 407, 911, 1601, 2503, 3607, 4909, 6403, 8111, 10000};
    const std::uint32_t per = tenths ? 10 : 1;
    TRegisters r;
    for (std::uint8_t p = 0; p < 11; ++p)
        r[std::uint8_t(21 + p)] = words(real[p] / per, lin[p] / per);
    return r;
}

TRegisters flowTable() {
    TRegisters r{{6, 123457}, {28, 13}, {29, 7}};
    for (std::uint32_t i = 0; i <= 20; ++i)
        r[std::uint8_t(7 + i)] = words(37 * i + 1, 1301 * i + 7);
    return r;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TRegisters tableOf(const vsim::TInstrumentSim& sim) {
    TRegisters r;
    for (std::uint8_t n : sim.registerNumbers())
        r[n] = sim.reg(n);
    return r;
}

QString differing(const TRegisters& expected, const TRegisters& actual) {
    QStringList lines;
    for (const auto& [n, value] : expected) {
        const auto found = actual.find(n);
        if (found == actual.end() || found->second != value)
            lines << QString("register %1: %2, not %3")
                         .arg(n)
                         .arg(found == actual.end() ? QString("-") : QString::number(found->second))
                         .arg(value);
    }
    return lines.join('\n');
}

} // namespace

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TRegisters)

class TValueParityTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_valuesAsReadGoBackBitForBit_data();
    void roundTrip_valuesAsReadGoBackBitForBit();
    void typed_numberTakesTheSeparatorOfTheWindowsLanguage_data();
    void typed_numberTakesTheSeparatorOfTheWindowsLanguage();
};

void TValueParityTest::roundTrip_valuesAsReadGoBackBitForBit_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TRegisters>("registers");

    QTest::newRow("alarm 33.33 %") << Model::RGauge << TRegisters{{14, words(50, 3333)}};
    QTest::newRow("rescaled output 12.37-87.69 %")
        << Model::RGauge << TRegisters{{20, words(8769, 1237)}};
    QTest::newRow("linearisation") << Model::RGauge << gaugeLinearisation();
    QTest::newRow("LED thresholds") << Model::RGauge
                                    << TRegisters{{9, words(2223, 1111)},
                                                  {10, words(4441, 3337)},
                                                  {11, words(6661, 5557)},
                                                  {12, words(8887, 7777)},
                                                  {13, words(10000, 9991)}};
    // The spin edits offer 1-100 and 0-1000: 250 and 1023 show as 100 and 1000.
    QTest::newRow("PID beyond the spin edits")
        << Model::RGauge << TRegisters{{15, 250}, {32, tenBits(1023, 1001, 3)}};
    QTest::newRow("custom limits in hundredths")
        << Model::RGauge
        << TRegisters{{17, 1234}, {18, 160017}, {39, 1234}, {40, 160017}, {14, words(50, 3333)}};
    QTest::newRow("K-BAROSTAT linearisation") << Model::KBarostat << gaugeLinearisation(true);
    QTest::newRow("N-TIDE flow table") << Model::NTide << flowTable();
}

void TValueParityTest::roundTrip_valuesAsReadGoBackBitForBit() {
    QFETCH(Model, model);
    QFETCH(TRegisters, registers);
    TLocaleGuard locale("it_IT");

    TRegisters defaults;
    const auto prepare = [&](vsim::TInstrumentSim& sim) {
        defaults = tableOf(sim);
        for (const auto& [n, value] : registers)
            sim.setReg(n, value);
    };
    // The command line's instrument on COM4 starts alike; the window connects to COM3.
    TSimulatedPorts* portsOfWindow = nullptr;
    vsim::TInstrumentSim* cliSim = nullptr;
    TConnectedWindow w(model, model == Model::KBarostat ? QStringList{"-sviluppo"} : QStringList{},
                       [&](vsim::TInstrumentSim& sim) { prepare(sim); });
    QVERIFY(w.connected);
    portsOfWindow = &w.ports;
    cliSim = &portsOfWindow->add("COM4", model);
    prepare(*cliSim);
    const TRegisters read = tableOf(w.sim);

    // Upload with no edit: every register is written with the value it was read with.
    w.sim.clearRequests();
    w.w.messages.answers.push_back(false);
    w.w.action("UploadAction")->trigger();
    QVERIFY(w.w.waitForJob());
    QVERIFY(!writtenRegisters(w.sim).empty());
    for (const auto& request : requestsOf(w.sim, 'R')) {
        if (request.size() != 7 || request[2] != '=')
            continue;
        const std::uint32_t value = std::uint32_t(request[3]) << 24 |
                                    std::uint32_t(request[4]) << 16 |
                                    std::uint32_t(request[5]) << 8 | request[6];
        QCOMPARE(value, read.at(request[1]));
    }
    QCOMPARE(differing(read, tableOf(w.sim)), QString());
    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());

    // The window's Save is the command line's, byte for byte.
    QTemporaryDir folder;
    const QString windowFile = folder.filePath("window.cfg");
    const QString cliFile = folder.filePath("cli.cfg");
    w.w.messages.fileNames.push_back(windowFile);
    w.w.action("SaveAction")->trigger();
    TCliOptions options;
    options.readTimeoutMs = TWindowsUnderTest::ReplyTimeoutMs;
    options.sleeper = &w.w.sleeper;
    options.directory = TPortDirectory(w.w.noMachinePorts.path());
    options.terminal = false;
    const auto cli = [&](const QStringList& args) {
        return captureCli(
            [&](QTextStream& out, QTextStream& err) { return runCli(args, out, err, options); });
    };
    const TCliRun saved = cli({"save", "COM4", cliFile});
    QCOMPARE(saved.status, int(CliOk));
    QCOMPARE(contentOf(windowFile), contentOf(cliFile));

    // Open + Upload of the command line's file onto an instrument that holds something else:
    // the command line then finds the instrument equal to the file.
    for (const auto& [n, value] : registers)
        w.sim.setReg(n, defaults.at(n));
    w.w.messages.fileNames.push_back(cliFile);
    w.w.action("OpenAction")->trigger();
    w.w.messages.answers.push_back(false);
    w.w.action("UploadAction")->trigger();
    QVERIFY(w.w.waitForJob());
    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());
    w.w.main().FormClose();
    const TCliRun diff = cli({"diff", "COM3", cliFile});
    QCOMPARE(diff.out, QString());
    QCOMPARE(diff.status, int(CliOk));
}

void TValueParityTest::typed_numberTakesTheSeparatorOfTheWindowsLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("typed");

    QTest::newRow("Italian window, comma") << "en_GB"
                                           << "Italiano"
                                           << "2,5";
    QTest::newRow("Italian window, the locale's point") << "en_GB"
                                                        << "Italiano"
                                                        << "2.5";
    QTest::newRow("English window, point") << "it_IT"
                                           << "English"
                                           << "2.5";
    QTest::newRow("English window, the locale's comma") << "it_IT"
                                                        << "English"
                                                        << "2,5";
}

void TValueParityTest::typed_numberTakesTheSeparatorOfTheWindowsLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, typed);
    TLocaleGuard guard(locale);
    TConnectedWindow w(Model::RGauge);
    QVERIFY(w.connected);
    w.w.main().setLanguage(language);
    // Typed and uploaded without leaving the edit: 2.5 bar of the 0-16 bar scale.
    w.edit("AlarmThresholdEdit")->setText(typed);
    w.w.main().formToData();
    QCOMPARE(gauge(w.data()).alarmThreshold, 15.625);
    w.w.main().setLanguage("English");
}

QTEST_MAIN(TValueParityTest)
#include "tst_value_parity.moc"
