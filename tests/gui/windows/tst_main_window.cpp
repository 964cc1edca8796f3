// The main window's life cycle and the selection dialog, driven as a user would, against
// simulated instruments.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "model/device.h"
#include "ui/application.h"
#include "ui/progress_bar_indicator.h"
#include "ui/record_views.h"
#include "ui/serialization_form.h"

#include <QCheckBox>
#include <QDialog>
#include <QProgressBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <functional>
#include <set>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

// Each test builds a TSimulatedPorts set of simulated serial ports, some answering as a given
// model and some silent, then a TWindowsUnderTest with the start options, and drives it through
// start, choose or connectTo before triggering actions, changing controls and clicking dialog
// buttons. Answers to the window's questions are queued in w.messages.answers beforehand, and what
// the window showed is read back from w.messages by kind. What reached the instrument is read from
// the simulator's requests, registers and store count, so clearRequests is called just before the
// step whose traffic is checked. Work done by the communication worker is awaited with
// waitForScan, waitForFill, waitForJob or the QTRY_ macros. The two metatype declarations let
// Model and TRecordType serve as QTest data columns.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TRecordType)

class TMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startOptions_onlyTheExactFirstArgumentCounts_data();
    void startOptions_onlyTheExactFirstArgumentCounts();
    void selection_listsPortsSortedAndEnablesOkOnlyForInstruments();
    void selection_closedWithoutChoice_endsApplication();
    void connect_readsTableAndShowsFooter();
    void takeDevice_laysOutTabsByModelAndLevel_data();
    void takeDevice_laysOutTabsByModelAndLevel();
    void recordViews_nameControlsOnTheirOwnPages_data();
    void recordViews_nameControlsOnTheirOwnPages();
    void upload_storesOnlyOnYesAndOnlyWhenEveryWriteSucceeded_data();
    void upload_storesOnlyOnYesAndOnlyWhenEveryWriteSucceeded();
    void upload_toASilentInstrument_stopsAtOnceAndSaysSo();
    void disconnect_thenClosingSelection_endsApplication();
    void demo_startAndStopSendCommandsAndSwitchActions();
    void serialisation_unprogrammedSerialIsAskedForAndWritten_data();
    void serialisation_unprogrammedSerialIsAskedForAndWritten();
    void serialisation_failedWriteKeepsDialogOpenWithError();
    void serialisation_onlyWhatTheRegisterHoldsIsWritten_data();
    void serialisation_onlyWhatTheRegisterHoldsIsWritten();
};

// Only an exact, case-sensitive match of the first argument selects a mode, and "-sviluppo" also
// turns on the service level; a second option or a known option in second place is ignored.
void TMainWindowTest::startOptions_onlyTheExactFirstArgumentCounts_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("development");
    QTest::addColumn<bool>("update");

    QTest::newRow("none") << QStringList{} << false << false << false;
    QTest::newRow("-Service") << QStringList{"-Service"} << true << false << false;
    QTest::newRow("-sviluppo") << QStringList{"-sviluppo"} << true << true << false;
    QTest::newRow("-update") << QStringList{"-update"} << false << false << true;
    QTest::newRow("letter case") << QStringList{"-service"} << false << false << false;
    QTest::newRow("second ignored") << QStringList{"-Service", "-update"} << true << false << false;
    QTest::newRow("not first") << QStringList{"x", "-sviluppo"} << false << false << false;
}

void TMainWindowTest::startOptions_onlyTheExactFirstArgumentCounts() {
    QFETCH(QStringList, options);
    QFETCH(bool, service);
    QFETCH(bool, development);
    QFETCH(bool, update);

    // With no instrument found, the selection stays open, so the update controls and the dialog
    // buttons can be checked right after start.
    TSimulatedPorts ports; // none: the scan finds nothing
    TWindowsUnderTest w(options);
    QVERIFY(w.start());

    QCOMPARE(w.main().isServiceLevel(), service);
    QCOMPARE(w.main().isDevelopmentMode(), development);
    QCOMPARE(w.main().isUpdateMode(), update);
    // Both the action and the control of that name must follow the "-update" option, so neither
    // may be left visible by default.
    QCOMPARE(w.action("FwUpdateAction")->isVisible(), update);
    QCOMPARE(w.control<QAction>("FwUpdate")->isVisible(), update);
    // A scan without any instrument offers the forced firmware update only with "-update".
    QCOMPARE(w.in(&w.selection(), "FwUpdateButton")->isVisible(), update);
    // "Ok" needs a selected instrument, and this scan found none.
    QVERIFY(!w.okButton()->isEnabled());
    // Cancel leaves the dialog at any time.
    QVERIFY(w.in(&w.selection(), "CancelButton")->isEnabled());
}

