#pragma once
// What the technician adds to a calibration session for its certificate, asked when the session
// finishes in the window: the reference standard and its uncertainty, the ambient conditions, the
// tolerance and the decision rule, remarks,
// the next calibration date, the customer and the procedure, and the technician's own name. Every
// part may be left empty; Skip stores nothing with the session.

#include "history/history_store.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TCalibrationDetailsForm : public QDialog {
    Q_OBJECT

public:
    // For the session with this number; the notices of the history appear over window.
    TCalibrationDetailsForm(QWidget* window, qint64 session);

    qint64 session() const { return sessionId; }
    // The details as the edits give them; nullopt, with the user told which part is wrong and
    // that part focused, when one does not read.
    std::optional<TCalibrationDetails> enteredDetails();

    void OkButtonClick();
    void SkipButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the technician's name and the remembered reference and tolerance.
    void showDefaults();

    QWidget* window;
    qint64 sessionId;

    QLabel* TitleLabel;
    QLineEdit* TechnicianEdit;
    QLineEdit* ReferenceEdit;
    QLineEdit* ReferenceCertificateEdit;
    QLineEdit* ReferenceDueEdit;
    QLineEdit* TemperatureEdit;
    QLineEdit* HumidityEdit;
    QLineEdit* ReferenceUncertaintyEdit;
    QLineEdit* ToleranceEdit;
    // Simple acceptance (0) or guarded acceptance (1).
    QComboBox* DecisionRuleComboBox;
    QLineEdit* NextCalibrationEdit;
    QLineEdit* CustomerEdit;
    QLineEdit* ProcedureEdit;
    QPlainTextEdit* RemarksEdit;
    QPushButton* SkipButton;
    QPushButton* OkButton;
};

// Asks for the details of a session that has just finished, without blocking the caller: the
// dialog stores them (or nothing) from its own buttons and deletes itself when it closes.
void askCalibrationDetails(QWidget* window, qint64 session);
