// What the main window collects from its controls into the instrument's record, and what an
// upload then puts on the wire, against simulated instruments.

#include "support/window_fixture.h"

#include "link/errors.h"
#include "model/device.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>
#include <functional>
#include <map>
#include <utility>

using Kind = TScriptedMessageInterface::Kind;
using vsim::Model;

namespace {

// This forward declaration is needed because TCheck names TWindow before TWindow is defined.
class TWindow;

// A change to the record before it is shown, the controls the user then sets (by name: a text,
// or "checked"/"unchecked" for buttons, an index for a list), and what the record must hold
// after the collection.
using TRecordEdit = std::function<void(TDeviceData&)>;
using TControls = std::vector<std::pair<QString, QString>>;
using TCheck = std::function<void(TDeviceData&, TWindow&)>;

// One simulated instrument and the windows connected to it.
class TWindow : public TConnectedWindow {
public:
    // The options are command-line options such as "-sviluppo". They are passed on to the
    // connected windows and pick the level the window shows.
    explicit TWindow(Model model, const QStringList& options = {})
        : TConnectedWindow(model, options) {}
    // Sets a control as the user would leave it.
    void set(const QString& name, const QString& value) {
        // The widget found decides how the value is read: as text for a line edit, as an integer
        // for a spin box, and as an index for a combo box. For a button, "checked" means checked
        // and any other value means unchecked.
        QWidget* widget = find<QWidget>(name);
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            line->setText(value);
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            spin->setValue(value.toInt());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            combo->setCurrentIndex(value.toInt());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QButtonGroup* group = button->group();
            const bool exclusive = group && group->exclusive();
            // In an exclusive group, a click cannot uncheck a checked radio button. Exclusivity is
            // therefore lifted for an "unchecked" request and put back afterwards.
            if (exclusive && value == "unchecked")
                group->setExclusive(false);
            // The button is clicked only when its state differs from the state asked for. This way
            // the clicked signals fire as they would for a user, and a button already in the right
            // state is not toggled back.
            if (button->isChecked() != (value == "checked"))
                button->click();
            if (exclusive)
                group->setExclusive(true);
        } else {
            // A widget kind not handled above stops the whole test run.
            qFatal("cannot set %s", qPrintable(name));
        }
    }
    // Every named control's text or state, for comparing the window before and after a read.
    std::map<QString, QString> controls() { return shownValues(); }
};

// Custom scale of an R-GAUGE record: "Custom" with the given limits.
void customScale(TRGaugeData& d, double low, double high) {
    // 4 is the Custom preset, as the preset rows below show. The output range and the custom
    // limits are both set to the same low and high values.
    d.presetMeasUnit = 4;
    d.outValMin = low;
    d.outValMax = high;
    d.linLimitLowCustom = low;
    d.linLimitHiCustom = high;
}

// The %1 of the pattern takes the 1-based position of each text. For example, "RealValue%1Edit"
// with {"4", "8"} gives RealValue1Edit = "4" and RealValue2Edit = "8".
TControls numbered(const char* pattern, const QStringList& texts) {
    TControls controls;
    for (int k = 0; k < texts.size(); ++k)
        controls.emplace_back(QString::fromLatin1(pattern).arg(k + 1), texts[k]);
    return controls;
}

// The register values an upload of `record` must write, by register number: the model's own
// coding of the record, in the instrument's scale.
std::map<std::uint8_t, std::uint32_t> expectedRegisters(TDevice& device) {
    // The record is coded first, so the values reflect the record as it is now and not the last
    // read from the instrument.
    device.encodeRegisters();
    std::map<std::uint8_t, std::uint32_t> values;
    for (const TVariable& v : device.variables) {
        if (v.writable)
            values[v.number] = v.value;
    }
    return values;
}

// Only 7-byte R requests with '=' in position 2 count as writes. Byte 1 is the register number,
// and bytes 3 to 6 are the value, most significant byte first: 0, 0, 1, 44 gives 300. When a
// register is written twice, the later write is kept.
std::map<std::uint8_t, std::uint32_t> writtenValues(const vsim::TInstrumentSim& sim) {
    std::map<std::uint8_t, std::uint32_t> values;
    for (const auto& r : requestsOf(sim, 'R')) {
        if (r.size() == 7 && r[2] == '=')
            values[r[1]] = (std::uint32_t(r[3]) << 24) | (std::uint32_t(r[4]) << 16) |
                           (std::uint32_t(r[5]) << 8) | r[6];
    }
    return values;
}

} // namespace

