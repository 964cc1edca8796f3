// Edits that never reached the instrument are not dropped without a word: every way of leaving
// what the controls show asks first (Upload, Discard, Cancel), and the question comes exactly when
// the controls differ from what the instrument holds (last read or uploaded).

#include "support/window_fixture.h"

#include "history/history_store.h"
#include "i18n/translator.h"
#include "ui/history_form.h"
#include "ui/history_recorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TUnsentChoice)

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

THistoryForm* historyForm() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<THistoryForm*>(top))
            return form;
    }
    return nullptr;
}

// The ways of leaving what the window shows.
enum class TPath { Exit, CloseBox, Disconnect, Refresh, AnotherInstrument, Open, HistoryRestore };

// An R-GAUGE on COM3 with the windows connected to it, a second one on COM4 to choose instead,
// a configuration file of what was read, and the history in a file of its own.
class TUnsentBench {
public:
    TUnsentBench()
        : sim(ports.add("COM3", Model::RGauge)), other(ports.add("COM4", Model::RGauge)),
          w((useHistory(folder.filePath("history.sqlite")), QStringList{})) {
        connected = w.connectTo(entryOf(Model::RGauge, "COM3"));
    }
    ~TUnsentBench() {
        if (THistoryForm* form = historyForm())
            form->hide();
        w.main().hide();
        useHistory(QString());
    }

    static void useHistory(const QString& path) {
        QSettings settings("Tarvik", "Vestrima");
        settings.setValue("History/Database", path);
        settings.sync();
        THistoryRecorder::instance().reset();
    }
    QSpinBox* kp() { return w.control<QSpinBox>("KpSpinEdit"); }
    // Types another KP than the one read; returns it.
    int editKp() {
        const int edited = kp()->value() == 123 ? 124 : 123;
        kp()->setValue(edited);
        return edited;
    }
    // The KP the instrument holds (register 32, low ten bits).
    int instrumentKp() const { return int(sim.reg(KpRegister) & 0x3FFu); }
    static constexpr std::uint8_t KpRegister = 32;
    void saveFile() {
        w.messages.fileNames = {file};
        w.action("SaveAction")->trigger();
    }

    // Runs the path; true when the window went on with it.
    bool follow(TPath path) {
        switch (path) {
        case TPath::Exit:
            w.action("ExitAction")->trigger();
            return w.ending.count() == 1;
        case TPath::CloseBox: {
            const bool closed = w.main().close();
            return closed && w.ending.count() == 0 && !w.main().isVisible();
        }
        case TPath::Disconnect:
            w.action("DisconnectAction")->trigger();
            return !w.main().currentDevice();
        case TPath::Refresh: {
            sim.clearRequests();
            w.action("UpdateAction")->trigger();
            auto* timer = w.control<QTimer>("TimerSamplig");
            const bool reading = timer->isActive();
            return QTest::qWaitFor([&] { return !timer->isActive(); }, TWindowsUnderTest::WaitMs) &&
                   reading && w.waitForJob() && !requestsOf(sim, 'R').empty();
        }
        case TPath::AnotherInstrument:
            w.action("DisconnectAction")->trigger();
            if (w.main().currentDevice())
                return false;
            if (!w.waitForScan())
                return false;
            w.choose(entryOf(Model::RGauge, "COM4"));
            return w.waitForFill() && w.main().currentDevice()->portName == "COM4";
        case TPath::Open:
            w.messages.fileNames = {file};
            w.action("OpenAction")->trigger();
            return w.messages.of(Kind::OpenFile).size() == 1;
        case TPath::HistoryRestore: {
            w.action("HistoryAction")->trigger();
            THistoryForm* form = historyForm();
            if (!form || !form->isVisible())
                return false;
            auto* list = form->findChild<QTreeWidget*>("EntriesTable");
            list->clearSelection();
            // The newest entry: the read of the connection.
            list->topLevelItem(0)->setSelected(true);
            form->findChild<QAbstractButton*>("RestoreButton")->click();
            const bool restored = !form->isVisible();
            form->hide();
            return restored;
        }
        }
        return false;
    }

