#include "ui/device_configuration_form.h"

#include "bench/instrument_setup.h"
#include "config/serial_number.h"
#include "i18n/language_setting.h"
#include "i18n/translator.h"
#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "link/errors.h"
#include "model/device.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/register_coding.h"
#include "model/rgauge_data.h"
#include "model/working_copy.h"
#include "session/instrument_session.h"
#include "ui/about_form.h"
#include "ui/accessible_names.h"
#include "ui/action_icons.h"
#include "ui/action_keys.h"
#include "ui/application.h"
#include "ui/calibration_details_form.h"
#include "ui/calibration_panel.h"
#include "ui/config_file_actions.h"
#include "ui/device_selection_form.h"
#include "ui/edit_state.h"
#include "ui/fw_update_form.h"
#include "ui/history_recorder.h"
#include "ui/history_view.h"
#include "ui/input_editing.h"
#include "ui/led_bar.h"
#include "ui/live_trend_panel.h"
#include "ui/menu_item.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/progress_bar_indicator.h"
#include "ui/record_fill.h"
#include "ui/record_views.h"
#include "ui/remembered_settings.h"
#include "ui/serialization_form.h"
#include "ui/service_panel.h"
#include "ui/start_options.h"
#include "ui/tab_builders.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int ClientWidth = 681;
constexpr int ClientHeight = 464;
constexpr int FooterHeight = 25;
constexpr int ProgressBarWidth = 232;
constexpr int DisconnectPauseMs = 200;

const char* const ProgramName = "Vestrima";

// The tab sheets in their order in the page control, with their captions before translation.
struct TTabSheetSpec {
    const char* name;
    const char* caption;
    void (*build)(QWidget*);
};
constexpr TTabSheetSpec TabSheets[] = {
    {"rGaugeInputTabSheet", "Ingresso", buildRGaugeInputTab},
    {"rGaugeOutputTabSheet", "Uscita", buildRGaugeOutputTab},
    {"rGaugeConfigurationTabSheet", "Configurazione", buildRGaugeConfigurationTab},
    {"nTideInputTabSheet", "Ingresso", buildNTideInputTab},
    {"nTideOutputTabSheet", "Uscita", buildNTideOutputTab},
    {"nTideLiveTabSheet", "Live", buildNTideLiveTab},
    {"ServiceTabSheet", "Service", buildServiceTab},
};

// A copy of the instrument's registers and record for a job on the worker: the window's own
// object stays with the window's thread while the job runs. It keeps the window's sleeper (the
// pause between a read's two passes; tests install one that does not wait).
std::shared_ptr<TDevice> jobCopyOf(TDevice& device) {
    std::shared_ptr<TDevice> copy = workingCopyOf(device);
    if (copy)
        copy->sleeper = device.sleeper;
    return copy;
}

} // namespace

TDeviceConfigurationForm::TDeviceConfigurationForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("DeviceConfigurationForm");
    setWindowTitle(ProgramName);
    // A sizeable window with a minimise box but no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Segoe UI 8 pt is not on every Linux desktop; the system's font reads best there.

    buildActions();
    buildMenus();
    buildToolBar();

    auto* central = new QWidget(this);
    central->setObjectName("ClientPanel");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(central);
    buildPages();
    buildFooter();
    ledBar = std::make_unique<TLedBar>(*this);
    calibrationPanel = std::make_unique<TCalibrationPanel>(*this);
    // The Live tab's trend reads through the worker of whatever instrument the window holds.
    liveTrend = new TLiveTrendPanel(page("nTideLiveTabSheet"), [this] {
        return TLiveTrendPanel::TSource{device.get(), commThread()};
    });
    servicePanel = std::make_unique<TServicePanel>(*this);
    fileActions = std::make_unique<TConfigFileActions>(*this);
    historyView = std::make_unique<THistoryView>(*this);
    inputEditing = std::make_unique<TInputEditing>(*this, *ledBar, *servicePanel);
    recordFill = std::make_unique<TRecordFill>(*this, *inputEditing, *ledBar);
    std::vector<QWidget*> pages;
    for (const TTabSheetSpec& spec : TabSheets)
        pages.push_back(page(spec.name));
    initialControls.capture(pages);
    column->addWidget(PageControl, 1);
    // Takes the room of the hidden page control, so the footer stays at the bottom.
    column->addStretch(0);
    column->addWidget(findChild<QWidget*>("FooterPanel"));

    readTimer = new QTimer(this);
    readTimer->setObjectName("TimerSamplig");
    readTimer->setInterval(1);
    readTimer->setSingleShot(true);
    connect(readTimer, &QTimer::timeout, this, guarded([this] { readInstrument(); }));

    editState = std::make_unique<TEditState>(
        *this, TEditState::TFlags{sentState, fillShowsInstrument, agreement},
        TEditState::TCollectors{[this] { return quietlyCollectedText(); },
                                [this] { return quietlyCollectedCopy(rGaugeData); },
                                [this] { return quietlyCollectedCopy(nTideData); }},
        *progress);

    // The client area the tabs were laid out for; the menu bar comes on top of it. Centred on the
    // screen.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    keepWindowPlace(this, PageControl);
    nameControlsForAccessibility(this);
}

TDeviceConfigurationForm::~TDeviceConfigurationForm() {
    // The worker must not outlive the objects it uses.
    stopCommThread();
}

void TDeviceConfigurationForm::setDialogs(TDeviceSelectionForm* selection, TAboutForm* about,
                                          TSerializationForm* serialization) {
    selectionForm = selection;
    aboutForm = about;
    serializationForm = serialization;
    if (selectionForm) {
        connect(selectionForm, &QDialog::finished, this, guarded([this] { onSelectionClosed(); }));
    }
}

