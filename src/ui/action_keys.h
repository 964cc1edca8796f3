#pragma once

#include <QKeySequence>
#include <QList>

class QWidget;

// The keys of the main window's actions repeated at the bench. None of them is an editing key
// of a line edit, spin box, check box or drop-down list, so an action's key does the same
// whichever control has the focus: Ctrl+U, for instance, would empty the edit holding the focus
// (delete to the start of the line) instead of writing to the instrument.
struct TActionKey {
    const char* action; // object name of the action
    QKeySequence key;
};
const QList<TActionKey>& actionKeys();

// Gives the window's actions their keys, valid wherever the focus is in the window; the menus
// show them beside the captions.
void applyActionKeys(QWidget* window);
