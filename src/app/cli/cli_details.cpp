#include "app/cli/cli_details.h"

#include "config/excerpt.h"

#include <cmath>
#include <functional>

namespace {

// Why the value is not good for the option; empty when it is stored.
using TTake = std::function<QString(const QString& value, TCalibrationDetails& details)>;

TTake text(QString TCalibrationDetails::*member) {
    return [member](const QString& value, TCalibrationDetails& d) {
        if (!(d.*member).isEmpty())
            return QStringLiteral("given twice");
        if (value.trimmed().isEmpty())
            return QStringLiteral("needs a text");
        d.*member = value;
        return QString();
    };
}

TTake date(QDate TCalibrationDetails::*member) {
    return [member](const QString& value, TCalibrationDetails& d) {
        if ((d.*member).isValid())
            return QStringLiteral("given twice");
        const QDate parsed = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
        if (!parsed.isValid())
            return QStringLiteral("takes a date as YYYY-MM-DD, not \"%1\"").arg(excerpt(value));
        d.*member = parsed;
        return QString();
    };
}

TTake number(std::optional<double> TCalibrationDetails::*member, double low, double high) {
    return [member, low, high](const QString& value, TCalibrationDetails& d) {
        if (d.*member)
            return QStringLiteral("given twice");
        bool ok = false;
        const double parsed = value.toDouble(&ok);
        if (!ok || !std::isfinite(parsed) || parsed < low || parsed > high)
            return QStringLiteral("takes a number from %1 to %2, not \"%3\"")
                .arg(low)
                .arg(high)
                .arg(excerpt(value));
        d.*member = parsed;
        return QString();
    };
}

QString tolerance(const QString& value, TCalibrationDetails& d) {
    if (d.tolerance)
        return QStringLiteral("given twice");
    bool ok = false;
    const uint parsed = value.toUInt(&ok);
    // A calibration word has 16 bits.
    if (!ok || parsed > 0xFFFF || value.startsWith(QLatin1Char('+')))
        return QStringLiteral("takes a whole number of counts from 0 to 65535, not \"%1\"")
            .arg(excerpt(value));
    d.tolerance = parsed;
    return QString();
}

struct TOption {
    const char* name;
    TTake take;
};

const std::vector<TOption>& options() {
    static const std::vector<TOption> all{
        {"--reference", text(&TCalibrationDetails::reference)},
        {"--reference-certificate", text(&TCalibrationDetails::referenceCertificate)},
        {"--reference-due", date(&TCalibrationDetails::referenceDue)},
        {"--temperature", number(&TCalibrationDetails::temperature, -100, 200)},
        {"--humidity", number(&TCalibrationDetails::humidity, 0, 100)},
        {"--tolerance", tolerance},
        {"--remarks", text(&TCalibrationDetails::remarks)},
        {"--next-calibration", date(&TCalibrationDetails::nextCalibration)},
        {"--customer", text(&TCalibrationDetails::customer)},
        {"--procedure", text(&TCalibrationDetails::procedure)},
    };
    return all;
}

} // namespace

bool takeDetailOption(const QStringList& args, qsizetype& i, TCalibrationDetails& details,
                      QString& why) {
    const QString& a = args[i];
    for (const TOption& o : options()) {
        const QString name = QLatin1String(o.name);
        QString value;
        qsizetype next = i + 1;
        if (a == name) {
            if (i + 1 >= args.size()) {
                why = QStringLiteral("%1 needs a value").arg(name);
                return true;
            }
            value = args[i + 1];
            next = i + 2;
        } else if (a.startsWith(name + QLatin1Char('='))) {
            value = a.mid(name.size() + 1);
        } else {
            continue;
        }
        const QString problem = o.take(value, details);
        if (!problem.isEmpty())
            why = name + QLatin1Char(' ') + problem;
        i = next - 1; // the caller's loop steps past the last word taken
        return true;
    }
    return false;
}