void TDeviceConfigurationForm::buildActions() {
    struct TActionSpec {
        QAction** field;
        const char* name;
        const char* caption;
        int icon;
    };
    const TActionSpec specs[] = {
        {&OpenAction, "OpenAction", "Apri...", 1},
        {&SaveAction, "SaveAction", "Salva", 2},
        {&DisconnectAction, "DisconnectAction", "Disconnetti", 0},
        {&UpdateAction, "UpdateAction", "Aggiorna", 3},
        {&StartDemoAction, "StartDemoAction", "Avvia modalità demo", 5},
        {&StopDemoAction, "StopDemoAction", "Ferma modalità demo", 6},
        {&UploadAction, "UploadAction", "Upload", 4},
        {&Psw1Action, "Psw1Action", "Password di 1° livello", 7},
        {&AboutAction, "AboutAction", "About", -1},
        {&ItalianAction, "ItalianAction", "Italiano", -1},
        {&EnglishAction, "EnglishAction", "English", -1},
        {&ExitAction, "ExitAction", "ExitAction", -1},
        {&FwUpdateAction, "FwUpdateAction", "FwUpdateAction", 11},
        {&HistoryAction, "HistoryAction", "Storico...", -1},
        {&LaboratoryAction, "LaboratoryAction", "Laboratorio...", -1},
        {&FinishCalibrationAction, "FinishCalibrationAction", "Termina calibrazione", -1},
    };
    for (const TActionSpec& spec : specs) {
        auto* action = new QAction(QString::fromUtf8(spec.caption), this);
        action->setObjectName(spec.name);
        // Caption and hint are the same text.
        action->setToolTip(action->text());
        if (spec.icon >= 0)
            action->setIcon(actionIcon(spec.icon));
        *spec.field = action;
    }
    StopDemoAction->setEnabled(false);
    FinishCalibrationAction->setEnabled(false);
    FwUpdateAction->setVisible(false);
    applyActionKeys(this);

    const auto bind = [this](QAction* action, std::function<void()> handler) {
        connect(action, &QAction::triggered, this, guarded(std::move(handler)));
    };
    bind(DisconnectAction, [this] { DisconnectActionExecute(); });
    bind(FwUpdateAction, [this] { FwUpdateActionExecute(); });
    bind(UpdateAction, [this] { UpdateActionExecute(); });
    bind(UploadAction, [this] { UploadActionExecute(); });
    bind(StartDemoAction, [this] { StartDemoActionExecute(); });
    bind(StopDemoAction, [this] { StopDemoActionExecute(); });
    bind(AboutAction, [this] { AboutActionExecute(); });
    bind(ExitAction, [this] { ExitActionExecute(); });
    bind(ItalianAction, [this] { ChangeLanguageActionExecute(ItalianAction); });
    bind(EnglishAction, [this] { ChangeLanguageActionExecute(EnglishAction); });
    // The firmware update gets its handler with the firmware window; the file, password, history
    // and calibration actions get theirs from the window parts that handle them.
}

void TDeviceConfigurationForm::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu");

    QMenu* file = bar->addMenu("File");
    file->setObjectName("FileMenu");
    file->addAction(DisconnectAction);
    file->addAction(OpenAction);
    file->addAction(SaveAction);
    file->addSeparator();
    Language = file->addMenu("Lingua");
    Language->setObjectName("Language");
    Italiano =
        new TMenuItem(ItalianAction, TMenuItem::FollowCaption | TMenuItem::FollowEnabled, Language);
    Italiano->setObjectName("Italiano");
    English =
        new TMenuItem(EnglishAction, TMenuItem::FollowCaption | TMenuItem::FollowEnabled, Language);
    English->setObjectName("English");
    auto* languages = new QActionGroup(Language);
    languages->setObjectName("LanguageGroup");
    languages->setExclusive(true);
    for (TMenuItem* item : {Italiano, English}) {
        item->setCheckable(true);
        languages->addAction(item);
        Language->addAction(item);
    }
    file->addSeparator();
    Exit = new TMenuItem(ExitAction, TMenuItem::FollowEnabled, file);
    Exit->setObjectName("Exit");
    Exit->setText("Esci");
    file->addAction(Exit);

    QMenu* tools = bar->addMenu("Strumenti");
    tools->setObjectName("ToolsMenu");
    tools->addAction(UpdateAction);
    tools->addAction(UploadAction);
    // The demo starts from the tool bar only; this menu entry stays disabled for good.
    StartDemoMenuItem = new TMenuItem(StartDemoAction, TMenuItem::FollowCaption, tools);
    StartDemoMenuItem->setObjectName("StartDemoMenuItem");
    StartDemoMenuItem->setEnabled(false);
    tools->addAction(StartDemoMenuItem);
    tools->addAction(StopDemoAction);
    tools->addAction(Psw1Action);
    FwUpdate = new TMenuItem(FwUpdateAction, TMenuItem::FollowEnabled, tools);
    FwUpdate->setObjectName("FwUpdate");
    FwUpdate->setText("Aggiornamento Fw.");
    tools->addAction(FwUpdate);
    tools->addSeparator();
    tools->addAction(FinishCalibrationAction);
    tools->addAction(HistoryAction);
    tools->addAction(LaboratoryAction);

    QMenu* help = bar->addMenu("?");
    help->setObjectName("HelpMenu");
    help->addAction(AboutAction);
}