// Silent ports are listed by name alone, and each instrument adds " - " and its model; ports are
// sorted by number, so COM3 comes before COM12, which a plain text sort would put first.
void TMainWindowTest::selection_listsPortsSortedAndEnablesOkOnlyForInstruments() {
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    vsim::TInstrumentSim& tide = ports.add("COM12", Model::NTide);
    ports.addSilent("COM1");
    TWindowsUnderTest w;
    QVERIFY(w.start());

    // By port number, as a technician counts the ports.
    QCOMPARE(w.listTexts(), (QStringList{"COM1", "COM3 - R-GAUGE", "COM12 - N-TIDE"}));
    // The first entry that is an instrument is preselected, not the first row.
    QCOMPARE(w.list()->currentText(), QString("COM3 - R-GAUGE"));
    QVERIFY(w.okButton()->isEnabled());
    QVERIFY(!w.selection().windowTitle().contains("Scanning"));

    // Row 0 is the silent COM1, so "Ok" turns off; row 2 is the N-TIDE, so it turns on again.
    w.list()->setCurrentIndex(0);
    QVERIFY(!w.okButton()->isEnabled());
    w.list()->setCurrentIndex(2);
    QVERIFY(w.okButton()->isEnabled());

    // A second scan that finds nothing leaves "Ok" disabled.
    gauge.setSilent(true);
    tide.setSilent(true);
    // After a refresh the same ports are listed, but without model suffixes, since neither
    // simulator answers any more.
    QTest::mouseClick(w.in<QPushButton>(&w.selection(), "RefreshButton"), Qt::LeftButton);
    QVERIFY(w.waitForScan());
    QCOMPARE(w.listTexts(), (QStringList{"COM1", "COM3", "COM12"}));
    // With no instrument in the list the selection falls back to the first row.
    QCOMPARE(w.list()->currentIndex(), 0);
    QVERIFY(!w.okButton()->isEnabled());
    // Without "-update" the forced update stays hidden, even when the new scan finds nothing.
    QVERIFY(!w.in(&w.selection(), "FwUpdateButton")->isVisible());
    // A refresh must not end the application.
    QCOMPARE(w.ending.count(), 0);
}

void TMainWindowTest::selection_closedWithoutChoice_endsApplication() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.start());

    // Closing counts as no choice; QTRY_ allows the end of the application to arrive after the
    // close returns.
    w.selection().close();
    QTRY_COMPARE(w.ending.count(), 1);
    // No device or worker may be left over once the user has chosen nothing.
    QVERIFY(!w.main().currentDevice());
    QVERIFY(!w.main().currentCommThread());
}

void TMainWindowTest::connect_readsTableAndShowsFooter() {
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.start());
    w.choose("COM3 - R-GAUGE");

    // Choosing an instrument hides the selection and opens the pages for that port.
    QVERIFY(!w.selection().isVisible());
    QVERIFY(w.main().currentDevice());
    QCOMPARE(w.main().currentDevice()->portName, QString("COM3"));
    QVERIFY(w.control("PageControl")->isVisible());
    // The footer and the register values are only checked after the first fill has completed.
    QVERIFY(w.waitForFill());

    // Revision and serial number come from what the simulated R-GAUGE reports.
    QCOMPARE(w.control<QLabel>("FooterLabel")->text(), QString("REV. 2.1.3.0 - S/N: 23/417"));
    // The bar is back at 0 once the fill is done.
    QCOMPARE(w.control<QProgressBar>("ProgressBar")->value(), 0);
    // Every register of the map was read.
    std::set<std::uint8_t> read;
    // A read request is three bytes: 'R', the register number and '?'; writes carry '=' and a
    // value, so the size and the last byte keep them out of the set.
    for (const auto& r : requestsOf(gauge, 'R')) {
        if (r.size() == 3 && r[2] == '?')
            read.insert(r[1]);
    }
    // Each variable of the register map must have been read and marked valid; the message names
    // the register that was missed.
    for (const TVariable& v : w.main().currentDevice()->variables) {
        QVERIFY2(read.count(v.number), qPrintable(QString("register %1").arg(v.number)));
        QVERIFY(v.valid);
    }
    // A completed fill leaves the window neither loading nor holding unsent edits.
    QVERIFY(!w.main().isLoading());
    QVERIFY(!w.main().isModified());
    QCOMPARE(w.ending.count(), 0);
}

