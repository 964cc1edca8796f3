/*
 * Sends the history command's words either to the listing of one serial or to a check of the whole
 * record chain. The words are checked first, so a bad combination never opens the database.
 * verifyHistory asks the store for a chain check and turns the result into one line and an exit
 * status.
 */
#include "app/cli/cli_history_verify.h"

#include "app/cli/cli.h"
#include "app/cli/cli_history_list.h"
#include "config/excerpt.h"
#include "history/history_store.h"

namespace {

const char* const usageText = "usage: vestrima-cli history SERIAL [--json] | history --verify";

int verifyHistory(QTextStream& out, QTextStream& err) {
    THistoryChainCheck check;
    try {
        const THistoryStore store(historyConnectionFromSettings());
        check = store.verifyChain();
    } catch (const THistoryError& e) {
        err << "vestrima-cli: " << e.message() << Qt::endl;
        return CliFile;
    }
    // links counts the matching records before the failing one, so 0 here means the very first
    // record already fails.
    if (!check.intact) {
        out << check.record << " does not match the record chain: " << check.reason << " ("
            << check.links << " records before it match)" << Qt::endl;
        return CliDifferences;
    }
    // An intact chain with no links is an empty history, and it is reported as ok.
    if (check.links == 0)
        out << "the history holds no records" << Qt::endl;
    else
        out << "all " << check.links << " records match the record chain; its last hash is "
            << check.lastHash << Qt::endl;
    return CliOk;
}

} // namespace

int runHistoryWords(const QStringList& serials, bool json, bool verify, QTextStream& out,
                    QTextStream& err) {
    if (verify) {
        if (json || !serials.isEmpty()) {
            err << "vestrima-cli: history --verify checks the whole history and takes nothing "
                   "else; "
                << usageText << Qt::endl;
            return CliUsage;
        }
        return verifyHistory(out, err);
    }
    if (serials.size() != 1) {
        err << "vestrima-cli: one serial number is needed; " << usageText << Qt::endl;
        return CliUsage;
    }
    return runHistoryCommand(serials[0], json, out, err);
}
