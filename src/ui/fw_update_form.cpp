#include "ui/fw_update_form.h"

#include "firmware/fw_update.h"
#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "model/register_coding.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/message_interface.h"
#include "ui/translate_form.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ClientWidth = 594;
constexpr int ClientHeight = 150;
constexpr int ProgressStep = 2;
constexpr int StatusLineHeight = 23;
const char* const PackageFilter = "Tarvik firmware file (*.fw)";
// The texts the status line shows during an update.
const char* const StatusKeys[] = {"MSG_LOAD_OK", "MSG_WAIT_LOADER", "MSG_PAUSE",
                                  "MSG_FW_READ_BACK"};

TFwUpdateForm* createdForm = nullptr;

// Keeps the windows painting during the waits; what the user does waits until the step is over.
class TPaintingSleeper : public TSleeper {
public:
    void sleepMs(int ms) override {
        QElapsedTimer clock;
        clock.start();
        for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
        }
    }
};

} // namespace

// The procedure's messages, status text and progress in this window.
class TFwUpdateForm::TFeedback : public TFwUpdateFeedback {
public:
    explicit TFeedback(TFwUpdateForm& form_) : form(form_) {}
    void showMessage(const QString& key, const QString& captionKey) override {
        ::showMessage(&form, key, captionKey);
    }
    void setStatus(const QString& key) override {
        form.Label1->setText(TTranslator::instance().message(key));
        form.fitStatusLine();
        form.Label1->repaint();
    }
    void setProgress(int position) override { form.LoadingProgressBar->setValue(position); }
    void stepProgress() override {
        form.LoadingProgressBar->setValue(std::min(form.LoadingProgressBar->value() + ProgressStep,
                                                   form.LoadingProgressBar->maximum()));
    }
    bool keepWaiting() override {
        // Only while stopping flashes nothing does the window take the user's clicks (Cancel,
        // the close box); the flash tool's run cannot be broken off.
        QCoreApplication::processEvents(form.cancellable ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
        return !(form.cancellable && form.cancelRequested);
    }
    void setCancellable(bool cancellable) override {
        form.cancellable = cancellable;
        form.cancelRequested = false;
        form.CancelButton->setEnabled(cancellable);
    }

private:
    TFwUpdateForm& form;
};

TFwUpdateForm::TFwUpdateForm(QWidget* parent)
    : QDialog(parent), feedback(std::make_unique<TFeedback>(*this)),
      paintingSleeper(std::make_unique<TPaintingSleeper>()) {
    sleeper = paintingSleeper.get();
    setObjectName("FwUpdateForm");
    setWindowTitle("Aggiornamento Fw.");
    resize(ClientWidth, ClientHeight);

    SelectFileLabel = new QLabel("Selezionare il file per l'update:", this);
    SelectFileLabel->setObjectName("SelectFileLabel");
    PathEdit = new QLineEdit(this);
    PathEdit->setObjectName("PathEdit");
    PathEdit->setEnabled(false); // shows the chosen package only
    FileSelectButton = new QPushButton("Apri...", this);
    FileSelectButton->setObjectName("FileSelectButton");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setMinimumSize(481, StatusLineHeight);
    QFont statusFont = Label1->font();
    statusFont.setPointSize(9);
    Label1->setFont(statusFont);
    Label1->setWordWrap(true);
    LoadingProgressBar = new QProgressBar(this);
    LoadingProgressBar->setObjectName("LoadingProgressBar");
    LoadingProgressBar->setRange(0, 100);
    LoadingProgressBar->setValue(0);
    LoadingButton = new QPushButton("Update", this);
    LoadingButton->setObjectName("LoadingButton");
    LoadingButton->setEnabled(false);
    CancelButton = new QPushButton("Annulla", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setEnabled(false); // only while the update waits for the loader
    ExitButton = new QPushButton("Esci", this);
    ExitButton->setObjectName("ExitButton");

    auto* grid = new QGridLayout;
    grid->addWidget(SelectFileLabel, 0, 0, 1, 2);
    grid->addWidget(PathEdit, 1, 0);
    grid->addWidget(FileSelectButton, 1, 1);
    grid->addWidget(Label1, 2, 0, 1, 2);
    grid->addWidget(LoadingProgressBar, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(LoadingButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(ExitButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(FileSelectButton, &QPushButton::clicked, this,
            guarded([this] { FileSelectButtonClick(); }));
    connect(LoadingButton, &QPushButton::clicked, this, guarded([this] { LoadingButtonClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, guarded([this] { CancelButtonClick(); }));
    connect(ExitButton, &QPushButton::clicked, this, guarded([this] { ExitButtonClick(); }));
    createdForm = this;
    nameControlsForAccessibility(this);
}

TFwUpdateForm::~TFwUpdateForm() {
    if (createdForm == this)
        createdForm = nullptr;
}

TFwUpdateForm* TFwUpdateForm::instance() {
    return createdForm;
}

void TFwUpdateForm::setWorker(TCommThread* thread) {
    releasePackage();
    commThread = thread;
}

void TFwUpdateForm::prepare(TModelKind kind) {
    releasePackage();
    modelKind = kind;
    flashStarted = false;
    PathEdit->clear();
    FileSelectButton->setEnabled(true);
    LoadingButton->setEnabled(false);
    CancelButton->setEnabled(false);
    ExitButton->setEnabled(true);
    LoadingProgressBar->setValue(0);
}

void TFwUpdateForm::showEvent(QShowEvent* event) {
    // The texts of the language in use; the window is translated anew at every showing.
    translateForm(TTranslator::instance(), this);
    fitStatusLine();
    QDialog::showEvent(event);
}

// The status line is as tall as the tallest of its texts in the language in use needs at the
// window's width, wrapped, with its descenders: no text is cut, whatever the language and the
// screen's scale, and the window does not jump from one step to the next.
void TFwUpdateForm::fitStatusLine() {
    QLayout* frame = layout();
    frame->activate();
    const QMargins margins = Label1->contentsMargins();
    const int width = Label1->contentsRect().width();
    const QFontMetrics metrics = Label1->fontMetrics();
    QStringList texts{Label1->text()};
    for (const char* key : StatusKeys)
        texts << TTranslator::instance().message(QString::fromLatin1(key));
    int needed = 0;
    for (const QString& text : texts)
        needed =
            std::max(needed, metrics
                                 .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                               int(Label1->alignment()) | Qt::TextWordWrap, text)
                                 .height());
    Label1->setMinimumHeight(std::max(StatusLineHeight, needed + margins.top() + margins.bottom()));
    // A window now too small for its contents grows.
    frame->activate();
}

QString TFwUpdateForm::packageName() const {
    return QFileInfo(PathEdit->text()).fileName();
}

void TFwUpdateForm::releasePackage() {
    procedure.reset();
}

void TFwUpdateForm::FileSelectButtonClick() {
    if (!commThread)
        return;
    const QString path =
        messages().openFileName(this, windowTitle(), PathEdit->text(),
                                QString::fromLatin1(PackageFilter), QStringLiteral("fw"));
    if (path.isEmpty())
        return;
    // A new choice replaces the last one, its extracted folder included.
    releasePackage();
    procedure = std::make_unique<TFwUpdateProcedure>(*commThread, modelKind, *sleeper);
    if (!programFolder.isEmpty())
        procedure->setProgramFolder(programFolder);

    using Choice = TFwUpdateProcedure::Choice;
    Choice choice;
    try {
        choice = procedure->choosePackage(path);
    } catch (...) {
        releasePackage();
        throw;
    }
    switch (choice) {
    case Choice::MissingMembers:
    case Choice::BadCommand:
        releasePackage();
        showMessage(this, "MSG_FW_ERROR");
        return;
    case Choice::Forced:
        PathEdit->setText(path);
        LoadingButton->setEnabled(true);
        FileSelectButton->setEnabled(false);
        return;
    case Choice::Accepted:
        PathEdit->setText(path);
        Label1->setText(TTranslator::instance().message("MSG_LOAD_OK"));
        LoadingButton->setEnabled(true);
        FileSelectButton->setEnabled(false);
        return;
    case Choice::WrongDevice:
        PathEdit->setText(path);
        releasePackage();
        showMessage(this, "MSG_FW_DEVICE");
        LoadingButton->setEnabled(false);
        FileSelectButton->setEnabled(true);
        return;
    }
}

void TFwUpdateForm::LoadingButtonClick() {
    if (!procedure || updating)
        return;
    // What would keep the flash from running is found while the instrument still runs its own
    // firmware, not after it waits in its loader.
    using Readiness = TFwUpdateProcedure::Readiness;
    const Readiness ready = procedure->readiness();
    if (ready != Readiness::Ready) {
        // Nothing was sent: only "Esci" is left.
        releasePackage();
        LoadingButton->setEnabled(false);
        FileSelectButton->setEnabled(false);
        showMessage(this, ready == Readiness::NoTool        ? "MSG_FW_TOOL_START"
                          : ready == Readiness::NetworkPort ? "MSG_FW_NETWORK_PORT"
                                                            : "MSG_FW_ERROR");
        return;
    }
    LoadingButton->setEnabled(false);
    FileSelectButton->setEnabled(false);
    ExitButton->setEnabled(false);
    LoadingProgressBar->setValue(0);
    updating = true;
    try {
        procedure->enterLoader(*feedback);
    } catch (const TFwUpdateInterrupted& stopped) {
        updating = false;
        cancellable = false;
        releasePackage();
        ExitButton->setEnabled(true);
        Label1->clear();
        LoadingProgressBar->setValue(0);
        // Nothing has been flashed; where the instrument stands decides what the user must do.
        showMessage(this, stopped.stage == TFwUpdateInterrupted::Stage::BeforeLoader
                              ? "MSG_FW_CANCELLED"
                              : "MSG_FW_CANCELLED_LOADER");
        reject();
        return;
    } catch (...) {
        updating = false;
        releasePackage();
        ExitButton->setEnabled(true);
        throw;
    }
    updating = false;
    UpdateButtonClick();
}

void TFwUpdateForm::UpdateButtonClick() {
    if (!procedure)
        return;
    using Result = TFwUpdateProcedure::FlashResult;
    Result result;
    updating = true;
    flashStarted = true;
    ExitButton->setEnabled(false);
    try {
        result = procedure->flash(*feedback);
        if (result == Result::Done)
            reportReadBack();
    } catch (...) {
        updating = false;
        releasePackage();
        ExitButton->setEnabled(true);
        throw;
    }
    updating = false;
    ExitButton->setEnabled(true);
    releasePackage();
    switch (result) {
    case Result::NoFiles:
    case Result::BadCommand:
    case Result::BadPort:
        // Nothing was run: only "Esci" is left.
        return;
    case Result::Done:
        accept();
        return;
    case Result::ToolNotStarted:
    case Result::ToolFailed:
        // Told already; the instrument waits in its loader and the caller starts over.
        reject();
        return;
    }
}

void TFwUpdateForm::reportReadBack() {
    // A forced update knows no model to read the revision of; the user selects the instrument.
    if (modelKind == TModelKind::NotSet)
        return;
    const TFwReadBack back = procedure->readBack(*feedback);
    TTranslator& t = TTranslator::instance();
    if (!back.cameBack) {
        showMessage(this, "MSG_FW_NOT_BACK");
        return;
    }
    const auto revision = [](const std::optional<std::uint32_t>& value) {
        return value ? revisionText(*value) : QStringLiteral("?");
    };
    messages().notify(this,
                      t.message("MSG_FW_REVISION").arg(revision(back.before), revision(back.after)),
                      t.message("MSG_FW_REVISION_C"));
}

void TFwUpdateForm::ExitButtonClick() {
    reject();
}

void TFwUpdateForm::CancelButtonClick() {
    if (updating && cancellable)
        cancelRequested = true;
}

void TFwUpdateForm::done(int result) {
    // The window does not close in the middle of an update (the close box, Esc); while the
    // update waits for the loader they stop it, as Cancel does.
    if (updating) {
        CancelButtonClick();
        return;
    }
    releasePackage();
    QDialog::done(result);
}