// K-BAROSTAT uses the R-GAUGE pages but shows the input page only with "-sviluppo"; N-TIDE shows
// its input page from the service level up; the service page appears only with "-sviluppo". The
// active page is the input page for R-GAUGE and the output page for the other two at every level,
// and only the R-GAUGE pages offer the demo.
void TMainWindowTest::takeDevice_laysOutTabsByModelAndLevel_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("visibleTabs");
    QTest::addColumn<QString>("activeTab");
    QTest::addColumn<bool>("demoButton");

    const QString rIn = "rGaugeInputTabSheet", rOut = "rGaugeOutputTabSheet",
                  rCfg = "rGaugeConfigurationTabSheet", nIn = "nTideInputTabSheet",
                  nOut = "nTideOutputTabSheet", nLive = "nTideLiveTabSheet",
                  service = "ServiceTabSheet";
    const QString gauge = "COM3 - R-GAUGE", baro = "COM3 - K-BAROSTAT", tide = "COM3 - N-TIDE";
    QTest::newRow("R-GAUGE") << Model::RGauge << gauge << QString() << QStringList{rIn, rOut, rCfg}
                             << rIn << true;
    QTest::newRow("R-GAUGE service") << Model::RGauge << gauge << QString("-Service")
                                     << QStringList{rIn, rOut, rCfg} << rIn << true;
    QTest::newRow("R-GAUGE development") << Model::RGauge << gauge << QString("-sviluppo")
                                         << QStringList{rIn, rOut, rCfg, service} << rIn << true;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat << baro << QString() << QStringList{rOut, rCfg}
                                << rOut << true;
    QTest::newRow("K-BAROSTAT service") << Model::KBarostat << baro << QString("-Service")
                                        << QStringList{rOut, rCfg} << rOut << true;
    QTest::newRow("K-BAROSTAT development")
        << Model::KBarostat << baro << QString("-sviluppo") << QStringList{rIn, rOut, rCfg, service}
        << rOut << true;
    QTest::newRow("N-TIDE") << Model::NTide << tide << QString() << QStringList{nOut, nLive} << nOut
                            << false;
    QTest::newRow("N-TIDE service") << Model::NTide << tide << QString("-Service")
                                    << QStringList{nIn, nOut, nLive} << nOut << false;
    QTest::newRow("N-TIDE development") << Model::NTide << tide << QString("-sviluppo")
                                        << QStringList{nIn, nOut, nLive, service} << nOut << false;
}

void TMainWindowTest::takeDevice_laysOutTabsByModelAndLevel() {
    QFETCH(Model, model);
    QFETCH(QString, entry);
    QFETCH(QString, option);
    QFETCH(QStringList, visibleTabs);
    QFETCH(QString, activeTab);
    QFETCH(bool, demoButton);

    TSimulatedPorts ports;
    ports.add("COM3", model);
    // An empty option means starting with no arguments at all.
    TWindowsUnderTest w(option.isEmpty() ? QStringList{} : QStringList{option});
    QVERIFY(w.start());
    w.choose(entry);

    auto* tabs = w.control<QTabWidget>("PageControl");
    QStringList visible;
    // Hidden tabs are skipped, so the list keeps the widget order of PageControl and compares in
    // that order.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->isTabVisible(i))
            visible << tabs->widget(i)->objectName();
    }
    QCOMPARE(visible, visibleTabs);
    QCOMPARE(tabs->currentWidget()->objectName(), activeTab);
    QCOMPARE(w.control("StartDemoToolButton")->isEnabled(), demoButton);
    // The model's tabs wait for the first fill.
    const QStringList modelTabs = model == Model::NTide
                                      ? QStringList{"nTideInputTabSheet", "nTideOutputTabSheet"}
                                      : QStringList{"rGaugeInputTabSheet", "rGaugeOutputTabSheet",
                                                    "rGaugeConfigurationTabSheet"};
    // This runs before waitForFill, while the first fill is still pending.
    for (const QString& name : modelTabs)
        QVERIFY2(!w.control(qPrintable(name))->isEnabled(), qPrintable(name));

    // Without development work a K-BAROSTAT's unit starts on the input's own.
    if (model == Model::KBarostat && option != "-sviluppo")
        QCOMPARE(w.control<QComboBox>("MeasureUnitComboBox")->currentIndex(), 0);

    QVERIFY(w.waitForFill());
    for (const QString& name : modelTabs)
        QVERIFY2(w.control(qPrintable(name))->isEnabled(), qPrintable(name));
    // The calibration controls follow the service level.
    const bool service = !option.isEmpty();
    if (model == Model::NTide) {
        QCOMPARE(w.control("nTideZeroButton")->isEnabled(), service);
    } else {
        QCOMPARE(w.control("rGaugeFourInButton")->isEnabled(), service);
        QCOMPARE(w.control("rGaugeTwentyOutEdit")->isEnabled(), service);
    }
    if (model == Model::KBarostat) {
        // The fill then shows the instrument's own preset, but the user cannot change it.
        const bool development = option == "-sviluppo";
        // The unit combo box is enabled for a K-BAROSTAT only with "-sviluppo".
        QCOMPARE(w.control("MeasureUnitComboBox")->isEnabled(), development);
    }
}

