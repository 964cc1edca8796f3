// The details of a calibration session for its certificate, asked in the window when the session
// finishes.

#include "ui/calibration_details_form.h"

#include "config/form_numbers.h"
#include "i18n/translator.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/history_recorder.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/shown_values.h"
#include "ui/translate_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The dialog's starting client size in pixels; the layouts distribute the space from there.
constexpr int ClientWidth = 460;
constexpr int ClientHeight = 420;
// The one format both written by showDefaults and parsed by enteredDetails, matching the
// YYYY-MM-DD placeholder.
const char* const DateForm = "yyyy-MM-dd";

QString message(const char* key) {
    return TTranslator::instance().message(QString::fromLatin1(key));
}

// The caption of the label beside an edit, as the user reads it.
QString captionOf(const QLineEdit* edit) {
    return edit->accessibleName();
}

} // namespace

// Controls are created with Italian captions and object names; showEvent hands the whole form to
// translateForm every time it appears.
TCalibrationDetailsForm::TCalibrationDetailsForm(QWidget* window_, qint64 session)
    : QDialog(window_), window(window_), sessionId(session) {
    setObjectName("CalibrationDetailsForm");
    setWindowTitle("Dettagli della calibrazione");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The dialog frees itself when it closes, so askCalibrationDetails keeps no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(ClientWidth, ClientHeight);

    TitleLabel = new QLabel(
        "Dati per il certificato di questa calibrazione; ogni campo può restare vuoto.", this);
    TitleLabel->setObjectName("TitleLabel");
    TitleLabel->setWordWrap(true);

    auto* grid = new QGridLayout;
    int row = 0;
    // Each call adds a label and an edit in the next grid row and makes the edit the label's
    // buddy, which lets the accessible-name pass find the caption; row is captured by reference,
    // so rows follow call order.
    const auto field = [&](const char* labelName, const char* caption, const char* editName) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setObjectName(labelName);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(editName);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        return edit;
    };
    TechnicianEdit = field("TechnicianLabel", "Tecnico", "TechnicianEdit");
    ReferenceEdit = field("ReferenceLabel", "Campione di riferimento", "ReferenceEdit");
    ReferenceCertificateEdit =
        field("ReferenceCertificateLabel", "Certificato del campione", "ReferenceCertificateEdit");
    ReferenceDueEdit = field("ReferenceDueLabel", "Scadenza del campione", "ReferenceDueEdit");
    TemperatureEdit = field("TemperatureLabel", "Temperatura ambiente (°C)", "TemperatureEdit");
    HumidityEdit = field("HumidityLabel", "Umidità relativa (%)", "HumidityEdit");
    ReferenceUncertaintyEdit =
        field("ReferenceUncertaintyLabel", "Incertezza del campione (U, k = 2, mA o V)",
              "ReferenceUncertaintyEdit");
    ToleranceEdit = field("ToleranceLabel", "Tolleranza (conteggi, mA, V o %)", "ToleranceEdit");
    ToleranceEdit->setPlaceholderText(QStringLiteral("5, 0.05mA, 0.01V, 0.1%"));
    {
        auto* label = new QLabel("Regola decisionale", this);
        label->setObjectName("DecisionRuleLabel");
        DecisionRuleComboBox = new QComboBox(this);
        DecisionRuleComboBox->setObjectName("DecisionRuleComboBox");
        // Item order matters: index 0 is simple and 1 is guarded, both in showDefaults and in
        // enteredDetails.
        DecisionRuleComboBox->addItems({QStringLiteral("Accettazione semplice"),
                                        QStringLiteral("Accettazione con banda di guardia")});
        label->setBuddy(DecisionRuleComboBox);
        grid->addWidget(label, row, 0);
        grid->addWidget(DecisionRuleComboBox, row, 1);
        ++row;
    }
    NextCalibrationEdit =
        field("NextCalibrationLabel", "Prossima calibrazione", "NextCalibrationEdit");
    CustomerEdit = field("CustomerLabel", "Cliente", "CustomerEdit");
    ProcedureEdit = field("ProcedureLabel", "Procedura di taratura", "ProcedureEdit");
    for (QLineEdit* date : {ReferenceDueEdit, NextCalibrationEdit})
        date->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    auto* remarksLabel = new QLabel("Note", this);
    remarksLabel->setObjectName("RemarksLabel");
    RemarksEdit = new QPlainTextEdit(this);
    RemarksEdit->setObjectName("RemarksEdit");
    // Tab moves to the next control instead of typing a tab into the remarks.
    RemarksEdit->setTabChangesFocus(true);
    remarksLabel->setBuddy(RemarksEdit);
    grid->addWidget(remarksLabel, row, 0, Qt::AlignTop);
    grid->addWidget(RemarksEdit, row, 1);
    grid->setColumnStretch(1, 1);

    SkipButton = new QPushButton("Salta", this);
    SkipButton->setObjectName("SkipButton");
    // Skip never becomes the default button when focused, so Enter presses OK wherever the focus
    // is.
    SkipButton->setAutoDefault(false);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SkipButton);
    buttons->addWidget(OkButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(TitleLabel);
    column->addLayout(grid, 1);
    column->addLayout(buttons);

    // An error thrown by a click handler goes to the application's error box at this boundary.
    connect(OkButton, &QPushButton::clicked, this, guarded([this] { OkButtonClick(); }));
    connect(SkipButton, &QPushButton::clicked, this, guarded([this] { SkipButtonClick(); }));
    showDefaults();
    // Naming here gives captionOf a caption before the first show; showEvent names again after
    // translating.
    nameControlsForAccessibility(this);
}

