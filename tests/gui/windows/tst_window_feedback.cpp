// What the window tells the technician: which instrument on which port it works with and
// nothing of one it has left, whether the service level is open and why a password did not open
// it, the unit of each value, and the LED colours the user chose kept while the thresholds start
// again.

#include "support/window_fixture.h"

#include "config/form_numbers.h"
#include "i18n/translator.h"

#include <QFrame>
#include <QRadioButton>
#include <QtTest>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

Q_DECLARE_METATYPE(Model)

namespace {

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

QString connectedText(Model model, const QString& port) {
    return message("MSG_FOOTER_CONNECTED").arg(QString::fromLatin1(vsim::modelName(model)), port);
}

QString serviceText(Model model, const QString& port) {
    return connectedText(model, port) + QStringLiteral(" \u2013 ") + message("MSG_FOOTER_SERVICE");
}

// Two instruments on two ports and the windows connected to the first.
class TTwoInstruments {
public:
    explicit TTwoInstruments(Model firstModel, Model secondModel, const QStringList& options = {})
        : first(firstModel), second(secondModel), firstSim(ports.add("COM3", firstModel)),
          secondSim(ports.add("COM4", secondModel)), w(options) {
        connected = w.connectTo(entryOf(first, "COM3"));
    }
    QString footer() { return w.control<QLabel>("FooterLabel")->text(); }
    QString connection() { return w.control<QLabel>("ConnectionLabel")->text(); }
    bool chooseSecond() {
        w.action("DisconnectAction")->trigger();
        if (!w.waitForScan())
            return false;
        w.choose(entryOf(second, "COM4"));
        return w.waitForFill();
    }
    void enterPassword(const QString& typed) {
        w.messages.passwords.push_back(typed);
        w.action("Psw1Action")->trigger();
    }

    Model first;
    Model second;
    TSimulatedPorts ports;
    vsim::TInstrumentSim& firstSim;
    vsim::TInstrumentSim& secondSim;
    TWindowsUnderTest w;
    bool connected = false;
};

} // namespace

class TWindowFeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void footer_namesTheInstrumentAndForgetsItAtDisconnect();
    void serviceLevel_isShownSaidWhenRefusedAndClosedForTheNext_data();
    void serviceLevel_isShownSaidWhenRefusedAndClosedForTheNext();
    void units_standBesideTheirValues();
    void ledColours_keptWhenTheThresholdsStartAgain_data();
    void ledColours_keptWhenTheThresholdsStartAgain();
};

void TWindowFeedbackTest::footer_namesTheInstrumentAndForgetsItAtDisconnect() {
    TTwoInstruments b(Model::RGauge, Model::NTide);
    QVERIFY(b.connected);
    QCOMPARE(b.connection(), connectedText(Model::RGauge, "COM3"));
    const QString firstFooter = b.footer();
    QVERIFY(firstFooter.startsWith("REV. "));

    b.w.action("DisconnectAction")->trigger();
    // While the selection is open, nothing of the instrument that was left is shown.
    QVERIFY(b.w.selection().isVisible());
    QCOMPARE(b.footer(), QString());
    QCOMPARE(b.connection(), QString());

    QVERIFY(b.w.waitForScan());
    b.w.choose(entryOf(Model::NTide, "COM4"));
    QVERIFY(b.w.waitForFill());
    QCOMPARE(b.connection(), connectedText(Model::NTide, "COM4"));
    QVERIFY(b.footer().startsWith("REV. "));
}

void TWindowFeedbackTest::serviceLevel_isShownSaidWhenRefusedAndClosedForTheNext_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("keptForTheNext");
    QTest::newRow("opened by password") << QStringList{} << false;
    QTest::newRow("started at the level") << QStringList{"-Service"} << true;
}

