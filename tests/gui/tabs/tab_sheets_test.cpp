// The tab sheets of the main window as the window, the data exchange and the language files
// expect them: every control found by its name, with its kind, caption, tag and starting state.

#include "ui/tab_builders.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QValidator>

#include <array>
#include <memory>

namespace {

// Indexes both `builders` and `pages`, so its order must match `builders` entry for entry;
// `TabCount` stays last and gives both arrays their size.
enum Tab { RIn, ROut, RCfg, NIn, NOut, NLive, Svc, TabCount };

using Builder = void (*)(QWidget*);
// `builders[t]` fills the empty page for tab `t`, so a new tab needs an enumerator and a builder
// at the same position.
const std::array<Builder, TabCount> builders = {
    buildRGaugeInputTab, buildRGaugeOutputTab, buildRGaugeConfigurationTab,
    buildNTideInputTab,  buildNTideOutputTab,  buildNTideLiveTab,
    buildServiceTab};

// A row tagged `NoTag` requires the "tag" property to be absent altogether, not equal to -1, so a
// control really tagged -1 could not be described by this table.
constexpr int NoTag = -1;
constexpr bool On = true;
constexpr bool Off = false;

// enabled: what the user meets (a control inside a disabled group is disabled);
// shown: the control's own visibility, so a control inside the hidden PID group counts as shown.
struct ControlRow {
    // Limits the name search to that one page, so a control built on the wrong tab fails as "not
    // on its tab".
    Tab tab;
    // The control's objectName, also used as the QTest row name, so two rows with one name would
    // give two rows of the same name.
    const char* name;
    // Compared with the exact class name from the meta-object, so a subclass of the listed kind
    // does not match.
    const char* kind;
    // Compared through `captionOf`; the text is read as UTF-8, which matters for the accented
    // captions such as "Velocità".
    const char* caption;
    bool enabled;
    bool shown;
    // Value of the dynamic "tag" property, or `NoTag` when the control must not carry one.
    int tag;
};

// clang-format off
const ControlRow controlRows[] = {
    // R-GAUGE "Ingresso"
    {RIn, "InputGroupBox", "QGroupBox", "Ingresso", On, On, NoTag},
    {RIn, "RadioButtonIn020", "QRadioButton", "0-20mA", On, On, NoTag},
    {RIn, "RadioButtonIn420", "QRadioButton", "4-20mA", On, On, NoTag},
    {RIn, "RadioButtonIn010", "QRadioButton", "0-10V", On, On, NoTag},
    {RIn, "LinearizationCheckBox", "QCheckBox", "Lin. ingresso", On, On, NoTag},
    {RIn, "LinLimitLowEditDisable", "QLineEdit", "", Off, On, NoTag},
    {RIn, "LinLimitHiEditDisable", "QLineEdit", "", Off, On, NoTag},
    {RIn, "LinLimitLowDisableLabel", "QLabel", "Limite min", On, On, NoTag},
    {RIn, "LinLimitHiDisableLabel", "QLabel", "Limite max", On, On, NoTag},
    {RIn, "LinearizationGroupBox", "QGroupBox", "Linearizzazione ingresso", On, On, NoTag},
    {RIn, "RealValueLabel", "QLabel", "Valore reale ingresso", On, On, NoTag},
    {RIn, "LinValueLabel", "QLabel", "Valore linearizzato ingresso", On, On, NoTag},
    {RIn, "MeasureUnitLabel", "QLabel", "", On, On, NoTag},
    {RIn, "UnitMeasureLabel", "QLabel", "", On, On, NoTag},
    {RIn, "GroupBox13", "QGroupBox", "Calibrazione", On, On, NoTag},
    {RIn, "rGaugeZeroVInButton", "QPushButton", "0V", Off, On, 0},
    {RIn, "rGaugeZeromAInButton", "QPushButton", "0mA", Off, On, 1},
    {RIn, "rGaugeFourInButton", "QPushButton", "4mA", Off, On, 4},
    {RIn, "rGaugeTenInButton", "QPushButton", "10V", Off, On, 10},
    {RIn, "rGaugeTwentyInButton", "QPushButton", "20mA", Off, On, 20},
    {RIn, "rGaugeZeroVInEdit", "QLineEdit", "0", Off, On, NoTag},
    {RIn, "rGaugeZeromAInEdit", "QLineEdit", "0", Off, On, NoTag},
    {RIn, "rGaugeFourInEdit", "QLineEdit", "0", Off, On, NoTag},
    {RIn, "rGaugeTenInEdit", "QLineEdit", "0", Off, On, NoTag},
    {RIn, "rGaugeTwentyInEdit", "QLineEdit", "0", Off, On, NoTag},
    {RIn, "StopCalibrationInputButton", "QPushButton", "Ferma calibrazione", Off, Off, NoTag},
    {RIn, "rGaugeCalTrendGroupBox", "QGroupBox", "Andamento", Off, On, NoTag},
    // R-GAUGE "Uscita"
    {ROut, "OutputGroupBox", "QGroupBox", "Uscita", On, On, NoTag},
    {ROut, "RadioButtonOut020", "QRadioButton", "0-20mA", On, On, NoTag},
    {ROut, "RadioButtonOut420", "QRadioButton", "4-20mA", On, On, NoTag},
    {ROut, "RadioButtonOut010", "QRadioButton", "0-10V", On, On, NoTag},
    {ROut, "GroupBox7", "QGroupBox", "Calibrazione", On, On, NoTag},
    {ROut, "rGaugeZeroVOutButton", "QPushButton", "0V", Off, On, 0},
    {ROut, "rGaugeZeromAOutButton", "QPushButton", "0mA", Off, On, 1},
    {ROut, "rGaugeFourOutButton", "QPushButton", "4mA", Off, On, 4},
    {ROut, "rGaugeTenOutButton", "QPushButton", "10V", Off, On, 10},
    {ROut, "rGaugeTwentyOutButton", "QPushButton", "20mA", Off, On, 20},
    {ROut, "rGaugeZeroVOutEdit", "QLineEdit", "0", Off, On, NoTag},
    {ROut, "rGaugeZeromAOutEdit", "QLineEdit", "0", Off, On, NoTag},
    {ROut, "rGaugeFourOutEdit", "QLineEdit", "0", Off, On, NoTag},
    {ROut, "rGaugeTenOutEdit", "QLineEdit", "0", Off, On, NoTag},
    {ROut, "rGaugeTwentyOutEdit", "QLineEdit", "0", Off, On, NoTag},
    {ROut, "StopCalibrationButton", "QPushButton", "Ferma calibrazione", Off, On, NoTag},
    {ROut, "PidGroupBox", "QGroupBox", "PID", On, Off, NoTag},
    {ROut, "PidCheckBox", "QCheckBox", "Abilita PID", Off, On, NoTag},
    {ROut, "VelLabel", "QLabel", "Velocità di risposta", Off, On, NoTag},
    {ROut, "VelSpinEdit", "QSpinBox", "1", Off, On, NoTag},
    {ROut, "CostGroupBox", "QGroupBox", "Costanti di regolazione", Off, On, NoTag},
    {ROut, "PositiveGroupBox", "QGroupBox", "Contributo massimo in positivo", Off, On, NoTag},
    {ROut, "NegativeGroupBox", "QGroupBox", "Contributo massimo in negativo", Off, On, NoTag},
    {ROut, "OptionGroupBox", "QGroupBox", "Opzioni", Off, On, NoTag},
    {ROut, "ReversPidCheckBox", "QCheckBox", "PID inverso", Off, On, NoTag},
    {ROut, "KpLabel", "QLabel", "KP", Off, On, NoTag},
    {ROut, "KiLabel", "QLabel", "KI", Off, On, NoTag},
    {ROut, "KdLabel", "QLabel", "KD", Off, On, NoTag},
    {ROut, "IncPLabel", "QLabel", "Inc P", Off, On, NoTag},
    {ROut, "IncILabel", "QLabel", "Inc I", Off, On, NoTag},
    {ROut, "IncDLabel", "QLabel", "Inc D", Off, On, NoTag},
    {ROut, "DecPLabel", "QLabel", "Dec P", Off, On, NoTag},
    {ROut, "DecILabel", "QLabel", "Dec I", Off, On, NoTag},
    {ROut, "DecDLabel", "QLabel", "Dec D", Off, On, NoTag},
    // R-GAUGE "Configurazione"
    {RCfg, "GroupBox1", "QGroupBox", "Visualizzazione", On, On, NoTag},
    {RCfg, "TenLedRadioButton", "QRadioButton", "10 Led", On, On, NoTag},
    {RCfg, "NineLedRadioButton", "QRadioButton", "Zero centrale", On, On, NoTag},
    {RCfg, "BarLedCheckBox", "QCheckBox", "Bar/Led", Off, On, NoTag},
    {RCfg, "RevLedCheckBox", "QCheckBox", "Rev./Led", On, On, NoTag},
    {RCfg, "GroupBox2", "QGroupBox", "Opzioni", On, On, NoTag},
    {RCfg, "LedScaleCheckBox", "QCheckBox", "Scala Led", On, On, NoTag},
    {RCfg, "AlarmCheckBox", "QCheckBox", "Allarme", On, On, NoTag},
    {RCfg, "AlarmThresholdEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "RescaleCheckBox", "QCheckBox", "Riscala uscita", On, On, NoTag},
    {RCfg, "IngMinLabel", "QLabel", "Ing. Min", On, On, NoTag},
    {RCfg, "IngMaxLabel", "QLabel", "Ing. Max", On, On, NoTag},
    {RCfg, "IngMinEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "IngMaxEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "MaxMinCheckBox", "QCheckBox", "Max/Min", Off, On, NoTag},
    {RCfg, "MeasureUnitCaptionLabel", "QLabel", "Unità di misura", On, On, NoTag},
    {RCfg, "MeasureUnitComboBox", "QComboBox", "%", On, On, NoTag},
    {RCfg, "UnitMeasureEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "LinLimitLowLabel", "QLabel", "Limite min", On, On, NoTag},
    {RCfg, "LinLimitHiLabel", "QLabel", "Limite max", On, On, NoTag},
    {RCfg, "LinLimitLowEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "LinLimitHiEdit", "QLineEdit", "", Off, On, NoTag},
    {RCfg, "GroupBox3", "QGroupBox", "Scala valori Led", On, On, NoTag},
    {RCfg, "MeasureUnitLedLabel", "QLabel", "", On, On, NoTag},
    {RCfg, "ResetButton", "QPushButton", "Reset", Off, On, NoTag},
    {RCfg, "GroupBox4", "QGroupBox", "Selezione colori Led", On, On, NoTag},
    {RCfg, "Panel2", "QFrame", "", On, On, NoTag},
    {RCfg, "Panel12", "QFrame", "", On, On, NoTag},
    {RCfg, "Panel13", "QFrame", "", On, On, NoTag},
    {RCfg, "GroupBox5", "QGroupBox", "Simulazione", On, On, NoTag},
    // N-TIDE "Ingresso"
    {NIn, "FlowLinearizationGroupBox", "QGroupBox", "Linearizzazione", On, On, NoTag},
    {NIn, "LinLwLeftLabel", "QLabel", "Velocità m/s*100", On, On, NoTag},
    {NIn, "LinHiLeftLabel", "QLabel", "BIT ADC", On, On, NoTag},
    {NIn, "LinLwRightLabel", "QLabel", "Velocità m/s*100", On, On, NoTag},
    {NIn, "LinHiRightLabel", "QLabel", "BIT ADC", On, On, NoTag},
    {NIn, "FullScaleLabel", "QLabel", "Fondoscala", On, On, NoTag},
    {NIn, "FullScaleEdit", "QLineEdit", "", On, On, NoTag},
    {NIn, "LinPointLabel", "QLabel", "Lin. point", On, On, NoTag},
    {NIn, "LinPointEdit", "QLineEdit", "", On, On, NoTag},
    {NIn, "nTideCalTrendLabel", "QLabel", "Andamento", On, On, NoTag},
    // N-TIDE "Uscita"
    {NOut, "nTideOutputGroupBox", "QGroupBox", "Uscita", On, On, NoTag},
    {NOut, "nTideRadioButtonOut020", "QRadioButton", "0-20mA", On, On, NoTag},
    {NOut, "nTideRadioButtonOut420", "QRadioButton", "4-20mA", On, On, NoTag},
    {NOut, "nTideRadioButtonOut010", "QRadioButton", "0-10V", On, On, NoTag},
    {NOut, "OutFilterLabel", "QLabel", "Filtro uscita", On, On, NoTag},
    {NOut, "OutFilterEdit", "QLineEdit", "", On, On, NoTag},
    {NOut, "GroupBox8", "QGroupBox", "Calibrazione", On, On, NoTag},
    {NOut, "nTideZeroButton", "QPushButton", "0V", Off, On, 0},
    {NOut, "nTideZeromAButton", "QPushButton", "0mA", Off, On, 1},
    {NOut, "nTideFourButton", "QPushButton", "4mA", Off, On, 4},
    {NOut, "nTideTenButton", "QPushButton", "10V", Off, On, 10},
    {NOut, "nTideTwentyButton", "QPushButton", "20mA", Off, On, 20},
    {NOut, "nTideZeroEdit", "QLineEdit", "0", Off, On, NoTag},
    {NOut, "nTideZeromAEdit", "QLineEdit", "0", Off, On, NoTag},
    {NOut, "nTideFourEdit", "QLineEdit", "0", Off, On, NoTag},
    {NOut, "nTideTenEdit", "QLineEdit", "0", Off, On, NoTag},
    {NOut, "nTideTwentyEdit", "QLineEdit", "0", Off, On, NoTag},
    {NOut, "StopCalibrationNTideButton", "QPushButton", "Ferma calibrazione", Off, On, NoTag},
    // N-TIDE "Live"
    {NLive, "GroupBox10", "QGroupBox", "Valori in tempo reale", On, On, NoTag},
    {NLive, "nTideReadDigLabel", "QLabel", "Valore digitale", On, On, NoTag},
    {NLive, "nTideReadDigEdit", "QLineEdit", "", On, On, NoTag},
    {NLive, "nTideReadDigButton", "QPushButton", "Leggi", On, On, NoTag},
    {NLive, "nTideReadIngLabel", "QLabel", "Valore ingegnerizzato", On, On, NoTag},
    {NLive, "nTideReadIngEdit", "QLineEdit", "", On, On, NoTag},
    {NLive, "nTideReadIngButton", "QPushButton", "Leggi", On, On, NoTag},
    // "Service"
    {Svc, "RegLabel", "QLabel", "Registro:", On, On, NoTag},
    {Svc, "RegEdit", "QLineEdit", "", On, On, NoTag},
    {Svc, "ValLabel", "QLabel", "Valore:", On, On, NoTag},
    {Svc, "ReadValEdit", "QLineEdit", "", Off, On, NoTag},
    {Svc, "ReadButton", "QPushButton", "Leggi", On, On, NoTag},
    {Svc, "WriteValEdit", "QLineEdit", "", On, On, NoTag},
    {Svc, "WriteButton", "QPushButton", "Scrivi", On, On, NoTag},
};
// clang-format on

// The visible text of a control of any kind the tabs use.
QString captionOf(const QWidget* w) {
    // `QAbstractButton` is tried first, so push buttons, radio buttons and check boxes all give
    // their `text()`.
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        return e->text();
    }
    // A spin box's `text()` includes any prefix and suffix, so a caption of "1" also means the
    // spin box has neither.
    if (auto* s = qobject_cast<const QSpinBox*>(w)) {
        return s->text();
    }
    // With no current item (index -1) the placeholder is the caption; `MeasureUnitComboBox` starts
    // at -1, so its "%" must be placeholder text, not an item.
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        return c->currentIndex() < 0 ? c->placeholderText() : c->currentText();
    }
    // Frames and any other kind land here, which is why the panel rows expect an empty caption.
    return {};
}

// Expands a printf-style pattern over `first..last` inclusive, e.g. ("Led%dEdit", 1, 10) gives
// Led1Edit to Led10Edit, ten names; it returns an empty list when `first` > `last`.
QStringList numbered(const char* pattern, int first, int last) {
    QStringList names;
    for (int k = first; k <= last; ++k) {
        names << QString::asprintf(pattern, k);
    }
    return names;
}

} // namespace

// Every test slot shares one set of pages, built once in `initTestCase`; QTest runs the slots in
// declaration order, and some slots leave state behind (checked radio buttons), so a check on
// starting state must stay above them.
class TabSheetsTest : public QObject {
    Q_OBJECT

private:
    // The pages sit in a tab control like the main window's, so they can be shown and measured.
    std::unique_ptr<QTabWidget> tabs;
    // Non-owning: after `addTab` the tab widget is the parent of each page and deletes it.
    std::array<QWidget*, TabCount> pages{};

