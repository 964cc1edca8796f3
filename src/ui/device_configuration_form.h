#pragma once

#include "link/port_directory.h"
#include "link/reply_timeout.h"
#include "link/sleeper.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/control_snapshot.h"
#include "ui/edit_state.h"
#include "ui/form_frame.h"
#include "ui/shown_values.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolBar;
class TAboutForm;
class TCalibrationPanel;
class TCommJob;
class TCommThread;
class TConfigFileActions;
class TDevice;
class TDeviceSelectionForm;
class THistoryView;
class TInputEditing;
class TInstrumentSession;
class TLedBar;
class TLiveTrendPanel;
class TMenuItem;
class TNTideData;
class TProgressBarIndicator;
class TRGaugeData;
class TRecordFill;
class TSerializationForm;
class TServicePanel;

// The main window's frame: its menus, tool bar and footer, the life cycle from the first
// selection of an instrument to the end of the program, the connected instrument and its record,
// and the record's tabs. The calibration panel, the service level, the file actions, the LED bar
// and the history view are parts of their own that work through the frame (TFormFrame). The
// frame's implementation is split by concern: the life cycle here, the fill and the collection of
// the controls, the editing handlers and the language switch in files of their own.
class TDeviceConfigurationForm : public QMainWindow, public TFormFrame {
    Q_OBJECT

public:
    explicit TDeviceConfigurationForm(QWidget* parent = nullptr);
    ~TDeviceConfigurationForm() override;

    // The dialogs are created after the main window; they are handed over once they exist.
    void setDialogs(TDeviceSelectionForm* selection, TAboutForm* about,
                    TSerializationForm* serialization);

    // Called by the selection dialog with a new model object; the window owns it from then on.
    void takeDevice(std::unique_ptr<TDevice> newDevice);
    // Writes the serial number register (year offset in the high half) and has it kept. The
    // worker does it; `done` gets the error text once it is over (empty when the instrument
    // took and kept the number). Without `done` an error goes to the application's error box.
    // Raises TError at once, with nothing sent, when no instrument can take the number now.
    void writeSerial(std::int32_t yearOffset, std::int32_t serialNumber,
                     std::function<void(const QString& error)> done = {});
    // Applies the language and stores it; false when it could not be stored.
    bool setLanguage(const QString& language);

    // Life cycle and actions.
    void FormShow();
    void FormActivate();
    void FormClose();
    void connectDevice();
    // Reads the whole table of the instrument and shows it; runs on the read timer's tick.
    void readInstrument();
    void UpdateActionExecute();
    void UploadActionExecute();
    void DisconnectActionExecute();
    void FwUpdateActionExecute();
    void StartDemoActionExecute();
    void StopDemoActionExecute();
    void ExitActionExecute();
    void AboutActionExecute();
    void ChangeLanguageActionExecute(QAction* sender);

    // Data exchange between the record and the controls. formToData raises TError with the text
    // of the first field without fallback that fails; the fields before it are copied.
    void dataToForm() override;
    void formToData() override;
    // "Apri..." after the file was read: applies a configuration text to the record and shows it.
    // Raises TError (the record is then unchanged).
    void loadConfigurationText(const QByteArray& text) override;
    // The configuration text of what the controls show, collected into a copy of the record; the
    // record itself does not change. Raises TError as formToData does.
    QByteArray shownConfigurationText() override;

