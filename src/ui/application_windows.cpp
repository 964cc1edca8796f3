/*
 * Creates the program's forms, wires them to each other and decides how the link's notices reach
 * the user. The constructor builds the configuration and firmware forms first because the
 * selection and serialization forms take pointers to them, then hands the configuration form its
 * dialogs. The destructor removes the notice handler before anything else and destroys the forms
 * in exactly the reverse order of creation.
 */
#include "ui/application_windows.h"

#include "link/tarvik_client.h"
#include "ui/about_form.h"
#include "ui/device_configuration_form.h"
#include "ui/device_selection_form.h"
#include "ui/fw_update_form.h"
#include "ui/message_interface.h"
#include "ui/no_device_found_form.h"
#include "ui/serialization_form.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QThread>

namespace {
Q_LOGGING_CATEGORY(lcUi, "vestrima.ui")

// The link's notices (a register echo that differs from the value written) come up in a box.
// Transfers run on the user-interface thread; a notice from elsewhere can only be logged.
void showLinkNotice(const QString& text, const QString& caption) {
    // Without an application object there is no thread to compare against, so the notice goes to
    // the log.
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        messages().notify(QApplication::activeWindow(), text, caption);
    } else {
        qCWarning(lcUi).noquote() << caption << text;
    }
}
} // namespace

TApplicationWindows::TApplicationWindows() {
    deviceConfigurationForm = std::make_unique<TDeviceConfigurationForm>();
    fwUpdateForm = std::make_unique<TFwUpdateForm>();
    deviceSelectionForm = std::make_unique<TDeviceSelectionForm>(deviceConfigurationForm.get());
    deviceSelectionForm->setFwUpdateForm(fwUpdateForm.get());
    aboutForm = std::make_unique<TAboutForm>();
    serializationForm = std::make_unique<TSerializationForm>(deviceConfigurationForm.get());
    noDeviceFoundForm = std::make_unique<TNoDeviceFoundForm>();
    deviceConfigurationForm->setDialogs(deviceSelectionForm.get(), aboutForm.get(),
                                        serializationForm.get());
    setLinkNoticeHandler(showLinkNotice);
}

TApplicationWindows::~TApplicationWindows() {
    // Removed first, so a notice raised while the forms are destroyed can no longer reach
    // showLinkNotice.
    setLinkNoticeHandler(nullptr);
    noDeviceFoundForm.reset();
    serializationForm.reset();
    aboutForm.reset();
    deviceSelectionForm.reset();
    fwUpdateForm.reset();
    deviceConfigurationForm.reset();
}
