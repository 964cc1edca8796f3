// What the main window shows of a connected instrument: the fill of every model's controls from
// its record, the editing of the input, unit and linearisation, and the LED bar, against
// simulated instruments.

#include "support/window_fixture.h"

#include "i18n/translator.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_bindings.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <functional>
#include <map>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

// A change to the connected instrument's record before it is shown again.
using TRecordEdit = std::function<void(TDeviceData&)>;

// Registering both types lets them be columns of the QTest data tables below and be read back with
// QFETCH; a TRecordEdit row carries a lambda that changes the record before the fill.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TRecordEdit)

namespace {

// Every model but N-TIDE maps to the R-GAUGE record, which is why the K-BAROSTAT rows edit their
// record through gauge().
TRecordType recordOf(Model model) {
    return model == Model::NTide ? TRecordType::NTide : TRecordType::RGauge;
}

// What a control shows, as one text whatever its kind.
QString shown(QWidget* widget) {
    // A null control gives a readable "(missing)" instead of a crash, so a wrong name shows up in
    // the QCOMPARE message.
    if (!widget)
        return "(missing)";
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    // A combo box is compared by index, not by text, so the result does not depend on the language
    // of its entries; no selection gives -1.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return QString::number(combo->currentIndex());
    // Check boxes and radio buttons are both QAbstractButton, so one test covers both.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked() ? "checked" : "unchecked";
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    // QLabel derives from QFrame, so the label test must stay above this one; a plain frame, such
    // as an LED panel, is compared by its Window colour as lowercase #rrggbb.
    if (auto* frame = qobject_cast<QFrame*>(widget))
        return frame->palette().color(QPalette::Window).name();
    return "(unknown kind)";
}

// Everything a control of a page can hold, for comparing a page with the one first built.
QString stateOf(QWidget* widget) {
    // Reads the widget's own WA_Disabled flag rather than isEnabled(), so a control counts as
    // enabled even while a disabled parent page greys it out; hidden is 1 only when the control
    // was hidden explicitly, so the controls of a window not yet shown are not all counted as
    // hidden.
    return QString("%1 enabled=%2 hidden=%3")
        .arg(shown(widget))
        .arg(widget->testAttribute(Qt::WA_Disabled) ? 0 : 1)
        .arg(widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden() ? 1 : 0);
}

// Takes a snapshot of every named, non-label widget under the page, at any depth, keyed by object
// name; unnamed widgets cannot be matched between snapshots and are left out, and a name used
// twice keeps the last widget found.
std::map<QString, QString> pageState(QWidget* page) {
    std::map<QString, QString> states;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->objectName().isEmpty() && !qobject_cast<QLabel*>(w))
            states[w->objectName()] = stateOf(w);
    }
    return states;
}

// Custom scale of an R-GAUGE record: "Custom" with the given limits.
void customScale(TRGaugeData& d, double low, double high) {
    // Preset 4 is the value the fill shows as "Custom" (index 1 of MeasureUnitComboBox); the
    // output range and the custom linearisation limits get the same pair, so both mirrors show it.
    d.presetMeasUnit = 4;
    d.outValMin = low;
    d.outValMax = high;
    d.linLimitLowCustom = low;
    d.linLimitHiCustom = high;
}

void inputScale(TRGaugeData& d, int analogIn) {
    // Preset 1 scales everything on the input range chosen by analogIn: 0 is 4-20 mA, 1 is 0-20 mA
    // and 2 is 0-10 V, as the tests below use them.
    d.presetMeasUnit = 1;
    d.analogIn = analogIn;
}

} // namespace

// Each private slot is a test run by QTEST_MAIN, and a slot ending in _data fills the table that
// its namesake runs once per row; each test builds its own window and simulated instrument.
class TFormFillTest : public QObject {
    Q_OBJECT

private slots:
    void fill_everyControlOfTheModelExists_data();
    void fill_everyControlOfTheModelExists();
    void fill_showsRecordInControls_data();
    void fill_showsRecordInControls();
    void fill_neverCountsAsEdit_data();
    void fill_neverCountsAsEdit();
    void fill_keepsInstrumentLedThresholdsInCentreZero();
    void switchingInstrument_returnsEveryPageToItsFirstState_data();
    void switchingInstrument_returnsEveryPageToItsFirstState();
    void editing_inputTypeAndCustomLimits();
    void editing_linearisationAgainstAnotherInputType_data();
    void editing_linearisationAgainstAnotherInputType();
    void editing_checkBoxEnablesItsEdits_data();
    void editing_checkBoxEnablesItsEdits();
    void editing_afterTheDemoEditsFollowTheirBoxes();
    void fill_checkedBoxesLeaveTheirEditsEnabled();
    void editing_liveReadingIntoRealValue();
    void editing_leavingANumericEditRepairsIt_data();
    void editing_leavingANumericEditRepairsIt();
    void led_viewModeColoursAndReset();
    void read_incompleteTableKeepsWindowAndTells_data();
    void read_incompleteTableKeepsWindowAndTells();
};

// One row per model, so the list of filled controls is checked for every model.
void TFormFillTest::fill_everyControlOfTheModelExists_data() {
    QTest::addColumn<Model>("model");
    QTest::newRow("R-GAUGE") << Model::RGauge;
    QTest::newRow("K-BAROSTAT") << Model::KBarostat;
    QTest::newRow("N-TIDE") << Model::NTide;
}

// filledControlNames gives the names the fill of that record type looks up; each one must exist as
// some widget before the fill is run at all.
void TFormFillTest::fill_everyControlOfTheModelExists() {
    QFETCH(Model, model);
    TConnectedWindow window(model);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;

    for (const QString& name : filledControlNames(recordOf(model)))
        QVERIFY2(w.main().findChild<QWidget*>(name), qPrintable(name + " is not in the window"));
    // The fill finds each control by name and kind; a wrong kind fails the lookup.
    w.main().dataToForm();
    // An error reported through the scripted message interface is how a lookup with the wrong kind
    // shows up.
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
}

