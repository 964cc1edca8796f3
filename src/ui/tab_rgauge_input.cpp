#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"
#include "ui/trend_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace tabw;

namespace {

constexpr int LinearizationPoints = 11;

// The 11-point input linearisation: real input values on the left, linearised values on the
// right, each column headed by its caption and its unit.
QGroupBox* linearizationGroup(QWidget* page) {
    auto* box = groupBox(page, "LinearizationGroupBox", "Linearizzazione ingresso");
    auto* grid = new QGridLayout(box);
    compact(grid);
    auto* realCaption = label(box, "RealValueLabel", "Valore reale ingresso");
    auto* linCaption = label(box, "LinValueLabel", "Valore linearizzato ingresso");
    for (QLabel* caption : {realCaption, linCaption}) {
        caption->setWordWrap(true);
    }
    grid->addWidget(realCaption, 0, 0);
    grid->addWidget(linCaption, 0, 1);
    // The unit labels show the input unit and the scale's unit once an instrument is shown.
    grid->addWidget(label(box, "MeasureUnitLabel", QString()), 1, 0);
    grid->addWidget(label(box, "UnitMeasureLabel", QString()), 1, 1);

    for (int k = 1; k <= LinearizationPoints; ++k) {
        // The first real point is the start of the input range and is never edited or read.
        const TControlName realName = TControlName("RealValue%1Edit").at(k);
        QLineEdit* real = k == 1 ? numericEdit(box, realName) : buttonedEdit(box, realName);
        QLineEdit* lin = numericEdit(box, TControlName("LinValue%1Edit").at(k));
        // The table is usable only while "Lin. ingresso" is checked, and it starts unchecked.
        real->setEnabled(false);
        lin->setEnabled(false);
        grid->addWidget(real, k + 1, 0);
        grid->addWidget(lin, k + 1, 1);
    }
    return box;
}

} // namespace

void buildRGaugeInputTab(QWidget* page) {
    auto* row = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(analogTypeGroup(page, "InputGroupBox", "Ingresso", "RadioButtonIn"));
    left->addWidget(checkBox(page, "LinearizationCheckBox", "Lin. ingresso"));
    // Mirrors of the current scale ends; they are only ever written by the window.
    auto* limits = new QGridLayout;
    auto* low = edit(page, "LinLimitLowEditDisable");
    auto* high = edit(page, "LinLimitHiEditDisable");
    low->setEnabled(false);
    high->setEnabled(false);
    addLabelledRow(limits, 0, 0, label(page, "LinLimitLowDisableLabel", "Limite min"), low);
    addLabelledRow(limits, 1, 0, label(page, "LinLimitHiDisableLabel", "Limite max"), high);
    left->addLayout(limits);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addWidget(calibrationGroup(page, "GroupBox13",
                                      {{"rGaugeZeroVInButton", "rGaugeZeroVInEdit", "0V", 0},
                                       {"rGaugeZeromAInButton", "rGaugeZeromAInEdit", "0mA", 1},
                                       {"rGaugeFourInButton", "rGaugeFourInEdit", "4mA", 4},
                                       {"rGaugeTenInButton", "rGaugeTenInEdit", "10V", 10},
                                       {"rGaugeTwentyInButton", "rGaugeTwentyInEdit", "20mA", 20}},
                                      "StopCalibrationInputButton"));
    // The input calibration has no running state to stop; its stop button is never shown.
    page->findChild<QWidget*>("StopCalibrationInputButton")->hide();
    // The input reading beside the points, so the technician sees the applied signal settle
    // before taking a point; opened with the points at service level.
    QWidget* trend = trendGroup(page, "rGaugeCal", TTrendShape::Beside);
    trend->setEnabled(false);
    right->addWidget(trend, 1);

    row->addLayout(left);
    row->addWidget(linearizationGroup(page), 1);
    row->addLayout(right);
}
