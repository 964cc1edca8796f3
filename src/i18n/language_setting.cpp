#include "i18n/language_setting.h"

#include "link/checked_file.h"

#include <QSettings>
#include <QVariant>

namespace {
const QString languageKey = QStringLiteral("Language");
}

QString readLanguage() {
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    return readLanguage(settings);
}

QString readLanguage(const QSettings& settings) {
    if (settings.status() != QSettings::NoError)
        return defaultLanguage;
    const QVariant value = settings.value(languageKey);
    // The settings also hold the ports and the service password, so their existence says
    // nothing about the language: only a stored text counts, an absent value is the default.
    // A stored empty text stays empty.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return defaultLanguage;
    return value.toString();
}

bool writeLanguage(const QString& language) {
    if (!userSettingsWriteRefusal().isEmpty())
        return false;
    QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    return writeLanguage(settings, language);
}

bool writeLanguage(QSettings& settings, const QString& language) {
    if (!settingsWriteRefusal(settings).isEmpty())
        return false;
    settings.setValue(languageKey, language);
    return syncPrivateSettings(settings);
}
