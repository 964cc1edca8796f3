#pragma once

#include "link/port_directory.h"
#include "link/sleeper.h"
#include "model/model_table.h"
#include "ui/control_snapshot.h"

#include "bench/calibration_procedure.h"
#include <QByteArray>

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>

class QAbstractButton;
class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolBar;
class TAboutForm;
class TCommThread;
class TInstrumentSession;
class TDevice;
class TDeviceSelectionForm;
class THistoryForm;
class TLiveTrendPanel;
class TMenuItem;
class TNTideData;
class TProgressBarIndicator;
class TRGaugeData;
class TSerializationForm;

// The main window: the connected instrument's tabs, its tool bar, menus and footer, and its life
// cycle from the first selection of an instrument to the end of the program. The implementation
// is split by concern: the frame and the life cycle here, the fill of the controls, the editing
// handlers, the language switch and the service functions in files of their own.
class TDeviceConfigurationForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TDeviceConfigurationForm(QWidget* parent = nullptr);
    ~TDeviceConfigurationForm() override;

    // The dialogs are created after the main window; they are handed over once they exist.
    void setDialogs(TDeviceSelectionForm* selection, TAboutForm* about,
                    TSerializationForm* serialization);

    // Called by the selection dialog with a new model object; the window owns it from then on.
    void takeDevice(std::unique_ptr<TDevice> newDevice);
    // Writes the serial number register (year offset in the high half) and has it kept.
    void writeSerial(std::int32_t yearOffset, std::int32_t serialNumber);
    // Applies the language and stores it; false when it could not be stored.
    bool setLanguage(const QString& language);

    // Life cycle and actions.
    void FormShow();
    void FormActivate();
    void FormClose();
    void connectDevice();
    void TimerSampligTimer();
    void UpdateActionExecute();
    void UploadActionExecute();
    void OpenActionExecute();
    void SaveActionExecute();
    void DisconnectActionExecute();
    void FwUpdateActionExecute();
    void StartDemoActionExecute();
    void StopDemoActionExecute();
    void ExitActionExecute();
    void AboutActionExecute();
    void ChangeLanguageActionExecute(QAction* sender);
    // The history of the connected instrument, and the explicit end of a calibration session
    // (device_configuration_form_history.cpp).
    void HistoryActionExecute();
    void FinishCalibrationActionExecute();

    // Data exchange between the record and the controls. formToData raises TError with the
    // text of the first field without fallback that fails; the fields before it are copied.
    void dataToForm();
    void formToData();
    void collectLedColour(int led, QAbstractButton* red, QAbstractButton* yellow,
                          QAbstractButton* green);

    // Configuration files (device_configuration_form_file.cpp). Both raise TError on failure;
    // the load raises before it changes the record.
    void saveTarvikConfiguration();
    void loadTarvikConfiguration();
    // "Apri..." after the file was read: applies a configuration text to the record and shows it.
    // Raises TError (the record is then unchanged).
    void loadConfigurationText(const QByteArray& text);
    // Loads a configuration from the history as "Apri..." loads a file; nothing is written to the
    // instrument. False, with the user told, when the text does not load or the window takes no
    // file now (a demo or an output calibration runs).
    bool restoreConfiguration(const QByteArray& text);
    // The configuration text of what the controls show, collected into a copy of the record; the
    // record itself does not change. Raises TError as formToData does.
    QByteArray shownConfigurationText();
    // Rewrite the linearisation table (the real values only when asked), the alarm threshold and
    // the rescale limits from the record in the current ranges.
    void showLinearisation(bool withRealValues);
    void showRescaleLimits();

    // Input, measuring unit and linearisation editing.
    void InRadioButtonClick();
    void MeasureUnitComboBoxChange();
    void UnitMeasureEditChange();
    void LinLimitEditChange();
    void RealValueEditChange();
    void RealValueEditRightButtonClick(QLineEdit* edit);
    void IngEditChange();
    void AlarmCheckBoxClick();
    void OutRadioButtonClick();
    void GenericClick();
    void OutFilterEditChange();
    // Focus repair of the numeric edits.
    void OnEnter(QLineEdit* edit);
    void OnExit(QLineEdit* edit);

    // LED bar: view mode, thresholds and colours.
    void ViewRadioButtonChange();
    void ResetButtonClick();
    void LedRadioButtonClick(QObject* sender);
    void updateLedScale();
    void showLedColour(int led);

    // Calibration of the input, the output and the flow linearisation, and the live readings
    // (device_configuration_form_calibration.cpp).
    void rGaugeInCalibrationButtonClick(QAbstractButton* button);
    void rGaugeOutCalibrationButtonClick(QAbstractButton* button);
    void nTideCalibrationButtonClick(QAbstractButton* button);
    void StopCalibrationButtonClick();
    void CalibrationButtonClick(QAbstractButton* button);
    void nTideReadDigButtonClick();
    void nTideReadIngButtonClick();
    // Locks (false) or frees the window while an output calibration runs.
    void setEditingEnabled(bool enabled);
    // The explicit finish of a calibration session is offered while one is open and no output
    // calibration runs.
    void updateFinishCalibrationAction();
    void endCalibrationBeforeLeaving();
    // The calibration procedure of the instrument and port the window holds; nullptr without.
    TCalibrationProcedure* calibration();
    // Drops it before the instrument or the port goes.
    void forgetCalibration();
    void outputCalibrationPoint(QLineEdit* edit, QWidget* stop, int point);

    // Service level and register console (device_configuration_form_service.cpp).
    void Psw1ActionExecute();
    void ReadButtonClick();
    void WriteButtonClick();

    // Enabling helpers shared by the tabs.
    void setTreeEnabled(QWidget* control, bool enabled);
    void showServiceControls(bool enabled);
    void LinearizationCheckBoxClick();
    void LedScaleCheckBoxClick();
    void RescaleCheckBoxClick();
    void PidCheckBoxClick();

    // State as other windows and the tests see it.
    TDevice* currentDevice() const { return device.get(); }
    TCommThread* currentCommThread() const { return commThread(); }
    bool isLoading() const { return loading; }
    bool isModified() const { return modified; }
    void setModified(bool value) { modified = value; }
    bool isServiceLevel() const { return serviceLevel; }
    bool isDevelopmentMode() const { return developmentMode; }
    bool isUpdateMode() const { return updateMode; }
    TProgressBarIndicator& progressIndicator() { return *progress; }

    // Read time-out of the connection's serial client; tests shorten it.
    int readTimeoutMs = 1000;
    // Where the instrument's COM name is looked up; tests give one without the machine's ports.
    TPortDirectory portDirectory;
    // The pauses (the second read pass, the pause after a disconnection) wait here; tests
    // install one that does not spend the time.
    TSleeper* sleeper = &systemSleeper();