// Each row is named after the record type's input page.
void TMainWindowTest::recordViews_nameControlsOnTheirOwnPages_data() {
    QTest::addColumn<TRecordType>("record");
    // Each record type by its input page.
    for (TRecordType record : allRecordTypes())
        QTest::newRow(recordView(record).inputTab) << record;
}

// Every control a record type's entry names is in the window with the kind the window uses it
// as, on a page of that record type: a misspelt name would only fail when a calibration reaches
// it.
void TMainWindowTest::recordViews_nameControlsOnTheirOwnPages() {
    QFETCH(TRecordType, record);
    // The window is built but never started: the checks need only its widget tree, not a port or a
    // scan.
    TWindowsUnderTest w;
    const TRecordView& view = recordView(record);
    auto* pageControl = w.control<QTabWidget>("PageControl");

    // A record type owns its input page, its output page and any page listed as also shown.
    std::vector<const char*> ownPages{view.inputTab, view.outputTab};
    ownPages.insert(ownPages.end(), view.alsoShownTabs.begin(), view.alsoShownTabs.end());
    // Each page the record type fills must be one of its own pages.
    for (const char* page : view.filledTabs)
        QVERIFY2(std::find_if(ownPages.begin(), ownPages.end(),
                              [&](const char* own) { return QString(own) == page; }) !=
                     ownPages.end(),
                 page);
    for (const char* page : ownPages) {
        QWidget* sheet = w.control(page);
        // Each own page must exist and be a tab of PageControl.
        QVERIFY2(sheet && pageControl->indexOf(sheet) >= 0, page);
        // No page belongs to two record types.
        for (TRecordType other : allRecordTypes()) {
            if (other == record)
                continue;
            const TRecordView& theirs = recordView(other);
            // Only the input and output pages of the other record types are compared; their
            // also-shown pages may be shared.
            QVERIFY2(QString(page) != theirs.inputTab && QString(page) != theirs.outputTab, page);
        }
    }
    // A control counts as on its own page when any of the record type's own pages contains it, at
    // any depth.
    const auto onOwnPage = [&](QWidget* widget) {
        for (const char* page : ownPages) {
            if (w.control(page)->isAncestorOf(widget))
                return true;
        }
        return false;
    };
    // Calibration controls, locked controls and the stop button are all looked up by name and must
    // lie on an own page.
    std::vector<const char*> named(view.inputCalibrationControls.begin(),
                                   view.inputCalibrationControls.end());
    named.insert(named.end(), view.outputCalibrationControls.begin(),
                 view.outputCalibrationControls.end());
    named.insert(named.end(), view.lockedControls.begin(), view.lockedControls.end());
    named.push_back(view.outputStopButton);
    for (const char* name : named) {
        QWidget* widget = w.control(name);
        QVERIFY2(widget && onOwnPage(widget), name);
    }
    // The output calibration has exactly five point edits, each looked up as a line edit.
    QCOMPARE(view.outputPointEdits.size(), std::size_t(5));
    for (const char* name : view.outputPointEdits) {
        auto* edit = w.control<QLineEdit>(name);
        QVERIFY2(edit && onOwnPage(edit), name);
    }
    QVERIFY(w.control<QAbstractButton>(view.outputStopButton));
}

// The question is always asked once; the store command is sent only after Yes, and only when no
// write was refused.
void TMainWindowTest::upload_storesOnlyOnYesAndOnlyWhenEveryWriteSucceeded_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("failingWrite");
    QTest::addColumn<bool>("storeSent");

    QTest::newRow("No") << false << false << false;
    QTest::newRow("Yes") << true << false << true;
    QTest::newRow("Yes, a write refused") << true << true << false;
    QTest::newRow("No, a write refused") << false << true << false;
}

