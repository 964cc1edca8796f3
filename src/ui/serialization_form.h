#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QSpinBox;
class TDeviceConfigurationForm;

// Asks for the year and the serial number of an instrument that has none and has the main
// window write them.
class TSerializationForm : public QDialog {
    Q_OBJECT

public:
    explicit TSerializationForm(TDeviceConfigurationForm* mainForm, QWidget* parent = nullptr);

    void FormShow();
    void OkButtonClick();
    void DiscardButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // While the number is being written the dialog keeps it as it is.
    void setWriting(bool writing);
    // The write is over; an empty error: the instrument took and kept the number.
    void writeEnded(const QString& error);

    TDeviceConfigurationForm* mainForm;
    QLabel* TitleLabel;
    QLabel* YearLabel;
    QSpinBox* YearSpinEdit;
    QLabel* SerialLabel;
    QSpinBox* SerialSpinEdit;
    QPushButton* DiscardButton;
    QPushButton* OkButton;
};
