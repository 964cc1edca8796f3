#pragma once

#include "link/errors.h"

#include <QByteArray>
#include <QString>

class QSettings;

// A file that could not be written. detail() is what failed with the reason the system gave
// ("cannot write a.pdf: No space left on device"); message(), the text the user sees, is the same
// unless a fixed text of the window stands in for it (withReason false).
class TFileWriteError : public TError {
public:
    TFileWriteError(const QString& what, const QString& reason, bool withReason = true)
        : TError(withReason ? what + QStringLiteral(": ") + reason : what), why(reason),
          full(what + QStringLiteral(": ") + reason) {}
    const QString& reason() const noexcept { return why; }
    const QString& detail() const noexcept { return full; }

private:
    QString why;
    QString full;
};

// Writes bytes to path so that afterwards the file holds either all of them, on disk, or exactly
// what it held before: the bytes go to a new file beside the target, every write, the sync and the
// close are checked, and only then does the new file take the target's place. A file that is
// replaced keeps its permissions; a new one gets the usual ones (the user's umask).
// A target that exists and is not a regular file (a device, a pipe) is written directly, every
// write checked. Raises TFileWriteError("cannot write <path>: <reason>") and leaves no
// temporary file behind.
void writeFileChecked(const QString& path, const QByteArray& bytes);

// True when path names an existing regular file that nobody may write by its permission bits
// (0444), whoever runs the program.
bool isReadOnlyFile(const QString& path);

// Why the settings file at path may not be written, or an empty text when it may: the settings
// are a regular file of the user, or a name still free. A link is followed only to a regular file
// owned by the user (a settings folder kept elsewhere); a link to anything else (a device, a pipe,
// a folder, another user's file, nothing at all) is refused and left as it is. Writers ask before
// they change anything, a QSettings object writes its pending changes when it goes, refused or
// not; and before they make the object, which reads its file at once (a pipe would hold it).
QString settingsPathRefusal(const QString& path);
QString settingsWriteRefusal(const QSettings& settings);
// The same for the user's own settings ("Tarvik", "Vestrima"), asked before a QSettings object
// is made for them.
QString userSettingsFile();
QString userSettingsWriteRefusal();

// The user settings file may hold the service password hash, so it is readable by its owner
// alone: created that way and tightened when the program writes it. Writes the pending changes
// of settings and checks that they reached the file. Returns false, with the file as it was, when
// they did not.
bool syncPrivateSettings(QSettings& settings);
