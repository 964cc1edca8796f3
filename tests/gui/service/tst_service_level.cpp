// The service level of the main window against simulated instruments: the password that opens
// and closes it, the calibration controls it switches on each model, the register console and
// the PID switch.

#include "support/window_fixture.h"

#include "config/service_password.h"
#include "model/device.h"
#include "model/rgauge_data.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

// What the service level switches on each model: the calibration buttons and edits, the tab
// that is shown only at the level, and the stop buttons that it leaves alone.
struct TServiceControls {
    // Object names of the widgets whose enabled state must equal the service level after every
    // step of a password test.
    QStringList calibration;
    // Object name of a page of PageControl that is visible exactly while the level is open; empty
    // when the model has none, and the check then skips it.
    QString levelTab;
    // Buttons that must stay disabled at every step, whether the level is open or closed.
    QStringList stopButtons;
};

// A button and an edit for each calibration point, first for the input side and then for the
// output side; R-GAUGE and K-BAROSTAT both use this list.
const QStringList rGaugeCalibration{
    "rGaugeZeroVInButton",   "rGaugeZeroVInEdit",   "rGaugeZeromAInButton",  "rGaugeZeromAInEdit",
    "rGaugeFourInButton",    "rGaugeFourInEdit",    "rGaugeTenInButton",     "rGaugeTenInEdit",
    "rGaugeTwentyInButton",  "rGaugeTwentyInEdit",  "rGaugeZeroVOutButton",  "rGaugeZeroVOutEdit",
    "rGaugeZeromAOutButton", "rGaugeZeromAOutEdit", "rGaugeFourOutButton",   "rGaugeFourOutEdit",
    "rGaugeTenOutButton",    "rGaugeTenOutEdit",    "rGaugeTwentyOutButton", "rGaugeTwentyOutEdit",
};

// Gives R-GAUGE and K-BAROSTAT the same controls and no level tab; only N-TIDE has a level tab.
TServiceControls serviceControls(Model model) {
    switch (model) {
    case Model::RGauge:
    case Model::KBarostat:
        return {rGaugeCalibration, {}, {"StopCalibrationButton", "StopCalibrationInputButton"}};
    case Model::NTide:
        return {{"nTideZeroButton", "nTideZeroEdit", "nTideZeromAButton", "nTideZeromAEdit",
                 "nTideFourButton", "nTideFourEdit", "nTideTenButton", "nTideTenEdit",
                 "nTideTwentyButton", "nTideTwentyEdit"},
                "nTideInputTabSheet",
                {"StopCalibrationNTideButton"}};
    }
    // Reached for any model not handled above: empty lists and an empty tab name, so the password
    // check then tests only the level flag and the console tab.
    return {};
}

// Every widget in the PID group that is expected to be enabled exactly while PidCheckBox is
// checked.
const QStringList pidControls{
    "VelSpinEdit",  "VelLabel",         "CostGroupBox", "KpSpinEdit",     "KiSpinEdit",
    "KdSpinEdit",   "KpLabel",          "KiLabel",      "KdLabel",        "PositiveGroupBox",
    "IncPSpinEdit", "IncISpinEdit",     "IncDSpinEdit", "IncPLabel",      "IncILabel",
    "IncDLabel",    "NegativeGroupBox", "DecPSpinEdit", "DecISpinEdit",   "DecDSpinEdit",
    "DecPLabel",    "DecILabel",        "DecDLabel",    "OptionGroupBox", "ReversPidCheckBox",
};

// The user settings of the test (XDG_CONFIG_HOME is private to it): no stored password unless
// a test stores one, and none left behind.
void removeStoredPassword() {
    // Removing the settings file of the application's organization and name drops any stored
    // service password, so the next window falls back to the default one.
    QFile::remove(QSettings("Tarvik", "Vestrima").fileName());
}