// Each row changes one thing in the connected instrument's record and names the control whose
// text, as given by shown(), must follow that change.
void TFormFillTest::fill_showsRecordInControls_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TRecordEdit>("edit");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected"); // "=" : as the control was before the fill

    // g and t cast the record to its model's type before the row's change runs, so an R-GAUGE row
    // can touch only R-GAUGE fields and an N-TIDE row only N-TIDE ones.
    const auto g = [](std::function<void(TRGaugeData&)> f) {
        return TRecordEdit([f](TDeviceData& d) { f(gauge(d)); });
    };
    const auto t = [](std::function<void(TNTideData&)> f) {
        return TRecordEdit([f](TDeviceData& d) { f(tide(d)); });
    };
    const QString en = "en_GB";
    const Model RG = Model::RGauge;

    QTest::newRow("4-20mA checks its button")
        << RG << en << g([](auto& d) { d.analogIn = 0; }) << "RadioButtonIn420"
        << "checked";
    // Input type 3 matches no button, and the fill leaves the input buttons as they were rather
    // than unchecking them.
    QTest::newRow("unknown input type keeps the buttons")
        << RG << en << g([](auto& d) { d.analogIn = 3; }) << "RadioButtonIn010"
        << "=";
    // Real values are percentages of the input range: 50 % of 4-20 mA is 4 + 0.5 × 16 = 12.
    QTest::newRow("real value in the 4-20mA range")
        << RG << en << g([](auto& d) { d.analogIn = 0, d.linInReal[0] = 50; }) << "RealValue1Edit"
        << "12";
    // Index 10 is shown in RealValue11Edit, the edits being numbered from 1; 25 % of the 0-10 V
    // range is 2.5.
    QTest::newRow("real value in the 0-10V range")
        << RG << en << g([](auto& d) { d.analogIn = 2, d.linInReal[10] = 25; }) << "RealValue11Edit"
        << "2.5";
    // 53.125 % of 16 is 8.5, plus 4 gives 12.5, written with the decimal comma of it_IT.
    QTest::newRow("Italian decimal comma")
        << RG << "it_IT" << g([](auto& d) { d.analogIn = 0, d.linInReal[0] = 53.125; })
        << "RealValue1Edit"
        << "12,5";
    // 100 / 3 % of the 0-1 custom scale is 0.3333…, shown rounded to two decimals.
    QTest::newRow("one third to hundredths")
        << RG << en << g([](auto& d) { customScale(d, 0, 1), d.linIn[0] = 100.0 / 3; })
        << "LinValue1Edit"
        << "0.33";
    QTest::newRow("one third, Italian")
        << RG << "it_IT" << g([](auto& d) { customScale(d, 0, 1), d.linIn[0] = 100.0 / 3; })
        << "LinValue1Edit"
        << "0,33";
    // 65535 is the largest 16-bit count and must show unchanged.
    QTest::newRow("zero count in both zero edits")
        << RG << en << g([](auto& d) { d.zeroInCalibration = 65535; }) << "rGaugeZeromAInEdit"
        << "65535";
    QTest::newRow("ten count") << RG << en << g([](auto& d) { d.tenOutCalibration = 1234; })
                               << "rGaugeTenOutEdit"
                               << "1234";
    // A unit made of blanks falls back to the model's default unit: % on R-GAUGE and Pa on
    // K-BAROSTAT, the latter also for an empty array.
    QTest::newRow("blank unit on R-GAUGE") << RG << en << g([](auto& d) {
        d.customMeasUnit = {' ', ' ', ' ', 0};
    }) << "UnitMeasureEdit"
                                           << "%";
    QTest::newRow("blank unit on K-BAROSTAT") << Model::KBarostat << en << g([](auto& d) {
        d.customMeasUnit = {' ', 0};
    }) << "UnitMeasureEdit"
                                              << "Pa";
    QTest::newRow("empty unit on K-BAROSTAT")
        << Model::KBarostat << en << g([](auto& d) { d.customMeasUnit = {}; }) << "UnitMeasureEdit"
        << "Pa";
    // The blanks around the word are dropped.
    QTest::newRow("unit word without blanks")
        << RG << en << g([](auto& d) { d.customMeasUnit = {' ', 'b', 'a', 'r', ' ', 0}; })
        << "UnitMeasureEdit"
        << "bar";
    // Only some preset values have an entry: 2 gives Input (index 0), 4 and 0 give Custom (index
    // 1), and values such as 7 or -1 leave the box as it was.
    QTest::newRow("preset 2 selects Input")
        << RG << en << g([](auto& d) { d.presetMeasUnit = 2; }) << "MeasureUnitComboBox"
        << "0";
    QTest::newRow("preset 4 selects Custom")
        << RG << en << g([](auto& d) { d.presetMeasUnit = 4; }) << "MeasureUnitComboBox"
        << "1";
    QTest::newRow("preset 0 selects Custom")
        << RG << en << g([](auto& d) { d.presetMeasUnit = 0; }) << "MeasureUnitComboBox"
        << "1";
    QTest::newRow("preset 7 keeps the box")
        << RG << en << g([](auto& d) { d.presetMeasUnit = 7; }) << "MeasureUnitComboBox"
        << "=";
    QTest::newRow("preset -1 keeps the box")
        << RG << en << g([](auto& d) { d.presetMeasUnit = -1; }) << "MeasureUnitComboBox"
        << "=";
    // With the Input preset the disabled limit mirrors show the input range, here 4-20 mA.
    QTest::newRow("Input preset mirrors the input range")
        << RG << en << g([](auto& d) { inputScale(d, 0); }) << "LinLimitHiEditDisable"
        << "20";
    QTest::newRow("Custom preset mirrors the limits")
        << RG << en << g([](auto& d) { customScale(d, -5, 35.5); }) << "LinLimitLowEditDisable"
        << "-5";
    // Linearised values are percentages of the custom span: 50 % of 0-50 is 25, and of 10-50 it is
    // 10 + 0.5 × 40 = 30.
    QTest::newRow("linearised value in the custom scale")
        << RG << en << g([](auto& d) { customScale(d, 0, 50), d.linIn[4] = 50; }) << "LinValue5Edit"
        << "25";
    QTest::newRow("linearised value in a shifted scale")
        << RG << en << g([](auto& d) { customScale(d, 10, 50), d.linIn[4] = 50; })
        << "LinValue5Edit"
        << "30";
    QTest::newRow("alarm from zero")
        << RG << en << g([](auto& d) { customScale(d, 0, 200), d.alarmThreshold = 25; })
        << "AlarmThresholdEdit"
        << "50";
    // The alarm adds the percentage of the upper limit to the lower one: 100 + 25 % of 200 = 150,
    // where the span would give 125; with 0-200 both ways give 50.
    QTest::newRow("alarm scales the top, not the span")
        << RG << en << g([](auto& d) { customScale(d, 100, 200), d.alarmThreshold = 25; })
        << "AlarmThresholdEdit"
        << "150";
    // Rescale limits and LED thresholds follow the input scale too: 50 % of 4-20 mA is 12.
    QTest::newRow("rescale limit in the input scale")
        << RG << en << g([](auto& d) { inputScale(d, 0), d.EEScalCalOutMax = 50; }) << "IngMaxEdit"
        << "12";
    QTest::newRow("LED threshold in the input scale")
        << RG << en << g([](auto& d) { inputScale(d, 0), d.valLedOn[0] = 50; }) << "Led1Edit"
        << "12";
    // valLedOn[9] is the tenth LED; 75 % of 0-200 is 150.
    QTest::newRow("LED threshold in the custom scale")
        << RG << en << g([](auto& d) { customScale(d, 0, 200), d.valLedOn[9] = 75; }) << "Led10Edit"
        << "150";
    QTest::newRow("linearisation switch")
        << RG << en << g([](auto& d) { d.customLin = true; }) << "LinearizationCheckBox"
        << "checked";
    QTest::newRow("output 0-20mA")
        << RG << en << g([](auto& d) { d.analogOut = 1; }) << "RadioButtonOut020"
        << "checked";
    // Unlike the input, an unknown output type 3 leaves every output button unchecked.
    QTest::newRow("unknown output type checks none")
        << RG << en << g([](auto& d) { d.analogOut = 3; }) << "RadioButtonOut420"
        << "unchecked";
    QTest::newRow("PID on") << RG << en << g([](auto& d) { d.pidOut = true; }) << "PidCheckBox"
                            << "checked";
    QTest::newRow("PID reversed") << RG << en << g([](auto& d) { d.reversePid = true; })
                                  << "ReversPidCheckBox"
                                  << "checked";
    // The PID speed is clamped to 1..100 and its fraction dropped, so 250 shows 100, 0 shows 1 and
    // 7.9 shows 7.
    QTest::newRow("speed clamps high")
        << RG << en << g([](auto& d) { d.pidVel = 250; }) << "VelSpinEdit"
        << "100";
    QTest::newRow("speed clamps low")
        << RG << en << g([](auto& d) { d.pidVel = 0; }) << "VelSpinEdit"
        << "1";
    QTest::newRow("speed truncates")
        << RG << en << g([](auto& d) { d.pidVel = 7.9; }) << "VelSpinEdit"
        << "7";
    // KP keeps 10 bits: 1023 shows as it is and 1100 is clamped to 1023.
    QTest::newRow("KP shows all 10 bits")
        << RG << en << g([](auto& d) { d.KP = 1023; }) << "KpSpinEdit"
        << "1023";
    QTest::newRow("KP clamps") << RG << en << g([](auto& d) { d.KP = 1100; }) << "KpSpinEdit"
                               << "1023";
    QTest::newRow("Dec D") << RG << en << g([](auto& d) { d.Dm = 17; }) << "DecDSpinEdit"
                           << "17";
    // ledSelection picks the LED mode: true is centre zero with nine LEDs, false is ten LEDs.
    QTest::newRow("centre zero") << RG << en << g([](auto& d) { d.ledSelection = true; })
                                 << "NineLedRadioButton"
                                 << "checked";
    QTest::newRow("ten LEDs") << RG << en << g([](auto& d) { d.ledSelection = false; })
                              << "TenLedRadioButton"
                              << "checked";
    QTest::newRow("Bar/Led") << RG << en << g([](auto& d) { d.ledMod = true; }) << "BarLedCheckBox"
                             << "checked";
    QTest::newRow("Rev./Led") << RG << en << g([](auto& d) { d.reverseLed = true; })
                              << "RevLedCheckBox"
                              << "checked";
    QTest::newRow("Scala Led") << RG << en << g([](auto& d) { d.ledAsLinear = true; })
                               << "LedScaleCheckBox"
                               << "checked";
    QTest::newRow("alarm on") << RG << en << g([](auto& d) { d.alarm = true; }) << "AlarmCheckBox"
                              << "checked";
    QTest::newRow("rescale on") << RG << en << g([](auto& d) { d.outRipLin = true; })
                                << "RescaleCheckBox"
                                << "checked";
    // Each LED's colour comes from two flags: red and green together give yellow, red alone gives
    // red, and neither gives green.
    QTest::newRow("yellow LED") << RG << en
                                << g([](auto& d) { d.redLed[2] = true, d.greenLed[2] = true; })
                                << "YellowLed3RadioButton"
                                << "checked";
    QTest::newRow("red LED") << RG << en
                             << g([](auto& d) { d.redLed[2] = true, d.greenLed[2] = false; })
                             << "RedLed3RadioButton"
                             << "checked";
    QTest::newRow("no flag shows green")
        << RG << en << g([](auto& d) { d.redLed[2] = false, d.greenLed[2] = false; })
        << "GreenLed3RadioButton"
        << "checked";
    // The simulation panels take the LED's colour, red as #ff0000 and green as #008000.
    QTest::newRow("red LED lights its panel")
        << RG << en << g([](auto& d) { d.redLed[6] = true, d.greenLed[6] = false; }) << "Led7Panel"
        << "#ff0000";
    QTest::newRow("green LED lights its panel dark green")
        << RG << en << g([](auto& d) { d.redLed[0] = false, d.greenLed[0] = true; }) << "Led1Panel"
        << "#008000";

    const Model NT = Model::NTide;
    // N-TIDE numbers are shown as stored, a negative full scale included.
    QTest::newRow("full scale unconverted")
        << NT << en << t([](auto& d) { d.FullScale = 12000; }) << "FullScaleEdit"
        << "12000";
    QTest::newRow("negative full scale")
        << NT << en << t([](auto& d) { d.FullScale = -1500; }) << "FullScaleEdit"
        << "-1500";
    QTest::newRow("lin point") << NT << en << t([](auto& d) { d.LinPoint = 7; }) << "LinPointEdit"
                               << "7";
    QTest::newRow("out filter") << NT << en << t([](auto& d) { d.OutFilter = 40000; })
                                << "OutFilterEdit"
                                << "40000";
    // Velocity point 20 is shown in LinLwEdit21 and ADC point 0 in LinHiEdit1, both numbered from
    // 1.
    QTest::newRow("velocity point")
        << NT << "it_IT" << t([](auto& d) { d.linearizationV[20] = 12.5; }) << "LinLwEdit21"
        << "12,5";
    QTest::newRow("ADC point") << NT << en << t([](auto& d) { d.linearizationDAC[0] = 4095; })
                               << "LinHiEdit1"
                               << "4095";
    QTest::newRow("flow output 0-10V")
        << NT << en << t([](auto& d) { d.analogOut = 2; }) << "nTideRadioButtonOut010"
        << "checked";
    QTest::newRow("flow zero count")
        << NT << en << t([](auto& d) { d.zeroOutCalibration = 3; }) << "nTideZeroEdit"
        << "3";
    QTest::newRow("flow twenty count")
        << NT << en << t([](auto& d) { d.twentyOutCalibration = 60000; }) << "nTideTwentyEdit"
        << "60000";
}

