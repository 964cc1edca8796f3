// The requests each calibration and console action of the window puts on the wire, byte for byte
// and in order: the window hands its steps to the communication worker, and what the instrument
// receives must not change with that.

#include "support/window_fixture.h"

#include "ui/history_recorder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>
#include <functional>

using vsim::Model;

namespace {

// One request as hex bytes, "52 02 3f".
QString hexOf(const std::vector<std::uint8_t>& request) {
    // Each byte becomes two lowercase hex digits padded with a zero, so 0x3f gives "3f" and 0x2
    // gives "02", and the bytes are joined by single spaces to match the expected strings of the
    // test rows.
    QStringList bytes;
    for (std::uint8_t b : request)
        bytes << QString("%1").arg(b, 2, 16, QChar('0'));
    return bytes.join(' ');
}

// One hex string per request the simulator has recorded, kept in the order the simulator lists
// them, so the comparison checks order as well as content.
QStringList wireOf(const vsim::TInstrumentSim& sim) {
    QStringList wire;
    for (const auto& request : sim.requests())
        wire << hexOf(request);
    return wire;
}

// The calibration history in a database of the case's own, or none (empty path).
void setHistoryDatabase(const QString& path) {
    // The path is stored and flushed before the history recorder is reset, so the reset happens
    // with the new setting already in place.
    QSettings settings("Tarvik", "Vestrima");
    settings.setValue("History/Database", path);
    settings.sync();
    THistoryRecorder::instance().reset();
}

// Ties the history setting to a temporary directory. The member directory exists before the
// constructor body points the setting into it. The destructor body clears the setting before that
// member is destroyed, so the setting never names a folder that is gone.
class THistoryFolder {
public:
    explicit THistoryFolder(bool recorded) {
        setHistoryDatabase(recorded ? folder.filePath("history.sqlite") : QString());
    }
    ~THistoryFolder() { setHistoryDatabase(QString()); }

private:
    QTemporaryDir folder;
};

// The windows at the development level connected to one simulated instrument, on the register
// console's page: no trend reads the instrument there, so only the action's requests reach it.
class TWireWindow : public TConnectedWindow {
public:
    // `unread`: registers the window holds as not read (as when they did not answer its read),
    // so the steps must read what they need themselves.
    TWireWindow(Model model, const QList<int>& unread) : TConnectedWindow(model, {"-sviluppo"}) {
        // A window that failed to connect is left as it is; the test checks `connected` itself and
        // fails there.
        if (!connected)
            return;
        w.control<QTabWidget>("PageControl")->setCurrentWidget(find("ServiceTabSheet"));
        // Registers are matched by number, and only those listed lose their valid mark.
        for (TVariable& v : device().variables)
            if (unread.contains(int(v.number)))
                v.valid = false;
    }
    // A click as the user makes it, waited for until the window's job for it has ended.
    bool click(const QString& name) {
        find<QAbstractButton>(name)->click();
        // Returns false if the job is still running after the wait limit, which makes the caller's
        // QVERIFY fail rather than compare a partial wire.
        return QTest::qWaitFor([this] { return !w.main().windowState().jobRunning(); },
                               TWindowsUnderTest::WaitMs);
    }
    // Sets the text directly and always reports success, so it can be chained with && like a
    // click.
    bool type(const QString& name, const QString& text) {
        edit(name)->setText(text);
        return true;
    }
};

using TAction = std::function<bool(TWireWindow&)>;

TAction typeAndClick(const QString& edit, const QString& text, const QString& button) {
    // Captures by value, so the names and text stay alive after this function returns; the click
    // runs only if typing succeeded.
    return [=](TWireWindow& c) { return c.type(edit, text) && c.click(button); };
}
TAction clickConfirmed(const QString& button) {
    return [=](TWireWindow& c) {
        // One confirming answer is queued before the click, for the confirmation the action asks.
        c.w.messages.okCancelAnswers = {true};
        return c.click(button);
    };
}
TAction both(TAction first, TAction second) {
    // The second action runs only if the first returned true.
    return [=](TWireWindow& c) { return first(c) && second(c); };
}
TAction nothing() {
    return [](TWireWindow&) { return true; };
}

} // namespace

// Both types must be declared as metatypes to serve as QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TAction)

class TCalibrationWireTest : public QObject {
    Q_OBJECT

private slots:
    void action_sendsTheSameRequestsInTheSameOrder_data();
    void action_sendsTheSameRequestsInTheSameOrder();
};

