// Calibration from the main window at the service level, against simulated instruments: the
// input and output points, the lock of the window while an output calibration runs, the flow
// linearisation, the live readings, and what happens when the instrument does not take part.

#include "support/window_fixture.h"

#include "config/form_numbers.h"
#include "history/history_store.h"
#include "i18n/translator.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "ui/calibration_details_form.h"
#include "ui/live_trend_panel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Looks the key up in the translator's current language, so a comparison with a shown text holds
// only while the language has not changed since the box appeared.
QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// Where each model keeps its output type: the configuration register and its lower bit.
struct TOutputTypeBits {
    // Register that holds the output type; it is read with reg() and written back as an 'R' n '='
    // request.
    std::uint8_t number;
    // Position of the lower of the two type bits; callers shift the register right by it and mask
    // with 3.
    int lowBit;
};
// N-TIDE keeps its output type in register 3 at bits 0-1, every other model in register 2 at bits
// 2-3; the input test reads bits 0-1 of register 2 as the input type.
TOutputTypeBits outputTypeBits(Model model) {
    return model == Model::NTide ? TOutputTypeBits{3, 0} : TOutputTypeBits{2, 2};
}

// Splits the value most significant byte first: 0x12345678 gives {0x12, 0x34, 0x56, 0x78}.
Bytes word(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}
// 'T' n 'L'/'H' and the raw value.
Bytes outputRequest(std::uint8_t number, bool low, std::uint32_t value) {
    // Seven bytes in all: outputRequest(6, true, 1200) gives 'T', 6, 'L', 0, 0, 4, 176, since 1200
    // is 0x04B0.
    Bytes r{'T', number, std::uint8_t(low ? 'L' : 'H')};
    const Bytes v = word(value);
    r.insert(r.end(), v.begin(), v.end());
    return r;
}
Bytes registerWrite(std::uint8_t number, std::uint32_t value) {
    // Same seven-byte layout with '=' in third place; the stop and restore checks compare requests
    // against this form byte for byte.
    Bytes r{'R', number, '='};
    const Bytes v = word(value);
    r.insert(r.end(), v.begin(), v.end());
    return r;
}

// One simulated instrument and the windows connected to it at the service level.
class TWindow : public TConnectedWindow {
public:
    // Passes "-Service" to the fixture so the window opens at the service level; `model` chooses
    // the simulated instrument.
    explicit TWindow(Model model) : TConnectedWindow(model, {"-Service"}) {}
    // A click as the user makes it: a disabled button does nothing. A step goes to the
    // communication worker; the click is over once the window has taken its result.
    void click(const QString& name) {
        // click() on a disabled button does nothing, so a locked control leaves the instrument
        // untouched and the wait below ends at once.
        find<QAbstractButton>(name)->click();
        // Waits up to WaitMs for the worker job to end; a failing QVERIFY returns only from
        // click(), so the test is marked failed but the caller's next step still runs.
        QVERIFY(QTest::qWaitFor([this] { return !w.main().windowState().jobRunning(); },
                                TWindowsUnderTest::WaitMs));
    }
    bool enabled(const QString& name) {
        // Actions are not widgets, so a name that belongs to a QAction is looked up first; only
        // otherwise must a widget of that name exist.
        if (auto* action = w.main().findChild<QAction*>(name))
            return action->isEnabled();
        return find<QWidget>(name)->isEnabled();
    }
    // How often the boxes showed the message of `key`.
    int told(const char* key) {
        int count = 0;
        // Counts every box whose text equals the message, so two identical notices give 2;
        // captions are not compared.
        for (const auto& shown : w.messages.shown)
            count += shown.text == message(key) ? 1 : 0;
        return count;
    }
    QString stopButton() const {
        // N-TIDE has its own stop button; the other two models share one.
        return model == Model::NTide ? "StopCalibrationNTideButton" : "StopCalibrationButton";
    }
    std::uint32_t configRegister() const { return sim.reg(outputTypeBits(model).number); }
    // The point 4 mA of the output, started with `value`.
    void startOutputCalibration(const QString& value = "1200") {
        // Only the 4 mA output point is driven through this helper; the other points are driven
        // directly by the data-driven output test.
        const QString prefix = model == Model::NTide ? "nTideFour" : "rGaugeFourOut";
        edit(prefix + "Edit")->setText(value);
        click(prefix + "Button");
    }
    // What the end of a calibration must give back.
    std::map<QString, QString> state() { return enabledStates(); }
};

// The entries that differ between two states, for a readable failure.
QStringList differences(const std::map<QString, QString>& before,
                        const std::map<QString, QString>& after) {
    // Walks only `before`: names found only in `after` are not reported, a name missing from
    // `after` shows as "(gone)", and each changed entry becomes "name: old -> new".
    QStringList diff;
    for (const auto& [name, value] : before) {
        const auto it = after.find(name);
        const QString now = it == after.end() ? QString("(gone)") : it->second;
        if (now != value)
            diff << QString("%1: %2 -> %3").arg(name, value, now);
    }
    return diff;
}

using TFault = std::function<void(vsim::TInstrumentSim&)>;

} // namespace

// These declarations let QTest columns and QFETCH carry the model enum, raw byte requests and the
// fault lambdas.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(TFault)

class TCalibrationWindowTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls each _data slot first to build its table, then runs the matching slot once per
    // row, with QFETCH reading that row.
    void input_pointPromptsAndShowsTheMeasuredWord_data();
    void input_pointPromptsAndShowsTheMeasuredWord();
    void output_pointDrivesTheOutputAndStopPutsTheTypeBack_data();
    void output_pointDrivesTheOutputAndStopPutsTheTypeBack();
    void output_correctedValueSentWithoutSavingAgain();
    void output_meterReadingBesideThePointIsKeptForTheCertificate();
    void output_valueThatIsNoWholeNumberSendsNothing_data();
    void output_valueThatIsNoWholeNumberSendsNothing();
    void output_locksTheWindowPerModelUntilStopped_data();
    void output_locksTheWindowPerModelUntilStopped();
    void output_unreadConfigurationIsToldAndNeverWrittenBack();
    void output_failedStopKeepsTheLockForAnotherTry();
    void steps_refusedOrUnansweredAreTold_data();
    void steps_refusedOrUnansweredAreTold();
    void flow_pointSendsItsRegisterAndShowsTheCount_data();
    void flow_pointSendsItsRegisterAndShowsTheCount();
    void live_readingsShowRawAndScaledValues_data();
    void live_readingsShowRawAndScaledValues();
    void live_unansweredReadingIsAnErrorAndKeepsTheText();
    void live_trendMarksASettledReadingStableAndExportsIt();
    void leaving_duringCalibrationRestoresOrTells_data();
    void leaving_duringCalibrationRestoresOrTells();
    void leaving_nextInstrumentIsCalibratedAfresh_data();
    void leaving_nextInstrumentIsCalibratedAfresh();
    void leaving_demoStartsOnTheNextInstrumentAfterAFlowMeter_data();
    void leaving_demoStartsOnTheNextInstrumentAfterAFlowMeter();
    void leaving_detailsAreAnsweredBeforeTheNextSelection();
};

// An empty typeButton keeps the type the instrument already has; "=" in shown means the edits keep
// their old text; confirmed is the answer given to the OK/Cancel prompt.
void TCalibrationWindowTest::input_pointPromptsAndShowsTheMeasuredWord_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typeButton");
    QTest::addColumn<QString>("promptKey");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("confirmed");

    // The simulator measures 1111 for a low point and 2222 for a high one.
    QTest::newRow("0V, instrument's type")
        << "rGaugeZeroVInButton"
        << ""
        << "MSG_INPUT_CAL_0V" << Bytes{'C', 5, 'L'}
        << QStringList{"rGaugeZeroVInEdit", "rGaugeZeromAInEdit"} << "1111" << true;
    // 0 V and 0 mA send the same low point, so both zero edits are expected to show the result
    // whichever button measured it.
    QTest::newRow("0mA sends the same point, 0-20mA")
        << "rGaugeZeromAInButton"
        << "RadioButtonIn020"
        << "MSG_INPUT_CAL_0mA" << Bytes{'C', 5, 'L'}
        << QStringList{"rGaugeZeroVInEdit", "rGaugeZeromAInEdit"} << "1111" << true;
    // The 4 mA and 20 mA points send 4 as the second byte, the voltage and 0 mA points 5.
    QTest::newRow("4mA, 4-20mA") << "rGaugeFourInButton"
                                 << "RadioButtonIn420"
                                 << "MSG_INPUT_CAL_4mA" << Bytes{'C', 4, 'L'}
                                 << QStringList{"rGaugeFourInEdit"} << "1111" << true;
    QTest::newRow("10V, 0-10V") << "rGaugeTenInButton"
                                << "RadioButtonIn010"
                                << "MSG_INPUT_CAL_10V" << Bytes{'C', 5, 'H'}
                                << QStringList{"rGaugeTenInEdit"} << "2222" << true;
    QTest::newRow("20mA, instrument's type") << "rGaugeTwentyInButton"
                                             << ""
                                             << "MSG_INPUT_CAL_20mA" << Bytes{'C', 4, 'H'}
                                             << QStringList{"rGaugeTwentyInEdit"} << "2222" << true;
    // Cancel on the prompt: the signal is not there, nothing is measured.
    QTest::newRow("20mA, Cancel") << "rGaugeTwentyInButton"
                                  << ""
                                  << "MSG_INPUT_CAL_20mA" << Bytes{}
                                  << QStringList{"rGaugeTwentyInEdit"} << "=" << false;
}

void TCalibrationWindowTest::input_pointPromptsAndShowsTheMeasuredWord() {
    QFETCH(QString, button);
    QFETCH(QString, typeButton);
    QFETCH(QString, promptKey);
    QFETCH(Bytes, request);
    QFETCH(QStringList, edits);
    QFETCH(QString, shown);
    QFETCH(bool, confirmed);

    TWindow c(Model::RGauge);
    QVERIFY(c.connected);
    c.sim.setMeasuredInput(1111, 2222);
    // Bits 0-1 of register 2 hold the input type; the point itself must leave them as they are.
    int type = int(c.sim.reg(2) & 3u);
    if (!typeButton.isEmpty()) {
        // The type buttons are free only with the linearisation off.
        if (c.find<QAbstractButton>("LinearizationCheckBox")->isChecked())
            c.click("LinearizationCheckBox");
        c.click(typeButton);
        // Maps the button name to the value the bits must hold: "...020" is 1, "...420" is 0,
        // "...010" is 2.
        type = typeButton.endsWith("020") ? 1 : typeButton.endsWith("420") ? 0 : 2;
    }
    // Clearing after the type change keeps its register writes out of the 'C' request check.
    c.sim.clearRequests();
    std::map<QString, QString> before;
    for (const QString& name : edits)
        before[name] = c.edit(name)->text();
    // One queued answer for the single prompt the point raises.
    c.w.messages.okCancelAnswers = {confirmed};

    c.click(button);

    const auto prompts = c.w.messages.of(Kind::OkCancel);
    QCOMPARE(prompts.size(), 1);
    QCOMPARE(prompts.front().text, message(promptKey.toLatin1().constData()));
    QCOMPARE(prompts.front().caption, message("MSG_INPUT_CAL"));
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    // With Cancel no 'C' request goes out; with OK exactly the row's request.
    QCOMPARE(requestsOf(c.sim, 'C'),
             confirmed ? std::vector<Bytes>{request} : std::vector<Bytes>{});
    QCOMPARE(int(c.sim.reg(2) & 3u), type);
    for (const QString& name : edits)
        QCOMPARE(c.edit(name)->text(), shown == "=" ? before[name] : shown);
    // An input point has no running state: nothing is locked.
    QVERIFY(!c.enabled("StopCalibrationButton"));
    QVERIFY(c.enabled("UploadAction"));
}

