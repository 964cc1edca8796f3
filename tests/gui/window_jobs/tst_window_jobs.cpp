// The main window while its read, upload or serial number runs on the communication worker: it
// keeps answering, a Cancel beside the bar stops a read or an upload before its next exchange
// (leaving the instrument as after a failed exchange there), a trend on a silent instrument
// holds a user's action back by one reading at most, and an instrument unplugged, or a window
// left, while a job is on the wire leaves a window that still works.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "support/replug_port.h"
#include "ui/application.h"
#include "ui/serialization_form.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// Each request answered late, so a job stays on the wire long enough to be stopped midway
// (about 40 exchanges of the R-GAUGE's table).
constexpr int SlowReplyMs = 25;

int countOf(const std::vector<std::vector<std::uint8_t>>& requests, char command) {
    return int(std::count_if(requests.begin(), requests.end(), [command](const auto& r) {
        return !r.empty() && r[0] == std::uint8_t(command);
    }));
}

// "Aggiorna" runs its read on the next tick of the read timer; true once it is on the worker.
bool jobStarted(TWindowsUnderTest& w) {
    return QTest::qWaitFor([&] { return w.main().windowState().jobRunning(); },
                           TWindowsUnderTest::WaitMs);
}

// The keys reach the window's shortcuts only while it is the active window.
bool activate(TWindowsUnderTest& w) {
    w.main().activateWindow();
    return QTest::qWaitForWindowActive(&w.main());
}

} // namespace

class TWindowJobsTest : public QObject {
    Q_OBJECT

private slots:
    void cancel_stopsTheJobMidwayAndLeavesTheInstrumentAsAfterAnError_data();
    void cancel_stopsTheJobMidwayAndLeavesTheInstrumentAsAfterAnError();
    void trend_onASilentInstrumentHoldsAUserActionBackByOneReadingAtMost();
    void read_onASilentInstrumentLeavesTheWindowAnswering();
    void window_leftWhileAJobIsOnTheWireIgnoresItsEnd();
    void serial_unpluggedMidwayIsToldAndTheWindowWorksAfter();
    void demo_commandNotConfirmedIsSaidInTheBar_data();
    void demo_commandNotConfirmedIsSaidInTheBar();
};

void TWindowJobsTest::cancel_stopsTheJobMidwayAndLeavesTheInstrumentAsAfterAnError_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("escape"); // stopped by the key rather than the button
    QTest::newRow("read, Cancel") << "read" << false;
    QTest::newRow("read, Escape") << "read" << true;
    QTest::newRow("upload and store, Cancel") << "upload" << false;
    QTest::newRow("upload and store, Escape") << "upload" << true;
}

void TWindowJobsTest::cancel_stopsTheJobMidwayAndLeavesTheInstrumentAsAfterAnError() {
    QFETCH(QString, action);
    QFETCH(bool, escape);
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    auto* cancel = c.find<QPushButton>("CancelJobButton");
    QVERIFY(!cancel->isVisible());
    const bool read = action == "read";

    // What the instrument holds now differs from what the window shows: a read that is shown
    // would show it.
    const auto shown = c.shownValues();
    c.sim.setReg(9, 0x0BB807D0u);
    c.sim.setReg(c.device().model()->serialRegister, 0x0019002Au);
    const QString footer = c.w.control<QLabel>("FooterLabel")->text();
    c.sim.setReplyDelayMs(SlowReplyMs);
    c.sim.clearRequests();
    c.w.messages.answers = {true}; // the upload's store question: Yes
    if (escape)
        QVERIFY(activate(c.w));
    c.w.action(read ? "UpdateAction" : "UploadAction")->trigger();

    // The job runs: the actions are refused, the record's pages locked, the bar advances.
    QVERIFY(jobStarted(c.w));
    QVERIFY(cancel->isVisible());
    for (const char* name : {"UpdateAction", "UploadAction", "DisconnectAction", "OpenAction"})
        QVERIFY2(!c.w.action(name)->isEnabled(), name);
    QVERIFY(!c.find<QWidget>("rGaugeOutputTabSheet")->isEnabled());
    auto* bar = c.w.control<QProgressBar>("ProgressBar");
    QVERIFY(QTest::qWaitFor([&] { return bar->value() >= 5; }, TWindowsUnderTest::WaitMs));
    if (escape)
        QTest::keyClick(&c.w.main(), Qt::Key_Escape);
    else
        QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(c.w.waitForJob());

    // Stopped before the end of the table, and not tried again.
    const auto requests = c.sim.requests();
    const int registers = int(c.device().variables.size());
    QVERIFY(countOf(requests, 'R') < registers);
    QVERIFY(c.w.sleeper.waits.empty());
    QCOMPARE(countOf(requests, 'E'), 0);
    QCOMPARE(c.sim.storeCount(), 0);
    // The bar says so, and goes on saying it once the window is idle; no box, as for a failure.
    QCOMPARE(c.w.progressText(), message(read ? "MSG_READ_CANCELLED" : "MSG_UPLOAD_CANCELLED"));
    QTest::qWait(50);
    QCOMPARE(c.w.progressText(), message(read ? "MSG_READ_CANCELLED" : "MSG_UPLOAD_CANCELLED"));
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    QVERIFY(!cancel->isVisible());
    // The registers after the stop are not valid, as after a failed exchange there.
    QVERIFY(!std::all_of(c.device().variables.begin(), c.device().variables.end(),
                         [](const TVariable& v) { return v.valid; }));
    if (read) {
        // A stopped read is not shown: the footer and the controls are as before.
        QCOMPARE(c.w.control<QLabel>("FooterLabel")->text(), footer);
        QVERIFY(c.shownValues() == shown);
    } else {
        // What the user set did not all reach the instrument: it still counts as unsent.
        QVERIFY(c.w.main().hasUnsentEdits());
        QVERIFY(c.w.main().isModified());
    }
    // The window is free again and the same action goes through to the end.
    QVERIFY(c.find<QWidget>("rGaugeOutputTabSheet")->isEnabled());
    QVERIFY(c.w.action("UpdateAction")->isEnabled());
    QVERIFY(c.w.action("UploadAction")->isEnabled());
    c.sim.setReplyDelayMs(0);
    c.w.messages.answers = {true};
    c.w.messages.unsentAnswers = {TUnsentChoice::Discard};
    c.w.action(read ? "UpdateAction" : "UploadAction")->trigger();
    QVERIFY(c.w.waitForFill());
    QVERIFY(std::all_of(c.device().variables.begin(), c.device().variables.end(),
                        [](const TVariable& v) { return v.valid; }));
    if (read)
        QVERIFY(c.w.control<QLabel>("FooterLabel")->text().endsWith("S/N: 25/42"));
    else
        QCOMPARE(c.w.progressText(), message("MSG_UPLOAD_STORED"));
}

