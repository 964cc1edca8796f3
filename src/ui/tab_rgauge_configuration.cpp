#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace tabw;

namespace {

constexpr int LedCount = 10;

// Colours of the simulation and of the legend, by the colour buttons' tags 1, 2, 3.
const QColor RedColour(255, 0, 0);
const QColor YellowColour(255, 255, 0);
const QColor GreenColour(0, 128, 0);

// The colour rows were numbered as they were drawn: LED 10 is Panel1, LED 9 down to LED 1 are
// Panel3 to Panel11 (Panel2 is the red legend).
TControlName colourRowName(int led) {
    return TControlName("Panel%1").at(led == LedCount ? 1 : 12 - led);
}

// The three LED columns (thresholds, colours, simulation) put one LED per row, LED 10 at the
// top; giving every row the height of an edit keeps the rows of the three groups side by side.
int rowHeight(QWidget* page) {
    return QLineEdit(page).sizeHint().height();
}

QGridLayout* ledColumnLayout(QGroupBox* box, int height) {
    auto* grid = new QGridLayout(box);
    compact(grid);
    for (int r = 0; r <= LedCount; ++r) {
        grid->setRowMinimumHeight(r, height);
    }
    return grid;
}

int rowOfLed(int led) {
    return 1 + LedCount - led;
}

QGroupBox* viewGroup(QWidget* page) {
    auto* box = groupBox(page, "GroupBox1", "Visualizzazione");
    auto* grid = new QGridLayout(box);
    auto* group = exclusiveGroup(page, "LedViewGroup");
    // Ten LEDs is the mode the window starts in: the tenth LED's controls are shown and
    // "Bar/Led", which belongs to the centre-zero mode, is disabled.
    auto* ten = radioButton(box, "TenLedRadioButton", "10 Led", group);
    ten->setChecked(true);
    auto* barLed = checkBox(box, "BarLedCheckBox", "Bar/Led");
    barLed->setEnabled(false);
    grid->addWidget(ten, 0, 0);
    grid->addWidget(radioButton(box, "NineLedRadioButton", "Zero centrale", group), 1, 0);
    grid->addWidget(barLed, 0, 1);
    grid->addWidget(checkBox(box, "RevLedCheckBox", "Rev./Led"), 1, 1);
    return box;
}

// "Opzioni": the edits behind "Allarme" and "Riscala uscita" follow their check boxes, which
// start unchecked; "Max/Min" is not offered.
QGroupBox* optionsGroup(QWidget* page) {
    auto* box = groupBox(page, "GroupBox2", "Opzioni");
    auto* grid = new QGridLayout(box);
    compact(grid);
    auto* maxMin = checkBox(box, "MaxMinCheckBox", "Max/Min");
    maxMin->setEnabled(false);
    // One column of captions, one of values, one of the units beside them.
    grid->addWidget(checkBox(box, "LedScaleCheckBox", "Scala Led"), 0, 0);
    grid->addWidget(maxMin, 0, 1, 1, 2);

    // The alarm and the rescaled output are values of the shown scale: its unit stands beside
    // them.
    // The check box is made first, so Tab reaches it before the value it switches on.
    auto* alarm = checkBox(box, "AlarmCheckBox", "Allarme");
    auto* threshold = numericEdit(box, "AlarmThresholdEdit");
    threshold->setEnabled(false);
    grid->addWidget(alarm, 1, 0);
    grid->addWidget(threshold, 1, 1);
    grid->addWidget(label(box, "AlarmUnitLabel", QString()), 1, 2);

    grid->addWidget(checkBox(box, "RescaleCheckBox", "Riscala uscita"), 2, 0, 1, 3);
    auto* ingMin = numericEdit(box, "IngMinEdit");
    auto* ingMax = numericEdit(box, "IngMaxEdit");
    ingMin->setEnabled(false);
    ingMax->setEnabled(false);
    addLabelledRow(grid, 3, 0, label(box, "IngMinLabel", "Ing. Min"), ingMin);
    grid->addWidget(label(box, "IngMinUnitLabel", QString()), 3, 2);
    addLabelledRow(grid, 4, 0, label(box, "IngMaxLabel", "Ing. Max"), ingMax);
    grid->addWidget(label(box, "IngMaxUnitLabel", QString()), 4, 2);
    grid->setColumnStretch(1, 1);
    return box;
}

// Measuring unit: "Input" or "Custom"; the unit text and the limits are edited in "Custom"
// only, and no item is chosen before the first fill.
QGridLayout* measureUnitRows(QWidget* page) {
    auto* grid = new QGridLayout;
    auto* combo = comboBox(page, "MeasureUnitComboBox", {"Input", "Custom"}, "%");
    auto* unit = edit(page, "UnitMeasureEdit");
    auto* low = numericEdit(page, "LinLimitLowEdit");
    auto* high = numericEdit(page, "LinLimitHiEdit");
    for (QLineEdit* e : {unit, low, high}) {
        e->setEnabled(false);
    }
    addLabelledRow(grid, 0, 0, label(page, "MeasureUnitCaptionLabel", "Unità di misura"), combo);
    grid->addWidget(unit, 0, 2);
    // The unit box takes the room a longer caption leaves, and never less than the edits below
    // it: a longer caption (Italian) takes the room from the other columns, not from it.
    unit->setMinimumWidth(unit->fontMetrics().averageCharWidth() * 12 + 8);
    grid->setColumnStretch(2, 1);
    addLabelledRow(grid, 1, 0, label(page, "LinLimitLowLabel", "Limite min"), low);
    addLabelledRow(grid, 2, 0, label(page, "LinLimitHiLabel", "Limite max"), high);
    return grid;
}

// Thresholds follow "Scala Led", which starts unchecked.
QGroupBox* thresholdGroup(QWidget* page, int height) {
    auto* box = groupBox(page, "GroupBox3", "Scala valori Led");
    auto* grid = ledColumnLayout(box, height);
    grid->addWidget(label(box, "MeasureUnitLedLabel", QString()), 0, 0);
    for (int led = LedCount; led >= 1; --led) {
        auto* e = numericEdit(box, TControlName("Led%1Edit").at(led));
        e->setEnabled(false);
        grid->addWidget(e, rowOfLed(led), 0);
    }
    auto* reset = button(box, "ResetButton", "Reset");
    reset->setEnabled(false);
    grid->addWidget(reset, LedCount + 1, 0);
    grid->setRowStretch(LedCount + 2, 1);
    return box;
}

QGroupBox* colourGroup(QWidget* page, int height) {
    auto* box = groupBox(page, "GroupBox4", "Selezione colori Led");
    auto* grid = ledColumnLayout(box, height);

    // Legend above the three columns of buttons: red, yellow, green.
    auto* legend = new QHBoxLayout;
    legend->setContentsMargins(2, 0, 2, 0);
    legend->setSpacing(ControlGap);
    legend->addWidget(colourPanel(box, "Panel2", RedColour));
    legend->addWidget(colourPanel(box, "Panel12", YellowColour));
    legend->addWidget(colourPanel(box, "Panel13", GreenColour));
    grid->addLayout(legend, 0, 0);

    for (int led = LedCount; led >= 1; --led) {
        auto* row = new QFrame(box);
        row->setObjectName(colourRowName(led).text());
        setTag(row, led);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(2, 0, 2, 0);
        // One exclusive choice per LED; no colour is checked until an instrument is shown.
        auto* group = exclusiveGroup(page, TControlName("Led%1ColourGroup").at(led));
        int colourTag = 1;
        for (TControlName colour : LedColourButtons) {
            auto* r = radioButton(row, colour.at(led), QString(), group);
            setTag(r, colourTag++);
            rowLayout->addWidget(r);
        }
        grid->addWidget(row, rowOfLed(led), 0);
    }
    grid->setRowStretch(LedCount + 1, 1);
    return box;
}

QGroupBox* simulationGroup(QWidget* page, int height) {
    auto* box = groupBox(page, "GroupBox5", "Simulazione");
    auto* grid = ledColumnLayout(box, height);
    for (int led = LedCount; led >= 1; --led) {
        grid->addWidget(colourPanel(box, TControlName("Led%1Panel").at(led), QColor()),
                        rowOfLed(led), 0);
    }
    grid->setRowStretch(LedCount + 1, 1);
    return box;
}

} // namespace

void buildRGaugeConfigurationTab(QWidget* page) {
    auto* row = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(viewGroup(page));
    left->addWidget(optionsGroup(page));
    left->addLayout(measureUnitRows(page));
    left->addStretch(1);

    const int height = rowHeight(page);
    row->addLayout(left, 1);
    row->addWidget(thresholdGroup(page, height));
    row->addWidget(colourGroup(page, height));
    row->addWidget(simulationGroup(page, height));
}