void TCalibrationDetailsForm::showEvent(QShowEvent* event) {
    // Translation comes first, so the accessible names then take the translated captions.
    translateForm(TTranslator::instance(), this);
    nameControlsForAccessibility(this);
    QDialog::showEvent(event);
}

// Fills the technician from the history settings and the reference, certificate, due date,
// uncertainty, tolerance and rule from the remembered defaults; temperature, humidity, next
// calibration, customer, procedure and remarks start empty.
void TCalibrationDetailsForm::showDefaults() {
    const TCalibrationDetails d = calibrationDetailDefaults();
    TechnicianEdit->setText(historyTechnician());
    ReferenceEdit->setText(d.reference);
    ReferenceCertificateEdit->setText(d.referenceCertificate);
    ReferenceDueEdit->setText(d.referenceDue.isValid()
                                  ? d.referenceDue.toString(QString::fromLatin1(DateForm))
                                  : QString());
    ReferenceUncertaintyEdit->setText(d.referenceUncertainty ? generalText(*d.referenceUncertainty)
                                                             : QString());
    ToleranceEdit->setText(d.tolerance ? toleranceText(*d.tolerance) : QString());
    DecisionRuleComboBox->setCurrentIndex(
        d.decisionRule.value_or(TDecisionRule::Simple) == TDecisionRule::Guarded ? 1 : 0);
}

