// The window and "vestrima-cli calibrate" run the same calibration: the same step scripts, driven
// through the window's buttons and through the command's step lines against two simulators that
// start alike, must send the instrument the same commands and writes and leave the same points in
// the instrument history.

#include "support/window_fixture.h"

#include "app/cli/cli_calibrate.h"
#include "history/certificate.h"
#include "history/history_store.h"
#include "i18n/translator.h"
#include "ui/calibration_details_form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using vsim::Model;

namespace {

enum class Do { In, Out, Lin, Stop, Finish, Leave, Silence, Answer };

struct TStep {
    Do what;
    const char* point = "";             // a caption ("4mA"), or the flow row
    int value = 0;                      // the raw output value, or the velocity of a flow row
    std::set<std::uint8_t> silent = {}; // with Silence: the registers that stop answering
};

struct TScript {
    const char* name;
    Model model;
    std::vector<TStep> steps;
    // The command's input type where the instrument may not answer for its own at the start.
    const char* input = nullptr;
};

// The window's control names of a caption: rGaugeFourInButton, rGaugeFourOutEdit, nTideFourEdit.
QString captionPart(const QString& caption, Model model) {
    const std::map<QString, std::pair<QString, QString>> parts{
        {"0V", {"ZeroV", "Zero"}}, {"0mA", {"ZeromA", "ZeromA"}},  {"4mA", {"Four", "Four"}},
        {"10V", {"Ten", "Ten"}},   {"20mA", {"Twenty", "Twenty"}},
    };
    const auto& p = parts.at(caption);
    return model == Model::NTide ? p.second : p.first;
}

// A request that changes or drives the instrument: everything but the plain register reads and
// the identification, which the two front ends need in different numbers (the window read the
// whole table at connection, the command reads what it needs when it needs it).
std::vector<std::vector<std::uint8_t>> acting(const vsim::TInstrumentSim& sim) {
    std::vector<std::vector<std::uint8_t>> kept;
    for (const auto& r : sim.requests()) {
        const bool plainRead = r.size() == 3 && r[0] == 'R' && r[2] == '?';
        const bool identification = r.size() == 2 && r[0] == '*';
        if (!plainRead && !identification)
            kept.push_back(r);
    }
    return kept;
}

QString pointsText(const std::vector<TCalibrationPointRecord>& points) {
    QStringList lines;
    for (const TCalibrationPointRecord& p : points)
        lines << QStringLiteral("%1 %2 reg %3 %4 raw %5 %6 -> %7 %8")
                     .arg(p.direction, p.point)
                     .arg(p.registerNumber)
                     .arg(p.lowPoint ? "low" : "high")
                     .arg(p.rawSent ? QString::number(*p.rawSent) : QStringLiteral("-"))
                     .arg(p.asFound)
                     .arg(p.asLeft)
                     .arg(p.succeeded ? "ok" : "failed");
    return lines.join('\n');
}

// Every point of every session of the instrument with this serial number, oldest first.
std::vector<TCalibrationPointRecord> historyPoints(std::uint32_t serial) {
    const THistoryStore store(historyConnectionFromSettings());
    std::vector<TCalibrationSession> sessions = store.calibrationSessions(serial);
    std::reverse(sessions.begin(), sessions.end());
    std::vector<TCalibrationPointRecord> points;
    for (const TCalibrationSession& s : sessions) {
        const std::optional<TCalibrationSession> full = store.calibrationSession(s.id);
        points.insert(points.end(), full->points.begin(), full->points.end());
    }
    return points;
}

// The certificate rows of every session of the instrument, oldest first, without what names the
// session and the instrument (number, serial, time): direction, point, register, half, value
// sent, as found, as left, difference, result.
QStringList certificateRows(std::uint32_t serial) {
    const THistoryStore store(historyConnectionFromSettings());
    std::vector<TCalibrationSession> sessions = store.calibrationSessions(serial);
    std::reverse(sessions.begin(), sessions.end());
    QStringList rows;
    for (const TCalibrationSession& s : sessions) {
        const QList<QByteArray> lines =
            certificateCsv(*store.calibrationSession(s.id), TTranslator::instance())
                .trimmed()
                .split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            rows << QString::fromUtf8(lines[i].trimmed()).section(',', 4);
    }
    return rows;
}

// The technician gives the tolerance in the dialog that the end of a session opens.
void giveTolerance(const QString& counts) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TCalibrationDetailsForm*>(top);
        if (dialog && dialog->isVisible()) {
            dialog->findChild<QLineEdit*>("ToleranceEdit")->setText(counts);
            dialog->findChild<QAbstractButton*>("OkButton")->click();
        }
    }
}

