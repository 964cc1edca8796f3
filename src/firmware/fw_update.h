#pragma once

#include "firmware/flash_command.h"
#include "firmware/fw_package.h"

#include <QString>
#include <cstdint>
#include <optional>

class TCommThread;
class TSleeper;

// What the update procedure needs of its window (or of the command-line tool): message boxes
// and the status text by message key, and the progress bar.
class TFwUpdateFeedback {
public:
    virtual ~TFwUpdateFeedback() = default;
    // A notice with an OK button: text "key", caption "key_C" (or captionKey when given).
    virtual void showMessage(const QString& key, const QString& captionKey) = 0;
    // The status label, repainted at once.
    virtual void setStatus(const QString& key) = 0;
    virtual void setProgress(int position) = 0;
    virtual void stepProgress() = 0;
    // Called between the reads of the loader wait and while the flash tool runs: a window
    // paints here. False stops the update (TFwUpdateInterrupted; a running tool is ended).
    virtual bool keepWaiting() { return true; }
    // True while stopping would flash nothing (the waits for the loader); false again before
    // the flash step, where stopping would leave a half-written instrument. A window offers
    // its Cancel only in between.
    virtual void setCancellable(bool cancellable) { (void)cancellable; }
    // True when what the flash tool prints on its standard output must go to the standard error
    // stream instead (the command-line tool's JSON output).
    virtual bool toolOutputAside() const { return false; }
};

// Raised when the update is stopped before its end (keepWaiting said no, or a sleeper of the
// command-line tool saw an interruption). The temporary folder goes with the procedure.
struct TFwUpdateInterrupted {
    enum class Stage {
        BeforeLoader, // still running its own firmware; the boot lines are back to normal
        InLoader,     // nothing flashed, but its loader runs until it is switched off and on
        Flashing,     // the flash tool was ended: the firmware may be half written
        Flashed,      // the flash tool had finished with success
    };
    Stage stage = Stage::Flashing;
};

// What the instrument says after a flash: whether it answered again, as which model, and its
// firmware revision before and after (when it could be read).
struct TFwReadBack {
    bool cameBack = false;
    TModelKind kind = TModelKind::NotSet;
    std::optional<std::uint32_t> before;
    std::optional<std::uint32_t> after;
};

// The firmware update without its window: choose a package, enter the loader, flash.
// The window drives it step by step; every wait goes through the sleeper.
class TFwUpdateProcedure {
public:
    enum class Choice {
        Accepted,       // fits the instrument: "Update" may start
        Forced,         // no model known: accepted without a check
        MissingMembers, // neither "update.cfg" nor "fw.hex": "MSG_FW_ERROR"
        BadCommand,     // the command template cannot be used: "MSG_FW_ERROR"
        WrongDevice,    // made for another model: "MSG_FW_DEVICE"
    };
    enum class FlashResult {
        Done,           // the tool ran and ended with status 0; the dialog closes
        NoFiles,        // neither the tool nor the image exists: "MSG_FW_ERROR"
        BadCommand,     // the command template cannot be used: "MSG_FW_ERROR"
        ToolNotStarted, // the tool is missing or cannot be run: "MSG_FW_TOOL_START"
        ToolFailed,     // the tool ended with an error or ran too long: "MSG_FW_TOOL_FAILED"
        BadPort,        // the port has no number the tool can be given: "MSG_FW_ERROR"
    };
    // What keeps a chosen package from being flashed, checked before the instrument is put
    // into its loader: an instrument left running its firmware is better off than one waiting
    // in a loader that nothing will write.
    enum class Readiness {
        Ready,
        BadPort,    // the port is not COM<n>, and the tool takes a port number
        NoTool,     // the flash tool is missing or cannot be run
        NoImage,    // the package holds no fw.hex
        BadCommand, // the command template cannot be used
        // The COM name stands for a port on the network (rfc2217:// or socket://), which the
        // flash tool cannot open: it writes only through a serial device of this computer.
        NetworkPort,
    };

    // NotSet for a forced update: nothing answered, so no model is known.
    TFwUpdateProcedure(TCommThread& thread, TModelKind modelKind, TSleeper& sleeper);
    // The extracted package goes with the procedure, whatever became of it.
    ~TFwUpdateProcedure();
    TFwUpdateProcedure(const TFwUpdateProcedure&) = delete;
    TFwUpdateProcedure& operator=(const TFwUpdateProcedure&) = delete;

    // Folder of the program: a flash tool put there is its "FlashLoader/STMFlashLoader.exe".
    // Empty: the folder of the running program, and the installed stm32flash wrapper after it.
    void setProgramFolder(const QString& folder) { programFolder = folder; }
    // The flash tool for this update, before the user setting and the program's own.
    void setToolPath(const QString& path) { givenTool = path; }

    // Extracts the package into a new temporary folder and checks it; the folder of an earlier
    // choice is removed. Raises TError for a package that cannot be read or is refused.
    Choice choosePackage(const QString& path);

    // Whether the chosen package can be flashed on the thread's port with the chosen tool.
    Readiness readiness() const;

    // Notes the firmware revision of a known model, then boot mode on and, for the R-GAUGE and
    // K-BAROSTAT, the wait for the loader. Stopped during the wait, it puts the boot lines back.
    void enterLoader(TFwUpdateFeedback& ui);
    // Closes the port, runs the flash tool, removes the temporary folder. Only a tool that
    // ran and ended with status 0 counts as Done; for ToolNotStarted and ToolFailed the
    // instrument is left in its loader and the caller says so.
    FlashResult flash(TFwUpdateFeedback& ui);
    // How the last run of the tool ended.
    const TToolRun& toolRun() const { return lastRun; }
    // After a done flash: opens the port again and asks the instrument for its model and
    // revision, a few times, as it starts its new firmware after the power cycle.
    TFwReadBack readBack(TFwUpdateFeedback& ui);
    // Attempts of readBack and the pause after an unanswered one: the instrument has about ten
    // seconds to start, as long as its loader takes to start.
    static constexpr int ReadBackAttempts = 10;
    static constexpr int ReadBackPauseMs = 1000;

    // The flash tool chosen now (see flash_tool.h); it runs in its own folder.
    QString toolPath() const;
    const TFwPackageInfo& info() const { return package; }
    const QString& tempFolder() const { return folder; }
    const QString& packagePath() const { return path; }
    TModelKind kind() const { return modelKind; }

private:
    TCommThread& thread;
    TModelKind modelKind;
    TSleeper& sleeper;
    QString programFolder;
    QString givenTool;
    QString path;
    QString folder;
    TFwPackageInfo package;
    TToolRun lastRun;
    std::optional<std::uint32_t> revisionBefore;
};
