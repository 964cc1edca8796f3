#include "app/cli/cli_history.h"

TCliHistory::TCliHistory(QTextStream& err)
    : THistoryJournal([&err](const QString& why) {
          err << "vestrima-cli: warning: not recorded in the instrument history: " << why
              << Qt::endl;
      }) {}
