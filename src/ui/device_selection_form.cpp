#include "ui/device_selection_form.h"

#include "i18n/translator.h"
#include "link/comm_thread.h"
#include "model/device.h"
#include "session/instrument_session.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/device_configuration_form.h"
#include "ui/fw_update_form.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/remembered_settings.h"
#include "ui/start_options.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int ClientWidth = 460;
constexpr int ClientHeight = 143;
constexpr int ScanDelayMs = 100;
} // namespace

TDeviceSelectionForm::TDeviceSelectionForm(TDeviceConfigurationForm* mainForm_, QWidget* parent)
    : QDialog(parent), mainForm(mainForm_) {
    setObjectName("DeviceSelectionForm");
    setWindowTitle("Selezione dispositivo");
    // Only the system menu with its close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(ClientWidth, ClientHeight);

    ComLabel = new QLabel("COM:", this);
    ComLabel->setObjectName("ComLabel");
    ComComboBox = new QComboBox(this);
    ComComboBox->setObjectName("ComComboBox");
    ComComboBox->setEditable(false);
    ComLabel->setBuddy(ComComboBox);
    CancelButton = new QPushButton("Annulla", this);
    CancelButton->setObjectName("CancelButton");
    OkButton = new QPushButton("Ok", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    RefreshButton = new QPushButton("Aggiorna", this);
    RefreshButton->setObjectName("RefreshButton");
    FwUpdateButton = new QPushButton("Aggiorna Fw.", this);
    FwUpdateButton->setObjectName("FwUpdateButton");
    FwUpdateButton->setVisible(false);
    // A port a port server offers on the network joins the list and stays in it.
    NetworkPortButton = new QPushButton("Aggiungi porta di rete...", this);
    NetworkPortButton->setObjectName("NetworkPortButton");
    NetworkPortButton->setAutoDefault(false);
    // While the ports are scanned: what is going on, and a bar that shows it is.
    ScanLabel = new QLabel(this);
    ScanLabel->setObjectName("ScanLabel");
    ScanLabel->setVisible(false);
    ScanProgressBar = new QProgressBar(this);
    ScanProgressBar->setObjectName("ScanProgressBar");
    // The ports are probed all at once: there is no share of them done to show, only that the
    // search goes on.
    ScanProgressBar->setRange(0, 0);
    ScanProgressBar->setTextVisible(false);
    ScanProgressBar->setVisible(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(ScanDelayMs);
    Timer1->setSingleShot(true);

    auto* top = new QHBoxLayout;
    top->addWidget(ComLabel);
    top->addWidget(ComComboBox, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FwUpdateButton);
    buttons->addWidget(NetworkPortButton);
    buttons->addStretch(1);
    buttons->addWidget(RefreshButton);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(ScanLabel);
    column->addWidget(ScanProgressBar);
    column->addStretch(1);
    column->addLayout(buttons);

    connect(Timer1, &QTimer::timeout, this, guarded([this] { Timer1Timer(); }));
    connect(RefreshButton, &QPushButton::clicked, this, guarded([this] { RefreshButtonClick(); }));
    connect(OkButton, &QPushButton::clicked, this, guarded([this] { OkButtonClick(); }));
    connect(ComComboBox, &QComboBox::currentIndexChanged, this,
            guarded([this] { ComComboBoxChange(); }));
    connect(FwUpdateButton, &QPushButton::clicked, this,
            guarded([this] { FwUpdateButtonClick(); }));
    connect(NetworkPortButton, &QPushButton::clicked, this,
            guarded([this] { NetworkPortButtonClick(); }));
    // Cancel leaves without an instrument, as the close box does; during a scan it ends the
    // scan first.
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    nameControlsForAccessibility(this);
}

TDeviceSelectionForm::~TDeviceSelectionForm() {
    if (forcedThread) {
        forcedThread->terminate();
        forcedThread->waitFor();
    }
}

void TDeviceSelectionForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); })();
}

