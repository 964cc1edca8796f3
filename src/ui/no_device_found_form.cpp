/*
 * Builds the notice that no instrument was found entirely in code. It is a dialog kept above other
 * windows, with a refresh button and a cancel button. Stretches push the two buttons to the bottom
 * right, in a row nested in a column.
 */
#include "ui/no_device_found_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TNoDeviceFoundForm::TNoDeviceFoundForm(QWidget* parent) : QDialog(parent) {
    setObjectName("NoDeviceFoundForm");
    setWindowTitle("NoDeviceFoundForm");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // This is the starting size; the layouts below only place the buttons inside it.
    resize(564, 299);
    // The two buttons have no actions.
    RefreshButton = new QPushButton("RefreshButton", this);
    RefreshButton->setObjectName("RefreshButton");
    CancelButton = new QPushButton("Annulla", this);
    CancelButton->setObjectName("CancelButton");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RefreshButton);
    buttons->addWidget(CancelButton);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addLayout(buttons);
}
