#pragma once
// What the command-line tool did, kept in the instrument history through the shared journal. The
// history serves the instrument work and never stops it: a database that cannot be opened or
// written costs one warning line on the error stream, and the command goes on with its own result.
#include "history/history_journal.h"

#include <QTextStream>

class TCliHistory : public THistoryJournal {
public:
    explicit TCliHistory(QTextStream& err);
};