void TDeviceSelectionForm::closeEvent(QCloseEvent* event) {
    if (scanning) {
        // The dialog closes once the scan has stopped.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

void TDeviceSelectionForm::reject() {
    if (scanning) {
        scanCancelled = true;
        CancelButton->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void TDeviceSelectionForm::FormShow() {
    OkButton->setEnabled(false);
    CancelButton->setEnabled(true);
    Timer1->start();
}

void TDeviceSelectionForm::Timer1Timer() {
    Timer1->stop();
    RefreshButtonClick();
}

void TDeviceSelectionForm::RefreshButtonClick() {
    const QString caption = windowTitle();
    const QString scanningTitle =
        TTranslator::instance()
            .messageOr(QStringLiteral("MSG_SCANNING_TITLE"), QStringLiteral("%1 (Scanning...)"))
            .arg(caption);
    setWindowTitle(scanningTitle);
    RefreshButton->setEnabled(false);
    NetworkPortButton->setEnabled(false);
    ComComboBox->setEnabled(false);
    OkButton->setEnabled(false);
    const bool fwUpdateOffered = FwUpdateButton->isEnabled();
    FwUpdateButton->setEnabled(false);
    CancelButton->setEnabled(true);
    ScanLabel->setText(
        TTranslator::instance().messageOr(QStringLiteral("MSG_SCANNING"), scanningTitle));
    ScanLabel->setVisible(true);
    ScanProgressBar->setVisible(true);
    {
        const QSignalBlocker block(ComComboBox);
        ComComboBox->clear();
    }
    descriptors.clear();

    // The scan runs on its own short-lived worker and takes about one identification time-out.
    // The dialog keeps painting meanwhile, and only Cancel (or the close box, or Escape) is
    // open to the user: it ends the wait, the ports still being probed are left to finish, and
    // the dialog closes without an instrument.
    scanning = true;
    scanCancelled = false;
    TSessionOptions options;
    options.readTimeoutMs = readTimeoutMs;
    options.directory = portDirectory;
    TScanResult result =
        scanInstruments(options, [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    scanning = false;
    ScanLabel->setVisible(false);
    ScanProgressBar->setVisible(false);
    FwUpdateButton->setEnabled(fwUpdateOffered);
    CancelButton->setEnabled(true);
    if (scanCancelled) {
        scanCancelled = false;
        ComComboBox->setEnabled(true);
        RefreshButton->setEnabled(true);
        NetworkPortButton->setEnabled(true);
        setWindowTitle(caption);
        QDialog::reject();
        return;
    }
    int firstInstrument = -1;
    {
        const QSignalBlocker block(ComComboBox);
        for (TScanEntry& entry : result) {
            if (entry.device && firstInstrument < 0)
                firstInstrument = static_cast<int>(descriptors.size());
            ComComboBox->addItem(entry.text);
            descriptors.push_back(std::move(entry.device));
        }
        if (firstInstrument >= 0) {
            // The instrument chosen last time comes first again when it still answers.
            const int last = instrumentOnPort(lastPort());
            ComComboBox->setCurrentIndex(last >= 0 ? last : firstInstrument);
            OkButton->setEnabled(true);
        } else {
            if (firstArgument() == QLatin1String("-update"))
                FwUpdateButton->setVisible(true);
            ComComboBox->setCurrentIndex(ComComboBox->count() > 0 ? 0 : -1);
            OkButton->setEnabled(false);
        }
    }

    ComComboBox->setEnabled(true);
    RefreshButton->setEnabled(true);
    NetworkPortButton->setEnabled(true);
    ComComboBox->update();
    setWindowTitle(caption);
    // During the scan only Cancel could take the keyboard focus; left there it would take Enter
    // as the button with the focus and end the program. The list takes it back, so Enter
    // confirms the instrument shown with "Ok".
    ComComboBox->setFocus();
}

void TDeviceSelectionForm::ComComboBoxChange() {
    const int index = ComComboBox->currentIndex();
    OkButton->setEnabled(index >= 0 && index < static_cast<int>(descriptors.size()) &&
                         descriptors[static_cast<std::size_t>(index)].has_value());
}

void TDeviceSelectionForm::OkButtonClick() {
    const int index = ComComboBox->currentIndex();
    if (index < 0 || index >= static_cast<int>(descriptors.size()) ||
        !descriptors[static_cast<std::size_t>(index)])
        return;
    rememberPort(portNameOf(ComComboBox->currentText()));
    // A new model object is built; the listed descriptor stays with the dialog.
    std::unique_ptr<TDevice> instrument = makeDevice(*descriptors[static_cast<std::size_t>(index)]);
    if (instrument && mainForm)
        mainForm->takeDevice(std::move(instrument));
    accept();
}

void TDeviceSelectionForm::NetworkPortButtonClick() {
    const TTranslator& translator = TTranslator::instance();
    const QString text = messages().text(
        this, translator.messageOr(QStringLiteral("MSG_NETWORK_PORT_C"), NetworkPortButton->text()),
        translator.messageOr(QStringLiteral("MSG_NETWORK_PORT"),
                             QStringLiteral("rfc2217://HOST:PORT, socket://HOST:PORT")));
    if (text.isEmpty())
        return;
    // A name that does not parse is said with its reason (the application's error box); the
    // list is left as it is.
    portDirectory.addNetworkPort(text);
    RefreshButtonClick();
}

void TDeviceSelectionForm::FwUpdateButtonClick() {
    if (!fwUpdateForm || forcedThread || ComComboBox->currentIndex() < 0)
        return;
    if (!askMessage(this, "MSG_FW_FORCE"))
        return;
    // Nothing answered on the port, so no model is known: the update skips the model check.
    forcedThread = std::make_unique<TCommThread>(readTimeoutMs, portDirectory);
    forcedThread->setPort(portNameOf(ComComboBox->currentText()));
    forcedThread->start();
    fwUpdateForm->setWorker(forcedThread.get());
    fwUpdateForm->prepare(TModelKind::NotSet);
    // What follows the firmware window runs when it closes: the worker goes, the ports are
    // scanned again.
    connect(fwUpdateForm, &QDialog::finished, this, guarded([this] {
                fwUpdateForm->setWorker(nullptr);
                forcedThread->terminate();
                forcedThread->waitFor();
                forcedThread.reset();
                RefreshButtonClick();
            }),
            Qt::SingleShotConnection);
    showModal(fwUpdateForm, this);
}

int TDeviceSelectionForm::instrumentOnPort(const QString& port) const {
    if (port.isEmpty())
        return -1;
    for (int i = 0; i < ComComboBox->count(); ++i) {
        if (descriptors[static_cast<std::size_t>(i)] &&
            portNameOf(ComComboBox->itemText(i)) == port)
            return i;
    }
    return -1;
}

QString TDeviceSelectionForm::portNameOf(const QString& itemText) {
    return portOfScanText(itemText);
}
