#pragma once

#include <QString>

// The toolkit's own texts (the file dialog's buttons and columns, the context menus of the
// edits) in the program's language: Qt's translation for Italiano from Qt's translation folder
// when it is installed; English is the toolkit's own. Every other language leaves them English.
// True when the toolkit speaks the language now.
bool applyToolkitLanguage(const QString& language);