void TFormFillTest::fill_showsRecordInControls() {
    QFETCH(Model, model);
    QFETCH(QString, locale);
    QFETCH(TRecordEdit, edit);
    QFETCH(QString, control);
    QFETCH(QString, expected);

    TConnectedWindow window(model);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    // The locale changes only after the connection, so the fill below is the one that must show
    // numbers in it.
    TLocaleGuard localeGuard(locale);

    // The control is looked up before the record changes; for "=" its state is read now, so the
    // row proves the fill left the control as it was.
    QWidget* widget = w.control(control.toLatin1().constData());
    QVERIFY2(widget, qPrintable(control));
    if (expected == "=")
        expected = shown(widget);
    // The row edits the live record of the current device, and dataToForm then shows that record.
    edit(*w.main().currentDevice()->getData());
    w.main().dataToForm();
    QCOMPARE(shown(widget), expected);
    // The fill must also report no error.
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
}

void TFormFillTest::fill_neverCountsAsEdit_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TRecordEdit>("edit");

    // Records that make the fill set many controls and run their handlers.
    QTest::newRow("R-GAUGE, everything switched on") << Model::RGauge << TRecordEdit([](auto& d) {
        auto& g = gauge(d);
        g.analogIn = 1, g.analogOut = 2, g.customLin = true, g.alarm = true, g.outRipLin = true;
        g.ledSelection = true, g.ledAsLinear = true, g.pidOut = true;
        customScale(g, 0, 100);
    });
    QTest::newRow("K-BAROSTAT, input scale")
        << Model::KBarostat << TRecordEdit([](auto& d) { inputScale(gauge(d), 2); });
    QTest::newRow("N-TIDE") << Model::NTide << TRecordEdit([](auto& d) {
        tide(d).analogOut = 1, tide(d).OutFilter = 9;
    });
}

