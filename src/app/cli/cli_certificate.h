#pragma once

#include <QStringList>
#include <QTextStream>

// "certificate SESSION --pdf FILE [--csv FILE]": args are the words after "certificate". Writes
// the calibration certificate of the session from the instrument history, in the user's
// language. Returns the exit status: CliUsage for bad arguments or an unknown session,
// CliFile when the history cannot be read or a file cannot be written.
int runCertificateCommand(const QStringList& args, QTextStream& out, QTextStream& err);

// One warning line naming the texts a written certificate could not show in any installed font;
// nothing when there are none.
void warnUnshownTexts(const QStringList& texts, QTextStream& err);
