#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// "1.00.02.04" for the file version 1.0.2.4; a pre-release with a build number other than 0
// gets " Pre-release <build>" appended.
QString formatVersion(unsigned major, unsigned minor, unsigned release, unsigned build,
                      bool preRelease);
// The version text of this program, from the version it was built with.
QString programVersionText();

// The about dialog: a picture and the program's version.
class TAboutForm : public QDialog {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void FormShow();
    void CloseButtonClick();

    // The picture shown; "about.bmp" beside the executable unless a test gives another.
    QString imagePath;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* AboutImage;
    QLabel* VerionLabel;
    QPushButton* CloseButton;
};
