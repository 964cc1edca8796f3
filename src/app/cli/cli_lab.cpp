#include "app/cli/cli_lab.h"

#include "app/cli/cli.h"
#include "config/excerpt.h"
#include "history/history_store.h"

#include <optional>

namespace {

const char* const usageText = "usage: vestrima-cli lab [--name TEXT] [--address TEXT] "
                              "[--accreditation TEXT] [--signatory TEXT]";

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

int runLabCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const auto bad = [&](const QString& why) {
        err << "vestrima-cli: " << why << "; " << usageText << Qt::endl;
        return CliUsage;
    };
    TLaboratory laboratory = laboratorySettings();
    bool given[std::size(labOptions)] = {};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool known = false;
        for (std::size_t o = 0; o < std::size(labOptions); ++o) {
            const QString name = QLatin1String(labOptions[o].name);
            QString value;
            if (a == name) {
                if (i + 1 >= args.size())
                    return bad(QStringLiteral("%1 needs a text").arg(name));
                value = args[++i];
            } else if (a.startsWith(name + QLatin1Char('='))) {
                value = a.mid(name.size() + 1);
            } else {
                continue;
            }
            if (given[o])
                return bad(QStringLiteral("%1 given twice").arg(name));
            given[o] = true;
            laboratory.*labOptions[o].part = value.trimmed();
            known = true;
            break;
        }
        if (!known)
            return bad(QStringLiteral("lab does not take %1").arg(excerpt(a)));
    }
    if (!args.isEmpty() && !setLaboratorySettings(laboratory)) {
        err << "vestrima-cli: the laboratory could not be stored in the settings" << Qt::endl;
        return CliFile;
    }
    const TLaboratory now = laboratorySettings();
    for (const TLabOption& o : labOptions)
        out << o.label << ": " << now.*o.part << Qt::endl;
    return CliOk;
}
