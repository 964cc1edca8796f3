#pragma once

#include <QString>

class QTabWidget;
class QWidget;

// What the program remembers of the user's work from one run to the next, in the user's
// settings beside the language: the main window's size and place and its last tab, the folder
// of the last configuration file, and the port of the last instrument chosen. Remembering is a
// convenience: a setting that cannot be stored is logged, and the work goes on.

// The folder of the configuration file last opened or saved; empty before the first one.
QString lastFolder();
// Remembers the folder of the file (or the folder itself).
void rememberFolder(const QString& fileOrFolder);
// Where a configuration file dialog starts: the window's current file when it has one,
// otherwise the last folder.
QString configurationDialogStart(const QString& currentFile);

// The port (its COM name) of the instrument last chosen in the selection; empty before.
QString lastPort();
void rememberPort(const QString& port);

// Puts the window where the user left it at the end of the last run, and from now on keeps
// its size and place whenever it is hidden or closed or the program ends, and the tab the user
// picks last on tabs.
void keepWindowPlace(QWidget* window, QTabWidget* tabs);
// Shows the tab the user picked last, when the connected instrument has it showing.
void showLastTab(QTabWidget* tabs);
