/*
 * Reads and writes the history's user settings through QSettings under one organisation and
 * application pair that the window and the command-line tool share. historyConnectionFromSettings
 * builds the database connection from the History group, completing SQLite file names against the
 * default data folder; historyInstrumentOf and historyRegistersOf turn a device into what an entry
 * records. The technician and calibration defaults are read leniently and written only after the
 * settings pass the write checks, removing a key rather than storing an empty value.
 */
#include "history/history_store.h"

#include "link/checked_file.h"
#include "model/device.h"
#include "model/register_coding.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <cmath>

namespace {

// Every history key is read under this prefix; the laboratory keys have their own group.
const QString group = QStringLiteral("History/");

// The user settings of the window, which the command-line tool shares.
const QString organisation = QStringLiteral("Tarvik");
const QString application = QStringLiteral("Vestrima");

// A missing key and one holding only blanks both come back as an empty string.
QString stored(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(group + QLatin1String(key));
    return value.isValid() ? value.toString().trimmed() : QString();
}

} // namespace

THistoryInstrument historyInstrumentOf(TDevice& device, const QString& port) {
    THistoryInstrument instrument;
    instrument.model = device.modelKind;
    // The device's own model row is preferred; without one the row is looked up by the model kind,
    // and may still be absent.
    const TModelRow* row = device.model() ? device.model() : modelByKind(device.modelKind);
    // The name falls back from the row's name to the device's stored name to the name belonging to
    // the kind.
    instrument.modelName =
        row ? QString::fromLatin1(row->name)
            : (device.modelName.isEmpty() ? modelNameOfKind(device.modelKind) : device.modelName);
    // Without a model row the serial and revision registers are unknown, so both stay as
    // THistoryInstrument starts them.
    if (row) {
        instrument.serial = registerValue(device.variables, row->serialRegister);
        instrument.revision = registerValue(device.variables, row->revisionRegister);
    }
    // An empty port argument takes the device's own port name.
    instrument.port = port.isEmpty() ? device.portName : port;
    return instrument;
}

std::vector<THistoryRegister> historyRegistersOf(TDevice& device) {
    std::vector<THistoryRegister> out;
    out.reserve(device.variables.size());
    // One record per variable, in the device's order, with its number, value and validity as they
    // stand, valid or not.
    for (const TVariable& v : device.variables)
        out.push_back({v.number, v.value, v.valid});
    return out;
}

THistoryConnection historyConnectionFromSettings() {
    const QSettings settings(organisation, application);
    THistoryConnection c;
    const QString driver = stored(settings, "Driver");
    if (!driver.isEmpty())
        c.driver = driver.toUpper();
    c.database = stored(settings, "Database");
    c.host = stored(settings, "Host");
    bool ok = false;
    const int port = stored(settings, "Port").toInt(&ok);
    // Example: "5432" gives 5432, while "0", "70000" or "abc" give 0, which the store does not
    // pass on to the driver.
    c.port = ok && port > 0 && port < 65536 ? port : 0;
    c.user = stored(settings, "User");
    c.options = stored(settings, "Options");
    // A relative file name is taken in the data folder, not wherever the program was started.
    if (c.driver == QLatin1String("QSQLITE")) {
        if (c.database.isEmpty())
            c.database = defaultHistoryFile();
        else if (QDir::isRelativePath(c.database))
            c.database = QFileInfo(defaultHistoryFile()).dir().filePath(c.database);
    }
    return c;
}

QString defaultHistoryFile() {
    // The window (application "Vestrima" of "Tarvik") and the command-line tool (application
    // "vestrima-cli") must share one file, so the folder is named here rather than taken from
    // the application's own data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tarvik/Vestrima/history.sqlite");
}

QString historyTechnician() {
    const QSettings settings(organisation, application);
    return stored(settings, "Technician");
}

bool setHistoryTechnician(const QString& name) {
    // Either refusal means nothing is written and false is returned.
    if (!userSettingsWriteRefusal().isEmpty())
        return false;
    QSettings settings(organisation, application);
    if (!settingsWriteRefusal(settings).isEmpty())
        return false;
    settings.setValue(group + QStringLiteral("Technician"), name.trimmed());
    // Whether the settings could be written through decides the result.
    return syncPrivateSettings(settings);
}

TCalibrationDetails calibrationDetailDefaults() {
    const QSettings settings(organisation, application);
    TCalibrationDetails d;
    d.reference = stored(settings, "Reference");
    d.referenceCertificate = stored(settings, "ReferenceCertificate");
    // A date that is not ISO text gives an invalid QDate, which counts as no date.
    d.referenceDue = QDate::fromString(stored(settings, "ReferenceDue"), Qt::ISODate);
    // A value edited into something else by hand is no value.
    d.tolerance = toleranceFromText(stored(settings, "Tolerance"));
    bool ok = false;
    const double uncertainty = stored(settings, "ReferenceUncertainty").toDouble(&ok);
    // A negative, infinite or unreadable uncertainty is left unset rather than kept.
    if (ok && std::isfinite(uncertainty) && uncertainty >= 0)
        d.referenceUncertainty = uncertainty;
    d.decisionRule = decisionRuleFromText(stored(settings, "DecisionRule"));
    return d;
}

bool setCalibrationDetailDefaults(const TCalibrationDetails& details) {
    if (!userSettingsWriteRefusal().isEmpty())
        return false;
    QSettings settings(organisation, application);
    if (!settingsWriteRefusal(settings).isEmpty())
        return false;
    // An empty value removes the key, so reading it back yields an empty string just as for a key
    // never set.
    const auto keep = [&](const char* key, const QString& value) {
        const QString name = group + QLatin1String(key);
        if (value.isEmpty())
            settings.remove(name);
        else
            settings.setValue(name, value);
    };
    keep("Reference", details.reference.trimmed());
    keep("ReferenceCertificate", details.referenceCertificate.trimmed());
    keep("ReferenceDue",
         details.referenceDue.isValid() ? details.referenceDue.toString(Qt::ISODate) : QString());
    keep("Tolerance", details.tolerance ? toleranceText(*details.tolerance) : QString());
    // Twelve significant digits, so 0.05 is stored as "0.05".
    keep("ReferenceUncertainty", details.referenceUncertainty
                                     ? QString::number(*details.referenceUncertainty, 'g', 12)
                                     : QString());
    keep("DecisionRule",
         details.decisionRule ? decisionRuleText(*details.decisionRule) : QString());
    return syncPrivateSettings(settings);
}

TLaboratory laboratorySettings() {
    const QSettings settings(organisation, application);
    const auto value = [&](const char* key) {
        return settings.value(QStringLiteral("Laboratory/") + QLatin1String(key))
            .toString()
            .trimmed();
    };
    // Missing laboratory keys come back empty, trimmed like the rest.
    return {value("Name"), value("Address"), value("Accreditation"), value("Signatory")};
}

bool setLaboratorySettings(const TLaboratory& laboratory) {
    QSettings settings(organisation, application);
    // Here the check is QSettings' own status and writability; either failing means nothing is
    // written.
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    const auto keep = [&](const char* key, const QString& value) {
        const QString name = QStringLiteral("Laboratory/") + QLatin1String(key);
        // A value of only blanks removes the key as well; others are stored trimmed.
        if (value.trimmed().isEmpty())
            settings.remove(name);
        else
            settings.setValue(name, value.trimmed());
    };
    keep("Name", laboratory.name);
    keep("Address", laboratory.address);
    keep("Accreditation", laboratory.accreditation);
    keep("Signatory", laboratory.signatory);
    return syncPrivateSettings(settings);
}
