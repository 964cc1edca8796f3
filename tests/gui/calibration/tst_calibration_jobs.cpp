// The calibration steps and the console's exchanges run on the communication worker: while one
// waits for an instrument that does not answer the window goes on handling its events, with the
// step's controls and the window's actions locked; an instrument unplugged meanwhile ends the job
// with the step's own message, and the window is free again afterwards. A window closed while a
// job is on the wire drops it without harm.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "support/replug_port.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

// A text of the table: a message key of the language files (its %1 the console's register 2), or
// the text itself.
QString shownText(const QString& text) {
    if (!text.startsWith(QLatin1String("MSG_")))
        return text;
    QString shown = TTranslator::instance().message(text);
    return shown.contains(QLatin1String("%1")) ? shown.arg(2) : shown;
}

// A reply time-out no step reaches in these cases: a job on a silent instrument stays on the wire
// until the test unplugs the instrument, whatever the machine's load.
constexpr int LongReplyTimeoutMs = 60000;

// The windows at the development level connected to one simulated instrument. Its port is a
// link that an unplug removes (as for a USB adapter pulled out): the window's worker, trying to
// open it again, never finds another program's pseudo-terminal under the old name.
class TJobWindow {
public:
    explicit TJobWindow(Model model_)
        : model(model_), simulator(std::make_unique<vsim::TInstrumentSim>(model_)), sim(*simulator),
          w({"-sviluppo"}) {
        port.plugHangingUp(sim);
        TIsolatedPorts::name({{"COM3", port.path()}});
        w.main().readTimeoutMs = LongReplyTimeoutMs;
        connected = w.connectTo(entryOf(model));
    }
    QAbstractButton* button(const QString& name) {
        return w.main().findChild<QAbstractButton*>(name);
    }
    QLineEdit* edit(const QString& name) { return w.main().findChild<QLineEdit*>(name); }
    bool jobRunning() { return w.main().windowState().jobRunning(); }
    bool waitForJob() {
        return QTest::qWaitFor([this] { return !jobRunning(); }, TWindowsUnderTest::WaitMs);
    }
    // A click, waited for until the window has taken the job's result.
    bool click(const QString& name) {
        button(name)->click();
        return waitForJob();
    }

    TIsolatedPorts isolated;
    TReplugPort port;
    Model model;
    std::unique_ptr<vsim::TInstrumentSim> simulator;
    vsim::TInstrumentSim& sim;
    TWindowsUnderTest w;
    bool connected = false;
};

using TAct = std::function<bool(TJobWindow&)>;

TAct typed(const QString& edit, const QString& text, TAct then = {}) {
    return [=](TJobWindow& c) {
        c.edit(edit)->setText(text);
        return then ? then(c) : true;
    };
}
TAct confirmed(TAct then = {}) {
    return [=](TJobWindow& c) {
        c.w.messages.okCancelAnswers = {true};
        return then ? then(c) : true;
    };
}
TAct clicked(const QString& name) {
    return [=](TJobWindow& c) { return c.click(name); };
}

} // namespace

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TAct)

class TCalibrationJobsTest : public QObject {
    Q_OBJECT

private slots:
    void job_windowAnswersMeanwhileAndAnUnplugIsTold_data();
    void job_windowAnswersMeanwhileAndAnUnplugIsTold();
    void job_windowClosedWhileOnTheWireDropsIt();
    void job_windowClosedWhileAFirstOutputPointIsOnTheWireEndsTheCalibration();
};

void TCalibrationJobsTest::job_windowAnswersMeanwhileAndAnUnplugIsTold_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TAct>("before");  // with the instrument answering
    QTest::addColumn<TAct>("prepare"); // the values the action is asked with
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("notice");   // the box's text, when the action tells in a notice
    QTest::addColumn<QString>("error");    // the error box's text, when it raises one
    QTest::addColumn<bool>("calibrating"); // an output calibration runs afterwards

    const TAct none = [](TJobWindow&) { return true; };
    const TAct start = typed("rGaugeFourOutEdit", "1200", clicked("rGaugeFourOutButton"));

    QTest::newRow("input point") << Model::RGauge << none << confirmed() << "rGaugeFourInButton"
                                 << "MSG_CAL_STEP_FAILED" << QString() << false;
    // Without the configuration word no output calibration begins.
    QTest::newRow("output point, first")
        << Model::RGauge << none << typed("rGaugeFourOutEdit", "1200") << "rGaugeFourOutButton"
        << "MSG_CAL_CONFIG_NOT_READ" << QString() << false;
    QTest::newRow("output point, next")
        << Model::RGauge << start << typed("rGaugeTenOutEdit", "3000") << "rGaugeTenOutButton"
        << "MSG_CAL_STEP_FAILED" << QString() << true;
    // The word could not go back: the stop can be repeated.
    QTest::newRow("output stop") << Model::RGauge << start << none << "StopCalibrationButton"
                                 << QString() << "Unable to write" << true;
    QTest::newRow("flow row") << Model::NTide << none << typed("LinLwEdit12", "150", confirmed())
                              << "Button12"
                              << "MSG_CAL_STEP_FAILED" << QString() << false;
    QTest::newRow("live reading") << Model::NTide << none << none << "nTideReadDigButton"
                                  << QString() << "MSG_LIVE_READ_FAILED" << false;
    QTest::newRow("console read") << Model::RGauge << none << typed("RegEdit", "2") << "ReadButton"
                                  << QString() << "MSG_REGISTER_NO_ANSWER" << false;
    QTest::newRow("console write")
        << Model::RGauge << none << typed("RegEdit", "9", typed("WriteValEdit", "12"))
        << "WriteButton" << QString() << "Unable to write" << false;
}

