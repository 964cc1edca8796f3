/*
 * Maps each history kind to the short name stored in the entries table and back, both directions
 * searching one shared table, so they agree for every listed kind; an unlisted kind gives an empty
 * name, an unknown name nullopt.
 */
#include "history/history_store.h"

#include <array>
#include <utility>

namespace {

constexpr std::array kindNames{
    std::pair{THistoryKind::Read, "read"},
    std::pair{THistoryKind::Upload, "upload"},
    std::pair{THistoryKind::Store, "store"},
    std::pair{THistoryKind::SerialNumber, "serial"},
    std::pair{THistoryKind::CalibrationStep, "calibration"},
    std::pair{THistoryKind::FirmwareUpdate, "firmware"},
};

} // namespace

QString historyKindName(THistoryKind kind) {
    for (const auto& [k, name] : kindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<THistoryKind> historyKindFromName(const QString& name) {
    for (const auto& [k, n] : kindNames) {
        if (name == QLatin1String(n))
            return k;
    }
    return std::nullopt;
}