// A tolerance some points meet and others do not: the simulator moves the words by various counts.
const QString Tolerance = QStringLiteral("300");

void prepare(vsim::TInstrumentSim& sim, std::uint32_t serial) {
    sim.setReg(sim.model() == Model::NTide ? 1 : 16, serial);
    sim.setMeasuredInput(6560, 30123);
}

const std::vector<TScript>& scripts() {
    static const std::vector<TScript> table{
        {"input points, finish",
         Model::RGauge,
         {{Do::In, "4mA"}, {Do::In, "20mA"}, {Do::In, "0V"}, {Do::Finish}}},
        {"output points, stop",
         Model::RGauge,
         {{Do::Out, "4mA", 1200}, {Do::Out, "4mA", 1210}, {Do::Out, "10V", 30000}, {Do::Stop}}},
        {"K-BAROSTAT output then input",
         Model::KBarostat,
         {{Do::Out, "20mA", 50000}, {Do::Stop}, {Do::In, "10V"}, {Do::Finish}}},
        {"N-TIDE output and flow rows",
         Model::NTide,
         {{Do::Out, "0mA", 900},
          {Do::Stop},
          {Do::Lin, "12", 350},
          {Do::Lin, "1", 20},
          {Do::Finish}}},
        {"a refused step",
         Model::RGauge,
         {{Do::Silence, "", 0, {2}}, {Do::In, "4mA"}, {Do::Answer}, {Do::In, "4mA"}, {Do::Finish}},
         "4-20mA"},
        {"unreadable configuration register",
         Model::RGauge,
         {{Do::Silence, "", 0, {2}},
          {Do::Out, "4mA", 1200},
          {Do::Answer},
          {Do::Out, "4mA", 1200},
          {Do::Stop}}},
        {"leaving mid-calibration", Model::NTide, {{Do::Out, "20mA", 40000}, {Do::Leave}}},
    };
    return table;
}

} // namespace

class TCalibrationParityTest : public QObject {
    Q_OBJECT
private slots:
    void sameRequestsAndHistoryFromBothFrontEnds_data();
    void sameRequestsAndHistoryFromBothFrontEnds();
};

void TCalibrationParityTest::sameRequestsAndHistoryFromBothFrontEnds_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < scripts().size(); ++i)
        QTest::newRow(scripts()[i].name) << int(i);
}

