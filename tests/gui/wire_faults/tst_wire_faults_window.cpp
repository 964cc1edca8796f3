// The window against faults on the wire, one table per operation (read, upload, calibration,
// scan): the instrument is unplugged midway, falls silent, refuses, answers short, or another
// program holds its port when it comes back. The window tells the user, stores nothing after a
// write that failed, and once the fault is mended (the instrument plugged in again, the port
// let go) the same action works without reconnecting by hand.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/posix_serial_port.h"
#include "model/device.h"
#include "support/replug_port.h"
#include "ui/application.h"
#include "ui/message_interface.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QtTest>
#include <functional>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// One instrument on COM3, a port that can be unplugged and plugged in again, and the windows
// connected to it.
class TWireWindow {
public:
    explicit TWireWindow(const QStringList& options = {}) : w(options) {
        plugIn();
        connected = w.connectTo("COM3 - R-GAUGE");
    }
    // The instrument plugged in, the windows made but not shown: the test starts the scan.
    enum TScanOnly { Scan };
    explicit TWireWindow(TScanOnly) { plugIn(); }

    // The instrument behind COM3 from now on.
    vsim::TInstrumentSim& sim() { return *sims.back(); }
    vsim::TInstrumentSim& plugIn(Model model = Model::RGauge) {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(model));
        port.plugHangingUp(*sims.back());
        TIsolatedPorts::name({{"COM3", port.path()}});
        return *sims.back();
    }
    // The instrument is unplugged, and plugged in again while another program grabs its port
    // before the window can.
    void plugInHeldElsewhere() {
        sim().disconnectNow();
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(Model::RGauge));
        QVERIFY(holder.open(QString::fromStdString(sims.back()->devicePath())));
        port.plugHangingUp(*sims.back());
    }
    // Another program opens the port now.
    void holdNow() { QVERIFY(holder.open(QString::fromStdString(port.path()))); }
    void letGo() { holder.close(); }

    // Whether the worker has the port (back) open.
    bool portOpen() {
        TCommThread* thread = w.main().currentCommThread();
        return QTest::qWaitFor([thread] { return thread && thread->isPortOpen(); }, 3000);
    }
    int told(const char* key) const {
        int count = 0;
        for (const auto& shown : w.messages.shown)
            count += shown.text == message(key) ? 1 : 0;
        return count;
    }
    int toldCaption(const char* key) const {
        int count = 0;
        for (const auto& shown : w.messages.shown)
            count += shown.caption == message(key) ? 1 : 0;
        return count;
    }
    int progress() { return w.control<QProgressBar>("ProgressBar")->value(); }
    // "Aggiorna", waiting for the read it starts.
    bool refresh() {
        w.action("UpdateAction")->trigger();
        return w.waitForFill();
    }
    // Store requests over every instrument that was ever behind the port, and the stores they
    // carried out.
    int stores() const {
        int count = 0;
        for (const auto& s : sims)
            count += s->storeCount() + int(requestsOf(*s, 'E').size());
        return count;
    }
    template <class T = QWidget> T* find(const QString& name) {
        return w.main().findChild<T*>(name);
    }
    // A calibration button as the user clicks it: the step goes to the worker, and the click is
    // over once the window has taken its result.
    bool click(const QString& name) {
        find<QAbstractButton>(name)->click();
        return QTest::qWaitFor([this] { return !w.main().windowState().jobRunning(); },
                               TWindowsUnderTest::WaitMs);
    }

    TIsolatedPorts isolated;
    TReplugPort port;
    TPosixSerialPort holder;
    std::vector<std::unique_ptr<vsim::TInstrumentSim>> sims;
    TWindowsUnderTest w;
    bool connected = false;
};

// A fault put on the connected window's instrument, and what mends it.
using TStep = std::function<void(TWireWindow&)>;

const TStep unplugAfterTen = [](TWireWindow& c) { c.sim().disconnectAfter(10); };
const TStep plugInAgain = [](TWireWindow& c) { c.plugIn(); };
const TStep heldElsewhere = [](TWireWindow& c) { c.plugInHeldElsewhere(); };
const TStep letGo = [](TWireWindow& c) { c.letGo(); };
const TStep silentRegister = [](TWireWindow& c) { c.sim().setSilentRegisters({20}); };
const TStep answerAgain = [](TWireWindow& c) { c.sim().setSilentRegisters({}); };
const TStep refuseRegister = [](TWireWindow& c) {
    c.sim().setRefusedRegisters({17});
    c.sim().setRefusedWrites({17});
};
const TStep takeAgain = [](TWireWindow& c) {
    c.sim().setRefusedRegisters({});
    c.sim().setRefusedWrites({});
};
const TStep shortReplies = [](TWireWindow& c) { c.sim().setShortReplies(true); };
const TStep fullReplies = [](TWireWindow& c) { c.sim().setShortReplies(false); };

