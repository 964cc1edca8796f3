/*
 * Lays out the service tab's register console in one grid pinned to the top by a stretch; all
 * three edits take digits only, the read value cannot be typed into, and the empty column 3 keeps
 * the others at their natural width.
 */
#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tabw;

// The register console: a register number, the value read or echoed, and the value to write.
void buildServiceTab(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    addLabelledRow(grid, 0, 0, label(page, "RegLabel", "Registro:"), digitsEdit(page, "RegEdit"));
    auto* readValue = digitsEdit(page, "ReadValEdit");
    readValue->setEnabled(false);
    addLabelledRow(grid, 1, 0, label(page, "ValLabel", "Valore:"), readValue);
    grid->addWidget(button(page, "ReadButton", "Leggi"), 1, 2);
    grid->addWidget(digitsEdit(page, "WriteValEdit"), 2, 1);
    grid->addWidget(button(page, "WriteButton", "Scrivi"), 2, 2);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);
    column->addStretch(1);
}
