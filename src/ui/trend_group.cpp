#include "ui/trend_group.h"

#include "ui/tab_widgets.h"
#include "ui/trend_plot.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <initializer_list>

using namespace tabw;

namespace {
// Wide enough for a reading of the converter or the input and its spread.
constexpr int FieldWidth = 80;
} // namespace

QGroupBox* trendGroup(QWidget* parent, const QString& prefix, TTrendShape shape) {
    auto* box = groupBox(parent, prefix + "TrendGroupBox", "Andamento");
    auto* grid = new QGridLayout(box);
    auto* plot = new TTrendPlot(box);
    plot->setObjectName(prefix + "TrendPlot");
    auto* spread = edit(box, prefix + "SpreadEdit");
    spread->setReadOnly(true);
    QLabel* spreadLabel = label(box, prefix + "SpreadLabel", "Dispersione");
    QLabel* toleranceLabel = label(box, prefix + "ToleranceLabel", "Tolleranza");
    QLineEdit* tolerance = numericEdit(box, prefix + "ToleranceEdit", QStringLiteral("10"));
    QLabel* windowLabel = label(box, prefix + "WindowLabel", "Finestra (s)");
    QSpinBox* window = spinEdit(box, prefix + "WindowSpinEdit", 1, 60, 5);
    QLabel* stable = label(box, prefix + "StableLabel", QString());
    QPushButton* export_ = button(box, prefix + "ExportButton", "Esporta CSV...");

    switch (shape) {
    case TTrendShape::Wide:
        grid->addWidget(plot, 0, 0, 1, 4);
        addLabelledRow(grid, 1, 0, spreadLabel, spread);
        addLabelledRow(grid, 1, 2, toleranceLabel, tolerance);
        addLabelledRow(grid, 2, 0, windowLabel, window);
        grid->addWidget(stable, 2, 2);
        grid->addWidget(export_, 2, 3);
        break;
    case TTrendShape::Narrow:
        // The column is as narrow as the calibration points above it.
        plot->setMinimumSize(150, 70);
        plot->setPreferredSize({180, 90});
        for (QWidget* field : std::initializer_list<QWidget*>{spread, tolerance, window})
            field->setMaximumWidth(FieldWidth);
        grid->addWidget(plot, 0, 0, 1, 2);
        addLabelledRow(grid, 1, 0, spreadLabel, spread);
        addLabelledRow(grid, 2, 0, toleranceLabel, tolerance);
        addLabelledRow(grid, 3, 0, windowLabel, window);
        grid->addWidget(stable, 4, 0);
        grid->addWidget(export_, 4, 1);
        grid->setRowStretch(0, 1);
        break;
    case TTrendShape::Low:
        // Under a full table: a flat plot with the figures in two rows beside it.
        plot->setMinimumSize(200, 60);
        plot->setPreferredSize({300, 60});
        for (QWidget* field : std::initializer_list<QWidget*>{spread, tolerance, window})
            field->setMaximumWidth(FieldWidth);
        grid->addWidget(plot, 0, 0, 3, 1);
        addLabelledRow(grid, 0, 1, spreadLabel, spread);
        addLabelledRow(grid, 0, 3, toleranceLabel, tolerance);
        addLabelledRow(grid, 1, 1, windowLabel, window);
        grid->addWidget(stable, 1, 3);
        grid->addWidget(export_, 1, 4);
        grid->setColumnStretch(0, 1);
        grid->setRowStretch(2, 1);
        break;
    }
    return box;
}