    // `findChild` searches the whole subtree of the page and returns nullptr when nothing matches;
    // with a name used twice it returns just one of them, which
    // `objectNamesAreUniqueAcrossAllTabs` rules out.
    QWidget* control(Tab tab, const QString& name) const {
        return pages[tab]->findChild<QWidget*>(name);
    }
    // Returns nullptr both when the control is absent and when it has another type, after a
    // warning naming it; every caller must still check the result with `QVERIFY`.
    template <typename W> W* control(Tab tab, const QString& name) const {
        auto* w = qobject_cast<W*>(control(tab, name));
        if (!w) {
            qWarning("%s missing or of another kind", qPrintable(name));
        }
        return w;
    }

private slots:
    // Each page is built while still parentless, then handed to the tab control with its index as
    // title; nothing is shown here, so tests that need real geometry show the tab control
    // themselves.
    void initTestCase() {
        tabs = std::make_unique<QTabWidget>();
        for (int t = 0; t < TabCount; ++t) {
            pages[t] = new QWidget;
            builders[t](pages[t]);
            tabs->addTab(pages[t], QString::number(t));
        }
    }

    // Deleting the tab control also deletes every page, leaving `pages` dangling; this is why it
    // runs only after the last test.
    void cleanupTestCase() { tabs.reset(); }

