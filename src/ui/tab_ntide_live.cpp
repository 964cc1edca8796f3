#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"
#include "ui/trend_plot.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <tuple>

using namespace tabw;

void buildNTideLiveTab(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    auto* box = groupBox(page, "GroupBox10", "Valori in tempo reale");
    auto* grid = new QGridLayout(box);
    int row = 0;
    // The digital value is a converter count; the engineering value is a velocity on the scale
    // of the full scale, in thousandths of m/s.
    for (const auto& [name, caption, unit] : {std::tuple{"nTideReadDig", "Valore digitale", ""},
                                              {"nTideReadIng", "Valore ingegnerizzato", "mm/s"}}) {
        const QString prefix(name);
        // The readings are written by the window only.
        auto* value = edit(box, prefix + "Edit");
        value->setReadOnly(true);
        addLabelledRow(grid, row, 0, label(box, prefix + "Label", caption), value);
        if (*unit)
            grid->addWidget(label(box, prefix + "UnitLabel", QString::fromLatin1(unit)), row, 2);
        grid->addWidget(button(box, prefix + "Button", "Leggi"), row, 3);
        ++row;
    }
    column->addWidget(box);

    // The raw reading over the last minute while the tab is shown, with its spread over the last
    // seconds and a mark once it stays within the tolerance.
    auto* trend = groupBox(page, "LiveTrendGroupBox", "Andamento");
    auto* trendGrid = new QGridLayout(trend);
    auto* plot = new TTrendPlot(trend);
    plot->setObjectName(QStringLiteral("LiveTrendPlot"));
    trendGrid->addWidget(plot, 0, 0, 1, 4);
    auto* spread = edit(trend, "LiveSpreadEdit");
    spread->setReadOnly(true);
    addLabelledRow(trendGrid, 1, 0, label(trend, "LiveSpreadLabel", "Dispersione"), spread);
    addLabelledRow(trendGrid, 1, 2, label(trend, "LiveToleranceLabel", "Tolleranza"),
                   numericEdit(trend, "LiveToleranceEdit", QStringLiteral("10")));
    addLabelledRow(trendGrid, 2, 0, label(trend, "LiveWindowLabel", "Finestra (s)"),
                   spinEdit(trend, "LiveWindowSpinEdit", 1, 60, 5));
    trendGrid->addWidget(label(trend, "LiveStableLabel", QString()), 2, 2);
    trendGrid->addWidget(button(trend, "LiveExportButton", "Esporta CSV..."), 2, 3);
    column->addWidget(trend);
    column->addStretch(1);
}