void TCalibrationWindowTest::output_pointDrivesTheOutputAndStopPutsTheTypeBack_data() {
    // number is the second byte of the 'T' request and low picks 'L' or 'H'; type is what the
    // output type bits must hold while the point runs, with the same mapping as the input radios
    // (0 for 4 mA/20 mA, 1 for 0 mA, 2 for 0 V/10 V).
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<std::uint8_t>("number");
    QTest::addColumn<bool>("low");
    QTest::addColumn<int>("type");

    QTest::newRow("R-GAUGE 0V") << Model::RGauge << "rGaugeZeroVOut" << std::uint8_t(7) << true
                                << 2;
    QTest::newRow("R-GAUGE 0mA") << Model::RGauge << "rGaugeZeromAOut" << std::uint8_t(7) << true
                                 << 1;
    QTest::newRow("R-GAUGE 4mA") << Model::RGauge << "rGaugeFourOut" << std::uint8_t(6) << true
                                 << 0;
    QTest::newRow("R-GAUGE 10V") << Model::RGauge << "rGaugeTenOut" << std::uint8_t(7) << false
                                 << 2;
    QTest::newRow("R-GAUGE 20mA") << Model::RGauge << "rGaugeTwentyOut" << std::uint8_t(6) << false
                                  << 0;
    QTest::newRow("K-BAROSTAT 0mA")
        << Model::KBarostat << "rGaugeZeromAOut" << std::uint8_t(7) << true << 1;
    // N-TIDE drives its voltage and 0 mA points through 5 and its 4-20 mA points through 4.
    QTest::newRow("N-TIDE 0V") << Model::NTide << "nTideZero" << std::uint8_t(5) << true << 2;
    QTest::newRow("N-TIDE 0mA") << Model::NTide << "nTideZeromA" << std::uint8_t(5) << true << 1;
    QTest::newRow("N-TIDE 20mA") << Model::NTide << "nTideTwenty" << std::uint8_t(4) << false << 0;
}

void TCalibrationWindowTest::output_pointDrivesTheOutputAndStopPutsTheTypeBack() {
    QFETCH(Model, model);
    QFETCH(QString, prefix);
    QFETCH(std::uint8_t, number);
    QFETCH(bool, low);
    QFETCH(int, type);

    TWindow c(model);
    QVERIFY(c.connected);
    // Chooses which register and bit pair this model uses.
    const TOutputTypeBits bits = outputTypeBits(model);
    // Read before the point, so the stop can be checked against the word the instrument had and
    // not one the point wrote.
    const std::uint32_t original = c.configRegister();
    c.sim.clearRequests();

    c.edit(prefix + "Edit")->setText("1234");
    c.click(prefix + "Button");

    // Exactly one 'T' request; for 1234 (0x04D2) its value bytes are 0, 0, 4, 210.
    QCOMPARE(requestsOf(c.sim, 'T'), std::vector<Bytes>{outputRequest(number, low, 1234)});
    // For the R-GAUGE 0 mA row, bits 2-3 of register 2 must read 1 while the point runs.
    QCOMPARE(int((c.configRegister() >> bits.lowBit) & 3u), type);
    QCOMPARE(c.edit(prefix + "Edit")->text(), QString("1234"));
    QVERIFY(c.enabled(c.stopButton()));
    // A successful point shows no box at all.
    QVERIFY(c.w.messages.shown.isEmpty());

    c.sim.clearRequests();
    c.click(c.stopButton());

    // The stop writes back the whole saved word, so every bit the point changed returns.
    QCOMPARE(c.configRegister(), original);
    // The saved word goes back, then the status register is read.
    const auto requests = c.sim.requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[0], registerWrite(bits.number, original));
    QCOMPARE(requests[1], (Bytes{'R', 1, '?'}));
    // After the stop the lock is gone: stop disabled, upload usable again.
    QVERIFY(!c.enabled(c.stopButton()));
    QVERIFY(c.enabled("UploadAction"));

    // A new calibration saves the register anew.
    c.sim.clearRequests();
    c.click(prefix + "Button");
    // A request to the type register goes out before the second run's single 'T', so the new run
    // saves the word again instead of relying on the earlier one.
    QVERIFY(!requestsOf(c.sim, 'R', bits.number).empty());
    QCOMPARE(requestsOf(c.sim, 'T').size(), std::size_t(1));
}

void TCalibrationWindowTest::output_correctedValueSentWithoutSavingAgain() {
    TWindow c(Model::RGauge);
    QVERIFY(c.connected);
    // Register 2 is the R-GAUGE type register from outputTypeBits.
    const std::uint32_t original = c.sim.reg(2);
    c.sim.clearRequests();

    c.startOutputCalibration("1200");
    // Marks where the second value's requests begin, so reads can be counted per value.
    const std::size_t afterFirst = c.sim.requests().size();
    c.startOutputCalibration("1210");

    const auto requests = c.sim.requests();
    // The configuration register is read before the first value only.
    const auto readsOfConfig = [&](std::size_t from, std::size_t to) {
        int reads = 0;
        for (std::size_t k = from; k < to; ++k)
            reads += requests[k] == Bytes{'R', 2, '?'} ? 1 : 0;
        return reads;
    };
    QVERIFY(readsOfConfig(0, afterFirst) >= 1);
    // A correction within a running calibration reuses the word saved by the first start; reading
    // again would save the word the point had already changed.
    QCOMPARE(readsOfConfig(afterFirst, requests.size()), 0);
    QCOMPARE(requestsOf(c.sim, 'T'),
             (std::vector<Bytes>{outputRequest(6, true, 1200), outputRequest(6, true, 1210)}));
    // The low 16 bits of register 6 hold the last value sent, here the corrected 1210.
    QCOMPARE(c.sim.reg(6) & 0xFFFFu, 1210u);

    c.click("StopCalibrationButton");
    // The original word comes back after two values, since only the first start saved it.
    QCOMPARE(c.sim.reg(2), original);
    // The restore is the last register write.
    QCOMPARE(writtenRegisters(c.sim).back(), std::uint8_t(2));
}