    QTemporaryDir folder;
    QString file = folder.filePath("read.cfg");
    TSimulatedPorts ports;
    vsim::TInstrumentSim& sim;
    vsim::TInstrumentSim& other;
    TWindowsUnderTest w;
    bool connected = false;
};

} // namespace

Q_DECLARE_METATYPE(TPath)

class TUnsentEditsTest : public QObject {
    Q_OBJECT

private slots:
    void everyPath_asksAndFollowsTheAnswer_data();
    void everyPath_asksAndFollowsTheAnswer();
    void unsent_isWhatDiffersFromTheLastReadUploadOrLoad_data();
    void unsent_isWhatDiffersFromTheLastReadUploadOrLoad();
    void unsent_failedUploadStaysUnsentAndHoldsThePath();
    void unsent_openedFileOrRestoredSnapshotWaitsForTheUpload_data();
    void unsent_openedFileOrRestoredSnapshotWaitsForTheUpload();
    void state_marksEditsAndSaysAsReadEditedWritten();
    void upload_cancelAtTheStoreQuestionWritesNothing();
    void upload_echoOfAnotherValueIsNoWriteAndNothingIsStored();
    void exit_asksOnceAndTheWindowGoes();
    void calibration_resultsAreNoUnsentEdits_data();
    void calibration_resultsAreNoUnsentEdits();
    void demo_unsentLedThresholdAsksToUploadFirst();
    void demo_runningHoldsTheUploadAnswer();
};

void TUnsentEditsTest::everyPath_asksAndFollowsTheAnswer_data() {
    QTest::addColumn<TPath>("path");
    QTest::addColumn<TUnsentChoice>("answer");
    const std::pair<const char*, TPath> paths[] = {
        {"Exit", TPath::Exit},
        {"window's close box", TPath::CloseBox},
        {"Disconnect", TPath::Disconnect},
        {"Refresh", TPath::Refresh},
        {"another instrument", TPath::AnotherInstrument},
        {"Open", TPath::Open},
        {"history Restore", TPath::HistoryRestore},
    };
    const std::pair<const char*, TUnsentChoice> answers[] = {
        {"Upload", TUnsentChoice::Upload},
        {"Discard", TUnsentChoice::Discard},
        {"Cancel", TUnsentChoice::Cancel},
    };
    for (const auto& [pathName, path] : paths) {
        for (const auto& [answerName, answer] : answers)
            QTest::addRow("%s, %s", pathName, answerName) << path << answer;
    }
}

void TUnsentEditsTest::everyPath_asksAndFollowsTheAnswer() {
    QFETCH(TPath, path);
    QFETCH(TUnsentChoice, answer);
    TUnsentBench b;
    QVERIFY(b.connected);
    b.saveFile();
    const int edited = b.editKp();
    b.sim.clearRequests();
    b.w.messages.shown.clear();
    b.w.messages.unsentAnswers = {answer};
    b.w.messages.answers = {false}; // the upload does not ask the instrument to store

    const bool followed = b.follow(path);

    const auto asked = b.w.messages.of(Kind::Unsent);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.front().text, message("MSG_UNSENT_EDITS"));
    QCOMPARE(asked.front().caption, message("MSG_UNSENT_EDITS_C"));
    QCOMPARE(followed, answer != TUnsentChoice::Cancel);
    // Only Upload writes, and it is the upload the user knows, with its own question.
    const bool uploaded = !writtenRegisters(b.sim).empty();
    QCOMPARE(uploaded, answer == TUnsentChoice::Upload);
    QCOMPARE(b.w.messages.of(Kind::Question).size(), answer == TUnsentChoice::Upload ? 1 : 0);
    if (answer == TUnsentChoice::Upload)
        QCOMPARE(b.instrumentKp(), edited);
    if (answer == TUnsentChoice::Cancel) {
        QVERIFY(b.w.main().currentDevice());
        QCOMPARE(b.w.main().currentDevice()->portName, QString("COM3"));
        QCOMPARE(b.kp()->value(), edited);
        QVERIFY(b.w.main().hasUnsentEdits());
        QVERIFY(b.w.messages.of(Kind::OpenFile).isEmpty());
        QCOMPARE(b.w.ending.count(), 0);
    }
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
}

