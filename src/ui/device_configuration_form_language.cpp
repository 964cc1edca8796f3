// The language switch of the main window and of the dialogs.

#include "ui/device_configuration_form.h"

#include "i18n/language_setting.h"
#include "ui/about_form.h"
#include "ui/device_selection_form.h"
#include "ui/menu_item.h"
#include "ui/message_interface.h"
#include "ui/serialization_form.h"
#include "ui/toolkit_language.h"
#include "ui/translate_form.h"

#include <QSettings>

bool TDeviceConfigurationForm::setLanguage(const QString& language) {
    // Only the exact name "English" checks English; any other name is taken as Italian.
    const bool english = language == QLatin1String("English");
    English->setChecked(english);
    Italiano->setChecked(!english);
    shownValues.setLanguage(language);

    TTranslator& translator = TTranslator::instance();
    translator.open(language);
    applyToolkitLanguage(language);
    // Every dialog exists from the start, so all are translated even when not showing.
    translateForm(translator, this);
    if (serializationForm)
        translateForm(translator, serializationForm);
    if (aboutForm)
        translateForm(translator, aboutForm);
    if (selectionForm)
        translateForm(translator, selectionForm);
    showConnection();
    return writeLanguage(language);
}

void TDeviceConfigurationForm::ChangeLanguageActionExecute(QAction* sender) {
    if (setLanguage(sender == EnglishAction ? QStringLiteral("English")
                                            : QStringLiteral("Italiano")))
        return;
    // The user chose it and expects it at the next start; say that it will not be there.
    const TTranslator& t = TTranslator::instance();
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    messages().notify(this, t.message("MSG_LANGUAGE_NOT_SAVED").arg(settings.fileName()),
                      t.message("MSG_LANGUAGE_NOT_SAVED_C"));
}
