#pragma once

#include <QStringList>
#include <QTextStream>

// "history SERIAL [--json]" (serials holds the one SERIAL) lists the records of one instrument
// (runHistoryCommand); "history --verify" walks the record chain of the whole history instead and
// names the first record that does not match it. Returns the exit status: ok for an intact chain,
// differences for a record that does not match, usage for bad words, file when the database cannot
// be read.
int runHistoryWords(const QStringList& serials, bool json, bool verify, QTextStream& out,
                    QTextStream& err);