void TUnsentEditsTest::unsent_isWhatDiffersFromTheLastReadUploadOrLoad_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("editName");
    QTest::newRow("R-GAUGE, a LED threshold") << Model::RGauge << "Led4Edit";
    QTest::newRow("K-BAROSTAT, the alarm") << Model::KBarostat << "AlarmThresholdEdit";
    QTest::newRow("N-TIDE, the output filter") << Model::NTide << "OutFilterEdit";
}

void TUnsentEditsTest::unsent_isWhatDiffersFromTheLastReadUploadOrLoad() {
    QFETCH(Model, model);
    QFETCH(QString, editName);
    TConnectedWindow c(model);
    QVERIFY(c.connected);
    TDeviceConfigurationForm& main = c.w.main();
    QLineEdit* edit = c.edit(editName);
    const QString read = edit->text();

    // As read: nothing to ask, also after a fill of the same record.
    QVERIFY(!main.hasUnsentEdits());
    main.dataToForm();
    QVERIFY(!main.hasUnsentEdits());
    // A value typed differently is the same value.
    const double value = QLocale().toDouble(read);
    edit->setText(QLocale().toString(value, 'f', 3));
    QVERIFY(!main.hasUnsentEdits());
    // Another value is an edit, until it is typed back.
    edit->setText(QLocale().toString(value + 3));
    QVERIFY(main.hasUnsentEdits());
    edit->setText(read);
    QVERIFY(!main.hasUnsentEdits());
    // A text that is no number is an edit too; asking leaves the window as it is.
    edit->setText("abc");
    QVERIFY(main.hasUnsentEdits());
    QCOMPARE(edit->text(), QString("abc"));
    QVERIFY(c.w.messages.shown.isEmpty());

    // Uploaded: the instrument holds what is shown.
    edit->setText(QLocale().toString(value + 3));
    c.w.messages.answers = {false};
    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());
    QVERIFY(!main.hasUnsentEdits());

    // Loaded from a file: what the file holds is the starting point.
    QTemporaryDir folder;
    const QString file = folder.filePath("c.cfg");
    c.w.messages.fileNames = {file};
    c.w.action("SaveAction")->trigger();
    edit->setText(read);
    c.w.messages.unsentAnswers = {TUnsentChoice::Discard};
    c.w.messages.fileNames = {file};
    c.w.action("OpenAction")->trigger();
    QCOMPARE(c.w.messages.of(Kind::Unsent).size(), 1);
    QVERIFY(!main.hasUnsentEdits());
    QVERIFY(c.w.messages.of(Kind::Error).isEmpty());
}

// An upload the instrument did not take keeps the edits unsent: asked again, the path waits for
// an upload that goes through.
void TUnsentEditsTest::unsent_failedUploadStaysUnsentAndHoldsThePath() {
    TUnsentBench b;
    QVERIFY(b.connected);
    b.editKp();
    b.sim.setRefusedRegisters({TUnsentBench::KpRegister});
    b.w.messages.answers = {false};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QVERIFY(b.w.main().hasUnsentEdits());

    b.w.messages.unsentAnswers = {TUnsentChoice::Upload};
    b.w.messages.answers = {false};
    QVERIFY(!b.follow(TPath::Disconnect));
    QVERIFY(b.w.main().currentDevice());
    QVERIFY(b.w.main().hasUnsentEdits());

    b.sim.setRefusedRegisters({});
    b.w.messages.unsentAnswers = {TUnsentChoice::Upload};
    b.w.messages.answers = {false};
    QVERIFY(b.follow(TPath::Disconnect));
}

// "Exit" asks once: after Discard the program ends, and the end of the program does not ask
// again behind it (where a Cancel would leave a window without its instrument).
void TUnsentEditsTest::exit_asksOnceAndTheWindowGoes() {
    TUnsentBench b;
    QVERIFY(b.connected);
    const int read = b.instrumentKp();
    b.editKp();
    b.w.messages.unsentAnswers = {TUnsentChoice::Discard, TUnsentChoice::Cancel};

    // The end of the program closes every window from the program's loop, as it does at the
    // bench: the action runs inside that loop, and a loop that does not end in time fails.
    QTimer::singleShot(0, &b.w.main(), [&] { b.w.action("ExitAction")->trigger(); });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(10000);
    const int status = QCoreApplication::exec();
    stuck.stop();
    QCOMPARE(status, 0);

    QCOMPARE(b.w.messages.of(Kind::Unsent).size(), 1);
    QCOMPARE(b.w.ending.count(), 1);
    QVERIFY(!b.w.main().isVisible());
    QVERIFY(!b.w.main().currentCommThread());
    QCOMPARE(b.instrumentKp(), read);
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
}