// These declarations let the types be used as QTest data columns.
Q_DECLARE_METATYPE(Model)
Q_DECLARE_METATYPE(TRecordEdit)
Q_DECLARE_METATYPE(TControls)
Q_DECLARE_METATYPE(TCheck)

class TFormCollectTest : public QObject {
    Q_OBJECT

private slots:
    void collect_convertsRepairsAndFallsBack_data();
    void collect_convertsRepairsAndFallsBack();
    void collect_fieldWithoutFallbackStopsTheUpload_data();
    void collect_fieldWithoutFallbackStopsTheUpload();
    void collect_fillThenCollectGivesBackTheRecord_data();
    void collect_fillThenCollectGivesBackTheRecord();
    void upload_everyTabReachesTheWireAndReadsBack_data();
    void upload_everyTabReachesTheWireAndReadsBack();
};

// The overMaxBoxes column is the number of notice boxes the collection must raise. Every row also
// requires that no error box is raised.
void TFormCollectTest::collect_convertsRepairsAndFallsBack_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TRecordEdit>("before");
    QTest::addColumn<TControls>("controls");
    QTest::addColumn<int>("overMaxBoxes");
    QTest::addColumn<TCheck>("check");

    const Model RG = Model::RGauge;
    // g lets a row edit only the R-GAUGE record while still fitting the shared TRecordEdit column.
    const auto g = [](std::function<void(TRGaugeData&)> f) {
        return TRecordEdit([f](TDeviceData& d) { f(gauge(d)); });
    };
    // Every real point is set to 55, so points the collection leaves alone stay visible. The row
    // values work out as a 0 to 20 range: 4 becomes 20 %.
    const auto current020 = g([](TRGaugeData& d) {
        d.analogIn = 1;
        d.linInReal.fill(55.0);
    });
    // The scale is 0 to 200, and the LED thresholds are set from 10 to 100 %.
    const auto scale0To200 = g([](TRGaugeData& d) {
        customScale(d, 0, 200);
        d.valLedOn = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    });

    // With {"4", "8", "", "6", "20"}, the empty third point takes the 8 before it. The 6 is lower
    // than 8, so it also takes 8. The result is 20, 40, 40, 40 and 100 %, and the edits are
    // rewritten to show the repaired values.
    QTest::newRow("real values: empty and decreasing points take the one before")
        << RG << current020 << numbered("RealValue%1Edit", {"4", "8", "", "6", "20"}) << 0
        << TCheck([](TDeviceData& d, TWindow& w) {
               const auto& real = gauge(d).linInReal;
               for (int k = 0; k < 5; ++k)
                   QCOMPARE(real[k], (std::array{20.0, 40.0, 40.0, 40.0, 100.0})[k]);
               for (int k = 1; k <= 5; ++k)
                   QCOMPARE(w.edit(QString("RealValue%1Edit").arg(k))->text(),
                            (QStringList{"4", "8", "8", "8", "20"})[k - 1]);
               QVERIFY2(!w.w.main().isLoading(), "loading ends with the collection");
           });
    // 25 lies above the 0 to 20 range and is stored as 100 %; the row below it stores -1 as 0 %.
    QTest::newRow("real value above the range is 100 %")
        << RG << current020 << numbered("RealValue%1Edit", {"25"}) << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(gauge(d).linInReal[0], 100.0); });
    QTest::newRow("real value below the range is 0 %")
        << RG << current020 << numbered("RealValue%1Edit", {"-1"}) << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(gauge(d).linInReal[0], 0.0); });
    {
        // On the 0 to 20 input, 2 becomes 10 % and 6 becomes 30 %. "letters" in the fourth point
        // leaves that point and every later one at 55. The collection still goes on to
        // LinValue1Edit, where 50 on the 0 to 200 scale becomes 25 %.
        TControls controls = numbered("RealValue%1Edit", {"2", "4", "6", "letters", "10"});
        controls.emplace_back("LinValue1Edit", "50");
        QTest::newRow("a point that fails keeps it and the later ones; the copy goes on")
            << RG << g([](TRGaugeData& d) {
                   d.analogIn = 1;
                   d.linInReal.fill(55.0);
                   customScale(d, 0, 200);
               })
            << controls << 0 << TCheck([](TDeviceData& d, TWindow&) {
                   const auto& real = gauge(d).linInReal;
                   QCOMPARE(real[0], 10.0);
                   QCOMPARE(real[2], 30.0);
                   for (int k = 3; k < 11; ++k)
                       QCOMPARE(real[k], 55.0);
                   QCOMPARE(gauge(d).linIn[0], 25.0);
               });
    }
    // Letters in these two fields fall back and raise no error: the rescale top becomes 100 % and
    // the alarm threshold becomes 0.
    QTest::newRow("rescale top with letters is 100 %, alarm with letters is 0 %")
        << RG << g([](TRGaugeData& d) {
               customScale(d, 0, 200);
               d.EEScalCalOutMax = 40;
               d.alarm = true;
               d.alarmThreshold = 50;
           })
        << TControls{{"RescaleCheckBox", "checked"},
                     {"AlarmCheckBox", "checked"},
                     {"IngMaxEdit", "abc"},
                     {"AlarmThresholdEdit", "abc"}}
        << 0 << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(gauge(d).EEScalCalOutMax, 100.0);
               QCOMPARE(gauge(d).alarmThreshold, 0.0);
           });
    QTest::newRow("alarm threshold maps back through the scale top")
        << RG << g([](TRGaugeData& d) { customScale(d, 100, 200); })
        << TControls{{"AlarmCheckBox", "checked"}, {"AlarmThresholdEdit", "150"}} << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(gauge(d).alarmThreshold, 25.0); });
    // 300 on a 0 to 200 scale is kept as 150 %, not cut to 100, and one notice box is raised. In
    // the next row, 250 and 201 become 125 and 100.5 % and raise two boxes. A value below the
    // scale becomes 0 % and raises none.
    QTest::newRow("a LED at 1.5 times the scale: one box, kept as 150 %")
        << RG << scale0To200 << TControls{{"Led4Edit", "300"}} << 1
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(gauge(d).valLedOn[3], 150.0); });
    QTest::newRow("two LEDs above the scale: two boxes")
        << RG << scale0To200 << TControls{{"Led2Edit", "250"}, {"Led9Edit", "201"}} << 2
        << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(gauge(d).valLedOn[1], 125.0);
               QCOMPARE(gauge(d).valLedOn[8], 100.5);
           });
    QTest::newRow("a LED below the scale is 0 %")
        << RG << scale0To200 << TControls{{"Led1Edit", "-20"}} << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(gauge(d).valLedOn[0], 0.0); });
    // Combo index 0, the input preset, is coded from the input type: analogIn 2 gives 2 and
    // analogIn 0 gives 1. Index 1 is Custom and always gives 4, even when the record held 0.
    const auto preset = [](int expected) {
        return TCheck([expected](TDeviceData& d, TWindow&) {
            QCOMPARE(int(gauge(d).presetMeasUnit), expected);
        });
    };
    QTest::newRow("preset: Input on 0-10V is 2")
        << RG << g([](TRGaugeData& d) { d.presetMeasUnit = 4, d.analogIn = 2; })
        << TControls{{"MeasureUnitComboBox", "0"}} << 0 << preset(2);
    QTest::newRow("preset: Input on 4-20mA is 1")
        << RG << g([](TRGaugeData& d) { d.presetMeasUnit = 4, d.analogIn = 0; })
        << TControls{{"MeasureUnitComboBox", "0"}} << 0 << preset(1);
    QTest::newRow("preset: Custom is 4, also for a record's 0")
        << RG << g([](TRGaugeData& d) { d.presetMeasUnit = 0; })
        << TControls{{"MeasureUnitComboBox", "1"}} << 0 << preset(4);
    // Every LED starts red. Yellow on LED 3 sets both bits. Unchecking red on LED 4 leaves no
    // button checked, and this is stored as green. LED 1 is not touched and stays red.
    QTest::newRow("LED colours: yellow sets both bits, none counts as green")
        << RG << g([](TRGaugeData& d) {
               d.redLed.fill(true);
               d.greenLed.fill(false);
           })
        << TControls{{"YellowLed3RadioButton", "checked"},
                     {"RedLed4RadioButton", "unchecked"},
                     {"GreenLed5RadioButton", "checked"}}
        << 0 << TCheck([](TDeviceData& d, TWindow&) {
               const auto& r = gauge(d);
               QVERIFY(r.redLed[2] && r.greenLed[2]);
               QVERIFY(!r.redLed[3] && r.greenLed[3]);
               QVERIFY(!r.redLed[4] && r.greenLed[4]);
               QVERIFY(r.redLed[0] && !r.greenLed[0]);
           });
    // Only the first 8 characters are stored. The unit array is 9 bytes long, as the upload row
    // shows, so the terminator still fits.
    QTest::newRow("a unit of 12 characters keeps its first 8")
        << RG << TRecordEdit([](TDeviceData&) {}) << TControls{{"UnitMeasureEdit", "abcdefghijkl"}}
        << 0 << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(QByteArray(gauge(d).customMeasUnit.data()), QByteArray("abcdefgh"));
           });
    // A text that cannot be coded in one byte per character is refused as a whole, and the earlier
    // "bar" stays.
    QTest::newRow("a unit outside the single-byte set keeps the instrument's")
        << RG << g([](TRGaugeData& d) {
               const char unit[] = "bar";
               std::copy(std::begin(unit), std::end(unit), d.customMeasUnit.begin());
           })
        << TControls{{"UnitMeasureEdit", QString::fromUtf8("m³/h €")}} << 0
        << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(QByteArray(gauge(d).customMeasUnit.data()), QByteArray("bar"));
           });
    QTest::newRow("PID constants keep their low 16 bits, speed as shown")
        << RG << g([](TRGaugeData& d) { d.pidOut = true; })
        << TControls{{"KpSpinEdit", "700"}, {"VelSpinEdit", "42"}, {"PidCheckBox", "checked"}} << 0
        << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(int(gauge(d).KP), 700);
               QCOMPARE(gauge(d).pidVel, 42.0);
               QVERIFY(gauge(d).pidOut);
           });

    // Full scale is truncated toward zero on both sides: 1500.9 becomes 1500 and -1500.9 becomes
    // -1500.
    const Model NT = Model::NTide;
    QTest::newRow("N-TIDE full scale 1500.9 is 1500")
        << NT << TRecordEdit([](TDeviceData&) {}) << TControls{{"FullScaleEdit", "1500.9"}} << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(tide(d).FullScale, 1500); });
    QTest::newRow("N-TIDE full scale -1500.9 is -1500")
        << NT << TRecordEdit([](TDeviceData&) {}) << TControls{{"FullScaleEdit", "-1500.9"}} << 0
        << TCheck([](TDeviceData& d, TWindow&) { QCOMPARE(tide(d).FullScale, -1500); });
    // 70000 - 65536 = 4464.
    QTest::newRow("N-TIDE count 70000 keeps its low 16 bits")
        << NT << TRecordEdit([](TDeviceData&) {}) << TControls{{"nTideFourEdit", "70000"}} << 0
        << TCheck(
               [](TDeviceData& d, TWindow&) { QCOMPARE(int(tide(d).fourOutCalibration), 4464); });
    // The control names count from 1 and the arrays from 0: LinLwEdit3 fills linearizationV[2] and
    // LinHiEdit21 fills linearizationDAC[20]. The 0 to 10 V output button is stored as analogOut
    // 2.
    QTest::newRow("N-TIDE flow table and output type")
        << NT << TRecordEdit([](TDeviceData&) {})
        << TControls{{"LinLwEdit3", "1.25"},
                     {"LinHiEdit21", "4000"},
                     {"nTideRadioButtonOut010", "checked"}}
        << 0 << TCheck([](TDeviceData& d, TWindow&) {
               QCOMPARE(tide(d).linearizationV[2], 1.25);
               QCOMPARE(tide(d).linearizationDAC[20], 4000.0);
               QCOMPARE(tide(d).analogOut, 2);
           });
}

