// The language switch of the main window and of the dialogs.

#include "ui/device_configuration_form.h"

#include "i18n/language_setting.h"
#include "ui/about_form.h"
#include "ui/device_selection_form.h"
#include "ui/menu_item.h"
#include "ui/serialization_form.h"
#include "ui/translate_form.h"

void TDeviceConfigurationForm::setLanguage(const QString& language) {
    // Only the exact name "English" checks English; any other name is taken as Italian.
    const bool english = language == QLatin1String("English");
    English->setChecked(english);
    Italiano->setChecked(!english);

    TTranslator& translator = TTranslator::instance();
    translator.open(language);
    // Every dialog exists from the start, so all are translated even when not showing.
    translateForm(translator, this);
    if (serializationForm)
        translateForm(translator, serializationForm);
    if (aboutForm)
        translateForm(translator, aboutForm);
    if (selectionForm)
        translateForm(translator, selectionForm);
    writeLanguage(language);
}

void TDeviceConfigurationForm::ChangeLanguageActionExecute(QAction* sender) {
    setLanguage(sender == EnglishAction ? QStringLiteral("English") : QStringLiteral("Italiano"));
}