// The field beside an output point takes the external meter's reading of the output that point
// drives; it is kept with the session for the certificate's as-left figure.
void TCalibrationWindowTest::output_meterReadingBesideThePointIsKeptForTheCertificate() {
    TWindow c(Model::RGauge);
    QVERIFY(c.connected);
    // Return commits the field; the field must be enabled for the entry to count.
    const auto enter = [&](const char* name, const QString& text) {
        QLineEdit* meter = c.edit(name);
        QVERIFY(meter->isEnabled());
        meter->setText(text);
        QTest::keyClick(meter, Qt::Key_Return);
    };
    // Nothing is driven before the point is sent.
    enter("rGaugeFourOutMeterEdit", generalText(4.002));
    QCOMPARE(c.told("MSG_CAL_METER_NOT_DRIVEN"), 1);

    c.startOutputCalibration("1200");
    // "4.0x" is not a number: the number message is told and nothing is kept.
    enter("rGaugeFourOutMeterEdit", "4.0x");
    QCOMPARE(c.told("MSG_CAL_METER_NUMBER"), 1);
    // Two numbers separated by spaces become two readings, 4.002 and 4.004, of the session's check
    // point.
    enter("rGaugeFourOutMeterEdit", generalText(4.002) + "  " + generalText(4.004));
    // Another point's output is not the one driven now.
    enter("rGaugeTwentyOutMeterEdit", generalText(20.001));
    QCOMPARE(c.told("MSG_CAL_METER_NOT_DRIVEN"), 2);
    c.click("StopCalibrationButton");

    // The session is read back from the history store the window writes to, keyed by the
    // instrument's register 16.
    THistoryStore store(historyConnectionFromSettings());
    const std::vector<TCalibrationSession> sessions = store.calibrationSessions(c.sim.reg(16));
    QVERIFY(!sessions.empty());
    const TCalibrationSession s = *store.calibrationSession(sessions.front().id);
    // One output point and one check point holding the meter readings; the refused entries add
    // none.
    QCOMPARE(s.points.size(), std::size_t(2));
    QCOMPARE(s.points[0].direction, QString("output"));
    QCOMPARE(s.points[0].otherWord, std::optional<std::uint32_t>(4087));
    QCOMPARE(s.points[1].direction, QString("check"));
    QCOMPARE(s.points[1].point, QString("4mA"));
    // asLeft is the raw value last sent, 1200, paired with the meter readings taken at that value.
    QCOMPARE(s.points[1].asLeft, 1200u);
    QCOMPARE(s.points[1].readings, (std::vector<double>{4.002, 4.004}));
}

void TCalibrationWindowTest::output_valueThatIsNoWholeNumberSendsNothing_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("text");

    // Each text fails as an unsigned 32-bit whole number: a decimal, empty text, 4294967296 (one
    // above 4294967295) and letters.
    QTest::newRow("R-GAUGE decimal") << Model::RGauge << "12.5";
    QTest::newRow("R-GAUGE empty") << Model::RGauge << "";
    QTest::newRow("R-GAUGE beyond 32 bits") << Model::RGauge << "4294967296";
    QTest::newRow("N-TIDE decimal") << Model::NTide << "12.5";
    QTest::newRow("N-TIDE word") << Model::NTide << "abc";
}

void TCalibrationWindowTest::output_valueThatIsNoWholeNumberSendsNothing() {
    QFETCH(Model, model);
    QFETCH(QString, text);

    TWindow c(model);
    QVERIFY(c.connected);
    const QString prefix = model == Model::NTide ? "nTideFour" : "rGaugeFourOut";
    c.edit(prefix + "Edit")->setText(text);
    // Snapshot taken after the text is set, so only the click's effect is compared.
    const auto before = c.state();
    c.sim.clearRequests();

    c.click(prefix + "Button");

    const auto notices = c.w.messages.of(Kind::Notice);
    // One integer notice, no request and no change of any widget state: the point is refused
    // before anything is sent.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front().text, message("MSG_ERROR_INTEGER"));
    QVERIFY(c.sim.requests().empty());
    QCOMPARE(differences(before, c.state()), QStringList());
}

void TCalibrationWindowTest::output_locksTheWindowPerModelUntilStopped_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<QStringList>("usable");

    // While an R-GAUGE or K-BAROSTAT output point runs, everything but the output points and stop
    // is locked, including the connection, file and demo actions.
    const QStringList gaugeLocked{
        "rGaugeZeroVInButton", "rGaugeFourInEdit",  "LinearizationCheckBox",
        "RadioButtonIn420",    "UnitMeasureEdit",   "LinLimitLowEdit",
        "RadioButtonOut020",   "RadioButtonOut420", "RadioButtonOut010",
        "PidCheckBox",         "VelSpinEdit",       "KpSpinEdit",
        "DecDSpinEdit",        "ReversPidCheckBox", "LedScaleCheckBox",
        "AlarmCheckBox",       "DisconnectAction",  "OpenAction",
        "SaveAction",          "UpdateAction",      "UploadAction",
        "StartDemoAction",     "StopDemoAction",    "Psw1Action"};
    const QStringList gaugeUsable{"rGaugeZeroVOutButton", "rGaugeTwentyOutEdit",
                                  "StopCalibrationButton"};
    QTest::newRow("R-GAUGE") << Model::RGauge << gaugeLocked << gaugeUsable;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat << gaugeLocked << gaugeUsable;
    // N-TIDE locks its flow points, live reads, output type, filter and demo, but leaves its
    // connection and file actions usable.
    QTest::newRow("N-TIDE")
        << Model::NTide
        << QStringList{"LinLwEdit1",
                       "LinLwEdit21",
                       "Button1",
                       "Button12",
                       "nTideReadDigButton",
                       "nTideReadIngEdit",
                       "nTideRadioButtonOut020",
                       "nTideRadioButtonOut010",
                       "OutFilterEdit",
                       "StartDemoAction",
                       "StopDemoAction"}
        << QStringList{"nTideZeroButton",  "nTideTwentyEdit", "StopCalibrationNTideButton",
                       "DisconnectAction", "OpenAction",      "SaveAction",
                       "UpdateAction",     "UploadAction",    "Psw1Action"};
}