void TFormCollectTest::collect_convertsRepairsAndFallsBack() {
    QFETCH(Model, model);
    QFETCH(TRecordEdit, before);
    QFETCH(TControls, controls);
    QFETCH(int, overMaxBoxes);
    QFETCH(TCheck, check);
    // The British locale makes "." the decimal point, so texts such as "1500.9" are read as the
    // rows mean them.
    TLocaleGuard locale("en_GB");
    TWindow w(model);
    QVERIFY(w.connected);
    before(w.data());
    // The edited record is shown first. The control values then replace what was shown, as a
    // user's changes would.
    w.w.main().dataToForm();
    for (const auto& [name, value] : controls)
        w.set(name, value);

    w.w.main().formToData();

    check(w.data(), w);
    QCOMPARE(w.w.messages.of(Kind::Notice).size(), overMaxBoxes);
    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());
}

void TFormCollectTest::collect_fieldWithoutFallbackStopsTheUpload_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("N-TIDE full scale with letters") << Model::NTide << "FullScaleEdit"
                                                    << "fast"
                                                    << "\"fast\" is not a valid number.";
    QTest::newRow("N-TIDE full scale beyond 32 bits") << Model::NTide << "FullScaleEdit"
                                                      << "3000000000"
                                                      << "\"3000000000\" is outside the range";
    QTest::newRow("N-TIDE count that is not whole") << Model::NTide << "nTideTenEdit"
                                                    << "12.5"
                                                    << "\"12.5\" is not a valid whole number.";
    QTest::newRow("LED threshold with letters") << Model::RGauge << "Led7Edit"
                                                << "x"
                                                << "\"x\" is not a valid number.";
    // Only the start of the message is compared, because the rest is not fixed by this row.
    QTest::newRow("scale lower end with letters") << Model::KBarostat << "LinLimitLowEditDisable"
                                                  << "low"
                                                  << "\"low\" is not a valid";
    // A 5000-character text is quoted by its first 40 characters followed by "...".
    QTest::newRow("a long text is quoted by its beginning")
        << Model::RGauge << "Led1Edit" << QString(5000, 'z')
        << "\"" + QString(40, 'z') + "...\" is not a valid number.";
}

