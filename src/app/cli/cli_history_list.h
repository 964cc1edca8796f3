#pragma once

#include <QString>
#include <QTextStream>

// "history SERIAL [--json]": the records of one instrument from the history database, newest
// first; calibration sessions among them at the time they began. SERIAL is the serial number as
// "info" prints it (24/123) or the register's value (decimal, or hexadecimal with 0x). Returns
// the exit status: usage for a SERIAL that is neither, file when the database cannot be opened
// or read. A serial number without records prints nothing (with --json, an empty array).
int runHistoryCommand(const QString& serial, bool json, QTextStream& out, QTextStream& err);