// Text fields are trimmed and taken as they are; dates, numbers and the tolerance are checked in
// screen order, stopping at the first that does not read, so only one notice appears. Empty parts
// stay unset.
std::optional<TCalibrationDetails> TCalibrationDetailsForm::enteredDetails() {
    TCalibrationDetails d;
    // The text of the message key with its arguments, under the key's caption.
    const auto refuse = [this](QLineEdit* edit, const char* key, const QString& text) {
        // The caption's key is the message key with "_C" appended: MSG_CAL_DETAILS_DATE is shown
        // under MSG_CAL_DETAILS_DATE_C.
        messages().notify(this, text, message((QByteArray(key) + "_C").constData()));
        edit->setFocus();
        edit->selectAll();
    };
    const auto date = [&](QLineEdit* edit, QDate& into) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            return true;
        // A text in another shape, or a day that does not exist in its month, gives an invalid
        // date and is refused.
        into = QDate::fromString(text, QString::fromLatin1(DateForm));
        if (into.isValid())
            return true;
        refuse(edit, "MSG_CAL_DETAILS_DATE",
               message("MSG_CAL_DETAILS_DATE").arg(captionOf(edit), text));
        return false;
    };
    const auto number = [&](QLineEdit* edit, std::optional<double>& into, double low, double high) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            return true;
        // A value outside the limits is refused like an unreadable one: humidity 120 against 0 to
        // 100 shows the caption, "120" and both limits as generalText writes them.
        const std::optional<double> value = typedNumber(text);
        if (value && *value >= low && *value <= high) {
            into = *value;
            return true;
        }
        refuse(edit, "MSG_CAL_DETAILS_NUMBER",
               message("MSG_CAL_DETAILS_NUMBER")
                   .arg(captionOf(edit), text, generalText(low), generalText(high)));
        return false;
    };

    d.reference = ReferenceEdit->text().trimmed();
    d.referenceCertificate = ReferenceCertificateEdit->text().trimmed();
    d.remarks = RemarksEdit->toPlainText().trimmed();
    d.customer = CustomerEdit->text().trimmed();
    d.procedure = ProcedureEdit->text().trimmed();
    // The || chain stops at the first refusal, so a later field is not checked and no second
    // notice appears.
    if (!date(ReferenceDueEdit, d.referenceDue) ||
        !number(TemperatureEdit, d.temperature, -100, 200) ||
        !number(HumidityEdit, d.humidity, 0, 100) ||
        !number(ReferenceUncertaintyEdit, d.referenceUncertainty, 0, 1000) ||
        !date(NextCalibrationEdit, d.nextCalibration))
        return std::nullopt;
    // Checked last, after every date and number has read.
    if (const QString text = ToleranceEdit->text().trimmed(); !text.isEmpty()) {
        // A decimal comma reads as well as the dot.
        d.tolerance = toleranceFromText(text);
        if (!d.tolerance) {
            refuse(ToleranceEdit, "MSG_CAL_DETAILS_TOLERANCE",
                   message("MSG_CAL_DETAILS_TOLERANCE").arg(text));
            return std::nullopt;
        }
    }
    d.decisionRule =
        DecisionRuleComboBox->currentIndex() == 1 ? TDecisionRule::Guarded : TDecisionRule::Simple;
    return d;
}

void TCalibrationDetailsForm::OkButtonClick() {
    const std::optional<TCalibrationDetails> details = enteredDetails();
    if (!details)
        return;
    // Stored with the session first: when the history cannot take them the dialog stays, so what
    // was typed is not lost and can be tried again or skipped.
    // The technician typed here is this session's, whoever the settings named when it began.
    THistoryJournal& journal = THistoryRecorder::instance().journal(window);
    const QString technician = TechnicianEdit->text().trimmed();
    // The details are stored only when they differ from an empty record, while the technician is
    // always stored, even empty; if storing the details fails, the technician is not tried.
    if ((*details != TCalibrationDetails{} &&
         !journal.setCalibrationDetails(sessionId, *details)) ||
        !journal.setCalibrationTechnician(sessionId, technician)) {
        showMessage(this, "MSG_CAL_DETAILS_NOT_STORED");
        return;
    }
    // The technician and the reference stay for the next sessions, as the command-line tool
    // keeps them.
    bool remembered = true;
    // The technician is written back only when changed. A failure to remember only warns: the
    // session already holds the details, so the dialog still closes.
    if (technician != historyTechnician())
        remembered = setHistoryTechnician(technician);
    if (!setCalibrationDetailDefaults(*details))
        remembered = false;
    if (!remembered)
        showMessage(this, "MSG_CAL_DETAILS_NOT_REMEMBERED");
    // Closing also deletes the dialog, because of WA_DeleteOnClose.
    accept();
}

void TCalibrationDetailsForm::SkipButtonClick() {
    // Closes without storing anything with the session.
    reject();
}

void askCalibrationDetails(QWidget* window, qint64 session) {
    // A session number of 0 opens no dialog.
    if (session == 0)
        return;
    showModal(new TCalibrationDetailsForm(window, session), window);
}