void TCalibrationJobsTest::job_windowAnswersMeanwhileAndAnUnplugIsTold() {
    QFETCH(Model, model);
    QFETCH(TAct, before);
    QFETCH(TAct, prepare);
    QFETCH(QString, button);
    QFETCH(QString, notice);
    QFETCH(QString, error);
    QFETCH(bool, calibrating);

    TJobWindow c(model);
    QVERIFY(c.connected);
    QVERIFY(before(c));
    QVERIFY(prepare(c));
    QAbstractButton* clicked = c.button(button);
    QVERIFY(clicked && clicked->isEnabled());
    c.sim.setSilent(true);
    c.sim.clearRequests();

    // An event queued before the click is handled while the job waits on the wire: the click
    // returned at once, and the job is still out when the event comes.
    bool served = false;
    bool onTheWire = false;
    bool locked = false;
    QTimer::singleShot(0, &c.w.main(), [&] {
        served = true;
        onTheWire = c.jobRunning();
        locked = !clicked->isEnabled() && !c.w.action("UpdateAction")->isEnabled() &&
                 !c.w.action("DisconnectAction")->isEnabled();
    });
    clicked->click();
    QVERIFY(QTest::qWaitFor([&] { return served; }, TWindowsUnderTest::WaitMs));
    QVERIFY(onTheWire);
    QVERIFY(locked);
    QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, TWindowsUnderTest::WaitMs));
    QVERIFY(c.jobRunning());

    // Unplugged while the instrument keeps the window's request unanswered.
    c.sim.disconnectNow();
    QVERIFY(c.waitForJob());
    const auto notices = c.w.messages.of(Kind::Notice);
    const auto errors = c.w.messages.of(Kind::Error);
    QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
    QCOMPARE(errors.size(), error.isEmpty() ? 0 : 1);
    if (!notice.isEmpty())
        QCOMPARE(notices.front().text, shownText(notice));
    if (!error.isEmpty())
        QCOMPARE(errors.front().text, shownText(error));

    // Free again: the button and the actions as the state after the step says, and the same
    // action tells the same once more.
    QVERIFY(clicked->isEnabled());
    QCOMPARE(c.w.main().windowState().outputCalibrationRunning(), calibrating);
    QCOMPARE(c.w.action("UpdateAction")->isEnabled(), !calibrating);
    c.w.messages.shown.clear();
    QVERIFY(prepare(c));
    QVERIFY(c.click(button));
    QCOMPARE(c.w.messages.of(Kind::Notice).size() + c.w.messages.of(Kind::Error).size(), 1);
}

// The window closed while a step waits on a silent instrument: the job is given up, its late end
// changes nothing and nothing is shown.
void TCalibrationJobsTest::job_windowClosedWhileOnTheWireDropsIt() {
    TJobWindow c(Model::RGauge);
    QVERIFY(c.connected);
    c.sim.setSilent(true);
    c.w.messages.okCancelAnswers = {true};
    c.button("rGaugeFourInButton")->click();
    QVERIFY(c.jobRunning());
    QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, TWindowsUnderTest::WaitMs));

    c.sim.disconnectNow(); // the worker's stop does not wait out a reply time-out
    c.w.main().close();
    QVERIFY(!c.jobRunning());
    QVERIFY(!c.w.main().currentCommThread());
    QTest::qWait(0); // a late end reaches the window, if one was still queued
    QVERIFY(!c.jobRunning());
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    QVERIFY(c.w.messages.of(Kind::Error).isEmpty());
}

// The window closed while the first point of an output calibration is still on its way: the
// point reaches the instrument, so the close waits for it and puts the configuration word back.
void TCalibrationJobsTest::job_windowClosedWhileAFirstOutputPointIsOnTheWireEndsTheCalibration() {
    TJobWindow c(Model::RGauge);
    QVERIFY(c.connected);
    const std::uint32_t original = 0x9; // output 0-10V in bits 2-3
    c.sim.setReg(2, original);
    c.sim.setReplyDelayMs(50);
    c.edit("rGaugeFourOutEdit")->setText("1200");
    c.button("rGaugeFourOutButton")->click();
    QVERIFY(c.jobRunning());

    c.w.main().close();
    QVERIFY(!c.jobRunning());
    QCOMPARE(c.sim.reg(6) & 0xFFFFu, 1200u); // the point went out
    QCOMPARE(c.sim.reg(2), original);        // and the output type is back
    QVERIFY(c.w.messages.of(Kind::Error).isEmpty());
}

QTEST_MAIN(TCalibrationJobsTest)
#include "tst_calibration_jobs.moc"