void TCalibrationWindowTest::output_locksTheWindowPerModelUntilStopped() {
    QFETCH(Model, model);
    QFETCH(QStringList, locked);
    QFETCH(QStringList, usable);

    TWindow c(model);
    QVERIFY(c.connected);
    const QString prefix = model == Model::NTide ? "nTideFour" : "rGaugeFourOut";
    c.edit(prefix + "Edit")->setText("1200");
    // Taken before the point, so the stop can be shown to restore every enabled state.
    auto before = c.state();

    c.click(prefix + "Button");

    for (const QString& name : locked)
        QVERIFY2(!c.enabled(name), qPrintable(name));
    for (const QString& name : usable)
        QVERIFY2(c.enabled(name), qPrintable(name));

    c.click(c.stopButton());

    // The N-TIDE has no demo mode: its demo action stays off after a calibration.
    if (model == Model::NTide)
        before["StartDemoAction"] = "disabled";
    QCOMPARE(differences(before, c.state()), QStringList());
}

void TCalibrationWindowTest::output_unreadConfigurationIsToldAndNeverWrittenBack() {
    TWindow c(Model::RGauge);
    QVERIFY(c.connected);
    const std::uint32_t original = c.sim.reg(2);
    // The simulator stops answering reads of register 2 only, so saving the type word fails while
    // other requests are still answered.
    c.sim.setSilentRegisters({2});
    c.sim.clearRequests();

    c.startOutputCalibration();

    // Without the word the output could not be put back: no point goes out and the window
    // stays free.
    QCOMPARE(c.told("MSG_CAL_CONFIG_NOT_READ"), 1);
    // The specific message takes the place of the general step failure, which is told zero times.
    QCOMPARE(c.told("MSG_CAL_STEP_FAILED"), 0);
    // Register reads only (and the trend's live readings, which go on while the step waits).
    for (const std::vector<std::uint8_t>& request : c.sim.requests())
        QVERIFY((request.size() == 3 && request[0] == 'R') || request[0] == 'V');
    QVERIFY(!c.enabled("StopCalibrationButton"));
    QVERIFY(c.enabled("UploadAction"));
    // With no writes at all the register keeps its original value.
    QVERIFY(writtenRegisters(c.sim).empty());
    QCOMPARE(c.sim.reg(2), original);

    // Answering again, the next calibration saves the register and puts it back.
    c.sim.setSilentRegisters({});
    c.startOutputCalibration();
    QVERIFY(c.enabled("StopCalibrationButton"));
    c.click("StopCalibrationButton");
    // Still one: the answered second run told nothing new.
    QCOMPARE(c.told("MSG_CAL_CONFIG_NOT_READ"), 1);
    QCOMPARE(c.sim.reg(2), original);
    QCOMPARE(writtenRegisters(c.sim).back(), std::uint8_t(2));
}

void TCalibrationWindowTest::output_failedStopKeepsTheLockForAnotherTry() {
    TWindow c(Model::RGauge);
    QVERIFY(c.connected);
    const std::uint32_t original = c.sim.reg(2);
    c.startOutputCalibration();
    // From here the simulator answers nothing, so the restore write at stop cannot go through.
    c.sim.setSilent(true);

    c.click("StopCalibrationButton");

    const auto errors = c.w.messages.of(Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The text is compared literally, not through message().
    QCOMPARE(errors.front().text, QString("Unable to write"));
    // A failed restore keeps the calibration running: stop stays usable and upload stays locked,
    // so the user can try again.
    QVERIFY(c.enabled("StopCalibrationButton"));
    QVERIFY(!c.enabled("UploadAction"));

    c.sim.setSilent(false);
    c.click("StopCalibrationButton");
    // The second stop, now answered, puts the saved word back and releases the lock.
    QCOMPARE(c.sim.reg(2), original);
    QVERIFY(!c.enabled("StopCalibrationButton"));
}

void TCalibrationWindowTest::steps_refusedOrUnansweredAreTold_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("unchanged");

    // The instrument refuses every request.
    const TFault refuseAll = [](vsim::TInstrumentSim& sim) { sim.setRefuseAll(true); };
    // unchanged names the edit whose text must survive the failure; empty edit and value mean
    // nothing is typed first.
    QTest::newRow("input point refused") << Model::RGauge << refuseAll << ""
                                         << ""
                                         << "rGaugeFourInButton"
                                         << "rGaugeFourInEdit";
    // The configuration register answers, the measurement does not.
    QTest::newRow("input point unanswered")
        << Model::RGauge << TFault([](vsim::TInstrumentSim& sim) { sim.silenceAfter(1); }) << ""
        << ""
        << "rGaugeTwentyInButton"
        << "rGaugeTwentyInEdit";
    // The saved read and the step's own read (and its write of the type) answer, the point not.
    QTest::newRow("output point unanswered")
        << Model::RGauge << TFault([](vsim::TInstrumentSim& sim) {
               // The 4 mA point needs 0 in bits 2-3; when they already hold 0 no type write goes
               // out, so only two requests are answered before silence, otherwise three.
               const bool typeChanges = ((sim.reg(2) >> 2) & 3u) != 0;
               sim.silenceAfter(typeChanges ? 3 : 2);
           })
        << "rGaugeFourOutEdit"
        << "1200"
        << "rGaugeFourOutButton"
        << "";
    // A refused flow point must leave the count in LinHiEdit5 as it was.
    QTest::newRow("flow point refused") << Model::NTide << refuseAll << "LinLwEdit5"
                                        << "150"
                                        << "Button5"
                                        << "LinHiEdit5";
}

void TCalibrationWindowTest::steps_refusedOrUnansweredAreTold() {
    QFETCH(Model, model);
    QFETCH(TFault, fault);
    QFETCH(QString, edit);
    QFETCH(QString, value);
    QFETCH(QString, button);
    QFETCH(QString, unchanged);

    TWindow c(model);
    QVERIFY(c.connected);
    if (!edit.isEmpty())
        c.edit(edit)->setText(value);
    // Read before the fault is applied, so the text is the one shown under normal answers.
    const QString shownBefore = unchanged.isEmpty() ? QString() : c.edit(unchanged)->text();
    // Applied after connecting, so only the clicked step meets the failure.
    fault(c.sim);

    c.click(button);

    // Exactly one failure notice per failed step, and it is the last notice, with its own caption.
    QCOMPARE(c.told("MSG_CAL_STEP_FAILED"), 1);
    const auto notices = c.w.messages.of(Kind::Notice);
    QCOMPARE(notices.back().text, message("MSG_CAL_STEP_FAILED"));
    QCOMPARE(notices.back().caption, message("MSG_CAL_STEP_FAILED_C"));
    if (!unchanged.isEmpty())
        QCOMPARE(c.edit(unchanged)->text(), shownBefore);
}