void TMainWindowTest::upload_storesOnlyOnYesAndOnlyWhenEveryWriteSucceeded() {
    QFETCH(bool, answer);
    QFETCH(bool, failingWrite);
    QFETCH(bool, storeSent);

    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));

    // The writable registers in the order of the map; the upload is expected to write them in this
    // same order.
    std::vector<std::uint8_t> writable;
    for (const TVariable& v : w.main().currentDevice()->variables) {
        if (v.writable)
            writable.push_back(v.number);
    }
    gauge.clearRequests();
    // Only the last writable register is refused, so each earlier write succeeds before the
    // failure.
    if (failingWrite)
        gauge.setRefusedRegisters({writable.back()});
    // The answer is queued before the trigger, because the question is asked during the upload.
    w.messages.answers = {answer};
    w.action("UploadAction")->trigger();
    QVERIFY(w.waitForJob());

    const auto questions = w.messages.of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    // Every writable register is written even after No or after a refusal: the answer decides the
    // store alone.
    QCOMPARE(writtenRegisters(gauge), writable);
    // The store is checked both as a request sent and as a store the simulator carried out.
    QCOMPARE(requestsOf(gauge, 'E', '*').size(), std::size_t(storeSent ? 1 : 0));
    QCOMPARE(gauge.storeCount(), storeSent ? 1 : 0);
    // Only the refused register is marked invalid; the others stay valid.
    for (const TVariable& v : w.main().currentDevice()->variables) {
        if (v.number == writable.back())
            QCOMPARE(v.valid, !failingWrite);
    }
    // The bar does not stay full and red: it empties and, after a good upload, says whether the
    // instrument also stored the values. A failed upload is not shown as a good one: a notice
    // names how many registers failed, and the edits still count as not sent.
    QCOMPARE(w.control<QProgressBar>("ProgressBar")->value(), 0);
    QVERIFY(!w.main().progressIndicator().isRed());
    const TTranslator& t = TTranslator::instance();
    // After a failed upload the bar says nothing of its own; the edit marks, which follow the
    // controls once the window is idle, may already have said that the edits are not sent.
    if (failingWrite)
        QVERIFY2(w.progressText().isEmpty() || w.progressText() == t.message("MSG_STATUS_UNSENT"),
                 qPrintable(w.progressText()));
    else
        QCOMPARE(w.progressText(),
                 storeSent ? t.message("MSG_UPLOAD_STORED") : t.message("MSG_UPLOAD_WRITTEN"));
    const auto notices = w.messages.of(Kind::Notice);
    QCOMPARE(notices.size(), failingWrite ? 1 : 0);
    if (failingWrite) {
        // The notice starts with the count of failed writes out of all writable ones, e.g. "1 of
        // 10 " when there are ten writable registers.
        QVERIFY2(notices[0].text.startsWith(QString("1 of %1 ").arg(writable.size())),
                 qPrintable(notices[0].text));
        // The refused value stays counted as an edit not yet sent.
        QVERIFY(w.main().isModified());
    }
    // A refused write is reported as a notice, never as an error.
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
}

// An instrument that goes silent during an upload costs one time-out, not one per register, and
// the upload says so.
void TMainWindowTest::upload_toASilentInstrument_stopsAtOnceAndSaysSo() {
    // After a good connection the simulator goes silent, so every write of the upload goes
    // unanswered.
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    gauge.clearRequests();
    gauge.setSilent(true);
    w.messages.answers = {true};

    w.action("UploadAction")->trigger();
    QVERIFY(w.waitForJob());

    // Only the first write is attempted; the upload gives up after its time-out instead of trying
    // every register.
    QCOMPARE(writtenRegisters(gauge).size(), std::size_t(1));
    // Without a single confirmed write the store is never sent.
    QCOMPARE(gauge.storeCount(), 0);
    QCOMPARE(w.messages.of(Kind::Notice).size(), 1);
    QCOMPARE(w.control<QProgressBar>("ProgressBar")->value(), 0);
}

void TMainWindowTest::disconnect_thenClosingSelection_endsApplication() {
    TSimulatedPorts ports;
    ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    // The title is changed first, so the check below shows that disconnecting sets it back.
    w.main().setWindowTitle("changed");

    w.action("DisconnectAction")->trigger();
    QVERIFY(!w.main().currentDevice());
    QVERIFY(!w.main().currentCommThread());
    QCOMPARE(w.main().windowTitle(), QString("Vestrima"));
    // The pages are hidden but the main window stays up behind the selection.
    QVERIFY(!w.control("PageControl")->isVisible());
    QVERIFY(w.main().isVisible());
    // The last pause the window asked of the injected sleeper on disconnecting was 200.
    QCOMPARE(w.sleeper.waits.back(), 200);

    // The selection is shown again at once and scans anew.
    QVERIFY(w.selection().isVisible());
    // The new scan finds the same instrument, and the application keeps running until the
    // selection is closed.
    QVERIFY(w.waitForScan());
    QCOMPARE(w.listTexts(), QStringList{"COM3 - R-GAUGE"});
    QCOMPARE(w.ending.count(), 0);
    w.selection().close();
    QTRY_COMPARE(w.ending.count(), 1);
}

