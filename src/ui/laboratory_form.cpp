// The calibration laboratory named on certificates, set from the window.

#include "ui/laboratory_form.h"

#include "i18n/translator.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "ui/message_interface.h"
#include "ui/modal.h"
#include "ui/translate_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// The dialog builds its own widgets and fills them once from the stored settings. Because of
// WA_DeleteOnClose it deletes itself when it closes, so no caller may keep its pointer after the
// dialog has closed.
TLaboratoryForm::TLaboratoryForm(QWidget* window) : QDialog(window) {
    setObjectName("LaboratoryForm");
    setWindowTitle("Laboratorio");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, 220);

    // The Italian captions set here remain only until showEvent runs translateForm over the
    // dialog.
    TitleLabel = new QLabel("Il laboratorio di taratura indicato su ogni certificato.", this);
    TitleLabel->setObjectName("TitleLabel");
    TitleLabel->setWordWrap(true);
    auto* grid = new QGridLayout;
    int row = 0;
    // Each call adds one label and edit pair to the next grid row through the captured row
    // counter, so the four calls below fill rows 0 to 3 in call order. The buddy lets the label's
    // mnemonic move the focus to its edit.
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
    NameEdit = field("NameLabel", "Nome", "NameEdit");
    AddressEdit = field("AddressLabel", "Indirizzo", "AddressEdit");
    AccreditationEdit =
        field("AccreditationLabel", "Numero di accreditamento", "AccreditationEdit");
    SignatoryEdit = field("SignatoryLabel", "Firmatario autorizzato", "SignatoryEdit");
    grid->setColumnStretch(1, 1);

    CancelButton = new QPushButton("Annulla", this);
    CancelButton->setObjectName("CancelButton");
    // Only OK is the default button, so pressing Enter in any edit runs OkButtonClick and never
    // Cancel.
    CancelButton->setAutoDefault(false);
    OkButton = new QPushButton("OK", this);
    OkButton->setObjectName("OkButton");
    OkButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    buttons->addWidget(OkButton);
    auto* column = new QVBoxLayout(this);
    column->addWidget(TitleLabel);
    column->addLayout(grid, 1);
    column->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, guarded([this] { OkButtonClick(); }));
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The settings are read once, at construction; a change stored elsewhere while the dialog is
    // open does not reach the edits.
    const TLaboratory lab = laboratorySettings();
    NameEdit->setText(lab.name);
    AddressEdit->setText(lab.address);
    AccreditationEdit->setText(lab.accreditation);
    SignatoryEdit->setText(lab.signatory);
    nameControlsForAccessibility(this);
}

// Translation and accessible naming run again at every show, before the base class shows the
// dialog.
void TLaboratoryForm::showEvent(QShowEvent* event) {
    translateForm(TTranslator::instance(), this);
    nameControlsForAccessibility(this);
    QDialog::showEvent(event);
}

// Each field is trimmed, so a field holding only spaces is handed on as an empty string.
TLaboratory TLaboratoryForm::enteredLaboratory() const {
    return {NameEdit->text().trimmed(), AddressEdit->text().trimmed(),
            AccreditationEdit->text().trimmed(), SignatoryEdit->text().trimmed()};
}

void TLaboratoryForm::OkButtonClick() {
    // When the settings cannot take it the dialog stays with what was typed.
    if (!setLaboratorySettings(enteredLaboratory())) {
        showMessage(this, "MSG_LAB_NOT_STORED");
        return;
    }
    // The dialog is accepted only after the store succeeded; it then closes and deletes itself.
    accept();
}

// A new dialog is built at each call, so its edits always start from what is stored.
void askLaboratory(QWidget* window) {
    showModal(new TLaboratoryForm(window), window);
}