// Nothing is written when a field without fallback fails; the error box carries the field's
// own text and its control is in front.
void TFormCollectTest::collect_fieldWithoutFallbackStopsTheUpload() {
    QFETCH(Model, model);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, error);
    TLocaleGuard locale("en_GB");
    TWindow w(model);
    QVERIFY(w.connected);
    // The request log is cleared after the field is set, so only what the upload sends is checked.
    w.set(control, text);
    w.sim.clearRequests();
    // The one scripted answer agrees to the upload question, so the failure can come only from the
    // field.
    w.w.messages.answers = {true};

    w.w.action("UploadAction")->trigger();
    QVERIFY(w.w.waitForJob());

    QVERIFY(writtenRegisters(w.sim).empty());
    QCOMPARE(w.sim.storeCount(), 0);
    const auto errors = w.w.messages.of(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].text.startsWith(error), qPrintable(errors[0].text));
    QVERIFY(!w.w.main().isLoading());
    // A field on a page the level does not show cannot be brought to the front.
    auto* pages = w.w.control<QTabWidget>("PageControl");
    // Only a visible page that holds the field must be in front.
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->isAncestorOf(w.find<QWidget>(control)) && pages->isTabVisible(i))
            QVERIFY2(pages->currentIndex() == i, "the page of the field to correct is in front");
    }
}