signals:
    // The application is to end (no instrument chosen, "Esci"); the program leaves its loop.
    void applicationEnding();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the model's input tab shows at the current level.
    bool inputTabShown(const TModelRow& model) const;
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildPages();
    void buildFooter();
    void onSelectionClosed();
    void endApplication();
    void stopCommThread();
    void setDemoActionsRunning(bool running);
    // After the R-GAUGE pages were enabled as a whole (end of the demo, end of a calibration):
    // the PID options, the service level and the controls that stay disabled follow their own
    // rules again.
    void freeOptionControls();
    void updateDemoToolButton();
    QWidget* page(const char* name) const;
    void setTabVisible(QWidget* page, bool visible);
    template <class T> T* control(const char* name) const {
        return control<T>(QString::fromLatin1(name));
    }
    // A control by name and kind; a control the window lacks is an error of the program.
    template <class T> T* control(const QString& name) const {
        T* found = findChild<T*>(name);
        if (!found)
            missingControl(name);
        return found;
    }
    [[noreturn]] void missingControl(const QString& name) const;

    // The fill, step by step (device_configuration_form_fill.cpp).
    void fillRGauge();
    void fillNTide();
    void fillInputRange(int analogIn);
    void fillCustomUnit();
    void fillMeasureUnitPreset();
    void fillRealValues();
    void fillLedView();
    // Writes the scale ends into the two mirrors of the input tab.
    void showScaleMirrors(const QString& low, const QString& high);
    void setUnitLabels(const QString& unit);
    // The worker of the connected instrument's session; null while none is connected.
    TCommThread* commThread() const;
    // Writes the record to the instrument and shows what it echoed; a register that was not
    // written, or a store that was not acknowledged, is reported. True when all went through.
    bool writeRecord(bool store);
    // Connects the editing handlers to their controls (device_configuration_form_editing.cpp).
    void bindEditingHandlers();
    void bindLedHandlers();
    void bindCalibrationHandlers();
    void bindServiceHandlers();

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
    QLabel* FooterLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer* TimerSamplig = nullptr;
    std::unique_ptr<TProgressBarIndicator> progress;
    // The tab controls as built, put back before another instrument is shown.
    TControlSnapshot initialControls;

    TDeviceSelectionForm* selectionForm = nullptr;
    TAboutForm* aboutForm = nullptr;
    TSerializationForm* serializationForm = nullptr;
    // Created when first opened.
    std::unique_ptr<THistoryForm> historyForm;
    // The Live tab's trend; owned by its page.
    TLiveTrendPanel* liveTrend = nullptr;

    // Private fields of the window.
    // The port of the connected instrument: its worker and the identification.
    std::unique_ptr<TInstrumentSession> session;
    std::unique_ptr<TDevice> device;
    TRGaugeData* rGaugeData = nullptr;
    TNTideData* nTideData = nullptr;
    double inputMin = 0.0;
    double inputMax = 0.0;
    double scaleMin = 0.0;
    double scaleMax = 0.0;
    // The calibration of the instrument on the port, made at its first step.
    // What the calibration procedure tells the window: a word that could not be read or put back
    // is a message box; the steps' words show through the record the window then fills in.
    class TCalibrationBoxes : public TCalibrationFeedback {
    public:
        explicit TCalibrationBoxes(TDeviceConfigurationForm& window_) : window(window_) {}
        void configurationNotRead(std::uint8_t) override;
        void otherInstrument(TInstrumentCheck check) override;
        void outputNotRestored(const TNotRestored& n) override { notRestored = n; }
        void sessionFinished(qint64) override;
        std::optional<TNotRestored> notRestored;

    private:
        TDeviceConfigurationForm& window;
    };
    TCalibrationBoxes calibrationBoxes{*this};
    std::unique_ptr<TCalibrationProcedure> calibrationJob;
    const TDevice* calibrationDevice = nullptr;
    const TCommThread* calibrationThread = nullptr;
    QString inputUnit;
    bool loading = false;
    bool modified = false;
    QString configFileName;
    bool serviceLevel = false;
    bool developmentMode = false;
    bool updateMode = false;
    double enteredValue = 0.0;
    bool firstActivation = true;
    // The demo tool button is unusable for an N-TIDE whatever the action's state.
    bool demoToolButtonAllowed = true;
};
