#pragma once

#include <QString>

class QSettings;

// The user's language, kept as the value "Language" of the per-user settings
// (QSettings("Tarvik", "Vestrima")).
inline const QString defaultLanguage = QStringLiteral("English");

// The stored language; "English" when nothing is stored or the value cannot be read as a text.
// Reading creates nothing.
QString readLanguage();
QString readLanguage(const QSettings& settings);

// Stores the language; false when it could not be written, the settings file then as it was.
// Nothing is shown. The settings file is kept readable by its owner only (syncPrivateSettings).
bool writeLanguage(const QString& language);
bool writeLanguage(QSettings& settings, const QString& language);