void TFormFillTest::fill_neverCountsAsEdit() {
    QFETCH(Model, model);
    QFETCH(TRecordEdit, edit);
    TConnectedWindow window(model);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    // A fresh connection starts unmodified.
    QVERIFY(!w.main().isModified());

    // Setting the flag first shows that the fill clears it, not merely that it never sets it.
    w.main().setModified(true);
    edit(*w.main().currentDevice()->getData());
    w.main().dataToForm();
    QVERIFY(!w.main().isModified());
    // The fill must also have left its loading state once it is done.
    QVERIFY(!w.main().isLoading());
    // No question about writing the instrument came up while the fill ran.
    QVERIFY(w.messages.of(Kind::Question).isEmpty());
}

void TFormFillTest::fill_keepsInstrumentLedThresholdsInCentreZero() {
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    // A connection starts in ten-LED mode, so the fill below changes the mode.
    QVERIFY(w.control<QRadioButton>("TenLedRadioButton")->isChecked());

    auto& d = gauge(*w.main().currentDevice()->getData());
    inputScale(d, 1); // 0-20 mA
    d.ledSelection = true;
    // Thresholds 5, 10, … 50 %, which of 0-20 mA are 1, 2, … 10.
    for (int k = 0; k < 10; ++k)
        d.valLedOn[k] = 5 * (k + 1);
    w.main().dataToForm();
    // The mode change during a fill hides the tenth LED but does not reset the thresholds.
    QVERIFY(w.control("Led10Edit")->isHidden());
    QVERIFY(w.control("Led10Panel")->isHidden());
    QVERIFY(w.control("BarLedCheckBox")->isEnabled());
    // 5 % and 45 % of 20 mA: the record's thresholds are shown, not defaults of the new mode.
    QCOMPARE(w.control<QLineEdit>("Led1Edit")->text(), QString("1"));
    QCOMPARE(w.control<QLineEdit>("Led9Edit")->text(), QString("9"));
    // The record itself also keeps its first threshold.
    QCOMPARE(d.valLedOn[0], 5.0);
}

