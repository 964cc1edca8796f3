/*
 * Builds the controls of one live trend under a caller's name prefix and lays them out in one of
 * three shapes. Every control gets its object name from TControlName::checked on prefix plus a
 * fixed part, so the code that drives the trend and the language files find it by that name. The
 * controls are made the same way for every shape. Only the container, the field widths and the
 * grid arrangement differ: a plain widget for Strip, a group box for the others. The container is
 * returned with its layout set, and nothing here connects a signal.
 */
#include "ui/trend_group.h"

#include "ui/tab_widgets.h"
#include "ui/trend_plot.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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

QWidget* trendGroup(QWidget* parent, const QString& prefix, TTrendShape shape) {
    // Joins the prefix and the fixed part and passes the result through TControlName::checked.
    // Where a plain object name is wanted, .text() is taken from the result.
    const auto named = [&prefix](const char* part) {
        return TControlName::checked(prefix + QLatin1String(part));
    };
    QWidget* box = nullptr;
    // Strip gets a bare widget because its caption is a separate TrendLabel placed beside the grid
    // at the end. The other shapes carry "Andamento" as the group box title.
    if (shape == TTrendShape::Strip) {
        box = new QWidget(parent);
        box->setObjectName(named("TrendPanel").text());
    } else {
        box = groupBox(parent, named("TrendGroupBox"), "Andamento");
    }
    auto* plot = new TTrendPlot(box);
    plot->setObjectName(named("TrendPlot").text());
    auto* spread = edit(box, named("SpreadEdit"));
    spread->setReadOnly(true);
    QLabel* spreadLabel = label(box, named("SpreadLabel"), "Dispersione");
    QLabel* toleranceLabel = label(box, named("ToleranceLabel"), "Tolleranza");
    QLineEdit* tolerance = numericEdit(box, named("ToleranceEdit"), QStringLiteral("10"));
    QLabel* windowLabel = label(box, named("WindowLabel"), "Finestra (s)");
    QSpinBox* window = spinEdit(box, named("WindowSpinEdit"), 1, 60, 5);
    QLabel* stable = label(box, named("StableLabel"), QString());
    QPushButton* exportButton = button(box, named("ExportButton"), "Esporta CSV...");
    // Only Wide leaves spread, tolerance and window at their natural width. Beside and Strip cap
    // them at FieldWidth so that these fields do not widen a narrow column or a flat strip.
    if (shape != TTrendShape::Wide) {
        for (QWidget* field : std::initializer_list<QWidget*>{spread, tolerance, window})
            field->setMaximumWidth(FieldWidth);
    }

    auto* grid = new QGridLayout;
    switch (shape) {
    case TTrendShape::Wide:
        // The plot, then two rows of figures.
        grid->addWidget(plot, 0, 0, 1, 4);
        // The labelled rows start at columns 0 and 2, so on the last row the stable mark and the
        // export button take columns 2 and 3.
        addLabelledRow(grid, 1, 0, spreadLabel, spread);
        addLabelledRow(grid, 1, 2, toleranceLabel, tolerance);
        addLabelledRow(grid, 2, 0, windowLabel, window);
        grid->addWidget(stable, 2, 2);
        grid->addWidget(exportButton, 2, 3);
        box->setLayout(grid);
        break;
    case TTrendShape::Beside:
        // As narrow as the calibration points above: the plot, then three rows of figures with
        // the mark and the export at their right.
        plot->setMinimumSize(200, 45);
        // These sizes are below the plot's own defaults of 240x120 minimum and 360x160 preferred,
        // so the column beside the calibration points stays narrow.
        plot->setPreferredSize({220, 100});
        grid->addWidget(plot, 0, 0, 1, 3);
        addLabelledRow(grid, 1, 0, spreadLabel, spread);
        grid->addWidget(stable, 1, 2);
        addLabelledRow(grid, 2, 0, toleranceLabel, tolerance);
        grid->addWidget(exportButton, 2, 2);
        addLabelledRow(grid, 3, 0, windowLabel, window);
        // Only row 0 stretches, so the plot takes any extra height while the figure rows keep
        // theirs.
        grid->setRowStretch(0, 1);
        box->setLayout(grid);
        break;
    case TTrendShape::Strip: {
        // The room left under a full table is two rows of figures: a flat plot beside them.
        plot->setMinimumSize(150, 40);
        plot->setPreferredSize({200, 40});
        compact(grid);
        grid->setContentsMargins(0, 0, 0, 0);
        // The plot spans both figure rows in column 0, and only column 0 stretches, so a wider
        // window widens the plot and not the fields.
        grid->addWidget(plot, 0, 0, 2, 1);
        addLabelledRow(grid, 0, 1, spreadLabel, spread);
        addLabelledRow(grid, 0, 3, toleranceLabel, tolerance);
        addLabelledRow(grid, 1, 1, windowLabel, window);
        grid->addWidget(stable, 1, 3);
        grid->addWidget(exportButton, 1, 4);
        grid->setColumnStretch(0, 1);
        // Constructing the row layout on box installs it as box's layout. The grid goes inside it
        // at stretch 1, and the caption keeps its natural width at the top.
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label(box, named("TrendLabel"), "Andamento"), 0, Qt::AlignTop);
        row->addLayout(grid, 1);
        break;
    }
    }
    return box;
}