// One simulated instrument and the windows connected to it.
class TWindow : public TConnectedWindow {
public:
    // The options are command-line switches for the window, such as "-Service" or "-sviluppo".
    explicit TWindow(Model model, const QStringList& options = {})
        : TConnectedWindow(model, options) {}
    // Finds the page widget by object name and asks PageControl whether the tab at that page's
    // index is visible.
    bool tabVisible(const QString& name) {
        auto* pages = find<QTabWidget>("PageControl");
        return pages->isTabVisible(pages->indexOf(find(name)));
    }
    // Types the answer into the password dialog of "Password di 1° livello".
    void enterPassword(const QString& typed) {
        // The answer must be queued before the action fires, because the scripted dialog takes the
        // next queued string. An empty string stands for Cancel in the rows below.
        w.messages.passwords.push_back(typed);
        // The callers check the level right after this returns, so the dialog and the level change
        // are expected to be done by then.
        w.action("Psw1Action")->trigger();
    }
    // The console's exchange goes to the worker; the click is over once the window has taken
    // its answer.
    void click(const char* button) {
        // The click only starts the exchange. The helper then waits up to WaitMs for the main
        // window to report that no job is running.
        QTest::mouseClick(find<QAbstractButton>(button), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return !w.main().windowState().jobRunning(); },
                                TWindowsUnderTest::WaitMs));
    }
    // Only messages of kind Error count; the tests compare their number to 0 or 1.
    QList<TScriptedMessageInterface::Shown> errors() const { return w.messages.of(Kind::Error); }
};

// The register reads and writes of the console on the wire.
std::vector<std::vector<std::uint8_t>> registerRequests(const vsim::TInstrumentSim& sim) {
    // Keeps only the frames whose first byte is 'R', byte for byte as sent, so other traffic on
    // the wire does not affect the comparisons.
    return requestsOf(sim, 'R');
}

// A read is three bytes: 'R', the register number and '?'.
std::vector<std::uint8_t> readRequest(std::uint8_t n) {
    return {'R', n, '?'};
}

// A write is 'R', the register number and '=', followed by the value most significant byte first.
// For example, 1200 (0x000004B0) becomes 0x00, 0x00, 0x04, 0xB0.
std::vector<std::uint8_t> writeRequest(std::uint8_t n, std::uint32_t v) {
    return {'R',
            n,
            '=',
            std::uint8_t(v >> 24),
            std::uint8_t(v >> 16),
            std::uint8_t(v >> 8),
            std::uint8_t(v)};
}

using TRequests = std::vector<std::vector<std::uint8_t>>;

} // namespace

// Declaring these metatypes is what lets QTest::addColumn and QFETCH carry Model and TRequests.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TRequests)

class TServiceLevelTest : public QObject {
    Q_OBJECT

private slots:
    // Clearing the settings at the start means a file left on disk cannot change the default
    // password.
    void initTestCase() { removeStoredPassword(); }
    // Runs after every test function, so the password stored by
    // password_storedSettingReplacesTheDefault does not reach the tests that follow it.
    void cleanup() { removeStoredPassword(); }

    void password_levelFollowsEachEntry_data();
    void password_levelFollowsEachEntry();
    void password_storedSettingReplacesTheDefault();
    void console_readsTheLowEightBitsOfTheNumber_data();
    void console_readsTheLowEightBitsOfTheNumber();
    void console_writesAndShowsTheEcho_data();
    void console_writesAndShowsTheEcho();
    void console_leavesRecordAndFormAlone();
    void pid_uncheckedDisablesItsGroupsAndKeepsTheValues_data();
    void pid_uncheckedDisablesItsGroupsAndKeepsTheValues();
};

// Each row gives the model, the start options, the entries typed one after another, and the level
// expected after each entry. The password is case-sensitive, and a trailing space makes it wrong.
void TServiceLevelTest::password_levelFollowsEachEntry_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QList<bool>>("levels");

    QTest::newRow("R-GAUGE: the password opens")
        << Model::RGauge << QStringList{} << QStringList{"Morvane"} << QList<bool>{true};
    QTest::newRow("R-GAUGE: other letter case refused")
        << Model::RGauge << QStringList{} << QStringList{"morvane", "MORVANE"}
        << QList<bool>{false, false};
    QTest::newRow("R-GAUGE: Cancel closes an open level")
        << Model::RGauge << QStringList{} << QStringList{"Morvane", ""} << QList<bool>{true, false};
    QTest::newRow("R-GAUGE: Cancel closes the level of -Service")
        << Model::RGauge << QStringList{"-Service"} << QStringList{""} << QList<bool>{false};
    QTest::newRow("K-BAROSTAT: a wrong password closes an open level")
        << Model::KBarostat << QStringList{} << QStringList{"Morvane", "Morvane "}
        << QList<bool>{true, false};
    QTest::newRow("N-TIDE: the input tab comes and goes with the level")
        << Model::NTide << QStringList{} << QStringList{"Morvane", "mORVANE", "Morvane"}
        << QList<bool>{true, false, true};
    QTest::newRow("N-TIDE: Cancel hides the input tab of -Service")
        << Model::NTide << QStringList{"-Service"} << QStringList{""} << QList<bool>{false};
    QTest::newRow("N-TIDE: development mode keeps its console when the level closes")
        << Model::NTide << QStringList{"-sviluppo"} << QStringList{"Morvan", "Morvane"}
        << QList<bool>{false, true};
}