void TUnsentEditsTest::calibration_resultsAreNoUnsentEdits_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QStringList>("clicks"); // after the edit of `typed`, if any
    QTest::addColumn<QString>("typed");      // a field edited before the calibration
    QTest::newRow("R-GAUGE input point")
        << Model::RGauge << QStringList{"rGaugeFourInButton"} << QString();
    QTest::newRow("R-GAUGE every input point")
        << Model::RGauge
        << QStringList{"rGaugeZeroVInButton", "rGaugeZeromAInButton", "rGaugeFourInButton",
                       "rGaugeTenInButton", "rGaugeTwentyInButton"}
        << QString();
    QTest::newRow("R-GAUGE output calibration")
        << Model::RGauge << QStringList{"rGaugeFourOutButton", "StopCalibrationButton"}
        << QString();
    QTest::newRow("N-TIDE flow row") << Model::NTide << QStringList{"Button12"} << QString();
    QTest::newRow("N-TIDE output calibration")
        << Model::NTide << QStringList{"nTideFourButton", "StopCalibrationNTideButton"}
        << QString();
    QTest::newRow("R-GAUGE input point after an edit")
        << Model::RGauge << QStringList{"rGaugeFourInButton"} << "AlarmThresholdEdit";
    QTest::newRow("N-TIDE flow row after an edit")
        << Model::NTide << QStringList{"Button12"} << "OutFilterEdit";
}

// What a calibration step wrote to the instrument is there already: "Refresh" reads without
// asking. An edit made before the step still counts.
void TUnsentEditsTest::calibration_resultsAreNoUnsentEdits() {
    QFETCH(Model, model);
    QFETCH(QStringList, clicks);
    QFETCH(QString, typed);
    TConnectedWindow c(model, {"-Service"});
    QVERIFY(c.connected);
    c.sim.setMeasuredInput(1111, 2222);
    c.sim.setLiveValues(4321, 100);
    if (!typed.isEmpty()) {
        QLineEdit* edit = c.edit(typed);
        edit->setText(QLocale().toString(QLocale().toDouble(edit->text()) + 1));
    }
    QCOMPARE(c.w.main().hasUnsentEdits(), !typed.isEmpty());
    c.sim.clearRequests();

    for (const QString& name : clicks) {
        c.find<QAbstractButton>(name)->click();
        QVERIFY(c.w.waitForJobs()); // the step goes out on the worker
    }

    // The instrument answered every step.
    QVERIFY(!c.sim.requests().empty());
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    QVERIFY(c.w.messages.of(Kind::Error).isEmpty());
    QCOMPARE(c.w.main().hasUnsentEdits(), !typed.isEmpty());
    c.w.messages.unsentAnswers = {TUnsentChoice::Cancel};
    c.w.action("UpdateAction")->trigger();
    QCOMPARE(c.w.messages.of(Kind::Unsent).size(), typed.isEmpty() ? 0 : 1);
}

void TUnsentEditsTest::demo_unsentLedThresholdAsksToUploadFirst() {
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    QLineEdit* threshold = c.edit("Led3Edit");
    threshold->setText(QLocale().toString(QLocale().toDouble(threshold->text()) + 1.5));
    c.sim.clearRequests();
    c.w.messages.answers = {true, false}; // upload first, without storing

    QTest::mouseClick(c.w.control("StartDemoToolButton"), Qt::LeftButton);

    const auto questions = c.w.messages.of(Kind::Question);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.front().caption, message("MSG_UPLOAD_START_DEMO_C"));
    QVERIFY(!writtenRegisters(c.sim).empty());
    QTRY_VERIFY(c.sim.demoOn());
    c.w.action("StopDemoAction")->trigger();
}