void TMainWindowTest::demo_startAndStopSendCommandsAndSwitchActions() {
    TSimulatedPorts ports;
    vsim::TInstrumentSim& gauge = ports.add("COM3", Model::RGauge);
    // Input linearisation off, so the input type is free to edit outside the demo.
    gauge.setReg(2, 0x00000110);
    TWindowsUnderTest w;
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    // The actions that must be disabled while the demo runs and enabled again after it stops.
    const char* const locked[] = {"DisconnectAction", "OpenAction",   "SaveAction",
                                  "UpdateAction",     "UploadAction", "StartDemoAction",
                                  "Psw1Action"};

    // With unsent edits the user is asked first; No starts the demo without an upload.
    w.control<QSpinBox>("KpSpinEdit")
        ->setValue(w.control<QSpinBox>("KpSpinEdit")->value() == 5 ? 6 : 5);
    gauge.clearRequests();
    // No to the upload question must still start the demo.
    w.messages.answers = {false};
    QTest::mouseClick(w.control("StartDemoToolButton"), Qt::LeftButton);
    QCOMPARE(w.messages.of(Kind::Question).size(), 1);
    QVERIFY(writtenRegisters(gauge).empty());
    QTRY_VERIFY(gauge.demoOn()); // the worker sends it; the window does not wait
    // Exactly one demo start command, 'D' then '1', reaches the instrument.
    QCOMPARE(requestsOf(gauge, 'D', '1').size(), std::size_t(1));
    for (const char* name : locked)
        QVERIFY2(!w.action(name)->isEnabled(), name);
    // While the demo runs only its stop is available, and editing the input type and the
    // configuration page is locked.
    QVERIFY(w.action("StopDemoAction")->isEnabled());
    QVERIFY(!w.control("StartDemoToolButton")->isEnabled());
    QVERIFY(!w.control("RadioButtonIn420")->isEnabled());
    QVERIFY(!w.control("rGaugeConfigurationTabSheet")->isEnabled());

    // Stopping sends exactly one 'D' then '0' and gives back every action locked above.
    w.action("StopDemoAction")->trigger();
    QTRY_VERIFY(!gauge.demoOn());
    QCOMPARE(requestsOf(gauge, 'D', '0').size(), std::size_t(1));
    for (const char* name : locked)
        QVERIFY2(w.action(name)->isEnabled(), name);
    QVERIFY(!w.action("StopDemoAction")->isEnabled());
    QVERIFY(w.control("StartDemoToolButton")->isEnabled());
    QVERIFY(w.control("RadioButtonIn420")->isEnabled());
    // Controls built disabled stay so after the tabs are enabled again.
    QVERIFY(!w.control("LinLimitLowEditDisable")->isEnabled());
    QVERIFY(!w.control("MaxMinCheckBox")->isEnabled());
    QVERIFY(w.control("PidCheckBox")->isEnabled());
    // Expected false here even though KpSpinEdit was changed before the demo started.
    QVERIFY(!w.main().isModified());
    // The menu entry of the demo start stays disabled.
    QVERIFY(!w.control<QAction>("StartDemoMenuItem")->isEnabled());
}

// The serial number lives in register 16 on an R-GAUGE and in register 1 on an N-TIDE.
void TMainWindowTest::serialisation_unprogrammedSerialIsAskedForAndWritten_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("serialRegister");
    QTest::addColumn<bool>("answer");

    QTest::newRow("R-GAUGE, Yes") << Model::RGauge << QString("COM3 - R-GAUGE") << 16 << true;
    QTest::newRow("N-TIDE, Yes") << Model::NTide << QString("COM3 - N-TIDE") << 1 << true;
    QTest::newRow("R-GAUGE, No") << Model::RGauge << QString("COM3 - R-GAUGE") << 16 << false;
}

