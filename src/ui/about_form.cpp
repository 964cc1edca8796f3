/*
 * Builds the about dialog and the version text it shows. The constructor lays out the picture
 * label, the version label and the Ok button, and chooses the picture path. The version and the
 * picture are loaded only when the program itself shows the dialog, through showEvent and
 * FormShow, and both that step and the button handler run under guarded.
 */
#include "ui/about_form.h"

#include "i18n/translator.h"
#include "link/errors.h"
#include "ui/accessible_names.h"
#include "ui/application.h"
#include "vestrima_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int ClientWidth = 628;
constexpr int ClientHeight = 411;
} // namespace

QString formatVersion(unsigned major, unsigned minor, unsigned release, unsigned build,
                      bool preRelease) {
    QString text = QString::asprintf("%u.%02u.%02u.%02u", major, minor, release, build);
    if (preRelease && build != 0)
        text += QString::asprintf(" Pre-release %u", build);
    return text;
}

QString programVersionText() {
    // If VESTRIMA_VERSION_BUILD expands to nothing, the argument reads "+ 0", which is 0.
    return formatVersion(VESTRIMA_VERSION_MAJOR, VESTRIMA_VERSION_MINOR, VESTRIMA_VERSION_PATCH,
                         VESTRIMA_VERSION_BUILD + 0, VESTRIMA_PRERELEASE != 0);
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutForm");
    setWindowTitle("About...");
    // Fixed single border without system-menu buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The fixed size together with the flags above means the user cannot resize the dialog.
    setFixedSize(ClientWidth, ClientHeight);

    AboutImage = new QLabel(this);
    AboutImage->setObjectName("AboutImage");
    AboutImage->setFixedSize(634, 279);
    AboutImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    VerionLabel = new QLabel(this);
    VerionLabel->setObjectName("VerionLabel");
    VerionLabel->setFixedSize(441, 30);
    VerionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont font = VerionLabel->font();
    font.setBold(true);
    font.setPointSize(16);
    VerionLabel->setFont(font);

    CloseButton = new QPushButton("Ok", this);
    CloseButton->setObjectName("CloseButton");
    CloseButton->setDefault(true);
    connect(CloseButton, &QPushButton::clicked, this, guarded([this] { CloseButtonClick(); }));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->addWidget(AboutImage, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    column->addWidget(VerionLabel, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(CloseButton, 0, Qt::AlignHCenter);

    // Beside the executable in the build tree, in share/vestrima once installed.
    const QDir exeDir(QCoreApplication::applicationDirPath());
    imagePath = exeDir.filePath("about.bmp");
    if (!QFileInfo::exists(imagePath))
        imagePath = QDir::cleanPath(exeDir.filePath("../share/vestrima/about.bmp"));
    // This runs after every control exists, so the Ok button also gets its accessible name.
    nameControlsForAccessibility(this);
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows sent by the program load the picture. Spontaneous show events from the window
    // system, such as restoring after a minimise, do not reload the file or raise its error again.
    if (!event->spontaneous())
        guarded([this] { FormShow(); })();
}

void TAboutForm::FormShow() {
    // The version is set first: a picture that cannot be loaded is reported, and the dialog
    // still shows the version.
    VerionLabel->setText(TTranslator::instance().message("SW_VERSION") + programVersionText());
    QPixmap picture;
    if (!picture.load(imagePath, "BMP")) {
        // The old picture is cleared so that an earlier image does not stay on screen beside the
        // error.
        AboutImage->clear();
        throw TError(QString("Cannot open file \"%1\"").arg(QDir::toNativeSeparators(imagePath)));
    }
    AboutImage->setPixmap(picture);
}

void TAboutForm::CloseButtonClick() {
    close();
}
