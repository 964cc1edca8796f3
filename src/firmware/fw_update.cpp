#include "firmware/fw_update.h"

#include "firmware/flash_command.h"
#include "firmware/flash_tool.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "link/network_port_name.h"
#include "link/progress.h"
#include "link/sleeper.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace {

// The update's exchanges run on the communication worker. While one is on the wire the front end
// goes on: the window paints and takes its Cancel (seen at the procedure's next check), the
// command-line tool notes its signals. The worker's wait asks the indicator about every 20 ms.
class TWaitingIndicator : public TProgressIndicator {
public:
    explicit TWaitingIndicator(TFwUpdateFeedback& ui_) : ui(ui_) {}
    void setPosition(int) override {}
    void stepIt() override {}
    void setBarRed() override {}
    bool cancelRequested() override {
        ui.keepWaiting();
        return false;
    }

private:
    TFwUpdateFeedback& ui;
};

void runWaiting(TCommThread& thread, const std::shared_ptr<TCommJob>& job, TFwUpdateFeedback& ui) {
    TWaitingIndicator waiting(ui);
    thread.run(job, &waiting);
}

std::uint32_t readRegister(TCommThread& thread, std::uint8_t number, bool& ok,
                           TFwUpdateFeedback& ui) {
    const std::shared_ptr<TCommJob> job = TCommThread::readRegisterJob(number);
    runWaiting(thread, job, ui);
    ok = job->ok;
    return job->value;
}

void setBootMode(TCommThread& thread, bool boot, TLoaderEntry entry, TFwUpdateFeedback& ui) {
    const auto job = std::make_shared<TCommJob>(
        TJobKind::Custom, TJobLane::User,
        [boot, entry](TCommThread& link, TCommJob&, TProgressIndicator&) {
            link.setBootMode(boot, entry);
        });
    runWaiting(thread, job, ui);
    if (job->outcome() == TJobOutcome::Failed)
        throw TError(job->error);
}

std::optional<std::uint32_t> identify(TCommThread& thread, TFwUpdateFeedback& ui) {
    const auto job =
        std::make_shared<TCommJob>(TJobKind::Custom, TJobLane::User,
                                   [](TCommThread& link, TCommJob& self, TProgressIndicator&) {
                                       const std::optional<std::uint32_t> code = link.identify();
                                       self.ok = code.has_value();
                                       self.value = code.value_or(0);
                                   });
    runWaiting(thread, job, ui);
    return job->ok ? std::optional<std::uint32_t>(job->value) : std::nullopt;
}

// Until the worker has the port open again, or the deadline passed (false).
bool waitUntilOpen(TCommThread& thread, std::chrono::steady_clock::time_point deadline,
                   TFwUpdateFeedback& ui) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (thread.waitUntilOpen(std::min(deadline, now + std::chrono::milliseconds(20))))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ui.keepWaiting();
    }
}

} // namespace

TFwUpdateProcedure::TFwUpdateProcedure(TCommThread& thread_, TModelKind modelKind_,
                                       TSleeper& sleeper_)
    : thread(thread_), modelKind(modelKind_), sleeper(sleeper_) {}

TFwUpdateProcedure::~TFwUpdateProcedure() {
    removeFolder(folder);
}

QString TFwUpdateProcedure::toolPath() const {
    return chooseFlashTool(flashToolPlaces(givenTool, programFolder)).path;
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
    // An empty command is refused once "Update" is asked for (readiness), before the loader;
    // until then a package without update.cfg is judged by its model like any other.
    if (!package.command.trimmed().isEmpty() && !isValidFlashTemplate(package.command))
        return Choice::BadCommand;
    if (modelKind == TModelKind::NotSet)
        return Choice::Forced;
    return firmwareFitsModel(package.device, modelKind) ? Choice::Accepted : Choice::WrongDevice;
}