    // One data row per `controlRows` entry, so the table alone decides which controls `controls()`
    // checks.
    void controls_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("tag");
        for (const ControlRow& r : controlRows) {
            QTest::newRow(r.name) << int(r.tab) << QString(r.name) << QString(r.kind)
                                  << QString::fromUtf8(r.caption) << r.enabled << r.shown << r.tag;
        }
    }

    // Runs once per row of `controls_data`, checking lookup, class, caption, enabled state, own
    // visibility and tag in that order.
    void controls() {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(bool, enabled);
        QFETCH(bool, shown);
        QFETCH(int, tag);
        QWidget* w = control(Tab(tab), name);
        QVERIFY2(w, "not on its tab");
        QCOMPARE(QString(w->metaObject()->className()), kind);
        QCOMPARE(captionOf(w), caption);
        // `isEnabled` is false when any ancestor is disabled, so a row's `enabled` describes what
        // the user meets, not the control's own flag.
        QCOMPARE(w->isEnabled(), enabled);
        // `isHidden` reflects only an explicit `hide()`, and the pages are not on screen during
        // this test, so `isVisible` would be false for every control.
        QCOMPARE(!w->isHidden(), shown);
        // The "tag" property must not exist at all on untagged controls, not merely be zero.
        if (tag == NoTag) {
            QVERIFY(!w->property("tag").isValid());
        } else {
            QCOMPARE(w->property("tag").toInt(), tag);
        }
    }

