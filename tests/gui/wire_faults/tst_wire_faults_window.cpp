// The window against faults on the wire, one table per operation (read, upload, calibration,
// scan): the instrument is unplugged midway, falls silent, refuses, answers short, or another
// program holds its port when it comes back. The window tells the user, stores nothing after a
// write that failed, and once the fault is mended (the instrument plugged in again, the port
// let go) the same action works without reconnecting by hand.

#include "../windows/window_fixture.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "link/posix_serial_port.h"
#include "model/device.h"
#include "support/replug_port.h"
#include "ui/application.h"

#include <QAbstractButton>
#include <QLineEdit>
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

    // The instrument behind COM3 from now on.
    vsim::TInstrumentSim& sim() { return *sims.back(); }
    vsim::TInstrumentSim& plugIn() {
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(Model::RGauge));
        port.plug(sims.back()->devicePath());
        TIsolatedPorts::name({{"COM3", port.path()}});
        return *sims.back();
    }
    // The instrument is unplugged, and plugged in again while another program grabs its port
    // before the window can.
    void plugInHeldElsewhere() {
        sim().disconnectNow();
        sims.push_back(std::make_unique<vsim::TInstrumentSim>(Model::RGauge));
        QVERIFY(holder.open(QString::fromStdString(sims.back()->devicePath())));
        port.plug(sims.back()->devicePath());
    }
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
    // Stores over every instrument that was ever behind the port.
    int stores() const {
        int count = 0;
        for (const auto& s : sims)
            count += s->storeCount() + int(requestsOf(*s, 'E').size());
        return count;
    }
    template <class T = QWidget> T* find(const QString& name) {
        return w.main().findChild<T*>(name);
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

// A short reply costs a whole reply time-out, and an upload tries every register after one:
// the upload table leaves that row to the read table.
void addFaultRows(bool shortRepliesToo) {
    QTest::addColumn<TStep>("fault");
    QTest::addColumn<TStep>("mend");
    QTest::newRow("unplugged midway, plugged in again") << unplugAfterTen << plugInAgain;
    QTest::newRow("port held by another program, let go") << heldElsewhere << letGo;
    QTest::newRow("silent register, answering again") << silentRegister << answerAgain;
    QTest::newRow("refused register, taken again") << refuseRegister << takeAgain;
    if (shortRepliesToo)
        QTest::newRow("short replies, whole again") << shortReplies << fullReplies;
}

} // namespace

Q_DECLARE_METATYPE(TStep)

class TWireFaultsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void read_failureIsToldAndRefreshWorksOnceMended_data() { addFaultRows(true); }
    void read_failureIsToldAndRefreshWorksOnceMended();
    void upload_failureIsToldNeverStoredAndWorksOnceMended_data() { addFaultRows(false); }
    void upload_failureIsToldNeverStoredAndWorksOnceMended();
    void calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended_data();
    void calibration_cutIsToldAndTheStopPutsTheTypeBackOnceMended();
    void scan_unpluggedDuringTheProbeIsListedBareUntilPluggedInAgain();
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

void TWireFaultsWindowTest::upload_failureIsToldNeverStoredAndWorksOnceMended() {
    QFETCH(TStep, fault);
    QFETCH(TStep, mend);
    TWireWindow c;
    QVERIFY(c.connected);
    c.w.messages.defaultAnswer = true; // store after the upload

    fault(c);
    c.w.action("UploadAction")->trigger();

    QCOMPARE(c.toldCaption("MSG_UPLOAD_FAILED_C"), 1);
    QCOMPARE(c.stores(), 0);
    QCOMPARE(c.progress(), 0);
    QVERIFY(c.w.main().isModified());
    QVERIFY(c.w.action("UploadAction")->isEnabled());

    mend(c);
    QVERIFY(c.portOpen());
    const qsizetype shown = c.w.messages.shown.size();
    c.w.action("UploadAction")->trigger();
    QCOMPARE(c.w.messages.of(Kind::Question).size(), 2);
    QCOMPARE(c.w.messages.shown.size(), shown + 1); // the question only
    QCOMPARE(c.sim().storeCount(), 1);
    QCOMPARE(c.progress(), 100);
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

    c.find<QAbstractButton>("rGaugeFourOutButton")->click();
    if (cutAtThePoint)
        QCOMPARE(c.told("MSG_CAL_STEP_FAILED"), 1);
    else
        QCOMPARE(c.w.messages.shown.size(), 0);
    QVERIFY(c.find("StopCalibrationButton")->isEnabled());
    QVERIFY(!c.w.action("UploadAction")->isEnabled());

    if (!cutAtThePoint) {
        c.sim().disconnectNow();
        c.find<QAbstractButton>("StopCalibrationButton")->click();
        const auto errors = c.w.messages.of(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.front().text, QString("Unable to write"));
        QVERIFY(c.find("StopCalibrationButton")->isEnabled());
    }

    vsim::TInstrumentSim& again = c.plugIn();
    again.setReg(2, cutAtThePoint ? original : 0x1);
    QVERIFY(c.portOpen());
    c.find<QAbstractButton>("StopCalibrationButton")->click();
    QCOMPARE(again.reg(2), original);
    QVERIFY(!c.find("StopCalibrationButton")->isEnabled());
    QVERIFY(c.w.action("UploadAction")->isEnabled());
    QCOMPARE(c.stores(), 0);

    // The next point runs on the instrument that came back.
    const qsizetype shown = c.w.messages.shown.size();
    c.find<QAbstractButton>("rGaugeFourOutButton")->click();
    QCOMPARE(c.w.messages.shown.size(), shown);
    QCOMPARE(again.reg(6) & 0xFFFFu, 1200u);
    c.find<QAbstractButton>("StopCalibrationButton")->click();
    QCOMPARE(again.reg(2), original);
}

// The selection dialog's scan: an instrument that hangs up at the identification is listed
// without a model and cannot be chosen; plugged in again, "Aggiorna" finds it and it connects.
void TWireFaultsWindowTest::scan_unpluggedDuringTheProbeIsListedBareUntilPluggedInAgain() {
    TIsolatedPorts isolated;
    TReplugPort port;
    vsim::TInstrumentSim first(Model::RGauge);
    first.disconnectAfter(0);
    port.plug(first.devicePath());
    TIsolatedPorts::name({{"COM3", port.path()}});
    TWindowsUnderTest w;
    QVERIFY(w.start());
    QCOMPARE(w.listTexts(), QStringList{"COM3"});
    QVERIFY(!w.okButton()->isEnabled());

    vsim::TInstrumentSim again(Model::RGauge);
    port.plug(again.devicePath());
    QTest::mouseClick(w.in<QPushButton>(&w.selection(), "RefreshButton"), Qt::LeftButton);
    QVERIFY(w.waitForScan());
    QCOMPARE(w.listTexts(), QStringList{"COM3 - R-GAUGE"});
    QVERIFY(w.okButton()->isEnabled());
    w.choose("COM3 - R-GAUGE");
    QVERIFY(w.waitForFill());
    QVERIFY(w.messages.shown.isEmpty());
    QCOMPARE(w.ending.count(), 0);
}

int main(int argc, char** argv) {
    TVestrimaApplication app(argc, argv);
    TWireFaultsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wire_faults_window.moc"