// The N-TIDE's Live tab reads the instrument all the time. With the instrument silent, each
// reading costs a reply time-out; "Aggiorna" pressed meanwhile waits for the reading on the
// wire and goes next, before any further reading.
void TWindowJobsTest::trend_onASilentInstrumentHoldsAUserActionBackByOneReadingAtMost() {
    TConnectedWindow c(Model::NTide);
    QVERIFY(c.connected);
    c.w.control<QTabWidget>("PageControl")->setCurrentWidget(c.find("nTideLiveTabSheet"));
    TCommThread* thread = c.w.main().currentCommThread();
    QVERIFY(QTest::qWaitFor([&] { return thread->trendReadings() >= 1; }, 5000));
    c.sim.setSilent(true);
    c.sim.clearRequests();
    // A reading is on the wire, getting no answer.
    QVERIFY(QTest::qWaitFor([&] { return countOf(c.sim.requests(), 'V') >= 1; }, 5000));

    const int readingsBefore = countOf(c.sim.requests(), 'V');
    c.w.action("UpdateAction")->trigger();
    QVERIFY(jobStarted(c.w));
    QVERIFY(QTest::qWaitFor([&] { return countOf(c.sim.requests(), 'R') >= 1; }, 5000));
    const auto requests = c.sim.requests();
    const auto firstRead = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return !r.empty() && r[0] == std::uint8_t('R');
    });
    // No reading started after the key: the read came next.
    QCOMPARE(countOf({requests.begin(), firstRead}, 'V'), readingsBefore);
    // The read then fails as on any silent instrument, and says so.
    QVERIFY(c.w.waitForJob());
    QVERIFY(QTest::qWaitFor([&] { return !c.w.messages.of(Kind::Notice).isEmpty(); }, 5000));
    QCOMPARE(c.w.messages.of(Kind::Notice).front().text, message("MSG_READ_FAILED"));
}

// While a read waits for an instrument that does not answer, the window's event loop runs:
// a timer fires, a key press reaches the window (and "Aggiorna" is refused, a read being on the
// wire), and only then does the read end.
void TWindowJobsTest::read_onASilentInstrumentLeavesTheWindowAnswering() {
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    QVERIFY(activate(c.w));
    c.sim.setSilent(true);
    c.sim.clearRequests();
    c.w.action("UpdateAction")->trigger();
    QVERIFY(jobStarted(c.w));
    QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, 5000));

    bool fired = false;
    bool jobWasRunning = false;
    QTimer::singleShot(0, &c.w.main(), [&] {
        fired = true;
        jobWasRunning = c.w.main().windowState().jobRunning();
    });
    QVERIFY(QTest::qWaitFor([&] { return fired; }, 5000));
    QVERIFY(jobWasRunning);
    QTest::keyClick(&c.w.main(), Qt::Key_F5);
    QVERIFY(c.w.main().windowState().jobRunning());

    QVERIFY(c.w.waitForJob());
    QVERIFY(QTest::qWaitFor([&] { return !c.w.messages.of(Kind::Notice).isEmpty(); }, 5000));
    // One request per pass of the read: the key press started nothing.
    QCOMPARE(countOf(c.sim.requests(), 'R'), 2);
    QCOMPARE(c.w.messages.of(Kind::Notice).size(), 1);
}

