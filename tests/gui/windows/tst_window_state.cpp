// The window's state object says what the window is doing, and the actions follow it: idle, the
// demo, an output calibration that locks the frame (R-GAUGE) or leaves the file actions usable
// (N-TIDE), for models with and without a demo mode. A restored snapshot comes in only where the
// state takes a configuration, whatever a control shows.

#include "support/window_fixture.h"

#include "ui/window_state.h"

#include <QAction>
#include <QTabWidget>
#include <QtTest>

using vsim::Model;

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TWindowMode)

namespace {
enum class TEnter { Nothing, Demo, OutputCalibration };
}
Q_DECLARE_METATYPE(TEnter)

class TWindowStateTest : public QObject {
    Q_OBJECT

private slots:
    void actions_followTheWindowState_data();
    void actions_followTheWindowState();
    void pages_followTheLevel();
};

void TWindowStateTest::actions_followTheWindowState_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TEnter>("enter");
    QTest::addColumn<TWindowMode>("mode");
    QTest::addColumn<QStringList>("enabled");

    const QStringList files{"DisconnectAction", "OpenAction",   "SaveAction",
                            "UpdateAction",     "UploadAction", "Psw1Action"};
    QTest::newRow("R-GAUGE idle") << Model::RGauge << TEnter::Nothing << TWindowMode::Idle
                                  << (files + QStringList{"StartDemoAction"});
    QTest::newRow("R-GAUGE demo") << Model::RGauge << TEnter::Demo << TWindowMode::Demo
                                  << QStringList{"StopDemoAction"};
    QTest::newRow("R-GAUGE output calibration") << Model::RGauge << TEnter::OutputCalibration
                                                << TWindowMode::OutputCalibration << QStringList{};
    // The N-TIDE has no demo mode.
    QTest::newRow("N-TIDE idle") << Model::NTide << TEnter::Nothing << TWindowMode::Idle << files;
    QTest::newRow("N-TIDE output calibration")
        << Model::NTide << TEnter::OutputCalibration << TWindowMode::OutputCalibration << files;
}

void TWindowStateTest::actions_followTheWindowState() {
    QFETCH(Model, model);
    QFETCH(TEnter, enter);
    QFETCH(TWindowMode, mode);
    QFETCH(QStringList, enabled);

    TConnectedWindow c(model, {"-Service"});
    QVERIFY(c.connected);
    TDeviceConfigurationForm& main = c.w.main();
    QVERIFY(main.windowState().is(TWindowMode::Idle));
    QVERIFY(main.windowState().serviceLevel());
    const QString prefix = model == Model::NTide ? "nTideFour" : "rGaugeFourOut";
    switch (enter) {
    case TEnter::Nothing:
        break;
    case TEnter::Demo:
        c.w.messages.answers = {false};
        c.w.action("StartDemoAction")->trigger();
        break;
    case TEnter::OutputCalibration:
        c.edit(prefix + "Edit")->setText("1200");
        c.find<QAbstractButton>(prefix + "Button")->click();
        QVERIFY(c.w.waitForJobs()); // the point goes out on the worker
        break;
    }
    QVERIFY(main.windowState().is(mode));
    for (const char* name : {"DisconnectAction", "OpenAction", "SaveAction", "UpdateAction",
                             "UploadAction", "Psw1Action", "StartDemoAction", "StopDemoAction"})
        QVERIFY2(c.w.action(name)->isEnabled() == enabled.contains(name), name);
    QCOMPARE(c.w.control("StartDemoToolButton")->isEnabled(), enabled.contains("StartDemoAction"));
    // The stop button of the model's output calibration is usable exactly while one runs, and
    // the window puts it back from the state whatever its flag was set to.
    auto* stop =
        c.w.control(model == Model::NTide ? "StopCalibrationNTideButton" : "StopCalibrationButton");
    const bool calibrating = mode == TWindowMode::OutputCalibration;
    QCOMPARE(stop->isEnabled(), calibrating);
    stop->setEnabled(!calibrating);
    main.applyWindowState();
    QCOMPARE(stop->isEnabled(), calibrating);
    QVERIFY(!c.w.control("StopCalibrationInputButton")->isEnabled());
    // A configuration comes in where the state says so; a control's flag does not decide it.
    QCOMPARE(main.windowState().takesConfiguration(), enabled.contains("OpenAction"));
    c.w.action("OpenAction")->setEnabled(!enabled.contains("OpenAction"));
    QCOMPARE(main.windowState().takesConfiguration(), enabled.contains("OpenAction"));
    main.applyWindowState();
    QCOMPARE(c.w.action("OpenAction")->isEnabled(), enabled.contains("OpenAction"));

    // Back to idle: the actions are free again.
    if (enter == TEnter::Demo)
        c.w.action("StopDemoAction")->trigger();
    if (enter == TEnter::OutputCalibration)
        c.find<QAbstractButton>(model == Model::NTide ? "StopCalibrationNTideButton"
                                                      : "StopCalibrationButton")
            ->click();
    QVERIFY(c.w.waitForJobs());
    QVERIFY(main.windowState().is(TWindowMode::Idle));
    QCOMPARE(c.w.action("UploadAction")->isEnabled(), true);
    QVERIFY(!stop->isEnabled());
    QCOMPARE(c.w.action("StopDemoAction")->isEnabled(), false);
}

// The input tab shows by its model's rule at the level the state holds; the register console in
// development work only. The window shows the pages the state says, whatever was done to a tab.
void TWindowStateTest::pages_followTheLevel() {
    struct Case {
        TInputTab rule;
        bool service;
        bool development;
        bool shown;
    };
    const Case cases[] = {
        {TInputTab::Always, false, false, true},
        {TInputTab::DevelopmentMode, true, false, false},
        {TInputTab::DevelopmentMode, true, true, true},
        {TInputTab::ServiceLevel, false, false, false},
        {TInputTab::ServiceLevel, true, false, true},
    };
    for (const Case& k : cases) {
        TWindowState state;
        state.setInputTabRule(k.rule);
        state.setServiceLevel(k.service);
        state.setDevelopmentMode(k.development);
        QCOMPARE(state.inputTabShown(), k.shown);
        QCOMPARE(state.serviceTabShown(), k.development);
    }

    TConnectedWindow c(Model::NTide, {"-Service"});
    QVERIFY(c.connected);
    TDeviceConfigurationForm& main = c.w.main();
    auto* tabs = c.w.control<QTabWidget>("PageControl");
    const auto shown = [&](const char* page) {
        return tabs->isTabVisible(tabs->indexOf(c.w.control(page)));
    };
    QVERIFY(shown("nTideInputTabSheet"));
    QVERIFY(!shown("ServiceTabSheet"));
    main.setTabVisible(c.w.control("nTideInputTabSheet"), false);
    main.setTabVisible(c.w.control("ServiceTabSheet"), true);
    main.applyWindowState();
    QVERIFY(shown("nTideInputTabSheet"));
    QVERIFY(!shown("ServiceTabSheet"));
}

QTEST_MAIN(TWindowStateTest)
#include "tst_window_state.moc"