// While the demo holds the instrument nothing is written: Upload says so and the window stays.
void TUnsentEditsTest::demo_runningHoldsTheUploadAnswer() {
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    QLineEdit* threshold = c.edit("Led3Edit");
    threshold->setText(QLocale().toString(QLocale().toDouble(threshold->text()) + 1.5));
    c.w.messages.answers = {false}; // the demo starts without an upload
    QTest::mouseClick(c.w.control("StartDemoToolButton"), Qt::LeftButton);
    QTRY_VERIFY(c.sim.demoOn());
    c.sim.clearRequests();

    c.w.messages.unsentAnswers = {TUnsentChoice::Upload};
    c.w.action("ExitAction")->trigger();

    QCOMPARE(c.w.messages.of(Kind::Unsent).size(), 1);
    const auto notices = c.w.messages.of(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front().text, message("MSG_UPLOAD_NOT_NOW"));
    QVERIFY(writtenRegisters(c.sim).empty());
    QCOMPARE(c.w.ending.count(), 0);
    QVERIFY(c.w.main().currentDevice());
    c.w.action("StopDemoAction")->trigger();
}

// What the controls show after "Apri..." or a restored snapshot is not what the instrument holds:
// it counts as unsent (marked, said in the bar, asked about) until it is uploaded.
void TUnsentEditsTest::unsent_openedFileOrRestoredSnapshotWaitsForTheUpload_data() {
    QTest::addColumn<TPath>("path");
    QTest::newRow("Open") << TPath::Open;
    QTest::newRow("history Restore") << TPath::HistoryRestore;
}

void TUnsentEditsTest::unsent_openedFileOrRestoredSnapshotWaitsForTheUpload() {
    QFETCH(TPath, path);
    TUnsentBench b;
    QVERIFY(b.connected);
    TDeviceConfigurationForm& main = b.w.main();
    const int read = b.kp()->value();
    b.saveFile();
    // The instrument then takes another KP: the file and the read's snapshot differ from it.
    b.editKp();
    b.w.messages.answers = {false};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QVERIFY(!main.hasUnsentEdits());
    QTRY_COMPARE(b.w.progressText(), message("MSG_UPLOAD_WRITTEN"));

    if (path == TPath::Open) {
        QVERIFY(b.follow(TPath::Open));
    } else {
        b.w.action("HistoryAction")->trigger();
        THistoryForm* form = historyForm();
        QVERIFY(form && form->isVisible());
        auto* list = form->findChild<QTreeWidget*>("EntriesTable");
        list->clearSelection();
        // The newest entry is the upload; the one before it the read of the connection.
        list->topLevelItem(1)->setSelected(true);
        form->findChild<QAbstractButton*>("RestoreButton")->click();
        form->hide();
    }
    QCOMPARE(b.kp()->value(), read);
    QVERIFY(main.hasUnsentEdits());
    QTRY_VERIFY(b.kp()->property("edited").toBool());
    QTRY_COMPARE(b.w.progressText(), message("MSG_STATUS_UNSENT"));
    QVERIFY(!b.w.control("AlarmThresholdEdit")->property("edited").toBool());

    // "Aggiorna" would drop it: asked, and Cancel keeps it.
    b.w.messages.unsentAnswers = {TUnsentChoice::Cancel};
    b.w.action("UpdateAction")->trigger();
    QCOMPARE(b.w.messages.of(Kind::Unsent).size(), 1);
    QCOMPARE(b.kp()->value(), read);

    b.w.messages.answers = {false};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QCOMPARE(b.instrumentKp(), read);
    QVERIFY(!main.hasUnsentEdits());
    QTRY_VERIFY(!b.kp()->property("edited").toBool());
    QTRY_COMPARE(b.w.progressText(), message("MSG_UPLOAD_WRITTEN"));
}