void TFormFillTest::switchingInstrument_returnsEveryPageToItsFirstState_data() {
    QTest::addColumn<Model>("first");
    QTest::addColumn<Model>("second");
    QTest::addColumn<QString>("page"); // a page of the first model the second one does not fill
    // Both directions are covered: R-GAUGE pages after an N-TIDE and N-TIDE pages after an
    // R-GAUGE.
    QTest::newRow("R-GAUGE then N-TIDE")
        << Model::RGauge << Model::NTide << "rGaugeConfigurationTabSheet";
    QTest::newRow("R-GAUGE then N-TIDE, input")
        << Model::RGauge << Model::NTide << "rGaugeInputTabSheet";
    QTest::newRow("R-GAUGE then N-TIDE, output")
        << Model::RGauge << Model::NTide << "rGaugeOutputTabSheet";
    QTest::newRow("N-TIDE then R-GAUGE") << Model::NTide << Model::RGauge << "nTideOutputTabSheet";
    QTest::newRow("N-TIDE then R-GAUGE, input")
        << Model::NTide << Model::RGauge << "nTideInputTabSheet";
}

void TFormFillTest::switchingInstrument_returnsEveryPageToItsFirstState() {
    QFETCH(Model, first);
    QFETCH(Model, second);
    QFETCH(QString, page);

    // Two simulated instruments on two ports, so one can be dropped and the other taken within one
    // test.
    TSimulatedPorts ports;
    ports.add("COM3", first);
    ports.add("COM4", second);
    TWindowsUnderTest w;
    // The snapshot is taken before start(), while the page is exactly as it was built.
    const auto built = pageState(w.control(page.toLatin1().constData()));

    QVERIFY(w.start());
    w.choose(entryOf(first));
    QVERIFY(w.waitForFill());
    // Leave as much as possible of the first instrument on its pages.
    TDeviceData& data = *w.main().currentDevice()->getData();
    // dynamic_cast picks the record type of the first model, and each branch changes fields that
    // the fill shows on that model's pages.
    if (auto* g = dynamic_cast<TRGaugeData*>(&data)) {
        g->analogIn = 2, g->analogOut = 1, g->customLin = true, g->alarm = true;
        g->outRipLin = true, g->ledSelection = true, g->ledAsLinear = true, g->pidOut = true;
        customScale(*g, 3, 9);
    } else {
        tide(data).analogOut = 2, tide(data).LinPoint = 5;
    }
    w.main().dataToForm();
    // The page must really differ now, or the final comparison would prove nothing.
    QVERIFY(pageState(w.control(page.toLatin1().constData())) != built);

    // Disconnecting goes back to the port scan, and waitForScan waits for that scan to finish.
    w.action("DisconnectAction")->trigger();
    QVERIFY(w.waitForScan());
    w.choose(entryOf(second, "COM4"));
    QVERIFY(w.waitForFill());

    // Only controls in the first snapshot are compared; at() fails the test if one of them is
    // gone, and each side is prefixed with the name so a mismatch names its control.
    const auto after = pageState(w.control(page.toLatin1().constData()));
    for (const auto& [name, state] : built)
        QCOMPARE(name + ": " + after.at(name), name + ": " + state);
}

void TFormFillTest::editing_inputTypeAndCustomLimits() {
    // Input linearisation off: it would lock the input type.
    TConnectedWindow window(Model::RGauge, {},
                            [](vsim::TInstrumentSim& sim) { sim.setReg(2, 0x00000110); });
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    // The record is edited and filled so the editing below starts from known values: custom 0-50,
    // input 0-20 mA, alarm 50 % and point 5 at 50 %.
    auto& d = gauge(*w.main().currentDevice()->getData());
    customScale(d, 0, 50);
    d.analogIn = 1;
    d.alarmThreshold = 50;
    d.linIn[4] = 50;
    w.main().dataToForm();
    // 50 % of 0-50.
    QCOMPARE(w.control<QLineEdit>("LinValue5Edit")->text(), QString("25"));

    // Another input type shows everything on the input range again.
    w.control<QRadioButton>("RadioButtonIn420")->click();
    // Clicking another input type is a user edit and marks the window modified; the combo box goes
    // back to Input (index 0) and every mirror and label shows 4-20 mA.
    QVERIFY(w.main().isModified());
    QCOMPARE(w.control<QComboBox>("MeasureUnitComboBox")->currentIndex(), 0);
    QCOMPARE(w.control<QLineEdit>("LinLimitLowEditDisable")->text(), QString("4"));
    QCOMPARE(w.control<QLineEdit>("LinLimitHiEditDisable")->text(), QString("20"));
    QCOMPARE(w.control<QLineEdit>("IngMinEdit")->text(), QString("4"));
    QCOMPARE(w.control<QLineEdit>("IngMaxEdit")->text(), QString("20"));
    for (const char* label : {"MeasureUnitLabel", "UnitMeasureLabel", "MeasureUnitLedLabel"})
        QCOMPARE(w.control<QLabel>(label)->text(), QString("mA"));
    // With Input chosen, the custom limits cannot be typed.
    QVERIFY(!w.control("LinLimitLowEdit")->isEnabled());

    // "Custom" with the limits 10 and 50: the alarm uses its own mapping.
    auto* combo = w.control<QComboBox>("MeasureUnitComboBox");
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a user's
    // choice would emit it.
    emit combo->activated(1);
    QVERIFY(w.control("LinLimitLowEdit")->isEnabled());
    // Each setText runs the window's handler at once: with 10-50, point 5 becomes 10 + 0.5 × 40 =
    // 30 and the alarm 10 + 50 % of 50 = 35.
    w.control<QLineEdit>("LinLimitLowEdit")->setText("10");
    QCOMPARE(w.control<QLineEdit>("LinValue5Edit")->text(), QString("30"));
    QCOMPARE(w.control<QLineEdit>("AlarmThresholdEdit")->text(), QString("35"));
    QCOMPARE(w.control<QLineEdit>("LinLimitLowEditDisable")->text(), QString("10"));

    // A lower limit above the upper one is told once per change, and kept.
    const auto noticesBefore = w.messages.of(Kind::Notice).size();
    // 60 is above the upper limit of 50.
    w.control<QLineEdit>("LinLimitLowEdit")->setText("60");
    QCOMPARE(w.messages.of(Kind::Notice).size(), noticesBefore + 1);
    QCOMPARE(w.messages.of(Kind::Notice).back().caption,
             TTranslator::instance().message("MSG_LIN_C"));
    QCOMPARE(w.control<QLineEdit>("LinLimitLowEditDisable")->text(), QString("60"));
    // A word in a limit changes nothing and says nothing.
    w.control<QLineEdit>("LinLimitHiEdit")->setText("abc");
    QCOMPARE(w.messages.of(Kind::Notice).size(), noticesBefore + 1);
    QVERIFY(w.messages.of(Kind::Error).isEmpty());

    // The custom unit heads the linearised values and the LED thresholds.
    w.control<QLineEdit>("UnitMeasureEdit")->setText("bar");
    QCOMPARE(w.control<QLabel>("UnitMeasureLabel")->text(), QString("bar"));
    QCOMPARE(w.control<QLabel>("MeasureUnitLedLabel")->text(), QString("bar"));
}

