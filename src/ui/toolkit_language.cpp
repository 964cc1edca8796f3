#include "ui/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

// The language file names the program knows, with the toolkit's locale of each.
QString toolkitLocaleOf(const QString& language) {
    if (language == QLatin1String("Italiano"))
        return QStringLiteral("it");
    return {};
}

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool applyToolkitLanguage(const QString& language) {
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    const QString locale = toolkitLocaleOf(language);
    if (locale.isEmpty())
        return language == QLatin1String("English");
    auto translator = std::make_unique<QTranslator>();
    // qtbase covers the dialogs and the standard buttons; without the package the program's own
    // keys still name the file dialog's buttons (ui/message_interface.cpp).
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    current = std::move(translator);
    return true;
}