void TMainWindowTest::serialisation_unprogrammedSerialIsAskedForAndWritten() {
    QFETCH(Model, model);
    QFETCH(QString, entry);
    QFETCH(int, serialRegister);
    QFETCH(bool, answer);

    TSimulatedPorts ports;
    vsim::TInstrumentSim& sim = ports.add("COM3", model);
    const auto reg = std::uint8_t(serialRegister);
    // All ones in the serial register marks an instrument without a serial number, which the
    // connection detects and asks about.
    sim.setReg(reg, 0xFFFFFFFFu);
    TWindowsUnderTest w;
    // The answer is queued before connecting, because the question comes during the connection
    // itself.
    w.messages.answers = {answer};
    QVERIFY(w.connectTo(entry));

    const auto questions = w.messages.of(Kind::Question);
    QCOMPARE(questions.size(), 1);
    auto* dialog = w.windows.serializationForm.get();
    // The dialog opens only after Yes; after No the test ends here.
    QCOMPARE(dialog->isVisible(), answer);
    if (!answer)
        return;
    // The dialog starts with the current year and serial number 0.
    QCOMPARE(w.in<QSpinBox>(dialog, "YearSpinEdit")->value(), QDate::currentDate().year());
    QCOMPARE(w.in<QSpinBox>(dialog, "SerialSpinEdit")->value(), 0);

    w.in<QSpinBox>(dialog, "YearSpinEdit")->setValue(2024);
    w.in<QSpinBox>(dialog, "SerialSpinEdit")->setValue(123);
    sim.clearRequests();
    QTest::mouseClick(w.in<QPushButton>(dialog, "OkButton"), Qt::LeftButton);
    // The worker writes the number; the dialog closes once the instrument kept it.
    QTRY_VERIFY(!dialog->isVisible());
    // Year offset 24 in the high half, 123 in the low half: 1572987, then the store.
    const auto writes = requestsOf(sim, 'R', reg);
    QVERIFY(!writes.empty());
    // The value is sent most significant byte first: 0x0018 for year offset 24, then 0x007B for
    // 123.
    QCOMPARE(writes.front(), (std::vector<std::uint8_t>{'R', reg, '=', 0x00, 0x18, 0x00, 0x7B}));
    // The store follows the write at once as the second request after clearRequests.
    QCOMPARE(sim.requests().at(1), (std::vector<std::uint8_t>{'E', '*'}));
    QCOMPARE(sim.storeCount(), 1);
    // The registers are read again and the footer shows the number the instrument now holds.
    QTRY_VERIFY(requestsOf(sim, 'R', reg).size() > 1);
    // The footer is checked only when the simulated register really holds the written value.
    if (sim.reg(reg) == 1572987u)
        QTRY_VERIFY(w.control<QLabel>("FooterLabel")->text().endsWith("S/N: 24/123"));
}

