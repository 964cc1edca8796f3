#pragma once

class QWidget;

// Shows a dialog modally for the whole application without blocking the caller: what follows
// the dialog runs from its own handlers. The dialog is centred on the given window, or on the
// screen when there is none, and stays on top of that window.
void showModal(QWidget* dialog, QWidget* centreOn);