void TFormFillTest::editing_linearisationAgainstAnotherInputType_data() {
    QTest::addColumn<bool>("answer");
    // answer is the scripted reply to the question that the check box raises.
    QTest::newRow("No switches it off") << false;
    QTest::newRow("Yes writes the instrument") << true;
}

void TFormFillTest::editing_linearisationAgainstAnotherInputType() {
    QFETCH(bool, answer);
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    vsim::TInstrumentSim& sim = window.sim;
    // The test starts from 4-20 mA with linearisation off.
    auto& d = gauge(*w.main().currentDevice()->getData());
    d.analogIn = 0;
    d.customLin = false;
    w.main().dataToForm();

    // Choosing 0-10 V makes the window's input type differ from the record's, and that is what
    // makes the check box ask.
    w.control<QRadioButton>("RadioButtonIn010")->click();
    // The requests are cleared so that only what the answer causes is counted.
    sim.clearRequests();
    // One reply is queued for the one question expected.
    w.messages.answers = {answer};
    w.control<QCheckBox>("LinearizationCheckBox")->click();

    const auto questions = w.messages.of(Kind::Question);
    // There is exactly one question, whatever the answer.
    QCOMPARE(questions.size(), qsizetype(1));
    QCOMPARE(questions.back().caption, TTranslator::instance().message("MSG_CHECK_DEVICE_C"));
    // No undoes the click: the box is unchecked, the input type can be chosen again and the points
    // stay locked.
    if (!answer) {
        QVERIFY(!w.control<QCheckBox>("LinearizationCheckBox")->isChecked());
        QVERIFY(w.control("RadioButtonIn010")->isEnabled());
        QVERIFY(!w.control("LinValue3Edit")->isEnabled());
    }
    QVERIFY(!w.control("RealValue1Edit")->isEnabled());
    // Yes writes without the store command and shows what the instrument took.
    QCOMPARE(!writtenRegisters(sim).empty(), answer);
    QCOMPARE(w.progressText(),
             answer ? TTranslator::instance().message("MSG_UPLOAD_WRITTEN") : QString());
    QCOMPARE(sim.storeCount(), 0);
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
}

void TFormFillTest::editing_checkBoxEnablesItsEdits_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("edits");
    // marksModified tells whether the first click marks the window modified; the alarm box does
    // not.
    QTest::addColumn<bool>("marksModified");
    QTest::newRow("Allarme") << "AlarmCheckBox" << QStringList{"AlarmThresholdEdit"} << false;
    QTest::newRow("Riscala uscita")
        << "RescaleCheckBox" << QStringList{"IngMinEdit", "IngMaxEdit"} << true;
    QTest::newRow("Scala Led") << "LedScaleCheckBox"
                               << QStringList{"Led1Edit", "Led10Edit", "ResetButton"} << true;
    QTest::newRow("Lin. ingresso")
        << "LinearizationCheckBox" << QStringList{"LinValue1Edit", "RealValue11Edit"} << true;
}

void TFormFillTest::editing_checkBoxEnablesItsEdits() {
    QFETCH(QString, box);
    QFETCH(QStringList, edits);
    QFETCH(bool, marksModified);
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    auto& d = gauge(*w.main().currentDevice()->getData());
    // All four boxes are off, so every listed edit starts disabled whatever the instrument sent.
    d.alarm = d.outRipLin = d.ledAsLinear = d.customLin = false;
    w.main().dataToForm();
    for (const QString& edit : edits)
        QVERIFY2(!w.control(qPrintable(edit))->isEnabled(), qPrintable(edit));

    w.control<QCheckBox>(qPrintable(box))->click();
    for (const QString& edit : edits)
        QVERIFY2(w.control(qPrintable(edit))->isEnabled(), qPrintable(edit));
    // Only the first click is checked for its effect on the modified flag.
    QCOMPARE(w.main().isModified(), marksModified);
    // The second click must lock the edits again.
    w.control<QCheckBox>(qPrintable(box))->click();
    for (const QString& edit : edits)
        QVERIFY2(!w.control(qPrintable(edit))->isEnabled(), qPrintable(edit));
    // Instrument and window agree on the input type: no question.
    QVERIFY(w.messages.of(Kind::Question).isEmpty());
}

void TFormFillTest::fill_checkedBoxesLeaveTheirEditsEnabled() {
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    auto& d = gauge(*w.main().currentDevice()->getData());
    d.alarm = d.outRipLin = d.ledAsLinear = d.customLin = true;
    // The first fill after taking an instrument runs while its pages are still disabled.
    w.main().takeDevice(makeDevice(TInstrumentDescriptor::named("R-GAUGE", "COM3")));
    w.main().currentDevice()->readAll(*w.main().currentCommThread(), nullptr);
    auto& fresh = gauge(*w.main().currentDevice()->getData());
    fresh.alarm = fresh.outRipLin = fresh.ledAsLinear = fresh.customLin = true;
    // This is that first fill, and the edits of checked boxes must come out enabled even so.
    w.main().dataToForm();
    for (const char* name : {"AlarmThresholdEdit", "IngMinEdit", "IngMaxEdit", "Led1Edit",
                             "Led10Edit", "ResetButton", "LinValue1Edit", "RealValue11Edit"})
        QVERIFY2(w.control(name)->isEnabled(), name);
}

