/*
 * Applies the given lab options to the stored laboratory and prints the result. Each table entry
 * pairs an option with a member pointer into TLaboratory. One loop applies the given values and
 * another prints every part in table order.
 */
#include "app/cli/cli_lab.h"

#include "app/cli/cli.h"
#include "history/history_store.h"

#include <optional>

namespace {

struct TLabOption {
    const char* name;
    QString TLaboratory::*part;
    const char* label;
};

constexpr TLabOption labOptions[] = {
    {"--name", &TLaboratory::name, "name"},
    {"--address", &TLaboratory::address, "address"},
    {"--accreditation", &TLaboratory::accreditation, "accreditation"},
    {"--signatory", &TLaboratory::signatory, "signatory"},
};

} // namespace

int runLabCommand(const TCommandArgs& args, QTextStream& out, QTextStream& err) {
    TLaboratory laboratory = laboratorySettings();
    bool any = false;
    for (const TLabOption& o : labOptions) {
        if (const std::optional<QString> value = args.value(o.name)) {
            // Values are trimmed, so a text of only spaces clears the part.
            laboratory.*o.part = value->trimmed();
            any = true;
        }
    }
    if (any && !setLaboratorySettings(laboratory)) {
        err << "vestrima-cli: the laboratory could not be stored in the settings" << Qt::endl;
        return CliFile;
    }
    // The settings are read back after the write, so the printout shows what was actually stored.
    const TLaboratory now = laboratorySettings();
    for (const TLabOption& o : labOptions)
        out << o.label << ": " << now.*o.part << Qt::endl;
    return CliOk;
}