// A level that starts open is expected whenever any option is given, so the "-sviluppo" row starts
// open; its wrong entry "Morvan" then closes the level and "Morvane" opens it again.
void TServiceLevelTest::password_levelFollowsEachEntry() {
    QFETCH(Model, model);
    QFETCH(QStringList, options);
    QFETCH(QStringList, typed);
    QFETCH(QList<bool>, levels);
    TWindow w(model, options);
    QVERIFY(w.connected);
    const TServiceControls controls = serviceControls(model);
    const bool development = options.contains("-sviluppo");

    // After each step this checks the level flag, the calibration widgets, the level tab and the
    // stop buttons. It also checks that the console tab is visible only in development mode,
    // whatever was typed.
    const auto check = [&](bool level, const QString& step) {
        const QByteArray where = step.toUtf8();
        QVERIFY2(w.w.main().isServiceLevel() == level, where);
        for (const QString& name : controls.calibration)
            QVERIFY2(w.find(name)->isEnabled() == level, qPrintable(step + ": " + name));
        if (!controls.levelTab.isEmpty())
            QVERIFY2(w.tabVisible(controls.levelTab) == level, where);
        for (const QString& name : controls.stopButtons)
            QVERIFY2(!w.find(name)->isEnabled(), qPrintable(step + ": " + name));
        // The dialog does not show or hide the console.
        QVERIFY2(w.tabVisible("ServiceTabSheet") == development, where);
    };
    check(!options.isEmpty(), "at start");
    // levels[i] is the expected result of typed[i], so both lists in a row must have the same
    // length.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        w.enterPassword(typed[i]);
        check(levels[i], QString("after \"%1\"").arg(typed[i]));
    }

    // One password dialog is expected per entry. Its caption is the action text with the '&'
    // mnemonic markers removed.
    const auto dialogs = w.w.messages.of(Kind::Password);
    QCOMPARE(dialogs.size(), typed.size());
    for (const auto& dialog : dialogs) {
        QCOMPARE(dialog.caption, w.w.action("Psw1Action")->text().remove(u'&'));
        QCOMPARE(dialog.text, QString("Password:"));
    }
    // Wrong entries and Cancel only change the level; neither shows an error.
    QVERIFY(w.errors().isEmpty());
}

// The stored password contains a space and a non-ASCII letter, so the UTF-8 round trip through the
// settings is covered. Once a password is stored, the default one is refused.
void TServiceLevelTest::password_storedSettingReplacesTheDefault() {
    QVERIFY(storeServicePassword(QString::fromUtf8("Banco-9 è pronto")));
    TWindow w(Model::NTide);
    QVERIFY(w.connected);
    w.enterPassword("Morvane");
    QVERIFY(!w.w.main().isServiceLevel());
    QVERIFY(!w.tabVisible("nTideInputTabSheet"));
    w.enterPassword(QString::fromUtf8("Banco-9 è pronto"));
    QVERIFY(w.w.main().isServiceLevel());
    QVERIFY(w.tabVisible("nTideInputTabSheet"));
    QVERIFY(w.find("nTideFourButton")->isEnabled());
}

// "shown" is what both value edits must hold afterwards; "kept" means they were left alone. The
// console reads register number mod 256: 258 is 0x102, so it reads register 2. Register 2 holds
// 0xFFFFFFFE, which is shown unsigned as 4294967294.
void TServiceLevelTest::console_readsTheLowEightBitsOfTheNumber_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<TRequests>("sent");
    QTest::addColumn<bool>("error");

    QTest::newRow("register 2") << "2"
                                << "4294967294" << TRequests{readRequest(2)} << false;
    QTest::newRow("258 reads register 2") << "258"
                                          << "4294967294" << TRequests{readRequest(2)} << false;
    QTest::newRow("a register that does not answer is not shown as 0")
        << "7"
        << "kept" << TRequests{readRequest(7)} << true;
    QTest::newRow("a number beyond a whole number sends nothing") << "99999999999"
                                                                  << "kept" << TRequests{} << true;
    QTest::newRow("an empty number sends nothing") << ""
                                                   << "kept" << TRequests{} << true;
}