void TFormCollectTest::collect_fillThenCollectGivesBackTheRecord_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<QString>("locale");
    // it_IT writes decimals with a comma, so the round trip covers both separators.
    for (const char* locale : {"en_GB", "it_IT"}) {
        QTest::addRow("R-GAUGE %s", locale) << Model::RGauge << locale;
        QTest::addRow("K-BAROSTAT %s", locale) << Model::KBarostat << locale;
        QTest::addRow("N-TIDE %s", locale) << Model::NTide << locale;
    }
}

// Values the window shows exactly come back unchanged: a fill followed by a collection writes
// the registers the instrument already holds.
void TFormCollectTest::collect_fillThenCollectGivesBackTheRecord() {
    QFETCH(Model, model);
    QFETCH(QString, locale);
    TLocaleGuard guard(locale);
    TWindow w(model);
    QVERIFY(w.connected);
    TDevice& device = *w.w.main().currentDevice();
    // The K-BAROSTAT record is edited through gauge() like the R-GAUGE record. Only N-TIDE keeps
    // the values it read.
    if (model != Model::NTide) {
        TRGaugeData& d = gauge(w.data());
        customScale(d, -50, 150);
        d.analogIn = 1;
        // The points and thresholds are whole numbers or eighths, so they are displayed exactly in
        // both locales.
        d.linInReal = {0, 5, 10, 20, 25, 40, 50, 60, 75, 80, 100};
        d.linIn = {0, 2.5, 10, 20, 25, 40, 50, 62.5, 75, 90, 100};
        d.valLedOn = {0, 12.5, 25, 37.5, 50, 62.5, 75, 87.5, 100, 100};
        d.alarmThreshold = 37.5;
        d.EEScalCalOutMin = 12.5;
        d.EEScalCalOutMax = 87.5;
    }
    w.w.main().dataToForm();
    // This codes the record as it was when the form was filled, before any collection.
    const auto before = expectedRegisters(device);

    w.w.main().formToData();

    // Registers are compared rather than records, so differences that the model's coding does not
    // keep do not fail the test.
    QVERIFY(expectedRegisters(device) == before);
    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());
}