    // A meter's field asks for the reading in the unit of the point it stands beside.
    void meterFieldsAskForTheirPointsUnit() {
        // The R-GAUGE output calibration and the N-TIDE output calibration each have five meter
        // fields.
        for (const auto& [tab, prefix] : {std::pair{ROut, "rGauge"}, std::pair{NOut, "nTide"}}) {
            for (const auto& [point, unit] :
                 {std::pair{"ZeroV", "V"}, std::pair{"ZeromA", "mA"}, std::pair{"Four", "mA"},
                  std::pair{"Ten", "V"}, std::pair{"Twenty", "mA"}}) {
                // The name is built as prefix, point and the "Out" suffix used only by R-GAUGE,
                // e.g. rGauge + Four + Out gives rGaugeFourOutMeterEdit, and nTide + Four gives
                // nTideFourMeterEdit.
                QString name =
                    QString("%1%2%3MeterEdit").arg(prefix, point, tab == ROut ? "Out" : "");
                // The N-TIDE 0 V meter follows its button and edit (`nTideZeroButton`,
                // `nTideZeroEdit`) and drops the "V".
                if (tab == NOut && QLatin1String(point) == QLatin1String("ZeroV"))
                    name = "nTideZeroMeterEdit";
                auto* meter = control<QLineEdit>(tab, name);
                QVERIFY2(meter, qPrintable(name));
                QCOMPARE(meter->placeholderText(), QString(unit));
                // The spaces on both sides keep "mA" from passing a check for "V" or for a word
                // that merely contains the unit.
                QVERIFY2(meter->toolTip().contains(QString(" in %1 ").arg(unit)), qPrintable(name));
            }
        }
    }

