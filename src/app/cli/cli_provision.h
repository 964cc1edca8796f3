#pragma once

#include "app/cli/cli.h"

#include <QStringList>
#include <QTextStream>

// "provision FILE --serial-year YEAR (--ports LIST | --all) [--watch] [--reserialize]
// [--report FILE] [--json]": args are the words after "provision". Every instrument on the ports
// gets FILE, a serial number from the history's allocation (unless it has one) and its store, all
// ports at once; one line per instrument as it finishes, a summary at the end. Returns CliOk only
// when every instrument passed, CliCommunication when one did not, CliUsage for a bad argument,
// CliFile when FILE, the history or the report could not be read or written.
int runProvisionCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                        const TCliOptions& options);