void TWindowFeedbackTest::serviceLevel_isShownSaidWhenRefusedAndClosedForTheNext() {
    QFETCH(QStringList, options);
    QFETCH(bool, keptForTheNext);
    TTwoInstruments b(Model::RGauge, Model::KBarostat, options);
    QVERIFY(b.connected);
    const auto refusals = [&] {
        int count = 0;
        for (const auto& notice : b.w.messages.of(Kind::Notice)) {
            if (notice.text == message("MSG_WRONG_PASSWORD") &&
                notice.caption == message("MSG_WRONG_PASSWORD_C"))
                ++count;
        }
        return count;
    };

    // A wrong password says so; a cancelled prompt is no attempt and says nothing.
    b.enterPassword("morvane");
    QVERIFY(!b.w.main().isServiceLevel());
    QCOMPARE(refusals(), 1);
    QCOMPARE(b.connection(), connectedText(Model::RGauge, "COM3"));
    b.enterPassword("");
    QCOMPARE(refusals(), 1);

    b.enterPassword("Morvane");
    QVERIFY(b.w.main().isServiceLevel());
    QCOMPARE(refusals(), 1);
    QCOMPARE(b.connection(), serviceText(Model::RGauge, "COM3"));

    QVERIFY(b.chooseSecond());
    QCOMPARE(b.w.main().isServiceLevel(), keptForTheNext);
    QCOMPARE(b.connection(), keptForTheNext ? serviceText(Model::KBarostat, "COM4")
                                            : connectedText(Model::KBarostat, "COM4"));
    QVERIFY(b.w.messages.of(Kind::Error).isEmpty());
}

void TWindowFeedbackTest::units_standBesideTheirValues() {
    // R-GAUGE: the alarm and the rescaled output ends are values of the shown scale.
    {
        TConnectedWindow c(Model::RGauge, {},
                           [](vsim::TInstrumentSim& sim) { sim.setReg(2, 0x00000110); });
        QVERIFY(c.connected);
        const char* const unitLabels[] = {"AlarmUnitLabel", "IngMinUnitLabel", "IngMaxUnitLabel"};
        const QString shown = c.find<QLabel>("MeasureUnitLedLabel")->text();
        QVERIFY(!shown.isEmpty());
        for (const char* name : unitLabels)
            QCOMPARE(c.find<QLabel>(name)->text(), shown);
        c.find<QRadioButton>("RadioButtonIn010")->click();
        for (const char* name : unitLabels)
            QCOMPARE(c.find<QLabel>(name)->text(), QString("V"));
        c.find<QRadioButton>("RadioButtonIn420")->click();
        for (const char* name : unitLabels)
            QCOMPARE(c.find<QLabel>(name)->text(), QString("mA"));
    }
    // N-TIDE: the engineering value is on the full scale's measure, thousandths of m/s.
    {
        TConnectedWindow c(Model::NTide);
        QVERIFY(c.connected);
        QCOMPARE(c.find<QLabel>("nTideReadIngUnitLabel")->text(), QString("mm/s"));
    }
}

void TWindowFeedbackTest::ledColours_keptWhenTheThresholdsStartAgain_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("a linearisation point edited") << "RealValue5Edit";
    QTest::newRow("Reset pressed") << "ResetButton";
}

void TWindowFeedbackTest::ledColours_keptWhenTheThresholdsStartAgain() {
    QFETCH(QString, how);
    TConnectedWindow c(Model::RGauge);
    QVERIFY(c.connected);
    c.find<QAbstractButton>("LedScaleCheckBox")->setChecked(true);
    c.find<QAbstractButton>("TenLedRadioButton")->click();
    // The user's colours: the opposite of what the instrument holds for LEDs 3 and 7.
    const auto chosen = [&](int led) {
        const bool red =
            c.find<QAbstractButton>(QString("RedLed%1RadioButton").arg(led))->isChecked();
        return QString("%1Led%2RadioButton").arg(red ? "Green" : "Red").arg(led);
    };
    const QString third = chosen(3);
    const QString seventh = chosen(7);
    c.find<QAbstractButton>(third)->click();
    c.find<QAbstractButton>(seventh)->click();
    const QColor thirdPanel = c.find<QFrame>("Led3Panel")->palette().color(QPalette::Window);
    c.edit("Led5Edit")->setText("17.25");

    if (how == "ResetButton") {
        c.find<QAbstractButton>(how)->click();
    } else {
        QLineEdit* point = c.edit(how);
        point->setText(point->text() + "1");
    }

    // The thresholds are the defaults of ten LEDs again (LED 5 at half the scale)...
    QCOMPARE(c.edit("Led5Edit")->text(),
             displayText(valueOfPercent(50.0, c.w.main().shownScale())));
    // ...and the colours are the user's.
    QVERIFY(c.find<QAbstractButton>(third)->isChecked());
    QVERIFY(c.find<QAbstractButton>(seventh)->isChecked());
    QCOMPARE(c.find<QFrame>("Led3Panel")->palette().color(QPalette::Window), thirdPanel);
    QVERIFY(c.w.messages.of(Kind::Error).isEmpty());
}

QTEST_MAIN(TWindowFeedbackTest)
#include "tst_window_feedback.moc"
