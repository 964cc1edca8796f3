#pragma once

#include <QString>

class QWidget;

// Gives every control of a window an accessible name: the caption the user reads on it (a
// button's or box's text) or beside it (the label whose buddy it is, the label or check box to its
// left or heading its column, its group's title), so a screen reader names what a sighted user
// reads. Run again after the captions changed (a language switch). Controls of the toolkit's own
// making inside composite controls ("qt_..." names, unnamed parts) are left to the toolkit.
void nameControlsForAccessibility(QWidget* window);

// A caption as it is read: the mnemonic marks taken out ("&Open" reads "Open", "&&" is "&").
QString withoutMnemonic(const QString& caption);

// Whether the widget is one of the window's own controls that the user operates (a button, an
// edit, a list, a spin box, a table): those are the ones that need a name.
bool isNamedControl(const QWidget* widget);