void TDeviceConfigurationForm::buildToolBar() {
    ToolBar = addToolBar("ToolBar");
    ToolBar->setObjectName("ToolBar");
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->toggleViewAction()->setVisible(false);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->addAction(DisconnectAction);
    ToolBar->addSeparator();
    ToolBar->addAction(OpenAction);
    ToolBar->addAction(SaveAction);
    ToolBar->addSeparator();
    ToolBar->addAction(UpdateAction);
    ToolBar->addAction(UploadAction);
    ToolBar->addSeparator();
    ToolBar->addAction(StartDemoAction);
    ToolBar->addAction(StopDemoAction);
    ToolBar->addSeparator();
    ToolBar->addAction(Psw1Action);
    for (QAction* action : ToolBar->actions()) {
        if (QWidget* button = ToolBar->widgetForAction(action); button && !action->isSeparator())
            button->setFixedSize(25, 23);
    }
    StartDemoToolButton = ToolBar->widgetForAction(StartDemoAction);
    StartDemoToolButton->setObjectName("StartDemoToolButton");
    // The tool button takes the action's state whenever the action changes; the window's own
    // restriction is applied after it.
}

void TDeviceConfigurationForm::buildPages() {
    PageControl = new QTabWidget(centralWidget());
    PageControl->setObjectName("PageControl");
    for (const TTabSheetSpec& spec : TabSheets) {
        auto* sheet = new QWidget;
        sheet->setObjectName(spec.name);
        const QString caption = QString::fromUtf8(spec.caption);
        sheet->setWindowTitle(caption);
        PageControl->addTab(sheet, caption);
        spec.build(sheet);
    }
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this](int index) { keepShownPageInFront(index); });
    // Hidden until an instrument is connected.
    PageControl->hide();
}

void TDeviceConfigurationForm::buildFooter() {
    auto* footer = new QWidget(centralWidget());
    footer->setObjectName("FooterPanel");
    footer->setFixedHeight(FooterHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(4, 1, 1, 1);
    ConnectionLabel = new QLabel(footer);
    ConnectionLabel->setObjectName("ConnectionLabel");
    ConnectionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FooterLabel = new QLabel(footer);
    FooterLabel->setObjectName("FooterLabel");
    FooterLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ProgressBar = new QProgressBar(footer);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedWidth(ProgressBarWidth);
    row->addWidget(ConnectionLabel);
    row->addSpacing(12);
    CancelJobButton = new QPushButton("Annulla", footer);
    CancelJobButton->setObjectName("CancelJobButton");
    CancelJobButton->setFixedHeight(FooterHeight - 2);
    CancelJobButton->setFocusPolicy(Qt::NoFocus);
    CancelJobButton->hide();
    connect(CancelJobButton, &QPushButton::clicked, this,
            guarded([this] { CancelJobButtonClick(); }));
    // Escape stops a read or an upload too, while one runs.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName("CancelJobShortcut");
    escape->setEnabled(false);
    connect(escape, &QShortcut::activated, this, guarded([this] {
                if (CancelJobButton->isVisible() && CancelJobButton->isEnabled())
                    CancelJobButtonClick();
            }));
    row->addWidget(FooterLabel, 1);
    row->addWidget(ProgressBar);
    row->addWidget(CancelJobButton);
    progress = std::make_unique<TProgressBarIndicator>(ProgressBar);
}

QWidget* TDeviceConfigurationForm::page(const char* name) const {
    return control<QWidget>(name);
}

QAction* TDeviceConfigurationForm::frameAction(const char* name) const {
    return control<QAction>(name);
}

TInstrumentCheck TDeviceConfigurationForm::stillSameInstrument() {
    return session ? session->stillSameInstrument() : TInstrumentCheck::NoAnswer;
}

bool TDeviceConfigurationForm::isServiceLevel() const {
    return state.serviceLevel();
}

void TDeviceConfigurationForm::showConnection() {
    if (!device) {
        ConnectionLabel->clear();
        return;
    }
    const TTranslator& t = TTranslator::instance();
    QString text = t.message("MSG_FOOTER_CONNECTED").arg(device->modelName, device->portName);
    if (servicePanel->isOpen())
        text += QStringLiteral(" \u2013 ") + t.message("MSG_FOOTER_SERVICE");
    ConnectionLabel->setText(text);
}

bool TDeviceConfigurationForm::settleUnsentEdits() {
    if (!hasUnsentEdits())
        return true;
    switch (askUnsentMessage(this, "MSG_UNSENT_EDITS")) {
    case TUnsentChoice::Upload:
        // The demo and an output calibration hold the instrument: nothing is written then, and
        // the window stays as it is.
        if (!state.allows(TWindowAction::Upload)) {
            showMessage(this, "MSG_UPLOAD_NOT_NOW");
            return false;
        }
        return uploadEdits();
    case TUnsentChoice::Discard:
        return true;
    case TUnsentChoice::Cancel:
        return false;
    }
    return false;
}

void TDeviceConfigurationForm::setTabVisible(QWidget* sheet, bool visible) {
    const int index = PageControl->indexOf(sheet);
    PageControl->setTabVisible(index, visible);
    // The tab widget's Ctrl+Tab and a caption's keyboard letter skip only disabled tabs: a hidden
    // one (the register console, another model's pages) is closed on the tab bar as well. The
    // page itself keeps its own enabled state, which the fill and the demo use.
    PageControl->tabBar()->setTabEnabled(index, visible);
}

void TDeviceConfigurationForm::keepShownPageInFront(int index) {
    if (index < 0)
        return;
    if (PageControl->isTabVisible(index)) {
        pageInFront = PageControl->widget(index);
        return;
    }
    // Whatever turned to a hidden page (a screen reader's press on its tab, for one), its
    // controls stay out of reach: the page shown before comes back, or else the first shown.
    int back = pageInFront ? PageControl->indexOf(pageInFront) : -1;
    if (back < 0 || !PageControl->isTabVisible(back)) {
        back = -1;
        for (int i = 0; i < PageControl->count() && back < 0; ++i) {
            if (PageControl->isTabVisible(i))
                back = i;
        }
    }
    if (back >= 0)
        PageControl->setCurrentIndex(back);
}

void TDeviceConfigurationForm::applyWindowState() {
    const std::pair<QAction*, TWindowAction> actions[] = {
        {DisconnectAction, TWindowAction::Disconnect},
        {OpenAction, TWindowAction::Open},
        {SaveAction, TWindowAction::Save},
        {UpdateAction, TWindowAction::Update},
        {UploadAction, TWindowAction::Upload},
        {StartDemoAction, TWindowAction::StartDemo},
        {StopDemoAction, TWindowAction::StopDemo},
        {Psw1Action, TWindowAction::Password},
    };
    for (const auto& [action, use] : actions)
        action->setEnabled(state.allows(use));
    if (StartDemoToolButton)
        StartDemoToolButton->setEnabled(state.allows(TWindowAction::StartDemo));

    // The stop button of the connected model's output calibration is usable while one runs; the
    // input calibration has none of its own. The level shows its pages.
    const TModelRow* model = device ? device->model() : nullptr;
    for (TRecordType record : allRecordTypes())
        control<QWidget>(recordView(record).outputStopButton)
            ->setEnabled(model && model->record == record &&
                         state.allows(TWindowAction::StopCalibration));
    control<QWidget>("StopCalibrationInputButton")->setEnabled(false);
    setTabVisible(page("ServiceTabSheet"), state.serviceTabShown());
    if (model)
        setTabVisible(page(recordView(model->record).inputTab), state.inputTabShown());
}

// ---------------------------------------------------------------------------------------------
// Window events

void TDeviceConfigurationForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only a show asked for by the program counts; a window restored from the task bar is not
    // shown anew.
    if (!event->spontaneous()) {
        guarded([this] { FormShow(); })();
        // A window that is shown is normally activated next. Without a window manager (a bare X
        // server, some kiosk set-ups) no activation ever comes, so it is also run once the show
        // is over; the first-activation flag makes the second call do nothing.
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { FormActivate(); })(); }, Qt::QueuedConnection);
    }
}

void TDeviceConfigurationForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        guarded([this] { FormActivate(); })();
}

void TDeviceConfigurationForm::closeEvent(QCloseEvent* event) {
    // The window's close box ends the program as "Esci" does, and asks as it does. Once the
    // window has let its instrument go, a later close (the end of the program closing every
    // window) asks nothing again.
    if (!closed && windowJob) {
        // The read or the upload stops first; the window then closes as it would have, asking
        // about what did not reach the instrument.
        closeAfterJob = true;
        windowJob->cancel();
        event->ignore();
        return;
    }
    if (!closed) {
        bool settled = false;
        guarded([this, &settled] { settled = settleUnsentEdits(); })();
        if (!settled) {
            event->ignore();
            return;
        }
        guarded([this] { FormClose(); })();
        closed = true;
    }
    QMainWindow::closeEvent(event);
}

void TDeviceConfigurationForm::FormShow() {
    closed = false;
    const QString option = firstArgument();
    if (option == "-Service") {
        servicePanel->openAtStart();
    } else if (option == "-sviluppo") {
        servicePanel->openAtStart();
        developmentMode = true;
        state.setDevelopmentMode(true);
    } else if (option == "-update") {
        updateMode = true;
        FwUpdateAction->setVisible(true);
    }
    setLanguage(readLanguage());
    firstActivation = true;
}

void TDeviceConfigurationForm::FormActivate() {
    if (!firstActivation)
        return;
    firstActivation = false;
    if (!selectionForm) {
        endApplication();
        return;
    }
    // The dialog is modal; the rest of the activation runs when it closes (onSelectionClosed).
    showModal(selectionForm, nullptr);
}

QList<QDialog*> TDeviceConfigurationForm::openCalibrationDetails() const {
    QList<QDialog*> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* details = qobject_cast<TCalibrationDetailsForm*>(top);
            details && details->isVisible())
            open << details;
    }
    return open;
}

void TDeviceConfigurationForm::onSelectionClosed() {
    if (!device) {
        endApplication();
        return;
    }
    PageControl->show();
    showLastTab(PageControl);
    connectDevice();
}