    // All ten spin boxes sit on the R-GAUGE output tab, inside the PID group.
    void spinEditsHaveTheirRangesAndStartValues() {
        struct Spin {
            const char* name;
            int minimum, maximum, value;
        };
        // The gains offer all 10 bits their registers hold.
        const Spin spins[] = {{"VelSpinEdit", 1, 100, 1},   {"KpSpinEdit", 0, 1023, 0},
                              {"KiSpinEdit", 0, 1023, 0},   {"KdSpinEdit", 0, 1023, 0},
                              {"IncPSpinEdit", 0, 1023, 0}, {"IncISpinEdit", 0, 1023, 0},
                              {"IncDSpinEdit", 0, 1023, 0}, {"DecPSpinEdit", 0, 1023, 0},
                              {"DecISpinEdit", 0, 1023, 0}, {"DecDSpinEdit", 0, 1023, 0}};
        for (const Spin& s : spins) {
            auto* spin = control<QSpinBox>(ROut, s.name);
            QVERIFY2(spin, s.name);
            QCOMPARE(spin->minimum(), s.minimum);
            QCOMPARE(spin->maximum(), s.maximum);
            QCOMPARE(spin->value(), s.value);
            // Out-of-range values from an instrument are clamped by the spin edit itself.
            spin->setValue(1024);
            QCOMPARE(spin->value(), s.maximum);
            // The start value is put back, so later tests still see the pages as built.
            spin->setValue(s.value);
        }
    }