void addFaultRows() {
    QTest::addColumn<TStep>("fault");
    QTest::addColumn<TStep>("mend");
    QTest::newRow("unplugged midway, plugged in again") << unplugAfterTen << plugInAgain;
    QTest::newRow("port held by another program, let go") << heldElsewhere << letGo;
    QTest::newRow("silent register, answering again") << silentRegister << answerAgain;
    QTest::newRow("refused register, taken again") << refuseRegister << takeAgain;
    QTest::newRow("short replies, whole again") << shortReplies << fullReplies;
}

} // namespace

Q_DECLARE_METATYPE(TStep)

class TWireFaultsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void read_failureIsToldAndRefreshWorksOnceMended_data() { addFaultRows(); }
    void read_failureIsToldAndRefreshWorksOnceMended();
    void upload_failureIsToldNeverStoredAndWorksOnceMended_data();
    void upload_failureIsToldNeverStoredAndWorksOnceMended();
    void calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended_data();
    void calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended();
    void upload_toAnotherModelPluggedInMeanwhileWritesNothing();
    void calibration_toAnotherModelPluggedInMeanwhileSendsNothing();
    void scan_faultyPortIsNotOfferedUntilMended_data();
    void scan_faultyPortIsNotOfferedUntilMended();
};

void TWireFaultsWindowTest::read_failureIsToldAndRefreshWorksOnceMended() {
    QFETCH(TStep, fault);
    QFETCH(TStep, mend);
    TWireWindow c;
    QVERIFY(c.connected);
    const QString footer = c.w.control<QLabel>("FooterLabel")->text();

    fault(c);
    QVERIFY(c.refresh());

    QCOMPARE(c.told("MSG_READ_FAILED"), 1);
    QCOMPARE(c.w.messages.shown.size(), 1);
    QCOMPARE(c.progress(), 0);
    QVERIFY(c.w.main().currentDevice());
    QCOMPARE(c.w.control<QLabel>("FooterLabel")->text(), footer);

    mend(c);
    QVERIFY(c.portOpen());
    c.sim().clearRequests();
    QVERIFY(c.refresh());
    QCOMPARE(c.w.messages.shown.size(), 1);
    QCOMPARE(requestsOf(c.sim(), 'R').size(), c.w.main().currentDevice()->variables.size());
    QVERIFY(std::all_of(c.w.main().currentDevice()->variables.begin(),
                        c.w.main().currentDevice()->variables.end(),
                        [](const TVariable& v) { return v.valid; }));
}

void TWireFaultsWindowTest::upload_failureIsToldNeverStoredAndWorksOnceMended_data() {
    QTest::addColumn<TStep>("fault");
    QTest::addColumn<TStep>("mend");
    QTest::addColumn<QString>("caption"); // of the box that tells
    QTest::addColumn<bool>("written");    // every register took its value
    // A short reply costs a whole reply time-out, and the upload tries every register after
    // one; the read table has that row.
    QTest::newRow("unplugged midway, plugged in again")
        << unplugAfterTen << plugInAgain << message("MSG_UPLOAD_FAILED_C") << false;
    QTest::newRow("port held by another program, let go")
        << heldElsewhere << letGo << message("MSG_UPLOAD_FAILED_C") << false;
    QTest::newRow("silent register, answering again")
        << silentRegister << answerAgain << message("MSG_UPLOAD_FAILED_C") << false;
    QTest::newRow("refused register, taken again")
        << refuseRegister << takeAgain << message("MSG_UPLOAD_FAILED_C") << false;
    // Every write went through; the store itself is cut.
    QTest::newRow("unplugged at the store, plugged in again")
        << TStep([](TWireWindow& c) { c.sim().disconnectAfter(31); }) << plugInAgain
        << message("MSG_STORE_FAILED_C") << true;
}