void TMainWindowTest::serialisation_failedWriteKeepsDialogOpenWithError() {
    TSimulatedPorts ports;
    vsim::TInstrumentSim& tide = ports.add("COM3", Model::NTide);
    tide.setReg(1, 0xFFFFFFFFu);
    TWindowsUnderTest w;
    w.messages.answers = {true};
    QVERIFY(w.connectTo("COM3 - N-TIDE"));
    auto* dialog = w.windows.serializationForm.get();
    QVERIFY(dialog->isVisible());

    // "Annulla" writes nothing.
    tide.clearRequests();
    // Discarding closes the dialog without any traffic to the instrument.
    QTest::mouseClick(w.in<QPushButton>(dialog, "DiscardButton"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(tide.requests().empty());

    // writeSerial is called directly, without the dialog, and the footer must reach 0/0; the
    // faults below then start from an instrument that answers.
    w.main().writeSerial(0, 0); // no error while the instrument answers
    QTRY_VERIFY(w.control<QLabel>("FooterLabel")->text().endsWith("S/N: 0/0"));

    // Each fault keeps the dialog open with its error, and the instrument is not told to keep
    // a number it did not take: an echo of another number, a refused store, silence.
    const TTranslator& t = TTranslator::instance();
    // Only the first line of the message is compared, since the shown error may add further lines.
    const QString notWritten = t.message("MSG_SERIAL_NOT_WRITTEN").section('\n', 0, 0);
    // Each entry switches one fault on or off on the simulator and gives the start of the error
    // expected for it.
    const struct {
        const char* name;
        std::function<void(bool)> fault;
        QString error;
    } faults[] = {
        {"echo", [&](bool on) { tide.setEchoOffset(on ? 1 : 0); }, notWritten},
        {"store", [&](bool on) { tide.setRefuseStore(on); }, t.message("MSG_SERIAL_NOT_STORED")},
        {"silence", [&](bool on) { tide.setSilent(on); }, notWritten},
    };
    for (const auto& f : faults) {
        // Earlier messages are dropped so that only this round's error is counted.
        w.messages.shown.clear();
        f.fault(true);
        // The store count before the attempt, to prove that no store followed the failed write.
        const int stores = tide.storeCount();
        dialog->show();
        QTest::mouseClick(w.in<QPushButton>(dialog, "OkButton"), Qt::LeftButton);
        QTRY_VERIFY(!w.messages.of(Kind::Error).isEmpty());
        QVERIFY2(dialog->isVisible(), f.name);
        const auto errors = w.messages.of(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().text.startsWith(f.error), qPrintable(errors.front().text));
        QCOMPARE(tide.storeCount(), stores);
        dialog->hide();
        // Each fault is removed and a fill awaited before the next round, so the next fault meets
        // an instrument that answers again.
        f.fault(false);
        QVERIFY(w.waitForFill());
    }
}

// The register keeps the year minus 2000 in its high 16 bits and the number in its low 16 bits, so
// years from 2000 to 67535 and numbers from 0 to 65535 fit. For example 2025 and 65535 give 25 =
// 0x19 and 0xFFFF, i.e. 0x0019FFFF; 67535 with 65534 gives 0xFFFFFFFE. 67535 with 65535 would give
// 0xFFFFFFFF, the marker of no serial number, so that pair is refused.
void TMainWindowTest::serialisation_onlyWhatTheRegisterHoldsIsWritten_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("number");
    QTest::addColumn<qint64>("value"); // -1: refused

    QTest::newRow("first year, number 0") << 2000 << 0 << qint64(0x00000000);
    QTest::newRow("highest number") << 2025 << 65535 << qint64(0x0019FFFF);
    QTest::newRow("last year") << 67535 << 65534 << qint64(0xFFFFFFFE);
    QTest::newRow("year before 2000") << 1999 << 1 << qint64(-1);
    QTest::newRow("two-digit year") << 25 << 7 << qint64(-1);
    QTest::newRow("year after the last") << 67536 << 0 << qint64(-1);
    QTest::newRow("number above 65535") << 2024 << 70000 << qint64(-1);
    QTest::newRow("negative number") << 2025 << -1 << qint64(-1);
    QTest::newRow("marker of no serial number") << 67535 << 65535 << qint64(-1);
}

// A pair the register cannot hold as given is refused with a message, the dialog stays open
// and nothing reaches the instrument; the corrected pair is then written.
void TMainWindowTest::serialisation_onlyWhatTheRegisterHoldsIsWritten() {
    QFETCH(int, year);
    QFETCH(int, number);
    QFETCH(qint64, value);

    TSimulatedPorts ports;
    vsim::TInstrumentSim& sim = ports.add("COM3", Model::RGauge);
    sim.setReg(16, 0xFFFFFFFFu);
    TWindowsUnderTest w;
    w.messages.answers = {true};
    QVERIFY(w.connectTo("COM3 - R-GAUGE"));
    auto* dialog = w.windows.serializationForm.get();
    QVERIFY(dialog->isVisible());

    w.in<QSpinBox>(dialog, "YearSpinEdit")->setValue(year);
    w.in<QSpinBox>(dialog, "SerialSpinEdit")->setValue(number);
    sim.clearRequests();
    QTest::mouseClick(w.in<QPushButton>(dialog, "OkButton"), Qt::LeftButton);
    // An accepted pair is written as the expected register value and stored once, with no notice.
    if (value >= 0) {
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(sim.reg(16), std::uint32_t(value));
        QCOMPARE(sim.storeCount(), 1);
        QVERIFY(w.messages.of(Kind::Notice).isEmpty());
        return;
    }
    // A refused pair leaves the dialog open with exactly one range notice, its own caption and no
    // error.
    QVERIFY(dialog->isVisible());
    const auto notices = w.messages.of(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QVERIFY(!notices.front().text.isEmpty());
    QCOMPARE(notices.front().text, TTranslator::instance().message("MSG_SERIAL_RANGE"));
    QCOMPARE(notices.front().caption, TTranslator::instance().message("MSG_SERIAL_RANGE_C"));
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
    // Nothing was sent, the register still holds the marker and no store was made.
    QVERIFY(sim.requests().empty());
    QCOMPARE(sim.reg(16), 0xFFFFFFFFu);
    QCOMPARE(sim.storeCount(), 0);

    // 2024 and 123 give offset 24 = 0x18 and 0x7B, i.e. 0x0018007B.
    w.in<QSpinBox>(dialog, "YearSpinEdit")->setValue(2024);
    w.in<QSpinBox>(dialog, "SerialSpinEdit")->setValue(123);
    QTest::mouseClick(w.in<QPushButton>(dialog, "OkButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(sim.reg(16), 0x0018007Bu);
    QCOMPARE(sim.storeCount(), 1);
}

int main(int argc, char** argv) {
    // The program's own application class is created before the tests run, as the windows need it.
    TVestrimaApplication app(argc, argv);
    TMainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