void TCalibrationWindowTest::flow_pointSendsItsRegisterAndShowsTheCount_data() {
    QTest::addColumn<int>("point");
    QTest::addColumn<QString>("velocity");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("point 12") << 12 << "150" << true << true;
    // Point 1 with velocity 0 reaches the lowest register, 7, with a zero upper half.
    QTest::newRow("point 1, zero") << 1 << "0" << true << true;
    // Point 21 reaches register 27.
    QTest::newRow("point 21") << 21 << "990" << true << true;
    // Cancel on the prompt: the flow is not there yet, nothing is measured.
    QTest::newRow("point 12, Cancel") << 12 << "150" << true << false;
    QTest::newRow("word") << 12 << "abc" << false << true;
    QTest::newRow("empty") << 12 << "" << false << true;
}

void TCalibrationWindowTest::flow_pointSendsItsRegisterAndShowsTheCount() {
    QFETCH(int, point);
    QFETCH(QString, velocity);
    QFETCH(bool, valid);
    QFETCH(bool, confirmed);

    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    // The instrument measures this count at the flow now present.
    c.sim.setLiveValues(4321, 0);
    const QString velocityEdit = QString("LinLwEdit%1").arg(point);
    const QString countEdit = QString("LinHiEdit%1").arg(point);
    const QString countBefore = c.edit(countEdit)->text();
    // Point n lives in register n + 6: point 12 in register 18.
    const std::uint32_t registerBefore = c.sim.reg(std::uint8_t(point + 6));
    c.edit(velocityEdit)->setText(velocity);
    c.sim.clearRequests();
    c.w.messages.okCancelAnswers = {confirmed};

    c.click(QString("Button%1").arg(point));

    // Modified is expected in every branch, including a refused velocity and Cancel.
    QVERIFY(c.w.main().isModified());
    const auto sentPoints = requestsOf(c.sim, 'L');
    const auto prompts = c.w.messages.of(Kind::OkCancel);
    // A velocity that is not a whole number stops before the prompt: no 'L' request, only the
    // MSG_ERROR_INT notice.
    if (!valid) {
        QVERIFY(sentPoints.empty());
        QVERIFY(prompts.isEmpty());
        QCOMPARE(c.w.messages.of(Kind::Notice).size(), 1);
        QCOMPARE(c.w.messages.of(Kind::Notice).front().text, message("MSG_ERROR_INT"));
        QCOMPARE(c.edit(countEdit)->text(), countBefore);
        return;
    }
    // The technician is asked to set the flow of the point before it is measured.
    QCOMPARE(prompts.size(), 1);
    // The prompt fills in the point, then the velocity, e.g. point 12 at 150.
    QCOMPARE(prompts.front().text, message("MSG_FLOW_CAL").arg(point).arg(velocity));
    QCOMPARE(prompts.front().caption, message("MSG_FLOW_CAL_C"));
    QVERIFY(c.w.messages.of(Kind::Notice).isEmpty());
    if (!confirmed) {
        QVERIFY(sentPoints.empty());
        QCOMPARE(c.sim.reg(std::uint8_t(point + 6)), registerBefore);
        QCOMPARE(c.edit(countEdit)->text(), countBefore);
        return;
    }
    QCOMPARE(sentPoints.size(), std::size_t(1));
    const Bytes& r = sentPoints.front();
    // The request's second byte addresses the register, 18 for point 12.
    QCOMPARE(int(r[1]), point + 6);
    // Bytes 4 and 5 carry the velocity, most significant first: 150 gives 0 and 150.
    QCOMPARE((std::uint32_t(r[4]) << 8) | r[5], velocity.toUInt());
    // The register holds the velocity in the upper 16 bits and the count in the lower: (150 << 16)
    // | 4321 is 9834721.
    QCOMPARE(c.sim.reg(std::uint8_t(point + 6)), (velocity.toUInt() << 16) | 4321u);
    QCOMPARE(c.edit(countEdit)->text(), QString("4321"));
    QCOMPARE(c.edit(velocityEdit)->text(), velocity);
    // The prompt is the only box shown.
    QCOMPARE(c.w.messages.shown.size(), 1);
}

void TCalibrationWindowTest::live_readingsShowRawAndScaledValues_data() {
    QTest::addColumn<std::uint32_t>("raw");
    QTest::addColumn<std::uint32_t>("engineering");
    QTest::addColumn<int>("fullScale");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("scaled");

    // The rows agree with scaled = engineering × FullScale / 10000 rounded to two decimals: 5000 ×
    // 2000 / 10000 = 1000, and 3333 × 1234 / 10000 = 411.2922 gives "411.29".
    QTest::newRow("full scale 2000") << 54321u << 5000u << 2000 << "54321"
                                     << "1000";
    QTest::newRow("rounded to hundredths") << 7u << 3333u << 1234 << "7"
                                           << "411.29";
    // The largest 32-bit counts with full scale 10000 must come out unchanged, without wrapping.
    QTest::newRow("largest counts") << 4294967295u << 4294967295u << 10000 << "4294967295"
                                    << "4294967295";
}

void TCalibrationWindowTest::live_readingsShowRawAndScaledValues() {
    QFETCH(std::uint32_t, raw);
    QFETCH(std::uint32_t, engineering);
    QFETCH(int, fullScale);
    QFETCH(QString, digital);
    QFETCH(QString, scaled);

    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    c.sim.setLiveValues(raw, engineering);
    // FullScale is set straight on the connected device's data; dynamic_cast to a reference throws
    // std::bad_cast if the data is of another type.
    dynamic_cast<TNTideData&>(*c.w.main().currentDevice()->getData()).FullScale = fullScale;
    // The readings are taken with the Live tab shown.
    c.w.control<QTabWidget>("PageControl")->setCurrentWidget(c.find("nTideLiveTabSheet"));

    c.click("nTideReadDigButton");
    // Digital shows the raw word, the engineering button the scaled value.
    c.click("nTideReadIngButton");

    QCOMPARE(c.edit("nTideReadDigEdit")->text(), digital);
    QCOMPARE(c.edit("nTideReadIngEdit")->text(), scaled);
    QVERIFY(c.w.messages.shown.isEmpty());
}