    // State as the parts, other windows and the tests see it.
    QWidget* frameWindow() override { return this; }
    QAction* frameAction(const char* name) const override;
    TDevice* currentDevice() const override { return device.get(); }
    TCommThread* currentCommThread() const override { return commThread(); }
    TInstrumentCheck stillSameInstrument() override;
    TRGaugeData* rGaugeRecord() const override { return rGaugeData; }
    TNTideData* nTideRecord() const override { return nTideData; }
    bool isLoading() const override { return loading; }
    bool isModified() const override { return modified; }
    void setModified(bool value) override { modified = value; }
    bool isServiceLevel() const;
    // Whether the controls hold edits that have not reached the instrument: what they show,
    // collected as an upload would collect it, differs from what they showed after the last
    // read or upload (a file or a snapshot shown since is not held by the instrument), or the
    // last upload did not go through.
    bool hasUnsentEdits();
    bool settleUnsentEdits() override;
    bool writeRecord(bool store) override;
    void calibrationWritten() override;
    void showConnection() override;
    bool isDevelopmentMode() const override { return developmentMode; }
    TWindowState& windowState() override { return state; }
    void applyWindowState() override;
    bool isUpdateMode() const { return updateMode; }
    TScale shownScale() const override { return shownRanges().scale; }
    TShownRanges shownRanges() const override;
    TShownValues& shownNumbers() override { return shownValues; }
    QWidget* page(const char* name) const override;
    void setEditingEnabled(bool enabled) override;
    void setTabVisible(QWidget* page, bool visible) override;
    TProgressBarIndicator& progressIndicator() { return *progress; }

    // Read time-out of the connection's serial client; tests shorten it.
    int readTimeoutMs = replyTimeoutSetting();
    // Where the instrument's COM name is looked up; tests give one without the machine's ports.
    TPortDirectory portDirectory;
    // The pauses (the second read pass, the pause after a disconnection) wait here; tests
    // install one that does not spend the time.
    TSleeper* sleeper = &systemSleeper();

signals:
    // The application is to end (no instrument chosen, "Esci"); the program leaves its loop.
    void applicationEnding();
    // The window's job on the worker is over (finished, or dropped when the instrument was left).
    void windowJobEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildPages();
    void buildFooter();
    void onSelectionClosed();
    // The open dialogs asking for the details of a calibration session that has ended.
    QList<QDialog*> openCalibrationDetails() const;
    // After the instrument was left: the selection as at start.
    void showSelectionAgain();
    void endApplication();
    // Ends what runs on the instrument (an output calibration, a calibration session) before the
    // window leaves it.
    void leaveInstrument();
    // Leaves the instrument and shows the selection again (after "Disconnetti", after a firmware
    // update).
    void disconnectInstrument();
    // The upload as the action runs it: the store question, the collection, the writes. Raises
    // TError when a field does not convert; false when the writes did not all go through.
    bool uploadEdits();
    // The configuration text of what the controls show, collected without touching the window
    // (no repair of the points, no notices, no jump to a field); empty when a field does not
    // convert.
    std::optional<QByteArray> quietlyCollectedText();
    // The record with what the controls show collected into it; the record itself and the
    // modified flag stay as they were. Raises TError as formToData does; the quiet form returns
    // nullopt instead and leaves the window as it is.
    template <class Record> Record collectedCopy(Record*& record);
    template <class Record> std::optional<Record> quietlyCollectedCopy(Record*& record);
    void stopCommThread();
    // Sends the demo command on the worker; a command not confirmed is said in the bar.
    void sendDemo(bool on);
    // Turns back from a page whose tab is hidden, however it was reached.
    void keepShownPageInFront(int index);
    template <class T> T* control(TControlName name) const { return windowControl<T>(this, name); }
    template <class T, TPlainControlText S> T* control(const S& name) const {
        return windowControl<T>(this, TControlName::checked(QString(name)));
    }

    // The worker of the connected instrument's session; null while none is connected.
    TCommThread* commThread() const;

    // The window's own jobs on the worker (the read, the upload, the serial number): one at a
    // time. While it runs the actions are refused, the record's pages are locked when the job
    // works on the record, and a long job shows its progress in the bar with a Cancel button.
    // `finished` runs on the window's thread once the job is over, unless the window has left
    // the instrument meanwhile. False when no worker runs (nothing was asked).
    enum class TJobUse { Short, LocksRecord };
    bool startWindowJob(const std::shared_ptr<TCommJob>& job, TJobUse use,
                        std::function<void(TCommJob& done)> finished);
    void endWindowJob();
    // The instrument is left while a job runs: the job is cancelled and its end is ignored.
    void abandonWindowJob();
    // Keeps the event loop running until the window's job is over.
    void waitForWindowJob();
    void CancelJobButtonClick();
    // The upload's writes (and the store) as a job; `done` gets whether all went through.
    bool startWrite(bool store, std::function<void(bool ok)> done = {});

