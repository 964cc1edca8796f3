/*
 * Lays out the nTide output tab as two columns: the analog output type and its filter on the left,
 * and the calibration group on the right. A final stretch keeps both columns at their natural
 * width against the left edge of the page.
 */
#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace tabw;

void buildNTideOutputTab(QWidget* page) {
    auto* row = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(analogTypeGroup(page, "nTideOutputGroupBox", "Uscita", "nTideRadioButtonOut"));
    auto* filter = new QGridLayout;
    addLabelledRow(filter, 0, 0, label(page, "OutFilterLabel", "Filtro uscita"),
                   numericEdit(page, "OutFilterEdit"));
    left->addLayout(filter);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    // Five calibration points from 0V to 20mA, each with its button, value edit, caption, number
    // and meter edit; the last name is the group's stop button.
    right->addWidget(calibrationGroup(
        page, "GroupBox8",
        {{"nTideZeroButton", "nTideZeroEdit", "0V", 0, "nTideZeroMeterEdit"},
         {"nTideZeromAButton", "nTideZeromAEdit", "0mA", 1, "nTideZeromAMeterEdit"},
         {"nTideFourButton", "nTideFourEdit", "4mA", 4, "nTideFourMeterEdit"},
         {"nTideTenButton", "nTideTenEdit", "10V", 10, "nTideTenMeterEdit"},
         {"nTideTwentyButton", "nTideTwentyEdit", "20mA", 20, "nTideTwentyMeterEdit"}},
        "StopCalibrationNTideButton"));
    right->addStretch(1);

    row->addLayout(left);
    row->addLayout(right);
    row->addStretch(1);
}