void TCalibrationWindowTest::live_unansweredReadingIsAnErrorAndKeepsTheText() {
    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    c.edit("nTideReadDigEdit")->setText("17");
    c.edit("nTideReadIngEdit")->setText("18");
    c.sim.setSilent(true);

    c.click("nTideReadDigButton");
    c.click("nTideReadIngButton");

    // One error per click, and each edit keeps the text it had.
    QCOMPARE(c.w.messages.of(Kind::Error).size(), 2);
    QCOMPARE(c.edit("nTideReadDigEdit")->text(), QString("17"));
    QCOMPARE(c.edit("nTideReadIngEdit")->text(), QString("18"));
    // The error says what went wrong in the user's language.
    for (const char* language : {"Italiano", "English"}) {
        QVERIFY(c.w.main().setLanguage(language));
        c.click("nTideReadDigButton");
        // The error shows the text of whichever language is current at the click.
        QCOMPARE(c.w.messages.of(Kind::Error).back().text, message("MSG_LIVE_READ_FAILED"));
    }
    QVERIFY(message("MSG_LIVE_READ_FAILED").startsWith("The instrument did not answer"));
}

void TCalibrationWindowTest::leaving_duringCalibrationRestoresOrTells_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("leaving"); // "close", "disconnect" or "exit"
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<bool>("restored");

    // none leaves the instrument answering; unplugged drops the connection at once; the last row
    // keeps the connection but silences the instrument.
    const TFault none = [](vsim::TInstrumentSim&) {};
    const TFault unplugged = [](vsim::TInstrumentSim& sim) { sim.disconnectNow(); };
    QTest::newRow("R-GAUGE window closed") << Model::RGauge << "close" << none << true;
    QTest::newRow("K-BAROSTAT window closed") << Model::KBarostat << "close" << none << true;
    QTest::newRow("N-TIDE window closed") << Model::NTide << "close" << none << true;
    QTest::newRow("N-TIDE disconnected") << Model::NTide << "disconnect" << none << true;
    QTest::newRow("R-GAUGE Esci") << Model::RGauge << "exit" << none << true;
    QTest::newRow("R-GAUGE cable unplugged, window closed")
        << Model::RGauge << "close" << unplugged << false;
    QTest::newRow("N-TIDE cable unplugged, disconnected")
        << Model::NTide << "disconnect" << unplugged << false;
    QTest::newRow("K-BAROSTAT cable unplugged, Esci")
        << Model::KBarostat << "exit" << unplugged << false;
    QTest::newRow("N-TIDE silent, disconnected")
        << Model::NTide << "disconnect"
        << TFault([](vsim::TInstrumentSim& sim) { sim.setSilent(true); }) << false;
}

void TCalibrationWindowTest::leaving_duringCalibrationRestoresOrTells() {
    QFETCH(Model, model);
    QFETCH(QString, leaving);
    QFETCH(TFault, fault);
    QFETCH(bool, restored);

    TWindow c(model);
    QVERIFY(c.connected);
    const TOutputTypeBits bits = outputTypeBits(model);
    const std::uint32_t original = c.configRegister();
    c.startOutputCalibration();
    // Applied after the point started, so a calibration is running when the window is left.
    fault(c.sim);
    // Cleared so the first request after leaving is the restore write.
    c.sim.clearRequests();

    if (leaving == "disconnect")
        c.w.action("DisconnectAction")->trigger();
    else if (leaving == "exit")
        c.w.action("ExitAction")->trigger();
    else
        c.w.main().close();

    // Stop is released whether the restore worked or not.
    QVERIFY(!c.enabled(c.stopButton()));
    if (restored) {
        QCOMPARE(c.configRegister(), original);
        QVERIFY(!c.sim.requests().empty());
        // The restore is the first request sent on leaving.
        QCOMPARE(c.sim.requests().front(), registerWrite(bits.number, original));
        QCOMPARE(c.told("MSG_CAL_NOT_RESTORED"), 0);
    } else {
        // When the instrument cannot be reached, the user is told once that the type was not
        // restored, under its own caption.
        QCOMPARE(c.told("MSG_CAL_NOT_RESTORED"), 1);
        QCOMPARE(c.w.messages.of(Kind::Notice).back().caption, message("MSG_CAL_NOT_RESTORED_C"));
    }
    // Whatever happened, the window's actions are free again for the next instrument.
    QVERIFY(c.enabled("DisconnectAction"));
    QVERIFY(c.enabled("Psw1Action"));
}

void TCalibrationWindowTest::leaving_nextInstrumentIsCalibratedAfresh_data() {
    QTest::addColumn<Model>("model");
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("N-TIDE") << Model::NTide;
}

// The calibration of an instrument that was left does not carry over to the next one: its first
// output point saves the next instrument's own configuration word and drives its own output.
void TCalibrationWindowTest::leaving_nextInstrumentIsCalibratedAfresh() {
    QFETCH(Model, model);

    TWindow c(model);
    QVERIFY(c.connected);
    c.startOutputCalibration();
    c.click(c.stopButton());
    // A second simulated instrument of the same model on COM4, to be picked after disconnecting.
    vsim::TInstrumentSim& next = c.ports.add("COM4", model);
    c.w.action("DisconnectAction")->trigger();
    // Disconnect brings back the port scan; choosing COM4 connects to the new instrument and fills
    // the window.
    QVERIFY(c.w.waitForScan());
    c.w.choose(entryOf(model, "COM4"));
    QVERIFY(c.w.waitForFill());
    c.sim.clearRequests();
    next.clearRequests();

    c.startOutputCalibration();

    const TOutputTypeBits bits = outputTypeBits(model);
    // The first point reaches the new instrument's type register and sends it one 'T'.
    QVERIFY(!requestsOf(next, 'R', bits.number).empty());
    QCOMPARE(requestsOf(next, 'T').size(), std::size_t(1));
    // The first instrument gets nothing, so nothing from its calibration is reused.
    QVERIFY(c.sim.requests().empty());
    QVERIFY(c.enabled(c.stopButton()));
    c.click(c.stopButton());
}

