#pragma once

#include "app/cli/cli.h"

#include <QStringList>
#include <QTextStream>

// "monitor PORT [--interval MS] [--count N] [--duration S] [--csv|--json]": args are the words
// after "monitor". Prints one timestamped line a reading until the count or duration is reached
// or a signal (Ctrl-C) comes, then a summary. Returns the exit status: CliUsage for a bad
// argument, CliCommunication when the port did not open or the instrument went away.
int runMonitorCommand(const QStringList& args, QTextStream& out, QTextStream& err,
                      const TCliOptions& options);