void TFormCollectTest::upload_everyTabReachesTheWireAndReadsBack_data() {
    QTest::addColumn<Model>("model");
    QTest::addColumn<TControls>("controls");
    QTest::addColumn<TRecordEdit>("meaning");

    // The input type is open while the linearisation is off.
    const TControls gaugeControls = {
        {"LinearizationCheckBox", "unchecked"},
        {"RadioButtonIn010", "checked"},
        {"MeasureUnitComboBox", "1"},
        {"LinLimitLowEdit", "0"},
        {"LinLimitHiEdit", "200"},
        {"RadioButtonOut420", "checked"},
        {"UnitMeasureEdit", "kPa"},
        {"PidCheckBox", "checked"},
        {"ReversPidCheckBox", "checked"},
        {"KpSpinEdit", "321"},
        {"DecDSpinEdit", "9"},
        {"VelSpinEdit", "77"},
        {"NineLedRadioButton", "checked"},
        {"RevLedCheckBox", "checked"},
        {"AlarmCheckBox", "checked"},
        {"AlarmThresholdEdit", "75"},
        {"RescaleCheckBox", "checked"},
        {"IngMinEdit", "20"},
        {"IngMaxEdit", "180"},
        {"Led1Edit", "10"},
        {"Led5Edit", "100"},
        {"RedLed2RadioButton", "checked"},
        {"YellowLed6RadioButton", "checked"},
    };
    // This is what the controls above must mean. The alarm at 75 on the 0 to 200 output becomes
    // 37.5 %. The rescale at 20 and 180 becomes 10 and 90 %. LED 1 at 10 and LED 5 at 100 become 5
    // and 50 %. The 0 to 10 V input is analogIn 2, and the 4 to 20 mA output is analogOut 0.
    const TRecordEdit gaugeMeaning([](TDeviceData& data) {
        TRGaugeData& d = gauge(data);
        d.customLin = false;
        d.analogIn = 2;
        d.presetMeasUnit = 4;
        d.linLimitLowCustom = 0;
        d.linLimitHiCustom = 200;
        d.analogOut = 0;
        d.customMeasUnit = {'k', 'P', 'a', 0, 0, 0, 0, 0, 0};
        d.pidOut = true;
        d.reversePid = true;
        d.KP = 321;
        d.Dm = 9;
        d.pidVel = 77;
        d.ledSelection = true;
        d.reverseLed = true;
        d.alarm = true;
        d.alarmThreshold = 37.5;
        d.outRipLin = true;
        d.EEScalCalOutMin = 10;
        d.EEScalCalOutMax = 90;
        d.valLedOn[0] = 5;
        d.valLedOn[4] = 50;
        d.redLed[1] = true, d.greenLed[1] = false;
        d.redLed[5] = true, d.greenLed[5] = true;
    });
    QTest::newRow("R-GAUGE") << Model::RGauge << gaugeControls << gaugeMeaning;
    // The K-BAROSTAT uses the same controls and must give the same record as the R-GAUGE.
    QTest::newRow("K-BAROSTAT") << Model::KBarostat << gaugeControls << gaugeMeaning;

    // The output calibration counts are set by the calibration, not by the upload.
    TControls tideControls = {
        {"nTideRadioButtonOut020", "checked"},
        {"OutFilterEdit", "7"},
        {"FullScaleEdit", "12000"},
        {"LinPointEdit", "9"},
        {"LinLwEdit2", "150"},
        {"LinHiEdit2", "1210"},
    };
    QTest::newRow("N-TIDE") << Model::NTide << tideControls << TRecordEdit([](TDeviceData& data) {
        TNTideData& d = tide(data);
        d.analogOut = 1;
        d.OutFilter = 7;
        d.FullScale = 12000;
        d.LinPoint = 9;
        d.linearizationV[1] = 150;
        d.linearizationDAC[1] = 1210;
    });
}