void TDeviceConfigurationForm::endApplication() {
    emit applicationEnding();
    // Posted: the loop is left once the running handler has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

void TDeviceConfigurationForm::leaveInstrument() {
    calibrationPanel->endBeforeLeaving();
    THistoryRecorder::instance().finishCalibration(this);
}

void TDeviceConfigurationForm::stopCommThread() {
    // A job still on the wire ends with the worker; the window no longer waits for it.
    abandonWindowJob();
    if (!session)
        return;
    calibrationPanel->forgetInstrument();
    session->close();
    session.reset();
}

TCommThread* TDeviceConfigurationForm::commThread() const {
    return session && session->isConnected() ? &session->thread() : nullptr;
}

void TDeviceConfigurationForm::FormClose() {
    leaveInstrument();
    stopCommThread();
}

void TDeviceConfigurationForm::ExitActionExecute() {
    // The close box's way: one question, then the instrument is left. The end of the program
    // that follows closes the other windows; this one is closed already and asks nothing more.
    if (!close())
        return;
    endApplication();
}

void TDeviceConfigurationForm::AboutActionExecute() {
    if (!aboutForm)
        return;
    showModal(aboutForm, this);
}

// ---------------------------------------------------------------------------------------------
// Instrument

void TDeviceConfigurationForm::takeDevice(std::unique_ptr<TDevice> newDevice) {
    // A job of the previous instrument's is of no use to this one.
    abandonWindowJob();
    rGaugeData = nullptr;
    nTideData = nullptr;
    // Nothing of the previous instrument stays on any tab.
    initialControls.restore();
    inputEditing->forgetRanges();
    FooterLabel->clear();
    editState->forget();
    shownValues.clear();
    // A calibration session belongs to the instrument it began with.
    THistoryRecorder::instance().finishCalibration(this);
    calibrationPanel->updateFinishAction();
    calibrationPanel->forgetInstrument();
    device = std::move(newDevice);
    // The service level opened by password belongs to the instrument it was opened for.
    servicePanel->closeForNextInstrument();
    showConnection();
    if (!device)
        return;
    device->sleeper = sleeper;

    servicePanel->followLevel();

    const TModelRow* model = modelByKind(device->modelKind);
    if (!model)
        return;
    // The model table's record type says which record the model object embeds.
    switch (model->record) {
    case TRecordType::RGauge:
        rGaugeData = static_cast<TRGaugeData*>(device->getData());
        break;
    case TRecordType::NTide:
        nTideData = static_cast<TNTideData*>(device->getData());
        break;
    }

    for (TRecordType record : allRecordTypes()) {
        const TRecordView& view = recordView(record);
        for (const char* name : {view.inputTab, view.outputTab})
            setTabVisible(page(name), false);
        for (const char* name : view.alsoShownTabs)
            setTabVisible(page(name), false);
    }
    const TRecordView& view = recordView(model->record);
    for (const char* name : view.filledTabs)
        page(name)->setEnabled(false);
    state.setInputTabRule(model->inputTab);
    setTabVisible(page(view.inputTab), state.inputTabShown());
    setTabVisible(page(view.outputTab), true);
    for (const char* name : view.alsoShownTabs)
        setTabVisible(page(name), true);
    PageControl->setCurrentWidget(
        page(model->inputTab == TInputTab::Always ? view.inputTab : view.outputTab));
    // A new instrument starts idle, whatever the previous one was doing.
    state.reset();
    state.setDemoAllowed(model->demoAllowed);
    applyWindowState();
    if (model->unitFixed) {
        auto* unit = control<QComboBox>("MeasureUnitComboBox");
        if (developmentMode) {
            unit->setEnabled(true);
        } else {
            unit->setCurrentIndex(0);
            unit->setEnabled(false);
        }
    }
}

void TDeviceConfigurationForm::connectDevice() {
    stopCommThread();
    if (!device)
        return;
    TSessionOptions options;
    options.readTimeoutMs = readTimeoutMs;
    options.directory = portDirectory;
    session = std::make_unique<TInstrumentSession>(options);
    // The selection identified the instrument; the worker's first open finds that one.
    session->attach(device->portName, device->modelKind);
    // The first read runs on the next tick, once the worker has had time to open the port.
    readTimer->start();
}

void TDeviceConfigurationForm::readInstrument() {
    readTimer->stop();
    if (!device || !commThread() || windowJob)
        return;
    // A read during an N-TIDE's calibration leaves the calibration's state as it is.
    if (state.is(TWindowMode::Idle))
        state.enter(TWindowMode::Reading);
    // The worker reads into a copy; the window takes it over once the read is over.
    const std::shared_ptr<TDevice> copy = jobCopyOf(*device);
    const auto job =
        std::make_shared<TCommJob>(TJobKind::Custom, TJobLane::User,
                                   [copy](TCommThread& link, TCommJob&, TProgressIndicator& bar) {
                                       copy->readAll(link, &bar);
                                   });
    const bool started = startWindowJob(job, TJobUse::LocksRecord, [this, copy](TCommJob& done) {
        // What was read counts as after a failed read: the registers hold what came.
        takeResultsOf(*copy, *device);
        if (done.outcome() == TJobOutcome::Cancelled) {
            // A stopped read is not shown, as a half-read one is not.
            progress->showDone(TTranslator::instance().message("MSG_READ_CANCELLED"));
            return;
        }
        progress->setPosition(ProgressBar->maximum());
        const bool complete = std::all_of(device->variables.begin(), device->variables.end(),
                                          [](const TVariable& v) { return v.valid; });
        if (!complete) {
            // A half-read table is not shown as the instrument's configuration; the window
            // stays as it was and "Aggiorna" reads again.
            progress->setPosition(0);
            showMessage(this, "MSG_READ_FAILED");
            return;
        }
        fillShowsInstrument = true;
        agreement = TAgreement::AsRead;
        dataToForm();
        progress->setPosition(0);
        THistoryRecorder::instance().recordSnapshot(this, THistoryKind::Read, *device);
    });
    if (!started)
        state.leave(TWindowMode::Reading);
}

void TDeviceConfigurationForm::UpdateActionExecute() {
    // The read replaces what the controls show.
    if (!settleUnsentEdits())
        return;
    readTimer->start();
}

void TDeviceConfigurationForm::UploadActionExecute() {
    if (windowJob)
        return;
    // Yes and No decide only whether the instrument keeps the values; they are written either
    // way. Cancel (also Escape) writes nothing.
    const std::optional<bool> store = askOrCancelMessage(this, "MSG_UPLOAD");
    if (!store)
        return;
    // A field that does not convert raises here, before anything is written.
    formToData();
    // The window goes on at once; the writes end in the bar (or in a notice).
    startWrite(*store);
}

bool TDeviceConfigurationForm::uploadEdits() {
    if (windowJob)
        return false;
    const std::optional<bool> store = askOrCancelMessage(this, "MSG_UPLOAD");
    if (!store)
        return false;
    formToData();
    return writeRecord(*store);
}

bool TDeviceConfigurationForm::writeRecord(bool store) {
    // The caller goes on with what the upload achieved (a read, another file): the window keeps
    // answering while the worker writes, and the caller waits for the end.
    bool written = false;
    bool over = false;
    if (!startWrite(store, [&written, &over](bool ok) {
            written = ok;
            over = true;
        }))
        return false;
    if (!over)
        waitForWindowJob();
    return written;
}

namespace {
// What the worker's write of the record leaves for the window.
struct TWriteWork {
    std::shared_ptr<TDevice> device;
    TInstrumentSession* session = nullptr;
    bool store = false;
    TInstrumentCheck check = TInstrumentCheck::Same;
    TRecordWrite outcome;
    bool storeAcknowledged = false;
};
} // namespace

bool TDeviceConfigurationForm::startWrite(bool store, std::function<void(bool ok)> done) {
    if (!device || !commThread() || windowJob)
        return false;
    const int writable = int(std::count_if(device->variables.begin(), device->variables.end(),
                                           [](const TVariable& v) { return v.writable; }));
    auto work = std::make_shared<TWriteWork>();
    work->device = jobCopyOf(*device);
    work->session = session.get();
    work->store = store;
    const auto job = std::make_shared<TCommJob>(
        TJobKind::Custom, TJobLane::User,
        [work](TCommThread&, TCommJob& self, TProgressIndicator& bar) {
            // After a hang-up the worker reopens the port onto whatever has been plugged in by
            // then: another model must not be given this configuration, and one that does not
            // answer is not written either.
            work->check = work->session->stillSameInstrument();
            if (work->check != TInstrumentCheck::Same)
                return;
            // The bench's own step, as "vestrima-cli upload" writes: every register with its
            // echo.
            work->outcome = writeRecordRegisters(*work->session, *work->device, &bar);
            const std::size_t notWritten =
                std::size_t(work->outcome.notWritten) + work->outcome.echoMismatches().size();
            if (notWritten > 0 || !work->store)
                return;
            // Stopped after the last write: nothing is stored.
            if (self.cancelRequested()) {
                self.noteCancelSeen();
                return;
            }
            try {
                storeConfiguration(*work->session, *work->device);
                work->storeAcknowledged = true;
            } catch (const TError&) {
                // Said in the window's words once the job is over.
            }
        });
    progress->setPosition(0);
    progress->setBarRed();
    return startWindowJob(job, TJobUse::LocksRecord, [this, work, writable, done](TCommJob& over) {
        const bool ok = [&] {
            const TTranslator& t = TTranslator::instance();
            if (work->check != TInstrumentCheck::Same) {
                progress->clear();
                // Nothing was written; what the user set still counts as unsaved.
                modified = true;
                sentState = TSentState::WriteFailed;
                if (work->check == TInstrumentCheck::OtherModel)
                    showMessage(this, "MSG_OTHER_INSTRUMENT");
                else
                    messages().notify(this,
                                      t.message("MSG_UPLOAD_FAILED").arg(writable).arg(writable),
                                      t.message("MSG_UPLOAD_FAILED_C"));
                return false;
            }
            takeResultsOf(*work->device, *device);
            // A register that answered with another value than the one sent does not hold
            // what the user set: it counts as not written, and nothing is stored.
            const int notWritten =
                work->outcome.notWritten + int(work->outcome.echoMismatches().size());
            // The form shows what the instrument echoed, and what was meant for the registers
            // that did not take it.
            fillShowsInstrument = true;
            dataToForm();
            if (over.outcome() == TJobOutcome::Cancelled) {
                // Stopped by the user: nothing is stored and what the user set has not all
                // reached the instrument.
                modified = true;
                sentState = TSentState::WriteFailed;
                // The edit marks follow the fill at once; the bar then says why nothing was
                // stored until a control changes again.
                editState->showNow();
                progress->showDone(t.message("MSG_UPLOAD_CANCELLED"));
                return false;
            }
            if (notWritten > 0) {
                progress->clear();
                // What the user set has not reached the instrument: it still counts as unsaved.
                modified = true;
                sentState = TSentState::WriteFailed;
                messages().notify(this,
                                  t.message("MSG_UPLOAD_FAILED").arg(notWritten).arg(writable),
                                  t.message("MSG_UPLOAD_FAILED_C"));
                return false;
            }
            THistoryRecorder& history = THistoryRecorder::instance();
            history.recordSnapshot(this, THistoryKind::Upload, *device);
            if (work->store && !work->storeAcknowledged) {
                progress->clear();
                // Written, but the instrument loses it at power-off: it is not what was asked
                // for.
                sentState = TSentState::WriteFailed;
                showMessage(this, "MSG_STORE_FAILED");
                return false;
            }
            // The bar empties and says what the instrument now holds.
            agreement = work->store ? TAgreement::Stored : TAgreement::Written;
            progress->showDone(t.message(work->store ? "MSG_UPLOAD_STORED" : "MSG_UPLOAD_WRITTEN"));
            if (work->store)
                history.recordEvent(this, THistoryKind::Store,
                                    historyInstrumentOf(*device, device->portName),
                                    QStringLiteral("upload"));
            return true;
        }();
        if (done)
            done(ok);
    });
}

// ---------------------------------------------------------------------------------------------
// The window's jobs on the worker

bool TDeviceConfigurationForm::startWindowJob(const std::shared_ptr<TCommJob>& job, TJobUse use,
                                              std::function<void(TCommJob& done)> finished) {
    TCommThread* thread = commThread();
    if (!thread || windowJob)
        return false;
    windowJob = job;
    state.beginJob();
    if (use == TJobUse::LocksRecord) {
        // The pages as a whole: the controls inside keep their own enabled state for later.
        const TModelRow* model = device ? device->model() : nullptr;
        if (model) {
            for (const char* name : recordView(model->record).filledTabs) {
                QWidget* sheet = page(name);
                jobLockedPages.append({QPointer<QWidget>(sheet), sheet->isEnabled()});
                sheet->setEnabled(false);
            }
        }
        CancelJobButton->setEnabled(true);
        CancelJobButton->show();
        findChild<QShortcut*>("CancelJobShortcut")->setEnabled(true);
    }
    applyWindowState();

    // The progress and the end come from the worker's thread, queued in order; what arrives for
    // a job the window no longer waits for (it left the instrument meanwhile) is dropped.
    auto progressed = std::make_shared<QMetaObject::Connection>();
    auto ended = std::make_shared<QMetaObject::Connection>();
    *progressed = connect(
        thread, &TCommThread::jobProgress, this,
        [this, job](const std::shared_ptr<TCommJob>& reached, int position) {
            if (reached == job && windowJob == job)
                progress->showPosition(position);
        },
        Qt::QueuedConnection);
    *ended = connect(
        thread, &TCommThread::jobFinished, this,
        [this, job, progressed, ended,
         finished = std::move(finished)](const std::shared_ptr<TCommJob>& over) {
            if (over != job)
                return;
            disconnect(*progressed);
            disconnect(*ended);
            if (windowJob != job)
                return;
            endWindowJob();
            guarded([&] { finished(*job); })();
            if (closeAfterJob) {
                closeAfterJob = false;
                QMetaObject::invokeMethod(
                    this, [this] { close(); }, Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
    thread->submit(job);
    return true;
}

void TDeviceConfigurationForm::endWindowJob() {
    if (!windowJob)
        return;
    windowJob.reset();
    state.endJob();
    state.leave(TWindowMode::Reading);
    for (const auto& [sheet, wasEnabled] : std::as_const(jobLockedPages)) {
        if (sheet)
            sheet->setEnabled(wasEnabled);
    }
    jobLockedPages.clear();
    CancelJobButton->hide();
    findChild<QShortcut*>("CancelJobShortcut")->setEnabled(false);
    applyWindowState();
    emit windowJobEnded();
}

void TDeviceConfigurationForm::abandonWindowJob() {
    if (!windowJob)
        return;
    windowJob->cancel();
    endWindowJob();
    progress->clear();
}

void TDeviceConfigurationForm::waitForWindowJob() {
    if (!windowJob)
        return;
    QEventLoop loop;
    connect(this, &TDeviceConfigurationForm::windowJobEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void TDeviceConfigurationForm::CancelJobButtonClick() {
    if (!windowJob)
        return;
    // The worker stops before the next exchange; the end comes as for any job.
    windowJob->cancel();
    CancelJobButton->setEnabled(false);
}

void TDeviceConfigurationForm::DisconnectActionExecute() {
    if (!settleUnsentEdits())
        return;
    disconnectInstrument();
}

void TDeviceConfigurationForm::disconnectInstrument() {
    const QList<QDialog*> detailsBefore = openCalibrationDetails();
    leaveInstrument();
    // Leaving ended a calibration session, which asks for its certificate details now.
    QDialog* details = nullptr;
    for (QDialog* open : openCalibrationDetails()) {
        if (!detailsBefore.contains(open))
            details = open;
    }
    historyView->close();
    stopCommThread();
    rGaugeData = nullptr;
    nTideData = nullptr;
    device.reset();
    fileActions->forgetFile();
    editState->forget();
    // Nothing of the instrument that was left stays in the footer.
    FooterLabel->clear();
    showConnection();
    progress->clear();
    setWindowTitle(QString("%1").arg(ProgramName));
    sleeper->sleepMs(DisconnectPauseMs);
    PageControl->hide();
    // The details are answered before the next instrument is chosen: two dialogs at once would
    // block each other, and a Cancel in the selection would end the program with the details
    // never answered.
    if (details) {
        connect(
            details, &QDialog::finished, this,
            [this] { guarded([this] { showSelectionAgain(); })(); }, Qt::SingleShotConnection);
        return;
    }
    showSelectionAgain();
}

void TDeviceConfigurationForm::showSelectionAgain() {
    // Showing the window again reads the options and the language anew and arms the
    // activation, which then shows the selection at once.
    hide();
    show();
    FormActivate();
}

void TDeviceConfigurationForm::FwUpdateActionExecute() {
    TFwUpdateForm* form = TFwUpdateForm::instance();
    // The loader takes the port over: not while a read or an upload is on the wire.
    if (!form || !commThread() || !device || windowJob)
        return;
    form->setWorker(commThread());
    form->prepare(device->modelKind);
    const THistoryInstrument instrument = historyInstrumentOf(*device, device->portName);
    state.enter(TWindowMode::Firmware);
    applyWindowState();
    // After a flash the window disconnects, so that the user selects the re-flashed instrument.
    connect(
        form, &QDialog::finished, this,
        [this, form, instrument](int result) {
            guarded([this, form, instrument, result] {
                form->setWorker(nullptr);
                state.leave(TWindowMode::Firmware);
                applyWindowState();
                if (result == QDialog::Accepted)
                    THistoryRecorder::instance().recordEvent(this, THistoryKind::FirmwareUpdate,
                                                             instrument, form->packageName());
                // Left before the flash (Esci, Cancel): nothing was written and the port is
                // still the window's, so the instrument stays as the window shows it.
                if (!form->flashStepRan())
                    return;
                // The instrument has new firmware: what the window showed of it is gone.
                disconnectInstrument();
            })();
        },
        Qt::SingleShotConnection);
    showModal(form, this);
}

// Nothing is known of what an instrument holds: no sent copy, no edit marks.

// The worker sends the demo command in its turn and the window follows the action at once: the
// demo state is entered or left whatever the instrument answers. An answer that does not confirm
// the command is said in the footer's bar when it comes, instead of passing unnoticed.
void TDeviceConfigurationForm::sendDemo(bool on) {
    TCommThread* thread = commThread();
    if (loading || !thread)
        return;
    const auto job = TCommThread::demoJob(on);
    auto ended = std::make_shared<QMetaObject::Connection>();
    *ended = connect(
        thread, &TCommThread::jobFinished, this,
        [this, job, ended](const std::shared_ptr<TCommJob>& over) {
            if (over != job)
                return;
            disconnect(*ended);
            if (job->outcome() != TJobOutcome::Succeeded)
                progress->showDone(TTranslator::instance().message("MSG_DEMO_NOT_CONFIRMED"));
        },
        Qt::QueuedConnection);
    thread->submit(job);
}

void TDeviceConfigurationForm::StartDemoActionExecute() {
    if (!loading && hasUnsentEdits()) {
        // The demo starts once the upload is over, as it asks its own question first.
        if (askMessage(this, "MSG_UPLOAD_START_DEMO"))
            uploadEdits();
    }
    // During a fill the instrument already is in demo mode; nothing is sent then.
    sendDemo(true);
    for (const char* name : recordView(TRecordType::RGauge).filledTabs)
        setTreeEnabled(page(name), false);
    inputEditing->LinearizationCheckBoxClick();
    ledBar->LedScaleCheckBoxClick();
    state.enter(TWindowMode::Demo);
    applyWindowState();
}

void TDeviceConfigurationForm::StopDemoActionExecute() {
    sendDemo(false);
    for (const char* name : recordView(TRecordType::RGauge).filledTabs)
        setTreeEnabled(page(name), true);
    inputEditing->LinearizationCheckBoxClick();
    ledBar->LedScaleCheckBoxClick();
    inputEditing->RescaleCheckBoxClick();
    // The tree enabling above also enabled the alarm edit and the calibration stop buttons: the
    // edit follows its box again, and no calibration runs after a demo.
    inputEditing->AlarmCheckBoxClick();
    calibrationPanel->showNoneRunning();

    inputEditing->freeOptionControls();

    state.leave(TWindowMode::Demo);
    applyWindowState();
    modified = false;
}

namespace {
// What the worker's serial number write leaves for the window.
struct TSerialWork {
    std::shared_ptr<TDevice> device;
    TInstrumentSession* session = nullptr;
    std::uint32_t serial = 0;
    TInstrumentCheck check = TInstrumentCheck::Same;
    bool written = false;
    QString writeError;
    bool stored = false;
};
} // namespace

void TDeviceConfigurationForm::writeSerial(std::int32_t yearOffset, std::int32_t serialNumber,
                                           std::function<void(const QString& error)> done) {
    if (!device || !commThread() || !device->model() || windowJob)
        throw TError("Unable to write");
    // The dialog refuses what the register cannot hold; a caller past it writes nothing either.
    const std::optional<std::uint32_t> value =
        serialRegisterValueFromOffset(yearOffset, serialNumber);
    if (!value)
        throw TError("Unable to write");
    auto work = std::make_shared<TSerialWork>();
    work->device = jobCopyOf(*device);
    work->session = session.get();
    work->serial = *value;
    const auto job = std::make_shared<TCommJob>(
        TJobKind::Custom, TJobLane::User, [work](TCommThread&, TCommJob&, TProgressIndicator&) {
            // A number meant for the label of the instrument identified must not go to another
            // one plugged in since the port was reopened.
            work->check = work->session->stillSameInstrument();
            if (work->check != TInstrumentCheck::Same)
                return;
            // The bench's own step: the echo must be the number written before the instrument
            // is told to keep it.
            try {
                writeSerialNumber(*work->session, *work->device, work->serial);
                work->written = true;
            } catch (const TError& e) {
                work->writeError = e.message();
                return;
            }
            try {
                storeConfiguration(*work->session, *work->device);
                work->stored = true;
            } catch (const TError&) {
                // Said in the window's words once the job is over.
            }
        });
    startWindowJob(job, TJobUse::Short, [this, work, done](TCommJob&) {
        const TTranslator& t = TTranslator::instance();
        QString error;
        if (work->check == TInstrumentCheck::OtherModel)
            error = t.message("MSG_OTHER_INSTRUMENT");
        else if (work->check == TInstrumentCheck::NoAnswer)
            error = QStringLiteral("Unable to write");
        else if (!work->written)
            error = t.message("MSG_SERIAL_NOT_WRITTEN").arg(work->writeError);
        else if (!work->stored)
            error = t.message("MSG_SERIAL_NOT_STORED");
        // The register holds the new number now, kept or not: the window reads it back either
        // way.
        if (work->written)
            readTimer->start();
        if (work->stored) {
            // The instrument is known by its new number from now on.
            THistoryInstrument instrument = historyInstrumentOf(*device, device->portName);
            instrument.serial = work->serial;
            THistoryRecorder::instance().recordEvent(this, THistoryKind::SerialNumber, instrument,
                                                     QStringLiteral("serial ") +
                                                         serialNumberText(work->serial));
        }
        if (done)
            done(error);
        else if (!error.isEmpty())
            showApplicationError(std::make_exception_ptr(TError(error)));
    });
}