    // Actions.
    QAction* OpenAction = nullptr;
    QAction* SaveAction = nullptr;
    QAction* DisconnectAction = nullptr;
    QAction* UpdateAction = nullptr;
    QAction* StartDemoAction = nullptr;
    QAction* StopDemoAction = nullptr;
    QAction* UploadAction = nullptr;
    QAction* Psw1Action = nullptr;
    QAction* AboutAction = nullptr;
    QAction* ItalianAction = nullptr;
    QAction* EnglishAction = nullptr;
    QAction* ExitAction = nullptr;
    QAction* FwUpdateAction = nullptr;
    QAction* HistoryAction = nullptr;
    QAction* LaboratoryAction = nullptr;
    QAction* FinishCalibrationAction = nullptr;

    // Menu items that differ from their actions.
    TMenuItem* Italiano = nullptr;
    TMenuItem* English = nullptr;
    TMenuItem* Exit = nullptr;
    TMenuItem* FwUpdate = nullptr;
    TMenuItem* StartDemoMenuItem = nullptr;
    QMenu* Language = nullptr;
    QToolBar* ToolBar = nullptr;
    QWidget* StartDemoToolButton = nullptr;

    QTabWidget* PageControl = nullptr;
    // The last page in front whose tab was shown.
    QPointer<QWidget> pageInFront;
    QLabel* FooterLabel = nullptr;
    // The connected instrument, its port and whether the service level is open.
    QLabel* ConnectionLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    // Beside the bar while a read or an upload runs: stops it before its next exchange.
    QPushButton* CancelJobButton = nullptr;
    // The read after a connection and after "Aggiorna" runs on its tick.
    QTimer* readTimer = nullptr;
    std::unique_ptr<TProgressBarIndicator> progress;
    // The tab controls as built, put back before another instrument is shown.
    TControlSnapshot initialControls;

    TDeviceSelectionForm* selectionForm = nullptr;
    TAboutForm* aboutForm = nullptr;
    TSerializationForm* serializationForm = nullptr;
    // The Live tab's trend; owned by its page.
    TLiveTrendPanel* liveTrend = nullptr;

    // The port of the connected instrument: its worker and the identification.
    std::unique_ptr<TInstrumentSession> session;
    std::unique_ptr<TDevice> device;
    TRGaugeData* rGaugeData = nullptr;
    TNTideData* nTideData = nullptr;
    // What the numeric edits show, beside the record values they were shown from.
    TShownValues shownValues;
    bool loading = false;
    bool modified = false;
    // How the last transfer went, for the edit state (TEditState): whether the controls show
    // what the instrument holds or the last upload did not go through, whether the next fills
    // show what the instrument holds (a read, an upload's echoes) or a configuration it does not
    // hold yet (a file, a snapshot), and how the instrument came to hold it.
    TSentState sentState = TSentState::NothingShown;
    bool fillShowsInstrument = true;
    TAgreement agreement = TAgreement::AsRead;
    // The collection runs for the comparison only: it leaves the window as it is.
    bool quietCollection = false;
    bool developmentMode = false;
    bool updateMode = false;
    bool firstActivation = true;
    // The window was closed and has let its instrument go.
    bool closed = false;
    // Idle, reading, demo, output calibration or firmware, and the service level.
    TWindowState state;
    // The window's job on the worker, while one runs.
    std::shared_ptr<TCommJob> windowJob;
    // The record's pages a job locked, with whether each was enabled before.
    QList<QPair<QPointer<QWidget>, bool>> jobLockedPages;
    // The window was asked to close while a job ran: it closes once the job is over.
    bool closeAfterJob = false;

    // The window's parts; they go before the instrument and the worker they use.
    std::unique_ptr<TCalibrationPanel> calibrationPanel;
    std::unique_ptr<TServicePanel> servicePanel;
    std::unique_ptr<TConfigFileActions> fileActions;
    std::unique_ptr<TLedBar> ledBar;
    std::unique_ptr<THistoryView> historyView;
    std::unique_ptr<TInputEditing> inputEditing;
    std::unique_ptr<TRecordFill> recordFill;
    std::unique_ptr<TEditState> editState;
};