void TFormFillTest::editing_afterTheDemoEditsFollowTheirBoxes() {
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    auto& d = gauge(*w.main().currentDevice()->getData());
    d.alarm = d.outRipLin = d.ledAsLinear = d.customLin = false;
    w.main().dataToForm();

    // Starting and stopping the demo right away tests the end of the demo on a form whose boxes
    // are all off.
    w.main().findChild<QAction*>("StartDemoAction")->trigger();
    w.main().findChild<QAction*>("StopDemoAction")->trigger();

    // Every box is unchecked: none of its edits may be left enabled by the demo's end, and no
    // calibration is running to be stopped.
    for (const char* name :
         {"AlarmThresholdEdit", "IngMinEdit", "IngMaxEdit", "Led1Edit", "Led10Edit", "ResetButton",
          "LinValue1Edit", "RealValue1Edit", "RealValue11Edit", "StopCalibrationButton",
          "StopCalibrationInputButton"})
        QVERIFY2(!w.control(name)->isEnabled(), name);
    // The boxes stay usable and still drive their edits.
    QVERIFY(w.control("AlarmCheckBox")->isEnabled());
    w.control<QCheckBox>("AlarmCheckBox")->click();
    QVERIFY(w.control("AlarmThresholdEdit")->isEnabled());
}

void TFormFillTest::editing_liveReadingIntoRealValue() {
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    vsim::TInstrumentSim& sim = window.sim;
    auto& d = gauge(*w.main().currentDevice()->getData());
    inputScale(d, 0);
    // customLin on enables the real value edits, including the ones read into below.
    d.customLin = true;
    w.main().dataToForm();
    // scale is set on the device after the fill; with 100, a live value of 5000 is expected to
    // show as 12, the middle of 4-20 mA.
    w.main().currentDevice()->scale = 100.0;

    // The reading comes back from the worker; the window does not wait for it.
    QSignalSpy answered(w.main().currentCommThread(), &TCommThread::jobFinished);
    sim.setLiveValues(5000, 0);
    w.action("RealValue5EditRightButton")->trigger();
    // QTRY_COMPARE polls while the event loop runs, since the reading arrives later.
    QTRY_COMPARE(w.control<QLineEdit>("RealValue5Edit")->text(), QString("12"));

    // A reading that does not come leaves the point and says nothing.
    const QString before = w.control<QLineEdit>("RealValue6Edit")->text();
    const auto shownBefore = w.messages.shown.size();
    // A silent instrument makes the next reading fail.
    sim.setSilent(true);
    // Clearing the spy means that wait() sees only this reading's job.
    answered.clear();
    w.action("RealValue6EditRightButton")->trigger();
    QVERIFY(answered.wait(10000)); // the reading has failed by now
    QTest::qWait(0);               // and its answer has reached the window
    QCOMPARE(w.control<QLineEdit>("RealValue6Edit")->text(), before);
    // No message was shown for the failure.
    QCOMPARE(w.messages.shown.size(), shownBefore);
}

void TFormFillTest::editing_leavingANumericEditRepairsIt_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("point under comma") << "it_IT"
                                       << "3"
                                       << "12.5"
                                       << "12,5";
    QTest::newRow("comma under point") << "en_GB"
                                       << "3"
                                       << "12,5"
                                       << "12.5";
    // before is the text when the edit gets focus; a typed word goes back to it, and if that text
    // was a word too, the edit gets 0.
    QTest::newRow("word restores the entered value") << "it_IT"
                                                     << "7,25"
                                                     << "abc"
                                                     << "7,25";
    QTest::newRow("word after a word gives 0") << "en_GB"
                                               << "xyz"
                                               << "abc"
                                               << "0";
    QTest::newRow("a number stays") << "en_GB"
                                    << "3"
                                    << "-4.5"
                                    << "-4.5";
}

void TFormFillTest::editing_leavingANumericEditRepairsIt() {
    QFETCH(QString, locale);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    TConnectedWindow window(Model::NTide);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    // The guard sets the decimal sign that the repair writes.
    TLocaleGuard localeGuard(locale);

    auto* edit = w.control<QLineEdit>("FullScaleEdit");
    edit->setText(before);
    // Focus events are sent straight to the edit, so the test needs no active window; focus-in is
    // when the edit takes the value it later restores.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(edit, &in);
    edit->setText(typed);
    // Leaving the edit is what repairs its text.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
    QCOMPARE(edit->text(), after);
}