TFwUpdateProcedure::Readiness TFwUpdateProcedure::readiness() const {
    if (!isValidFlashTemplate(package.command))
        return Readiness::BadCommand;
    if (folder.isEmpty() || !QFileInfo(folder + QStringLiteral("/fw.hex")).isFile())
        return Readiness::NoImage;
    if (flashPortNumber(thread.requestedPort()).isEmpty())
        return Readiness::BadPort;
    if (looksLikeNetworkPort(thread.requestedDevice()))
        return Readiness::NetworkPort;
    const QFileInfo tool(toolPath());
    if (!tool.isFile() || !tool.isExecutable())
        return Readiness::NoTool;
    return Readiness::Ready;
}

void TFwUpdateProcedure::enterLoader(TFwUpdateFeedback& ui) {
    ui.setProgress(0);
    const TModelRow* row = modelByKind(modelKind);
    const TLoaderEntry entry = row ? row->loaderEntry : TLoaderEntry::None;
    // The revision the instrument runs now, to tell the user what the update changed.
    revisionBefore.reset();
    if (row) {
        bool ok = false;
        const std::uint32_t revision = readRegister(thread, row->revisionRegister, ok, ui);
        if (ok)
            revisionBefore = revision;
    }
    setBootMode(thread, true, entry, ui);
    // Only an instrument switched by its modem lines needs the wait until its loader runs.
    if (entry != TLoaderEntry::ControlLines)
        return;
    // Stopped before the flash step (the user's Cancel, a signal in a wait), the instrument
    // gets its normal boot lines back: switched off and on, it starts its own firmware again.
    using Stage = TFwUpdateInterrupted::Stage;
    Stage stage = Stage::BeforeLoader;
    try {
        ui.showMessage(QStringLiteral("MSG_STEP_1"), QStringLiteral("MSG_STEP_C"));
        // The instrument stops answering once its loader runs; until the user switches it off
        // and on that takes as long as the user takes, so the user can give up here.
        ui.setStatus(QStringLiteral("MSG_WAIT_LOADER"));
        ui.setCancellable(true);
        for (;;) {
            bool ok = false;
            readRegister(thread, 1, ok, ui);
            if (!ok)
                break;
            if (!ui.keepWaiting())
                throw TFwUpdateInterrupted{stage};
        }
        stage = Stage::InLoader;
        ui.setStatus(QStringLiteral("MSG_PAUSE"));
        for (int i = 0; i < 50; ++i) {
            ui.stepProgress();
            sleeper.sleepMs(250);
            if (!ui.keepWaiting())
                throw TFwUpdateInterrupted{stage};
        }
        ui.setCancellable(false);
        ui.showMessage(QStringLiteral("MSG_STEP_2"), QStringLiteral("MSG_STEP_C"));
    } catch (const TFwUpdateInterrupted&) {
        ui.setCancellable(false);
        setBootMode(thread, false, entry, ui);
        throw TFwUpdateInterrupted{stage};
    }
}

