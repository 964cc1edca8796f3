// Configuration files from the window: "Apri..." and "Salva".

#include "ui/config_file_actions.h"

#include "config/config_file.h"
#include "link/errors.h"
#include "model/device.h"
#include "ui/application.h"
#include "ui/message_interface.h"
#include "ui/remembered_settings.h"

#include <QAction>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcConfigFile, "vestrima.ui.config")

const char* const ConfigFilter = "Tarvik configuration (*.cfg)";
const char* const ConfigSuffix = "cfg";

// A name chosen without an extension gets ".cfg"; a dot anywhere in the file name (not in its
// folder) counts as an extension, as the toolkit dialog counts it.
QString withConfigSuffix(const QString& path) {
    if (QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + QLatin1String(ConfigSuffix);
}

// "Vestrima (pump.old)" for .../pump.old.cfg: the file name without folder and last extension.
QString captionFor(const QString& path) {
    return QStringLiteral("Vestrima (%1)").arg(QFileInfo(path).completeBaseName());
}

// The dialog's title is the action's caption in the language in use, without its ellipsis.
QString dialogCaption(const QAction* action) {
    QString text = action->text().remove(QLatin1Char('&'));
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text.trimmed();
}

} // namespace

TConfigFileActions::TConfigFileActions(TFormFrame& frame_) : TWindowPart(frame_) {
    connect(frame.frameAction("OpenAction"), &QAction::triggered, this,
            guarded([this] { OpenActionExecute(); }));
    connect(frame.frameAction("SaveAction"), &QAction::triggered, this,
            guarded([this] { SaveActionExecute(); }));
}

void TConfigFileActions::SaveActionExecute() {
    if (!frame.currentDevice())
        return;
    QString path = messages().saveFileName(window(), dialogCaption(frame.frameAction("SaveAction")),
                                           configurationDialogStart(fileName),
                                           QString::fromLatin1(ConfigFilter),
                                           QString::fromLatin1(ConfigSuffix));
    if (path.isEmpty())
        return;
    rememberFolder(path);
    path = withConfigSuffix(path);
    fileName = path;
    // A failure goes to the action's error display; the caption keeps the last good file.
    saveTarvikConfiguration();
    window()->setWindowTitle(captionFor(path));
}

void TConfigFileActions::saveTarvikConfiguration() {
    // The file holds what the window shows; a field that does not convert ends the save
    // before the file is touched, with the field's own text.
    frame.formToData();
    TDevice* device = frame.currentDevice();
    if (!device)
        throw TError(QStringLiteral("Impossibile creare il file ") + fileName);
    saveConfiguration(*device, fileName);
}

void TConfigFileActions::OpenActionExecute() {
    if (!frame.currentDevice())
        return;
    // The file replaces what the controls show.
    if (!frame.settleUnsentEdits())
        return;
    QString path = messages().openFileName(window(), dialogCaption(frame.frameAction("OpenAction")),
                                           configurationDialogStart(fileName),
                                           QString::fromLatin1(ConfigFilter),
                                           QString::fromLatin1(ConfigSuffix));
    if (path.isEmpty())
        return;
    rememberFolder(path);
    // A name typed without extension means the .cfg file, unless a file has that very name.
    if (!QFileInfo::exists(path))
        path = withConfigSuffix(path);
    fileName = path;
    try {
        loadTarvikConfiguration();
    } catch (const TError& e) {
        // The user gets one notice for every reason; the reason goes to the log.
        qCWarning(lcConfigFile).noquote() << "configuration not loaded:" << e.message();
        showMessage(window(), "MSG_OTHER_DEVICE", "MSG_OTHER_DEVICE_C");
        return;
    }
    window()->setWindowTitle(captionFor(path));
    // Filled a second time, as the window has always done after a load.
    frame.dataToForm();
}

void TConfigFileActions::loadTarvikConfiguration() {
    if (!frame.currentDevice())
        throw TError(QStringLiteral("no instrument to load %1 into").arg(fileName));
    // Read and checked as a whole before the record changes: a refused file changes nothing.
    const QByteArray text = readConfigurationFile(fileName);
    try {
        frame.loadConfigurationText(text);
    } catch (const TConfigFileError& e) {
        throw TConfigFileError(e.reason, fileName + QStringLiteral(": ") + e.message());
    }
}