// The controls of every tab reach the instrument: the registers written are the model's coding of
// what the controls mean, and reading the instrument again shows the same controls.
void TFormCollectTest::upload_everyTabReachesTheWireAndReadsBack() {
    QFETCH(Model, model);
    QFETCH(TControls, controls);
    QFETCH(TRecordEdit, meaning);
    TLocaleGuard locale("en_GB");
    // The K-BAROSTAT's scale and input are open at the development level only.
    TWindow w(model, model == Model::KBarostat ? QStringList{"-sviluppo"} : QStringList{});
    QVERIFY(w.connected);
    TDevice& device = *w.w.main().currentDevice();
    for (const auto& [name, value] : controls)
        w.set(name, value);
    // The controls are saved as the user left them, for comparison after the instrument is read
    // again.
    const auto shown = w.controls();

    // What the controls mean, put into the record by hand and coded by the model.
    w.w.main().formToData();
    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());
    // The expected values are applied after the collection. Fields these controls do not touch
    // keep their collected values, and only the listed ones are forced.
    meaning(w.data());
    const auto expected = expectedRegisters(device);

    w.sim.clearRequests();
    w.w.messages.answers = {false};
    w.w.action("UploadAction")->trigger();
    QVERIFY(w.w.waitForJob());

    QVERIFY(w.w.messages.of(Kind::Error).isEmpty());
    QVERIFY(w.w.messages.of(Kind::Notice).isEmpty());
    const auto written = writtenValues(w.sim);
    // Each writable register the model codes must be written exactly once with its value, and
    // nothing else may be written.
    QCOMPARE(written.size(), expected.size());
    for (const auto& [number, value] : expected)
        QVERIFY2(written.at(number) == value,
                 qPrintable(QString("register %1: written %2, expected %3")
                                .arg(number)
                                .arg(written.at(number))
                                .arg(value)));
    if (model != Model::NTide) {
        // 0-10 V input (bits 0-1 = 2), 4-20 mA output (bits 2-3 = 0), alarm (bit 8), PID
        // (bits 10, 11), reversed bar (bit 12), centre zero (bit 5), rescale (bit 6).
        const std::uint32_t config = written.at(2);
        QCOMPARE(config & 0x3u, 2u);
        QCOMPARE(config & 0xCu, 0u);
        for (int bit : {5, 6, 8, 10, 11, 12})
            QVERIFY2(config & (1u << bit), qPrintable(QString("bit %1").arg(bit)));
    }

    // The action reads the instrument again and refills the window. Every control must then show
    // what it showed before the upload.
    w.w.action("UpdateAction")->trigger();
    QVERIFY(w.w.waitForFill());
    const auto reread = w.controls();
    for (const auto& [name, value] : shown)
        QVERIFY2(
            reread.at(name) == value,
            qPrintable(
                QString("%1: %2 after the read, %3 before").arg(name, reread.at(name), value)));
}

QTEST_MAIN(TFormCollectTest)
#include "tst_form_collect.moc"