// Both value edits are preset to "kept" so the test can tell whether a failed read overwrote them.
void TServiceLevelTest::console_readsTheLowEightBitsOfTheNumber() {
    QFETCH(QString, number);
    QFETCH(QString, shown);
    QFETCH(TRequests, sent);
    QFETCH(bool, error);
    TWindow w(Model::RGauge, {"-sviluppo"});
    QVERIFY(w.connected);
    QVERIFY(w.tabVisible("ServiceTabSheet"));
    w.sim.setReg(2, 0xFFFFFFFE);
    // Register 7 gets no answer from the simulator, which drives the error row.
    w.sim.setSilentRegisters({7});
    w.edit("ReadValEdit")->setText("kept");
    w.edit("WriteValEdit")->setText("kept");
    w.edit("RegEdit")->setText(number);
    // Clearing the log here drops the traffic from connecting, so only the click's requests are
    // compared.
    w.sim.clearRequests();

    w.click("ReadButton");

    QCOMPARE(registerRequests(w.sim), sent);
    QCOMPARE(w.edit("ReadValEdit")->text(), shown);
    QCOMPARE(w.edit("WriteValEdit")->text(), shown);
    QCOMPARE(w.errors().size(), error ? 1 : 0);
}

// echoOffset makes the simulator answer with a value different from the one written. Rounding of
// halves goes to the even neighbour: 2.5 is written as 2 and 3.5 as 4. The value 4294967296 is
// 2^32, one past the largest 32-bit value.
void TServiceLevelTest::console_writesAndShowsTheEcho_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("echoOffset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<TRequests>("sent");
    QTest::addColumn<bool>("error");

    QTest::newRow("all 32 bits set")
        << "4294967295" << 0 << "4294967295" << TRequests{writeRequest(6, 0xFFFFFFFF)} << false;
    QTest::newRow("the echo is shown, not the value sent")
        << "1200" << 3 << "1203" << TRequests{writeRequest(6, 1200)} << false;
    QTest::newRow("a half goes to the even number below")
        << "2.5" << 0 << "2" << TRequests{writeRequest(6, 2)} << false;
    QTest::newRow("a half goes to the even number above")
        << "3.5" << 0 << "4" << TRequests{writeRequest(6, 4)} << false;
    // A value the register cannot hold is refused instead of being cut to its low 32 bits.
    QTest::newRow("beyond 32 bits sends nothing")
        << "4294967296" << 0 << "kept" << TRequests{} << true;
    QTest::newRow("not a number sends nothing") << "12a" << 0 << "kept" << TRequests{} << true;
}

void TServiceLevelTest::console_writesAndShowsTheEcho() {
    QFETCH(QString, value);
    QFETCH(int, echoOffset);
    QFETCH(QString, shown);
    QFETCH(TRequests, sent);
    QFETCH(bool, error);
    // The C locale lets "2.5" parse the same way on any test machine.
    const TLocaleGuard locale(QLocale::c()); // "." as decimal separator
    TWindow w(Model::RGauge, {"-sviluppo"});
    QVERIFY(w.connected);
    w.sim.setEchoOffset(echoOffset);
    w.edit("ReadValEdit")->setText("kept");
    // 262 is 256 + 6, and its low eight bits select register 6.
    w.edit("RegEdit")->setText("262"); // register 6
    w.edit("WriteValEdit")->setText(value);
    w.sim.clearRequests();

    w.click("WriteButton");

    QCOMPARE(registerRequests(w.sim), sent);
    QCOMPARE(w.edit("ReadValEdit")->text(), shown);
    // After a refused value the write edit keeps what was typed; otherwise both edits show the
    // echo.
    QCOMPARE(w.edit("WriteValEdit")->text(), error ? value : shown);
    QCOMPARE(w.errors().size(), error ? 1 : 0);
    // With a nonzero offset the echo differs from the value written, so the register is compared
    // only when the offset is 0.
    if (!error && echoOffset == 0)
        QCOMPARE(w.sim.reg(6), std::uint32_t(shown.toUInt()));
}

