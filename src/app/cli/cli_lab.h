#pragma once

#include <QStringList>
#include <QTextStream>

// "lab [--name TEXT] [--address TEXT] [--accreditation TEXT] [--signatory TEXT]": args are the
// words after "lab". Stores the parts given (an empty text removes one) as the laboratory named on
// every certificate, then prints the laboratory as it stands. Returns the exit status: CliUsage
// for bad arguments, CliFile when the settings cannot be written.
int runLabCommand(const QStringList& args, QTextStream& out, QTextStream& err);