void TCalibrationParityTest::sameRequestsAndHistoryFromBothFrontEnds() {
    QFETCH(int, index);
    const TScript& script = scripts()[std::size_t(index)];
    const std::uint32_t windowSerial = (26u << 16) | std::uint32_t(100 + index);
    const std::uint32_t cliSerial = (26u << 16) | std::uint32_t(200 + index);

    // Through the window.
    TSimulatedPorts ports;
    vsim::TInstrumentSim& windowSim = ports.add("COM3", script.model);
    vsim::TInstrumentSim& cliSim = ports.add("COM4", script.model);
    prepare(windowSim, windowSerial);
    prepare(cliSim, cliSerial);
    {
        TWindowsUnderTest w({"-Service"});
        QVERIFY(w.connectTo(entryOf(script.model)));
        const bool tide = script.model == Model::NTide;
        // A page without a trend: the trends' live readings would come between the steps, which
        // go to the worker while the window goes on.
        w.control<QTabWidget>("PageControl")
            ->setCurrentWidget(
                w.control(tide ? "nTideOutputTabSheet" : "rGaugeConfigurationTabSheet"));
        windowSim.clearRequests();
        auto button = [&](const QString& name) {
            auto* b = w.main().findChild<QAbstractButton*>(name);
            QVERIFY2(b && b->isEnabled(), qPrintable(name));
            b->click();
            // The step goes to the worker; the next one waits for its result.
            QVERIFY(QTest::qWaitFor([&] { return !w.main().windowState().jobRunning(); },
                                    TWindowsUnderTest::WaitMs));
        };
        for (const TStep& step : script.steps) {
            const QString caption = QString::fromLatin1(step.point);
            switch (step.what) {
            case Do::In:
                button("rGauge" + captionPart(caption, script.model) + "InButton");
                break;
            case Do::Out: {
                const QString base = tide ? "nTide" + captionPart(caption, script.model)
                                          : "rGauge" + captionPart(caption, script.model) + "Out";
                w.main().findChild<QLineEdit*>(base + "Edit")->setText(QString::number(step.value));
                button(base + "Button");
                break;
            }
            case Do::Lin:
                w.main()
                    .findChild<QLineEdit*>("LinLwEdit" + caption)
                    ->setText(QString::number(step.value));
                button("Button" + caption);
                break;
            case Do::Stop:
                button(tide ? "StopCalibrationNTideButton" : "StopCalibrationButton");
                giveTolerance(Tolerance);
                break;
            case Do::Finish:
                w.action("FinishCalibrationAction")->trigger();
                giveTolerance(Tolerance);
                break;
            case Do::Leave:
                w.action("DisconnectAction")->trigger();
                giveTolerance(Tolerance);
                break;
            case Do::Silence:
                windowSim.setSilentRegisters(step.silent);
                break;
            case Do::Answer:
                windowSim.setSilentRegisters({});
                break;
            }
        }
    }

    // Through the command, one step a line.
    std::vector<std::pair<qsizetype, TStep>> switches; // simulator switches by line
    QStringList stepLines;
    for (const TStep& step : script.steps) {
        switch (step.what) {
        case Do::In:
            stepLines << QStringLiteral("in %1").arg(step.point);
            break;
        case Do::Out:
            stepLines << QStringLiteral("out %1 %2").arg(step.point).arg(step.value);
            break;
        case Do::Lin:
            stepLines << QStringLiteral("lin %1 %2").arg(step.point).arg(step.value);
            break;
        case Do::Stop:
            stepLines << QStringLiteral("end");
            break;
        case Do::Finish:
            stepLines << QStringLiteral("finish");
            break;
        case Do::Leave:
            break; // the end of the input
        case Do::Silence:
        case Do::Answer:
            switches.push_back({stepLines.size(), step});
            break;
        }
    }
    // The simulator switches fall between lines: the command runs in pieces around them.
    TCalibrateOptions options;
    options.readTimeoutMs = TWindowsUnderTest::ReplyTimeoutMs;
    options.openTimeoutMs = 2000;
    QTemporaryDir noMachinePorts;
    options.directory = TPortDirectory(noMachinePorts.path());
    options.recordHistory = true;
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    QStringList cliArgs{"COM4", "--tolerance", Tolerance};
    if (script.input)
        cliArgs << QStringLiteral("--input=%1").arg(script.input);
    cliSim.clearRequests();
    if (switches.empty()) {
        QString text = stepLines.join('\n') + '\n';
        QTextStream in(&text);
        options.in = &in;
        runCalibrateCommand(cliArgs, outStream, errStream, options);
    } else {
        // A session with a switch in the middle: the steps before it, the switch, the rest
        // (silence only ever comes around whole steps, so two sessions give the same points).
        qsizetype from = 0;
        for (std::size_t i = 0; i <= switches.size(); ++i) {
            const qsizetype to = i < switches.size() ? switches[i].first : stepLines.size();
            QStringList part = stepLines.mid(from, to - from);
            // A session that ends between the pieces ends as its script says at the last one.
            if (!part.isEmpty()) {
                QString text = part.join('\n') + '\n';
                QTextStream in(&text);
                options.in = &in;
                runCalibrateCommand(cliArgs, outStream, errStream, options);
            }
            if (i < switches.size()) {
                if (switches[i].second.what == Do::Silence)
                    cliSim.setSilentRegisters(switches[i].second.silent);
                else
                    cliSim.setSilentRegisters({});
            }
            from = to;
        }
    }

    const auto windowRequests = acting(windowSim);
    const auto cliRequests = acting(cliSim);
    QCOMPARE(cliRequests, windowRequests);
    QVERIFY(!windowRequests.empty() || script.steps.size() <= 2);
    const QString windowPoints = pointsText(historyPoints(windowSerial));
    const QString cliPoints = pointsText(historyPoints(cliSerial));
    QCOMPARE(cliPoints, windowPoints);
    QVERIFY(!windowPoints.isEmpty());
    const QStringList windowRows = certificateRows(windowSerial);
    QCOMPARE(certificateRows(cliSerial), windowRows);
    // The tolerance given in the dialog and on the command line judged every point.
    for (const QString& row : windowRows)
        QVERIFY2(!row.endsWith(",done"), qPrintable(row));
    QCOMPARE(windowRows.size(), qsizetype(historyPoints(windowSerial).size()));
    // Input and output points keep their calibration word, never the whole register.
    for (const TCalibrationPointRecord& p : historyPoints(windowSerial)) {
        if (p.direction != QLatin1String("flow")) {
            QVERIFY(p.asFound <= 0xFFFFu);
            QVERIFY(p.asLeft <= 0xFFFFu);
        }
    }
}

QTEST_MAIN(TCalibrationParityTest)
#include "tst_calibration_parity.moc"