// Each edited control is marked, and the bar says whether the controls show what was read, edits
// not sent yet, or what was written (stored or not).
void TUnsentEditsTest::state_marksEditsAndSaysAsReadEditedWritten() {
    TUnsentBench b;
    QVERIFY(b.connected);
    QTRY_COMPARE(b.w.progressText(), message("MSG_STATUS_AS_READ"));
    auto* alarm = b.w.control<QLineEdit>("AlarmThresholdEdit");
    auto* led = b.w.control<QLineEdit>("Led1Edit");
    const QString read = alarm->text();

    alarm->setText(read == "7" ? "8" : "7");
    QTRY_VERIFY(alarm->property("edited").toBool());
    QTRY_COMPARE(b.w.progressText(), message("MSG_STATUS_UNSENT"));
    QVERIFY(!led->property("edited").toBool());
    QVERIFY(!b.kp()->property("edited").toBool());
    QVERIFY(alarm->font().bold());
    QVERIFY(!led->font().bold());

    // Typed back, it is no edit any more.
    alarm->setText(read);
    QTRY_VERIFY(!alarm->property("edited").toBool());
    QTRY_COMPARE(b.w.progressText(), message("MSG_STATUS_AS_READ"));
    QVERIFY(!alarm->font().bold());

    b.editKp();
    QTRY_VERIFY(b.kp()->property("edited").toBool());
    b.w.messages.answers = {true};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QCOMPARE(b.w.progressText(), message("MSG_UPLOAD_STORED"));
    QTRY_VERIFY(!b.kp()->property("edited").toBool());
    QTRY_COMPARE(b.w.progressText(), message("MSG_UPLOAD_STORED"));
}

// The store question of the upload has a Cancel (also Escape), which writes nothing: not the
// No that writes without storing. Asked on the way out of the window, it also holds the path.
void TUnsentEditsTest::upload_cancelAtTheStoreQuestionWritesNothing() {
    TUnsentBench b;
    QVERIFY(b.connected);
    const int read = b.instrumentKp();
    b.editKp();
    b.sim.clearRequests();
    b.w.messages.yesNoCancelAnswers = {std::nullopt};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QCOMPARE(b.w.messages.of(Kind::Question).size(), 1);
    QCOMPARE(b.w.messages.of(Kind::Question).front().caption, message("MSG_UPLOAD_C"));
    QVERIFY(writtenRegisters(b.sim).empty());
    QCOMPARE(b.sim.storeCount(), 0);
    QCOMPARE(b.instrumentKp(), read);
    QVERIFY(b.w.main().hasUnsentEdits());

    b.w.messages.unsentAnswers = {TUnsentChoice::Upload};
    b.w.messages.yesNoCancelAnswers = {std::nullopt};
    QVERIFY(!b.follow(TPath::Disconnect));
    QVERIFY(b.w.main().currentDevice());
    QVERIFY(writtenRegisters(b.sim).empty());
    QVERIFY(b.w.main().hasUnsentEdits());
}

// The upload checks every echo as "vestrima-cli upload" does: a register that answers with
// another value than the one sent was not written, and the instrument is not told to keep it.
void TUnsentEditsTest::upload_echoOfAnotherValueIsNoWriteAndNothingIsStored() {
    TUnsentBench b;
    QVERIFY(b.connected);
    b.editKp();
    b.sim.setEchoOffset(1);
    const int stores = b.sim.storeCount();
    b.w.messages.answers = {true};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    // The link says "Error" for each echo as it comes; the upload then says it failed.
    int failed = 0;
    for (const auto& notice : b.w.messages.of(Kind::Notice))
        failed += notice.caption == message("MSG_UPLOAD_FAILED_C") ? 1 : 0;
    QCOMPARE(failed, 1);
    QCOMPARE(b.sim.storeCount(), stores);
    QVERIFY(requestsOf(b.sim, 'E', '*').empty());
    QVERIFY(b.w.main().hasUnsentEdits());
    QVERIFY(b.w.progressText() != message("MSG_UPLOAD_STORED"));

    b.sim.setEchoOffset(0);
    b.w.messages.answers = {true};
    b.w.action("UploadAction")->trigger();
    QVERIFY(b.w.waitForJob());
    QCOMPARE(b.sim.storeCount(), stores + 1);
    QCOMPARE(b.w.progressText(), message("MSG_UPLOAD_STORED"));
}

QTEST_MAIN(TUnsentEditsTest)
#include "tst_unsent_edits.moc"