void TCalibrationWindowTest::leaving_demoStartsOnTheNextInstrumentAfterAFlowMeter_data() {
    QTest::addColumn<Model>("next");
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat;
}

// The N-TIDE has no demo mode and its output calibration switches the demo off; an instrument
// that has one, chosen next, starts it from the tool bar.
void TCalibrationWindowTest::leaving_demoStartsOnTheNextInstrumentAfterAFlowMeter() {
    QFETCH(Model, next);
    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    c.startOutputCalibration();
    c.click(c.stopButton());
    // The next instrument is a model with a demo mode.
    vsim::TInstrumentSim& other = c.ports.add("COM4", next);
    c.w.action("DisconnectAction")->trigger();
    QVERIFY(c.w.waitForScan());
    c.w.choose(entryOf(next, "COM4"));
    QVERIFY(c.w.waitForFill());

    // The tool button must be enabled again although the N-TIDE calibration had switched the demo
    // off.
    QVERIFY(c.enabled("StartDemoToolButton"));
    QTest::mouseClick(c.find("StartDemoToolButton"), Qt::LeftButton);
    // QTRY_VERIFY polls until the simulator reports the demo running, within its default timeout.
    QTRY_VERIFY(other.demoOn());
    QVERIFY(c.enabled("StopDemoAction"));
    c.w.action("StopDemoAction")->trigger();
    QTRY_VERIFY(!other.demoOn());
}

// "Disconnect" during an output calibration ends its session: the certificate details are asked
// first, alone, and the selection follows once they are answered.
void TCalibrationWindowTest::leaving_detailsAreAnsweredBeforeTheNextSelection() {
    // The N-TIDE keeps "Disconnect" usable during its output calibration.
    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    c.startOutputCalibration();
    // Returns the visible details form among the top-level widgets, or null when none is shown.
    const auto details = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TCalibrationDetailsForm*>(top); form && form->isVisible())
                return form;
        }
        return static_cast<TCalibrationDetailsForm*>(nullptr);
    };

    c.w.action("DisconnectAction")->trigger();

    QVERIFY(details());
    // Gives the event loop time to show the selection if it were going to; it must stay hidden
    // meanwhile.
    QTest::qWait(200);
    QVERIFY(!c.w.selection().isVisible());
    // The form is the active modal widget, so nothing else takes input until it is answered.
    QCOMPARE(QApplication::activeModalWidget(), details());
    // Skip answers the form without details; only then does the selection appear.
    details()->findChild<QAbstractButton*>("SkipButton")->click();
    QVERIFY(
        QTest::qWaitFor([&] { return c.w.selection().isVisible(); }, TWindowsUnderTest::WaitMs));
    QVERIFY(!details());
    QVERIFY(c.w.waitForScan());
    c.w.choose(entryOf(Model::NTide));
    QVERIFY(c.w.waitForFill());
    QCOMPARE(c.w.ending.count(), 0);
}

// The Live tab's trend reads while it is shown: a wandering reading is settling, the same
// reading once it stays within the tolerance for the whole window is stable; the series goes to
// a CSV file; a hidden tab reads nothing.
void TCalibrationWindowTest::live_trendMarksASettledReadingStableAndExportsIt() {
    TWindow c(Model::NTide);
    QVERIFY(c.connected);
    // A raw reading of 4200 with noise of 300 around it, checked against a tolerance of 20 over a
    // window of 1.
    c.sim.setLiveValues(4200, 1234);
    c.sim.setLiveNoise(300);
    c.find<QSpinBox>("LiveWindowSpinEdit")->setValue(1);
    c.edit("LiveToleranceEdit")->setText("20");
    auto* stable = c.find<QLabel>("LiveStableLabel");
    auto* spread = c.edit("LiveSpreadEdit");
    c.w.control<QTabWidget>("PageControl")->setCurrentWidget(c.find("nTideLiveTabSheet"));
    // Showing the Live tab starts the trend timer.
    QVERIFY(c.w.control<QTimer>("LiveTrendTimer")->isActive());

    // After 1.5 s of noisy reads the spread exceeds the tolerance of 20 and the label says
    // settling.
    QTest::qWait(1500);
    QCOMPARE(stable->text(), message("MSG_LIVE_SETTLING"));
    QVERIFY2(spread->text().toDouble() > 20, qPrintable(spread->text()));

    c.sim.setLiveNoise(0);
    // With the noise off the spread falls within tolerance once the window fills; up to 10 s is
    // allowed.
    QVERIFY(QTest::qWaitFor([&] { return stable->text() == message("MSG_LIVE_STABLE"); }, 10000));
    QVERIFY2(spread->text().toDouble() <= 20, qPrintable(spread->text()));

    const QTemporaryDir dir;
    const QString file = dir.filePath("trend.csv");
    // The queued name answers the save dialog, so the export lands in the temporary directory
    // removed at the end of the test.
    c.w.messages.fileNames.push_back(file);
    c.click("LiveExportButton");
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    // Header first, then more than three data rows.
    QCOMPARE(rows.front(), QByteArray("time,reading"));
    QVERIFY(rows.size() > 4);
    // Taking size - 2 skips the empty element split leaves after a final newline; the last reading
    // must be the steady 4200.
    QVERIFY(rows[rows.size() - 2].endsWith(",4200"));

    // Another tab: the trend stops asking.
    c.w.control<QTabWidget>("PageControl")->setCurrentWidget(c.find("nTideOutputTabSheet"));
    // Leaving the tab stops the timer.
    QVERIFY(!c.w.control<QTimer>("LiveTrendTimer")->isActive());
    c.sim.clearRequests();
    // Three trend intervals pass with no 'V' request.
    QTest::qWait(3 * TLiveTrendPanel::IntervalMs);
    QVERIFY(requestsOf(c.sim, 'V').empty());
}

// QTEST_MAIN supplies main, creates the application object and runs every private slot of the test
// class.
QTEST_MAIN(TCalibrationWindowTest)
#include "tst_calibration_window.moc"