    // No item is chosen at start (index -1), which is why `captionOf` shows the placeholder "%".
    void measureUnitComboOffersInputAndCustomWithNoChoiceYet() {
        auto* combo = control<QComboBox>(RCfg, "MeasureUnitComboBox");
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QString("Input"));
        QCOMPARE(combo->itemText(1), QString("Custom"));
        QCOMPARE(combo->currentIndex(), -1);
        QVERIFY(!combo->isEditable());
    }

    // Looking up the twelfth pair first proves the table stops at eleven rather than merely
    // reaching it.
    void linearizationTableHasElevenPointsAndReadButtonsFromTheSecond() {
        QCOMPARE(control(RIn, "RealValue12Edit"), nullptr);
        QCOMPARE(control(RIn, "LinValue12Edit"), nullptr);
        for (int k = 1; k <= 11; ++k) {
            auto* real = control<QLineEdit>(RIn, QString("RealValue%1Edit").arg(k));
            auto* lin = control<QLineEdit>(RIn, QString("LinValue%1Edit").arg(k));
            QVERIFY(real && lin);
            // "Lin. ingresso" starts unchecked, so the table starts locked.
            QVERIFY(!real->isEnabled());
            QVERIFY(!lin->isEnabled());
            // The read button is a `QAction` child of the real-value edit; rows 2 to 11 must have
            // it and row 1 must not.
            auto* read = real->findChild<QAction*>(QString("RealValue%1EditRightButton").arg(k));
            QCOMPARE(read != nullptr, k > 1);
        }
    }

    // Checking that the 22nd row is absent shows the table ends at exactly 21 rows.
    void flowTableHasTwentyOneTaggedRows() {
        QCOMPARE(control(NIn, "LinLwEdit22"), nullptr);
        QCOMPARE(control(NIn, "Button22"), nullptr);
        for (int n = 1; n <= 21; ++n) {
            auto* velocity = control<QLineEdit>(NIn, QString("LinLwEdit%1").arg(n));
            auto* count = control<QLineEdit>(NIn, QString("LinHiEdit%1").arg(n));
            auto* send = control<QAbstractButton>(NIn, QString("Button%1").arg(n));
            QVERIFY(velocity && count && send);
            QVERIFY(velocity->isEnabled() && !velocity->isReadOnly());
            // The ADC count column is both disabled and read-only, while the velocity column takes
            // input.
            QVERIFY(!count->isEnabled() && count->isReadOnly());
            // The first row's button zeroes and every other row calibrates; each button's tag is
            // its row number, 1 to 21.
            QCOMPARE(send->text(), QString(n == 1 ? "Zero" : "Calibra"));
            QCOMPARE(send->property("tag").toInt(), n);
            QVERIFY(send->isEnabled());
        }
    }

    // Positions are only settled once the page is laid out on screen, so the tab control is shown
    // and the page made current before measuring.
    void ledColumnsRunFromLedTenAtTheTopToLedOneAtTheBottom() {
        QCOMPARE(control(RCfg, "Led11Edit"), nullptr);
        tabs->setCurrentWidget(pages[RCfg]);
        tabs->show();
        QVERIFY(QTest::qWaitForWindowExposed(tabs.get()));
        for (const char* pattern : {"Led%dEdit", "Led%dPanel"}) {
            // -1 lets the first control, at y ≥ 0, pass.
            int previousY = -1;
            for (int led = 10; led >= 1; --led) {
                QWidget* w = control(RCfg, QString::asprintf(pattern, led));
                QVERIFY2(w, pattern);
                // The y is taken in page coordinates and must grow strictly as `led` falls from 10
                // to 1, so Led10 is highest and Led1 lowest.
                const int y = w->mapTo(pages[RCfg], QPoint(0, 0)).y();
                QVERIFY2(y > previousY, qPrintable(w->objectName()));
                previousY = y;
            }
        }
        // The thresholds follow "Scala Led" (unchecked at start); the lamps start unlit.
        QVERIFY(!control(RCfg, "Led1Edit")->isEnabled());
        auto* lamp = control<QFrame>(RCfg, "Led1Panel");
        QVERIFY(lamp->autoFillBackground());
        // "Unlit" means the lamp fills with the application palette's window colour instead of a
        // colour of its own.
        QCOMPARE(lamp->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Window));
        // Hidden again, so later tests start with the tab control off screen.
        tabs->hide();
    }

    // Checks the ten rows of three colour radio buttons, one row per LED.
    void colourButtonsSitInTheirLedPanelsWithColourTags() {
        for (int led = 1; led <= 10; ++led) {
            // Led 1 to 9 map to Panel11 down to Panel3 (12 - led) and led 10 to Panel1, skipping
            // Panel2, which the legend test checks as a colour swatch.
            const QString panelName = QString("Panel%1").arg(led == 10 ? 1 : 12 - led);
            // Red, Yellow and Green carry tags 1, 2 and 3, counted up by the inner loop.
            int colourTag = 1;
            for (const char* colour : {"Red", "Yellow", "Green"}) {
                const QString name = QString("%1Led%2RadioButton").arg(colour).arg(led);
                auto* radio = control<QRadioButton>(RCfg, name);
                QVERIFY2(radio, qPrintable(name));
                QCOMPARE(radio->property("tag").toInt(), colourTag++);
                // The radio button's direct parent must be the panel; an extra widget between them
                // would fail the name and tag checks.
                QWidget* panel = radio->parentWidget();
                QCOMPARE(panel->objectName(), panelName);
                QCOMPARE(panel->property("tag").toInt(), led);
            }
        }
        // Proves there is no eleventh row of colour buttons.
        QCOMPARE(control(RCfg, "RedLed11RadioButton"), nullptr);
    }

    // The three legend swatches must fill their backgrounds with pure red, pure yellow, and green
    // at half intensity.
    void legendPanelsShowTheSimulationColours() {
        const std::pair<const char*, QColor> legend[] = {{"Panel2", QColor(255, 0, 0)},
                                                         {"Panel12", QColor(255, 255, 0)},
                                                         {"Panel13", QColor(0, 128, 0)}};
        for (const auto& [name, colour] : legend) {
            auto* panel = control<QFrame>(RCfg, name);
            QVERIFY(panel && panel->autoFillBackground());
            QCOMPARE(panel->palette().color(QPalette::Window), colour);
        }
    }

    // Covers every checkable button on every page, check boxes included, and runs before
    // `radioButtonsAreExclusiveWithinTheirGroupOnly`, which leaves buttons checked.
    void choicesStartOpenExceptTheTenLedView() {
        for (QWidget* page : pages) {
            for (auto* b : page->findChildren<QAbstractButton*>()) {
                if (b->isCheckable()) {
                    QCOMPARE(b->isChecked(), b->objectName() == "TenLedRadioButton");
                }
            }
        }
    }

    // Buttons of one group exclude each other; buttons of different groups never do.
    void radioButtonsAreExclusiveWithinTheirGroupOnly() {
        // `exclusive` says whether checking `second` must uncheck `first`.
        struct Pair {
            Tab tab;
            const char* first;
            const char* second;
            bool exclusive;
        };
        // The last two pairs share a page but not a group: neighbouring LED rows, and an LED
        // colour against the view choice.
        const Pair pairs[] = {
            {RIn, "RadioButtonIn020", "RadioButtonIn010", true},
            {ROut, "RadioButtonOut420", "RadioButtonOut020", true},
            {NOut, "nTideRadioButtonOut420", "nTideRadioButtonOut010", true},
            {RCfg, "NineLedRadioButton", "TenLedRadioButton", true},
            {RCfg, "RedLed3RadioButton", "YellowLed3RadioButton", true},
            {RCfg, "RedLed3RadioButton", "RedLed4RadioButton", false},
            {RCfg, "GreenLed10RadioButton", "TenLedRadioButton", false},
        };
        for (const Pair& p : pairs) {
            auto* first = control<QRadioButton>(p.tab, p.first);
            auto* second = control<QRadioButton>(p.tab, p.second);
            QVERIFY(first && second);
            // Checking `first` and then `second` leaves `first` checked only when the two exclude
            // each other neither through a shared parent nor through a button group.
            first->setChecked(true);
            second->setChecked(true);
            QCOMPARE(first->isChecked(), !p.exclusive);
            QVERIFY(second->isChecked());
        }
        // The cross-tab pair: input and output types are independent choices.
        auto* in = control<QRadioButton>(RIn, "RadioButtonIn420");
        auto* out = control<QRadioButton>(ROut, "RadioButtonOut010");
        in->setChecked(true);
        out->setChecked(true);
        QVERIFY(in->isChecked());
    }

    // The window repairs these edits when they lose the focus; the mark is how it finds them.
    void exactlyTheNumericEditsCarryTheNumericMark() {
        // Every edit that must carry the numeric mark, across all tabs.
        QStringList expected;
        expected << numbered("LinValue%dEdit", 1, 11) << numbered("RealValue%dEdit", 1, 11)
                 << "IngMinEdit"
                 << "IngMaxEdit"
                 << "AlarmThresholdEdit" << numbered("Led%dEdit", 1, 10) << "LinLimitLowEdit"
                 << "LinLimitHiEdit" << numbered("LinLwEdit%d", 1, 21)
                 << numbered("LinHiEdit%d", 1, 21) << "FullScaleEdit"
                 << "LinPointEdit"
                 << "OutFilterEdit"
                 // the trends' tolerances, in the reading's units
                 << "LiveToleranceEdit"
                 << "rGaugeCalToleranceEdit"
                 << "nTideCalToleranceEdit";
        // 11 + 11 table edits, 3 option edits, 10 LED edits, 2 limits, 21 + 21 flow edits, 3
        // N-TIDE edits and 3 tolerances make 85; this guards the list itself, since duplicates
        // would vanish in the set below.
        QCOMPARE(expected.size(), 85);
        // A set, so the comparison ignores the order in which pages and children are walked.
        QSet<QString> marked;
        for (QWidget* page : pages) {
            for (auto* e : page->findChildren<QLineEdit*>()) {
                // A missing property converts to false, so unmarked edits are simply skipped.
                if (e->property("numericEdit").toBool()) {
                    marked.insert(e->objectName());
                    // A validator would refuse the texts the repair exists for.
                    QVERIFY2(!e->validator(), qPrintable(e->objectName()));
                }
            }
        }
        // Equality of sets fails both for a marked edit not listed and for a listed edit left
        // unmarked.
        QCOMPARE(marked, QSet<QString>(expected.begin(), expected.end()));
    }

    // The three service console edits share one expectation: unsigned digits only.
    void consoleEditsTakeDigitsOnly() {
        struct Case {
            const char* text;
            bool accepted;
        };
        // The empty text and 4294967295, the largest unsigned 32-bit value, must both be accepted;
        // letters, a sign and a decimal point must not.
        const Case cases[] = {{"258", true},  {"4294967295", true}, {"", true},
                              {"12a", false}, {"-1", false},        {"1.5", false}};
        for (const char* name : {"RegEdit", "ReadValEdit", "WriteValEdit"}) {
            auto* e = control<QLineEdit>(Svc, name);
            QVERIFY2(e && e->validator(), name);
            for (const Case& c : cases) {
                QString text(c.text);
                // `validate` takes the cursor position by reference; 0 is enough because only the
                // state is checked.
                int pos = 0;
                // `Intermediate` counts as refused here; only `Acceptable` passes.
                const bool accepted = e->validator()->validate(text, pos) == QValidator::Acceptable;
                QVERIFY2(accepted == c.accepted, c.text);
            }
        }
    }

    // The live readings are shown, never typed.
    void readingsAreReadOnly() {
        for (const char* name : {"nTideReadDigEdit", "nTideReadIngEdit"}) {
            auto* e = control<QLineEdit>(NLive, name);
            QVERIFY2(e && e->isReadOnly(), name);
        }
    }

    // Controls are looked up by name across the whole window, so no name may appear twice.
    void objectNamesAreUniqueAcrossAllTabs() {
        // Names seen on earlier pages stay in the set, so a repeat on any later page is caught.
        QSet<QString> seen;
        for (QWidget* page : pages) {
            for (QObject* o : page->findChildren<QObject*>()) {
                const QString name = o->objectName();
                // Layouts without names and children whose names start with "qt_" are skipped.
                if (name.isEmpty() || name.startsWith("qt_")) {
                    continue; // unnamed layouts and Qt's own inner parts
                }
                QVERIFY2(!seen.contains(name), qPrintable("duplicate: " + name));
                seen.insert(name);
            }
        }
    }

    // The window's client area is 681 x 464; the tool bar (25 x 23 buttons) and the 25-high
    // footer take their share, the rest belongs to the tab control.
    void everyPageFitsTheClientArea() {
        // 681 x 410: the client area less 29 for the tool bar and 25 for the footer.
        const QSize available(681, 464 - 29 - 25);
        // Measured as an instrument shows it: with the PID group that a fill makes visible.
        QWidget* pid = control(ROut, "PidGroupBox");
        pid->show();
        // The tab control's minimum size hint covers its largest page, so one check serves every
        // tab.
        const QSize needed = tabs->minimumSizeHint();
        QVERIFY2(needed.width() <= available.width() && needed.height() <= available.height(),
                 qPrintable(QString("needs %1 x %2").arg(needed.width()).arg(needed.height())));
        for (int t = 0; t < TabCount; ++t) {
            tabs->setCurrentIndex(t);
            // Each page is laid out at exactly the available size before its controls are
            // measured.
            tabs->resize(available);
            tabs->show();
            QVERIFY(QTest::qWaitForWindowExposed(tabs.get()));
            // Every control lies inside its page at that size.
            for (QWidget* w : pages[t]->findChildren<QWidget*>()) {
                // Skips controls not visible within the page, unnamed ones, and those whose names
                // start with "qt_", so only named, shown controls must fit.
                if (!w->isVisibleTo(pages[t]) || w->objectName().isEmpty() ||
                    w->objectName().startsWith("qt_")) {
                    continue;
                }
                // The control's rectangle in page coordinates must lie fully inside the page.
                const QRect r(w->mapTo(pages[t], QPoint(0, 0)), w->size());
                QVERIFY2(pages[t]->rect().contains(r), qPrintable(w->objectName()));
            }
            tabs->hide();
        }
        // The PID group is hidden again to restore the starting state the table in `controlRows`
        // expects.
        pid->hide();
    }
};

// Creates the application object and runs every private slot of the class in declaration order.
QTEST_MAIN(TabSheetsTest)
#include "tab_sheets_test.moc"