void TCalibrationWireTest::action_sendsTheSameRequestsInTheSameOrder_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QList<int>>("unread");
    QTest::addColumn<TAction>("before");
    QTest::addColumn<TAction>("action");
    QTest::addColumn<QStringList>("wire");

    // Starting a calibration point at 1200 shows on the wire as its value 0x04b0, the trailing "00
    // 00 04 b0" of the expected requests.
    const TAction rGaugeStart = typeAndClick("rGaugeFourOutEdit", "1200", "rGaugeFourOutButton");
    const TAction nTideStart = typeAndClick("nTideFourEdit", "1200", "nTideFourButton");

    QTest::newRow("input point 4mA")
        << Model::RGauge << false << QList<int>{} << nothing()
        << clickConfirmed("rGaugeFourInButton")
        << QStringList{"52 02 3f", "43 04 4c", "56 52", "56 52", "56 52", "56 52", "56 52"};
    QTest::newRow("input point 10V, K-BAROSTAT")
        << Model::KBarostat << false << QList<int>{} << nothing()
        << clickConfirmed("rGaugeTenInButton")
        << QStringList{"52 02 3f", "43 05 48", "56 52", "56 52", "56 52", "56 52", "56 52"};
    QTest::newRow("output point, first")
        << Model::RGauge << false << QList<int>{} << nothing() << rGaugeStart
        << QStringList{"52 02 3f", "52 02 3f", "54 06 4c 00 00 04 b0"};
    // The setup already started the point at 1200, so the action's first request carries 1210
    // (0x04ba), and the second point's 3000 ends its request as 0x0bb8.
    QTest::newRow("output point, next")
        << Model::RGauge << false << QList<int>{} << rGaugeStart
        << both(typeAndClick("rGaugeFourOutEdit", "1210", "rGaugeFourOutButton"),
                typeAndClick("rGaugeTenOutEdit", "3000", "rGaugeTenOutButton"))
        << QStringList{"54 06 4c 00 00 04 ba", "52 02 3d 00 00 07 18", "54 07 48 00 00 0b b8"};
    QTest::newRow("output stop") << Model::RGauge << false << QList<int>{} << rGaugeStart
                                 << TAction([](TWireWindow& c) {
                                        return c.click("StopCalibrationButton");
                                    })
                                 << QStringList{"52 02 3d 00 00 07 10", "52 01 3f"};
    QTest::newRow("N-TIDE output point, first")
        << Model::NTide << false << QList<int>{} << nothing() << nTideStart
        << QStringList{"52 03 3f", "52 03 3f", "54 04 4c 00 00 04 b0"};
    // The typed 10 appears as 0x0a at the end of the last request.
    QTest::newRow("N-TIDE output point, next")
        << Model::NTide << false << QList<int>{} << nTideStart
        << typeAndClick("nTideZeroEdit", "10", "nTideZeroButton")
        << QStringList{"52 03 3d 00 00 00 02", "54 05 4c 00 00 00 0a"};
    QTest::newRow("N-TIDE output stop")
        << Model::NTide << false << QList<int>{} << nTideStart
        << TAction([](TWireWindow& c) { return c.click("StopCalibrationNTideButton"); })
        << QStringList{"52 03 3d 00 00 00 00", "52 01 3f"};
    // The typed 150 appears as the final byte 0x96.
    QTest::newRow("flow row 12") << Model::NTide << false << QList<int>{} << nothing()
                                 << both(TAction([](TWireWindow& c) {
                                             return c.type("LinLwEdit12", "150");
                                         }),
                                         clickConfirmed("Button12"))
                                 << QStringList{"4c 12 35 06 00 96"};
    // With the history recorded, a step first reads what the record of the point needs.
    QTest::newRow("input point 4mA, recorded")
        << Model::RGauge << true << QList<int>{1, 4, 16} << nothing()
        << clickConfirmed("rGaugeFourInButton")
        << QStringList{"52 10 3f", "52 01 3f", "52 04 3f", "52 02 3f", "43 04 4c",
                       "56 52",    "56 52",    "56 52",    "56 52",    "56 52"};
    QTest::newRow("output point and stop, recorded")
        << Model::RGauge << true << QList<int>{1, 6, 16} << nothing()
        << both(rGaugeStart, TAction([](TWireWindow& c) {
                    // Three declining answers are queued for the prompts the stop can raise while
                    // the history is recorded.
                    c.w.messages.okCancelAnswers = {false, false, false};
                    return c.click("StopCalibrationButton");
                }))
        << QStringList{"52 02 3f",
                       "52 10 3f",
                       "52 01 3f",
                       "52 06 3f",
                       "52 02 3f",
                       "54 06 4c 00 00 04 b0",
                       "52 02 3d 00 00 07 10",
                       "52 01 3f"};
    // The typed 20 ends the request as 0x14.
    QTest::newRow("flow row 3, recorded")
        << Model::NTide << true << QList<int>{1, 9, 16} << nothing()
        << both(TAction([](TWireWindow& c) { return c.type("LinLwEdit3", "20"); }),
                clickConfirmed("Button3"))
        << QStringList{"52 01 3f", "52 09 3f", "4c 09 0a 10 00 14"};
    QTest::newRow("console read") << Model::RGauge << false << QList<int>{} << nothing()
                                  << typeAndClick("RegEdit", "258", "ReadButton")
                                  << QStringList{"52 02 3f"};
    // 4294967295 is the largest unsigned 32-bit value, so all four value bytes are ff.
    QTest::newRow("console write")
        << Model::RGauge << false << QList<int>{} << nothing()
        << both(TAction([](TWireWindow& c) { return c.type("RegEdit", "9"); }),
                typeAndClick("WriteValEdit", "4294967295", "WriteButton"))
        << QStringList{"52 09 3d ff ff ff ff"};
}

void TCalibrationWireTest::action_sendsTheSameRequestsInTheSameOrder() {
    QFETCH(Model, model);
    QFETCH(bool, recorded);
    QFETCH(QList<int>, unread);
    QFETCH(TAction, before);
    QFETCH(TAction, action);
    QFETCH(QStringList, wire);

    // The history folder is declared before the window, so the setting is in place while the
    // window is built. It is also destroyed after the window, so the window never outlives its
    // database path.
    const THistoryFolder history(recorded);
    TWireWindow c(model, unread);
    QVERIFY(c.connected);
    QVERIFY(before(c));
    // Requests from connecting and from the setup action are dropped here, so only the action's
    // own requests are compared.
    c.sim.clearRequests();
    QVERIFY(action(c));
    const QStringList sent = wireOf(c.sim);
    QCOMPARE(sent, wire);
    // The action must also finish without the window showing any error message.
    QVERIFY(c.w.messages.of(TScriptedMessageInterface::Kind::Error).isEmpty());
}

// The .moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TCalibrationWireTest)
#include "tst_calibration_wire.moc"