void TWireFaultsWindowTest::upload_failureIsToldNeverStoredAndWorksOnceMended() {
    QFETCH(TStep, fault);
    QFETCH(TStep, mend);
    QFETCH(QString, caption);
    QFETCH(bool, written);
    TWireWindow c;
    QVERIFY(c.connected);
    c.w.messages.defaultAnswer = true; // store after the upload
    vsim::TInstrumentSim& first = c.sim();

    fault(c);
    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());

    QCOMPARE(c.w.messages.of(Kind::Notice).size(), 1);
    QCOMPARE(c.w.messages.of(Kind::Notice).front().caption, caption);
    // The store goes out only after every write succeeded, and was never carried out here.
    QCOMPARE(requestsOf(first, 'E').size(), std::size_t(written ? 1 : 0));
    QCOMPARE(c.stores(), written ? 1 : 0);
    // Not shown as a good upload: the bar is empty and says nothing of one.
    QCOMPARE(c.progress(), 0);
    QVERIFY2(c.w.progressText().isEmpty() || c.w.progressText() == message("MSG_STATUS_UNSENT"),
             qPrintable(c.w.progressText()));
    QCOMPARE(c.w.main().isModified(), !written);
    QVERIFY(c.w.action("UploadAction")->isEnabled());

    mend(c);
    QVERIFY(c.portOpen());
    const qsizetype shown = c.w.messages.shown.size();
    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());
    QCOMPARE(c.w.messages.of(Kind::Question).size(), 2);
    QCOMPARE(c.w.messages.shown.size(), shown + 1); // the question only
    QCOMPARE(c.sim().storeCount(), 1);
    QCOMPARE(c.w.progressText(), message("MSG_UPLOAD_STORED"));
}

// The worker opens whatever comes back on the port. An instrument of another model plugged in
// meanwhile (the K-BAROSTAT shares the R-GAUGE's registers, at another scale) must not be given
// the window's configuration, let alone keep it.
void TWireFaultsWindowTest::upload_toAnotherModelPluggedInMeanwhileWritesNothing() {
    TWireWindow c;
    QVERIFY(c.connected);
    c.w.messages.defaultAnswer = true;
    c.sim().disconnectNow();
    vsim::TInstrumentSim& other = c.plugIn(Model::KBarostat);
    const std::uint32_t scale = other.reg(18);
    c.w.action("UploadAction")->trigger(); // finds the cable pulled
    QVERIFY(c.w.waitForJob());
    QCOMPARE(c.toldCaption("MSG_UPLOAD_FAILED_C"), 1);
    QVERIFY(c.portOpen());

    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());
    QVERIFY(writtenRegisters(other).empty());
    QCOMPARE(requestsOf(other, 'E').size(), std::size_t(0));
    QCOMPARE(other.reg(18), scale);
    QCOMPARE(c.told("MSG_OTHER_INSTRUMENT"), 1);
    QVERIFY(c.w.main().isModified());

    // The window's own model plugged in again takes the upload as before.
    c.sim().disconnectNow();
    vsim::TInstrumentSim& again = c.plugIn();
    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());
    QVERIFY(c.portOpen());
    c.w.action("UploadAction")->trigger();
    QVERIFY(c.w.waitForJob());
    QCOMPARE(again.storeCount(), 1);
    QCOMPARE(c.told("MSG_OTHER_INSTRUMENT"), 1);
}

// The same for a calibration point: the other instrument is not calibrated, and the box says so
// under a title of its own, in a box as wide as its text needs.
void TWireFaultsWindowTest::calibration_toAnotherModelPluggedInMeanwhileSendsNothing() {
    TWireWindow c({"-Service"});
    QVERIFY(c.connected);
    c.sim().disconnectNow();
    vsim::TInstrumentSim& other = c.plugIn(Model::KBarostat);
    QVERIFY(c.click("rGaugeFourInButton")); // finds the cable pulled
    QVERIFY(c.portOpen());
    c.w.messages.shown.clear();

    QVERIFY(c.click("rGaugeFourInButton"));
    QVERIFY(requestsOf(other, 'C').empty());
    const auto notices = c.w.messages.of(Kind::Notice);
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front().text, message("MSG_OTHER_INSTRUMENT"));
    QCOMPARE(notices.front().caption, message("MSG_OTHER_INSTRUMENT_CAL_C"));

    // The toolkit's box itself: no wider than its text needs (a box is made as wide as its
    // title, up to the screen's width).
    int boxWidth = 0;
    int needed = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (box->text() != message("MSG_OTHER_INSTRUMENT")) {
            box->button(QMessageBox::Ok)->click(); // the signal is applied
            return;
        }
        poll.stop();
        boxWidth = box->width();
        const QFontMetrics metrics = box->fontMetrics();
        for (const QString& line : box->text().split(QLatin1Char('\n')))
            needed = std::max(needed, metrics.horizontalAdvance(line));
        box->accept();
    });
    setMessageInterface(nullptr);
    poll.start();
    QVERIFY(c.click("rGaugeFourInButton"));
    setMessageInterface(&c.w.messages);
    QVERIFY(boxWidth > 0);
    QVERIFY2(boxWidth <= needed + 100,
             qPrintable(QString("%1 px for %2").arg(boxWidth).arg(needed)));
    QVERIFY(requestsOf(other, 'C').empty());
}

