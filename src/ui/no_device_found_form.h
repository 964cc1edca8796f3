#pragma once

#include <QDialog>

class QPushButton;

// The notice that no instrument was found. It is created with the other windows but the
// program never shows it, and it is never translated.
class TNoDeviceFoundForm : public QDialog {
    Q_OBJECT

public:
    explicit TNoDeviceFoundForm(QWidget* parent = nullptr);

private:
    QPushButton* RefreshButton;
    QPushButton* CancelButton;
};