// Closing the window while a read is on the wire stops the read first, then closes; windows
// destroyed while a job runs let the late end of the job pass without harm.
void TWindowJobsTest::window_leftWhileAJobIsOnTheWireIgnoresItsEnd() {
    {
        TConnectedWindow c(Model::RGauge);
        QVERIFY(c.connected);
        c.sim.setSilent(true);
        c.sim.clearRequests();
        c.w.action("UpdateAction")->trigger();
        QVERIFY(jobStarted(c.w));
        QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, 5000));
        QVERIFY(!c.w.main().close());
        QVERIFY(QTest::qWaitFor([&] { return !c.w.main().isVisible(); }, 5000));
        QVERIFY(!c.w.main().windowState().jobRunning());
        // A stopped read tells nothing.
        QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    }
    {
        TConnectedWindow c(Model::RGauge);
        QVERIFY(c.connected);
        c.sim.setSilent(true);
        c.sim.clearRequests();
        c.w.messages.answers = {true};
        c.w.action("UploadAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, 5000));
        QVERIFY(c.w.main().windowState().jobRunning());
    }
    // Whatever the worker still sent on its way out finds no window.
    QTest::qWait(20);
}

// The serial number's write goes through, then the instrument is unplugged before the store:
// the dialog stays open with the error, nothing counts as stored, and once the instrument is
// back the number is written and kept.
void TWindowJobsTest::serial_unpluggedMidwayIsToldAndTheWindowWorksAfter() {
    TIsolatedPorts isolated;
    TReplugPort port;
    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    const auto plugIn = [&] {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(Model::NTide));
        sims.back()->setReg(1, 0xFFFFFFFFu);
        port.plugHangingUp(*sims.back());
        TIsolatedPorts::name({{"COM3", port.path()}});
    };
    plugIn();
    TWindowsUnderTest w;
    w.messages.answers = {true}; // give it a serial number
    QVERIFY(w.connectTo("COM3 - N-TIDE"));
    auto* dialog = w.windows.serializationForm.get();
    QVERIFY(dialog->isVisible());
    w.in<QSpinBox>(dialog, "YearSpinEdit")->setValue(2024);
    w.in<QSpinBox>(dialog, "SerialSpinEdit")->setValue(123);

    sims.back()->disconnectAfter(1);
    auto* ok = w.in<QPushButton>(dialog, "OkButton");
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!ok->isEnabled()); // not sent twice while it is on the wire
    QVERIFY(QTest::qWaitFor([&] { return !w.messages.of(Kind::Error).isEmpty(); }, 10000));
    QVERIFY(w.messages.of(Kind::Error).front().text.startsWith(message("MSG_SERIAL_NOT_STORED")));
    QVERIFY(dialog->isVisible());
    QVERIFY(ok->isEnabled());
    QCOMPARE(sims.back()->storeCount(), 0);
    // The number went in, so the window reads the instrument again; unplugged, it cannot.
    QVERIFY(w.waitForFill());
    QVERIFY(QTest::qWaitFor([&] { return !w.messages.of(Kind::Notice).isEmpty(); }, 10000));

    plugIn();
    TCommThread* thread = w.main().currentCommThread();
    QVERIFY(QTest::qWaitFor([&] { return thread->isPortOpen(); }, 5000));
    sims.back()->setReg(1, 0xFFFFFFFFu);
    w.messages.shown.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
    QCOMPARE(sims.back()->reg(1), 0x0018007Bu);
    QCOMPARE(sims.back()->storeCount(), 1);
    QVERIFY(QTest::qWaitFor(
        [&] { return w.control<QLabel>("FooterLabel")->text().endsWith("S/N: 24/123"); }, 10000));
}

// The demo command goes to the worker and the window enters the demo state at once; a command
// the instrument does not confirm is said in the bar when its answer is due, one it confirms is
// not.
void TWindowJobsTest::demo_commandNotConfirmedIsSaidInTheBar_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("instrument answering") << false;
    QTest::newRow("instrument silent") << true;
}

void TWindowJobsTest::demo_commandNotConfirmedIsSaidInTheBar() {
    QFETCH(bool, silent);
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    c.sim.setSilent(silent);
    c.sim.clearRequests();

    c.w.action("StartDemoAction")->trigger();
    QVERIFY(c.w.main().windowState().is(TWindowMode::Demo));
    QVERIFY(QTest::qWaitFor([&] { return !c.sim.requests().empty(); }, 5000));
    const QString notConfirmed = message("MSG_DEMO_NOT_CONFIRMED");
    if (silent) {
        QVERIFY(QTest::qWaitFor([&] { return c.w.progressText() == notConfirmed; }, 5000));
        QVERIFY(!c.sim.demoOn());
    } else {
        QTRY_VERIFY(c.sim.demoOn());
        // The answer has come and been taken: the bar does not say it after it either.
        QTest::qWait(50);
        QVERIFY(c.w.progressText() != notConfirmed);
    }
    QVERIFY(c.w.main().windowState().is(TWindowMode::Demo));
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TWindowJobsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_jobs.moc"