void TFormFillTest::led_viewModeColoursAndReset() {
    TConnectedWindow window(Model::RGauge);
    QVERIFY(window.connected);
    TWindowsUnderTest& w = window.w;
    auto& d = gauge(*w.main().currentDevice()->getData());
    inputScale(d, 0); // 4-20 mA
    d.ledSelection = false;
    d.ledAsLinear = false;
    // 33 % for every LED, which of 4-20 mA is 4 + 0.33 × 16 = 9.28.
    d.valLedOn.fill(33);
    d.redLed[3] = false, d.greenLed[3] = true;
    w.main().dataToForm();

    // Without "Scala Led" the thresholds are shown but cannot be edited.
    QVERIFY(!w.control("Led1Edit")->isEnabled());
    QVERIFY(!w.control("ResetButton")->isEnabled());
    QCOMPARE(w.control<QLineEdit>("Led1Edit")->text(), QString("9.28"));
    w.control<QCheckBox>("LedScaleCheckBox")->click();
    QVERIFY(w.control("Led1Edit")->isEnabled());
    QVERIFY(w.control("ResetButton")->isEnabled());

    // Centre zero by the user: the tenth LED goes, "Bar/Led" comes, the defaults of the mode.
    w.main().setModified(false);
    w.control<QRadioButton>("NineLedRadioButton")->click();
    QVERIFY(w.main().isModified());
    QVERIFY(w.control("Led10Edit")->isHidden());
    QVERIFY(w.control("Panel1")->isHidden());
    QVERIFY(w.control("Led10Panel")->isHidden());
    QVERIFY(w.control("BarLedCheckBox")->isEnabled());
    // The centre-zero defaults are 0, 12, 25, 37, 50, 62, 75, 87 and 100 % of 4-20 mA; for
    // example, 4 + 0.12 × 16 = 5.92.
    const QStringList centreZero{"4", "5.92", "8", "9.92", "12", "13.92", "16", "17.92", "20"};
    for (int led = 1; led <= 9; ++led)
        QCOMPARE(w.control<QLineEdit>(qPrintable(QString("Led%1Edit").arg(led)))->text(),
                 centreZero[led - 1]);
    // The defaults reach the edits only, and the record's tenth threshold keeps its 33.
    QCOMPARE(d.valLedOn[9], 33.0);

    // Back to ten LEDs and "Reset": 10 to 100 %.
    w.control<QRadioButton>("TenLedRadioButton")->click();
    QVERIFY(!w.control("Led10Edit")->isHidden());
    QVERIFY(!w.control("BarLedCheckBox")->isEnabled());
    // A value is changed first, so Reset can be seen replacing it.
    w.control<QLineEdit>("Led1Edit")->setText("19");
    w.control<QPushButton>("ResetButton")->click();
    // Reset gives 10 to 100 %: 4 + 0.1 × 16 = 5.6 for the first LED and 20 for the tenth.
    QCOMPARE(w.control<QLineEdit>("Led1Edit")->text(), QString("5.6"));
    QCOMPARE(w.control<QLineEdit>("Led10Edit")->text(), QString("20"));

    // A colour chosen by the user lights its simulation panel.
    w.main().setModified(false);
    w.control<QRadioButton>("YellowLed4RadioButton")->click();
    QVERIFY(w.main().isModified());
    QCOMPARE(shown(w.control("Led4Panel")), QString("#ffff00"));
    w.control<QRadioButton>("RedLed4RadioButton")->click();
    QCOMPARE(shown(w.control("Led4Panel")), QString("#ff0000"));

    // A changed linearisation point brings the default thresholds back.
    d.valLedOn.fill(50);
    w.main().dataToForm();
    QCOMPARE(w.control<QLineEdit>("Led1Edit")->text(), QString("12"));
    // Editing a linearisation point marks the window modified and puts back the 10 % default of
    // 5.6.
    w.control<QLineEdit>("LinValue2Edit")->setText("7");
    QVERIFY(w.main().isModified());
    QCOMPARE(w.control<QLineEdit>("Led1Edit")->text(), QString("5.6"));
}

void TFormFillTest::read_incompleteTableKeepsWindowAndTells_data() {
    // atConnection chooses whether register 17 goes silent during the read at connection or during
    // an Aggiorna after a full connection.
    QTest::addColumn<bool>("atConnection");
    QTest::newRow("at connection") << true;
    QTest::newRow("at Aggiorna") << false;
}

void TFormFillTest::read_incompleteTableKeepsWindowAndTells() {
    QFETCH(bool, atConnection);
    TSimulatedPorts ports;
    vsim::TInstrumentSim& sim = ports.add("COM3", Model::RGauge);
    TWindowsUnderTest w;
    auto* footer = w.control<QLabel>("FooterLabel");
    auto* timer = w.control<QTimer>("TimerSamplig");
    const auto notices = [&] { return w.messages.of(Kind::Notice); };
    QString footerBefore;
    QString limitBefore;
    // At connection the read starts with choose(); nothing is captured before it, so the footer
    // must stay empty.
    if (atConnection) {
        QVERIFY(w.start());
        sim.setSilentRegisters({17});
        w.choose(entryOf(Model::RGauge));
    } else {
        QVERIFY(w.connectTo(entryOf(Model::RGauge)));
        // The footer and the limit are saved before the failed read, to show that it leaves them
        // as they were.
        footerBefore = footer->text();
        limitBefore = w.control<QLineEdit>("LinLimitLowEdit")->text();
        sim.setSilentRegisters({17});
        sim.setReg(39, sim.reg(39) + 100); // the custom lower limit changes on the instrument
        // UpdateAction reads the instrument again; had the half-read table been shown,
        // LinLimitLowEdit would show the changed limit.
        w.action("UpdateAction")->trigger();
    }
    // Waits up to 10 s for the sampling timer to stop and the notice to arrive.
    QVERIFY(QTest::qWaitFor([&] { return !timer->isActive() && !notices().isEmpty(); }, 10000));
    // waitForJob then waits for the worker to finish the failed job.
    QVERIFY(w.waitForJob());

    // Only one notice, with the read-failed text and caption, and the window, device and comm
    // thread are all kept.
    QCOMPARE(notices().size(), qsizetype(1));
    QCOMPARE(notices().back().text, TTranslator::instance().message("MSG_READ_FAILED"));
    QCOMPARE(notices().back().caption, TTranslator::instance().message("MSG_READ_FAILED_C"));
    QVERIFY(!notices().back().text.isEmpty());
    QVERIFY(w.main().isVisible());
    QVERIFY(w.main().currentDevice());
    QVERIFY(w.main().currentCommThread());
    QVERIFY(w.messages.of(Kind::Error).isEmpty());
    // Nothing of the half-read table is shown.
    QCOMPARE(footer->text(), footerBefore);
    // At connection the pages were never enabled, since nothing was filled.
    if (atConnection)
        QVERIFY(!w.control("rGaugeConfigurationTabSheet")->isEnabled());
    else
        QCOMPARE(w.control<QLineEdit>("LinLimitLowEdit")->text(), limitBefore);

    // Once the instrument answers again, "Aggiorna" shows it.
    sim.setSilentRegisters({});
    w.action("UpdateAction")->trigger();
    // The full read fills the form and enables the pages, with no further notice.
    QVERIFY(w.waitForFill());
    QVERIFY(w.control("rGaugeConfigurationTabSheet")->isEnabled());
    QCOMPARE(notices().size(), qsizetype(1));
}

QTEST_MAIN(TFormFillTest)
#include "tst_form_fill.moc"
