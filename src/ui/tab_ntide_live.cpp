#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"
#include "ui/trend_group.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
        const auto named = [prefix = QString::fromLatin1(name)](const char* kind) {
            return TControlName::checked(prefix + QLatin1String(kind));
        };
        // The readings are written by the window only.
        auto* value = edit(box, named("Edit"));
        value->setReadOnly(true);
        addLabelledRow(grid, row, 0, label(box, named("Label"), caption), value);
        if (*unit)
            grid->addWidget(label(box, named("UnitLabel"), QString::fromLatin1(unit)), row, 2);
        grid->addWidget(button(box, named("Button"), "Leggi"), row, 3);
        ++row;
    }
    column->addWidget(box);

    // The raw reading over the last minute while the tab is shown, with its spread over the last
    // seconds and a mark once it stays within the tolerance.
    column->addWidget(trendGroup(page, "Live", TTrendShape::Wide));
    column->addStretch(1);
}