// Console writes go to the instrument only: the device record, the full-scale edit and the
// modified flag must stay as they were.
void TServiceLevelTest::console_leavesRecordAndFormAlone() {
    TWindow w(Model::RGauge, {"-sviluppo"});
    QVERIFY(w.connected);
    TDevice& device = *w.w.main().currentDevice();
    // Takes a copy of the variables, so later changes to device.variables cannot alter the
    // baseline.
    const std::vector<TVariable> before = device.variables;
    const QString fullScale = w.edit("IngMaxEdit")->text();

    // "6" selects register 6 directly; no offset of 256 is needed here.
    w.edit("RegEdit")->setText("6");
    w.edit("WriteValEdit")->setText("1234");
    w.click("WriteButton");
    QCOMPARE(w.sim.reg(6), 1234u);

    // A refused write keeps both edits as they were.
    w.sim.setRefusedRegisters({6});
    w.edit("WriteValEdit")->setText("99");
    w.click("WriteButton");
    QCOMPARE(w.errors().size(), 1);
    QCOMPARE(w.errors().front().text, QString("Unable to write"));
    QCOMPARE(w.edit("ReadValEdit")->text(), QString("1234"));
    QCOMPARE(w.edit("WriteValEdit")->text(), QString("99"));

    // Compares by index over the copied length, so the record must still have at least as many
    // variables.
    for (std::size_t i = 0; i < before.size(); ++i)
        QCOMPARE(device.variables[i].value, before[i].value);
    QCOMPARE(w.edit("IngMaxEdit")->text(), fullScale);
    QVERIFY(!w.w.main().isModified());
}

// Only models whose record is TRGaugeData are listed. The reference cast below throws
// std::bad_cast for any other record type.
void TServiceLevelTest::pid_uncheckedDisablesItsGroupsAndKeepsTheValues_data() {
    QTest::addColumn<Model>("model");
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat;
}

void TServiceLevelTest::pid_uncheckedDisablesItsGroupsAndKeepsTheValues() {
    QFETCH(Model, model);
    TWindow w(model);
    QVERIFY(w.connected);
    // The fill shows the group; its page need not be the current one.
    QVERIFY(!w.find("PidGroupBox")->isHidden());
    auto* pid = w.find<QCheckBox>("PidCheckBox");
    // Clicks only when unchecked, so the test starts from a checked switch whatever the record
    // held.
    if (!pid->isChecked())
        pid->click();
    QVERIFY(pid->isChecked());
    for (const QString& name : pidControls)
        QVERIFY2(w.find(name)->isEnabled(), qPrintable(name));

    // Gives every spin box a different value (11, 12, …). The values are read back afterwards, so
    // a box that clamps its value to its range still has a correct baseline.
    int value = 11;
    for (QSpinBox* spin : w.find("PidGroupBox")->findChildren<QSpinBox*>())
        spin->setValue(value++);
    w.find<QCheckBox>("ReversPidCheckBox")->setChecked(true);
    QList<int> values;
    for (QSpinBox* spin : w.find("PidGroupBox")->findChildren<QSpinBox*>())
        values << spin->value();

    // Unchecking must disable every PID control, without resetting the spin boxes or the reverse
    // box.
    pid->click();
    for (const QString& name : pidControls)
        QVERIFY2(!w.find(name)->isEnabled(), qPrintable(name));
    QList<int> kept;
    for (QSpinBox* spin : w.find("PidGroupBox")->findChildren<QSpinBox*>())
        kept << spin->value();
    QCOMPARE(kept, values);
    QVERIFY(w.find<QCheckBox>("ReversPidCheckBox")->isChecked());

    // The record takes the switch and keeps the parameters.
    w.w.main().formToData();
    const auto& data = dynamic_cast<TRGaugeData&>(*w.w.main().currentDevice()->getData());
    QVERIFY(!data.pidOut);
    QCOMPARE(int(data.pidVel), w.find<QSpinBox>("VelSpinEdit")->value());
    QCOMPARE(int(data.KP), w.find<QSpinBox>("KpSpinEdit")->value());
    QCOMPARE(int(data.Dm), w.find<QSpinBox>("DecDSpinEdit")->value());

    // Checking the switch again must re-enable every PID control.
    pid->click();
    for (const QString& name : pidControls)
        QVERIFY2(w.find(name)->isEnabled(), qPrintable(name));
}

// QTEST_MAIN creates the application and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TServiceLevelTest)
#include "tst_service_level.moc"