TFwReadBack TFwUpdateProcedure::readBack(TFwUpdateFeedback& ui) {
    TFwReadBack result;
    result.before = revisionBefore;
    const QString port = thread.requestedPort();
    if (port.isEmpty())
        return result;
    ui.setStatus(QStringLiteral("MSG_FW_READ_BACK"));
    // The flash step closed the port for the tool; opening it again also puts the boot lines
    // of an R-GAUGE or K-BAROSTAT back to normal.
    thread.setPort(port);
    for (int attempt = 0; attempt < ReadBackAttempts; ++attempt) {
        if (attempt > 0) {
            try {
                sleeper.sleepMs(ReadBackPauseMs);
            } catch (const TFwUpdateInterrupted&) {
                throw TFwUpdateInterrupted{TFwUpdateInterrupted::Stage::Flashed};
            }
            if (!ui.keepWaiting())
                break;
        }
        if (!waitUntilOpen(
                thread,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadBackPauseMs), ui))
            continue;
        const std::optional<std::uint32_t> code = identify(thread, ui);
        const TModelRow* row = code ? modelByIdentCode(*code) : nullptr;
        if (!row)
            continue;
        bool ok = false;
        const std::uint32_t revision = readRegister(thread, row->revisionRegister, ok, ui);
        if (!ok)
            continue;
        result.cameBack = true;
        result.kind = row->kind;
        result.after = revision;
        break;
    }
    return result;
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
    const QString port = thread.requestedPort();
    const QString portNumber = flashPortNumber(port);
    if (portNumber.isEmpty()) {
        ui.showMessage(QStringLiteral("MSG_FW_ERROR"), QStringLiteral("MSG_FW_ERROR_C"));
        return FlashResult::BadPort;
    }
    const auto arguments = flashArguments(package.command, tool, portNumber, image);
    if (!arguments) {
        ui.showMessage(QStringLiteral("MSG_FW_ERROR"), QStringLiteral("MSG_FW_ERROR_C"));
        return FlashResult::BadCommand;
    }
    // The values the program stands behind, whatever else the package's template says: a tool
    // that names the device itself (the stm32flash wrapper) takes the device and the image from
    // here, never from words of the template.
    TToolStart start;
    start.environment = {
        {"VESTRIMA_FLASH_PORT", port.toUtf8()},
        {"VESTRIMA_FLASH_DEVICE", QFile::encodeName(thread.requestedDevice())},
        {"VESTRIMA_FLASH_IMAGE", QFile::encodeName(image)},
    };
    start.outputToErrorStream = ui.toolOutputAside();
    start.timeLimitMs = flashToolTimeLimitMs();
    try {
        sleeper.sleepMs(2000);
    } catch (const TFwUpdateInterrupted&) {
        throw TFwUpdateInterrupted{TFwUpdateInterrupted::Stage::InLoader};
    }
    if (!QFileInfo::exists(tool) && !QFileInfo::exists(image)) {
        ui.showMessage(QStringLiteral("MSG_FW_ERROR"), QStringLiteral("MSG_FW_ERROR_C"));
        return FlashResult::NoFiles;
    }
    // The tool runs in its own folder.
    lastRun = runTool(
        tool, *arguments, QFileInfo(tool).absolutePath() + QLatin1Char('/'),
        [&ui] { return ui.keepWaiting(); }, start);
    if (lastRun.outcome == TToolRun::Outcome::Interrupted)
        throw TFwUpdateInterrupted{TFwUpdateInterrupted::Stage::Flashing};
    // A tool that did not run, or ended with an error, has not written the firmware: the
    // instrument still waits in its loader, which the user must be told.
    if (lastRun.outcome == TToolRun::Outcome::NotStarted) {
        ui.showMessage(QStringLiteral("MSG_FW_TOOL_START"), QStringLiteral("MSG_FW_TOOL_START_C"));
        return FlashResult::ToolNotStarted;
    }
    try {
        sleeper.sleepMs(1000);
        removeFolder(folder);
        if (!lastRun.succeeded()) {
            ui.showMessage(QStringLiteral("MSG_FW_TOOL_FAILED"),
                           QStringLiteral("MSG_FW_TOOL_FAILED_C"));
            return FlashResult::ToolFailed;
        }
        ui.showMessage(QStringLiteral("MSG_DISCONNECT_DEV"),
                       QStringLiteral("MSG_DISCONNECT_DEV_C"));
        for (int i = 0; i < 50; ++i) {
            ui.stepProgress();
            sleeper.sleepMs(30);
        }
        ui.showMessage(QStringLiteral("MSG_CONNECT_DEV"), QStringLiteral("MSG_CONNECT_DEV_C"));
    } catch (const TFwUpdateInterrupted&) {
        throw TFwUpdateInterrupted{lastRun.succeeded() ? TFwUpdateInterrupted::Stage::Flashed
                                                       : TFwUpdateInterrupted::Stage::Flashing};
    }
    return FlashResult::Done;
}