void TWireFaultsWindowTest::calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended_data() {
    QTest::addColumn<bool>("cutAtThePoint");
    QTest::newRow("unplugged at the point") << true;
    QTest::newRow("unplugged before the stop") << false;
}

// The output calibration of the 4 mA point at the service level. The configuration word read
// before the point goes back at the stop, to the instrument that is plugged in again (which
// still holds the type the calibration set).
void TWireFaultsWindowTest::calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended() {
    QFETCH(bool, cutAtThePoint);
    TWireWindow c({"-Service"});
    QVERIFY(c.connected);
    const std::uint32_t original = 0x9; // output 0-10V in bits 2-3
    c.sim().setReg(2, original);
    c.find<QLineEdit>("rGaugeFourOutEdit")->setText("1200");
    if (cutAtThePoint)
        c.sim().disconnectAfter(2); // the saved word and the step's read; the type write is cut

    QVERIFY(c.click("rGaugeFourOutButton"));
    if (cutAtThePoint)
        QCOMPARE(c.told("MSG_CAL_STEP_FAILED"), 1);
    else
        QCOMPARE(c.w.messages.shown.size(), 0);
    QVERIFY(c.find("StopCalibrationButton")->isEnabled());
    QVERIFY(!c.w.action("UploadAction")->isEnabled());

    if (!cutAtThePoint) {
        c.sim().disconnectNow();
        QVERIFY(c.click("StopCalibrationButton"));
        const auto errors = c.w.messages.of(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().text, QString("Unable to write"));
        QVERIFY(c.find("StopCalibrationButton")->isEnabled());
    }

    vsim::TInstrumentSim& again = c.plugIn();
    again.setReg(2, cutAtThePoint ? original : 0x1);
    QVERIFY(c.portOpen());
    QVERIFY(c.click("StopCalibrationButton"));
    QCOMPARE(again.reg(2), original);
    QVERIFY(!c.find("StopCalibrationButton")->isEnabled());
    QVERIFY(c.w.action("UploadAction")->isEnabled());
    QCOMPARE(c.stores(), 0);

    // The next point runs on the instrument that came back.
    const qsizetype shown = c.w.messages.shown.size();
    QVERIFY(c.click("rGaugeFourOutButton"));
    QCOMPARE(c.w.messages.shown.size(), shown);
    QCOMPARE(again.reg(6) & 0xFFFFu, 1200u);
    QVERIFY(c.click("StopCalibrationButton"));
    QCOMPARE(again.reg(2), original);
}

void TWireFaultsWindowTest::scan_faultyPortIsNotOfferedUntilMended_data() {
    QTest::addColumn<TStep>("fault");
    QTest::addColumn<TStep>("mend");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("unplugged at the identification, plugged in again")
        << TStep([](TWireWindow& c) { c.sim().disconnectAfter(0); }) << plugInAgain
        << QStringList{"COM3"};
    QTest::newRow("silent, answering again")
        << TStep([](TWireWindow& c) { c.sim().setSilent(true); })
        << TStep([](TWireWindow& c) { c.sim().setSilent(false); }) << QStringList{"COM3"};
    QTest::newRow("short replies, whole again")
        << shortReplies << fullReplies << QStringList{"COM3"};
    // A port that does not open is not listed at all.
    QTest::newRow("port held by another program, let go")
        << TStep([](TWireWindow& c) { c.holdNow(); }) << letGo << QStringList{};
}

// The selection dialog's scan: a port whose instrument does not identify itself is listed
// without a model and cannot be chosen; once mended, "Aggiorna" finds the instrument and it
// connects.
void TWireFaultsWindowTest::scan_faultyPortIsNotOfferedUntilMended() {
    QFETCH(TStep, fault);
    QFETCH(TStep, mend);
    QFETCH(QStringList, listed);
    TWireWindow c(TWireWindow::Scan);
    fault(c);
    QVERIFY(c.w.start());
    QCOMPARE(c.w.listTexts(), listed);
    QVERIFY(!c.w.okButton()->isEnabled());

    mend(c);
    QTest::mouseClick(c.w.in<QPushButton>(&c.w.selection(), "RefreshButton"), Qt::LeftButton);
    QVERIFY(c.w.waitForScan());
    QCOMPARE(c.w.listTexts(), QStringList{"COM3 - R-GAUGE"});
    QVERIFY(c.w.okButton()->isEnabled());
    c.w.choose("COM3 - R-GAUGE");
    QVERIFY(c.w.waitForFill());
    QVERIFY(c.w.messages.shown.isEmpty());
    QCOMPARE(c.w.ending.count(), 0);
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TWireFaultsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wire_faults_window.moc"
