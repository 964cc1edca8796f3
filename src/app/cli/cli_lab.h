#pragma once

#include "app/cli/cli_arguments.h"

#include <QTextStream>

// "lab [--name TEXT] [--address TEXT] [--accreditation TEXT] [--signatory TEXT]": args are the
// options given after "lab". Stores the parts given (an empty text removes one) as the laboratory
// named on every certificate, then prints the laboratory as it stands. Returns the exit status:
// CliUsage for bad arguments, CliFile when the settings cannot be written.
int runLabCommand(const TCommandArgs& args, QTextStream& out, QTextStream& err);
