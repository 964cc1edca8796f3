#include "firmware/fw_update.h"

#include "firmware/flash_command.h"
#include "link/comm_thread.h"
#include "link/sleeper.h"

#include <QCoreApplication>
#include <QFileInfo>

TFwUpdateProcedure::TFwUpdateProcedure(TCommThread& thread_, TModelKind modelKind_,
                                       TSleeper& sleeper_)
    : thread(thread_), modelKind(modelKind_), sleeper(sleeper_) {
    if (QCoreApplication::instance())
        programFolder = QCoreApplication::applicationDirPath();
    // Installed, FlashLoader/ is in share/vestrima beside bin/.
    if (!QFileInfo::exists(programFolder + "/FlashLoader") &&
        QFileInfo::exists(programFolder + "/../share/vestrima/FlashLoader"))
        programFolder += QStringLiteral("/../share/vestrima");
}

TFwUpdateProcedure::~TFwUpdateProcedure() {
    removeFolder(folder);
}

QString TFwUpdateProcedure::toolPath() const {
    return programFolder + QStringLiteral("/FlashLoader/STMFlashLoader.exe");
}

QString TFwUpdateProcedure::workingFolder() const {
    return programFolder + QStringLiteral("/FlashLoader/");
}

TFwUpdateProcedure::Choice TFwUpdateProcedure::choosePackage(const QString& packagePath) {
    removeFolder(folder);
    folder.clear();
    package = TFwPackageInfo();
    path = packagePath;
    folder = makeFirmwareTempFolder();
    try {
        extractFirmwarePackage(path, folder);
    } catch (...) {
        removeFolder(folder);
        folder.clear();
        throw;
    }
    if (!hasFirmwareMembers(folder))
        return Choice::MissingMembers;
    package = readFirmwareInfo(folder);
    if (!isValidFlashTemplate(package.command))
        return Choice::BadCommand;
    if (modelKind == TModelKind::NotSet)
        return Choice::Forced;
    return firmwareFitsModel(package.device, modelKind) ? Choice::Accepted : Choice::WrongDevice;
}

void TFwUpdateProcedure::enterLoader(TFwUpdateFeedback& ui) {
    ui.setProgress(0);
    const TModelRow* row = modelByKind(modelKind);
    const TLoaderEntry entry = row ? row->loaderEntry : TLoaderEntry::None;
    thread.setBootMode(true, entry);
    // Only an instrument switched by its modem lines needs the wait until its loader runs.
    if (entry != TLoaderEntry::ControlLines)
        return;
    ui.showMessage(QStringLiteral("MSG_STEP_1"), QStringLiteral("MSG_STEP_C"));
    // The instrument stops answering once its loader runs.
    for (;;) {
        bool ok = false;
        thread.readRegister(1, ok);
        if (!ok)
            break;
        if (!ui.keepWaiting())
            throw TFwUpdateInterrupted();
    }
    ui.setStatus(QStringLiteral("MSG_PAUSE"));
    for (int i = 0; i < 50; ++i) {
        ui.stepProgress();
        sleeper.sleepMs(250);
        if (!ui.keepWaiting())
            throw TFwUpdateInterrupted();
    }
    ui.showMessage(QStringLiteral("MSG_STEP_2"), QStringLiteral("MSG_STEP_C"));
}

TFwUpdateProcedure::FlashResult TFwUpdateProcedure::flash(TFwUpdateFeedback& ui) {
    // The image is not needed after this step, whatever its outcome.
    struct TFolderRemover {
        QString& folder;
        ~TFolderRemover() {
            removeFolder(folder);
            folder.clear();
        }
    } remover{folder};
    lastRun = TToolRun();
    thread.closePort();
    const QString tool = toolPath();
    const QString image = folder + QStringLiteral("/fw.hex");
    const auto arguments =
        flashArguments(package.command, tool, flashPortNumber(thread.requestedPort()), image);
    if (!arguments) {
        ui.showMessage(QStringLiteral("MSG_FW_ERROR"), QStringLiteral("MSG_FW_ERROR_C"));
        return FlashResult::BadCommand;
    }
    sleeper.sleepMs(2000);
    if (!QFileInfo::exists(tool) && !QFileInfo::exists(image)) {
        ui.showMessage(QStringLiteral("MSG_FW_ERROR"), QStringLiteral("MSG_FW_ERROR_C"));
        return FlashResult::NoFiles;
    }
    lastRun = runTool(tool, *arguments, workingFolder(), [&ui] { return ui.keepWaiting(); });
    if (lastRun.outcome == TToolRun::Outcome::Interrupted)
        throw TFwUpdateInterrupted();
    // A tool that did not run, or ended with an error, has not written the firmware: the
    // instrument still waits in its loader, which the user must be told.
    if (lastRun.outcome == TToolRun::Outcome::NotStarted) {
        ui.showMessage(QStringLiteral("MSG_FW_TOOL_START"), QStringLiteral("MSG_FW_TOOL_START_C"));
        return FlashResult::ToolNotStarted;
    }
    sleeper.sleepMs(1000);
    removeFolder(folder);
    if (!lastRun.succeeded()) {
        ui.showMessage(QStringLiteral("MSG_FW_TOOL_FAILED"),
                       QStringLiteral("MSG_FW_TOOL_FAILED_C"));
        return FlashResult::ToolFailed;
    }
    ui.showMessage(QStringLiteral("MSG_DISCONNECT_DEV"), QStringLiteral("MSG_DISCONNECT_DEV_C"));
    for (int i = 0; i < 50; ++i) {
        ui.stepProgress();
        sleeper.sleepMs(30);
    }
    ui.showMessage(QStringLiteral("MSG_CONNECT_DEV"), QStringLiteral("MSG_CONNECT_DEV_C"));
    return FlashResult::Done;
}
