#pragma once
// The calibration laboratory named on every certificate: its name, address, accreditation number
// and the signatory, kept in the settings the command-line tool's "lab" command also sets.

#include "history/history_store.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TLaboratoryForm : public QDialog {
    Q_OBJECT

public:
    explicit TLaboratoryForm(QWidget* window);

    // The laboratory as the edits give it.
    TLaboratory enteredLaboratory() const;

    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* TitleLabel;
    QLineEdit* NameEdit;
    QLineEdit* AddressEdit;
    QLineEdit* AccreditationEdit;
    QLineEdit* SignatoryEdit;
    QPushButton* CancelButton;
    QPushButton* OkButton;
};

// Shows the dialog over the window; it stores what is typed from its own OK button and deletes
// itself when it closes.
void askLaboratory(QWidget* window);
