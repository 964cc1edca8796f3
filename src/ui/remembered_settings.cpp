#include "ui/remembered_settings.h"

#include "link/checked_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

Q_LOGGING_CATEGORY(lcRemembered, "vestrima.ui.remembered")

namespace {

const QString folderKey = QStringLiteral("Files/ConfigurationFolder");
const QString portKey = QStringLiteral("Selection/Port");
const QString geometryKey = QStringLiteral("Window/Geometry");
const QString tabKey = QStringLiteral("Window/Tab");

QString storedText(const QString& key) {
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    const QVariant value = settings.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void store(const QString& key, const QVariant& value) {
    const QString refusal = userSettingsWriteRefusal();
    if (!refusal.isEmpty()) {
        qCWarning(lcRemembered).noquote() << "cannot remember" << key << ":" << refusal;
        return;
    }
    QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    if (settingsWriteRefusal(settings).isEmpty()) {
        settings.setValue(key, value);
        if (syncPrivateSettings(settings))
            return;
    }
    qCWarning(lcRemembered).noquote() << "cannot remember" << key << "in" << settings.fileName();
}

// Keeps the window's place when it goes and the tab the user picks.
class TWindowPlaceKeeper : public QObject {
public:
    TWindowPlaceKeeper(QWidget* window_, QTabWidget* tabs_)
        : QObject(window_), window(window_), tabs(tabs_) {
        window->installEventFilter(this);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { keepPlace(); });
        if (tabs) {
            // The window turns to the first tab of an instrument while the tabs are hidden;
            // only a tab picked where the user sees it is the user's choice, and only one that
            // is still in front (the window turns back from a page whose tab is hidden).
            connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
                if (tabs->isVisible() && index >= 0 && index == tabs->currentIndex() &&
                    tabs->isTabVisible(index) && tabs->widget(index))
                    store(tabKey, tabs->widget(index)->objectName());
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window) {
            if (event->type() == QEvent::Show)
                shown = true;
            else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
                keepPlace();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void keepPlace() {
        // A window that was never shown has no place of the user's.
        if (shown && !window->isMinimized())
            store(geometryKey, window->saveGeometry());
    }

    QWidget* window;
    QTabWidget* tabs;
    bool shown = false;
};

} // namespace

QString lastFolder() {
    const QString folder = storedText(folderKey);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberFolder(const QString& fileOrFolder) {
    if (fileOrFolder.isEmpty())
        return;
    const QFileInfo info(fileOrFolder);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (folder != storedText(folderKey))
        store(folderKey, QDir::cleanPath(folder));
}

QString configurationDialogStart(const QString& currentFile) {
    return currentFile.isEmpty() ? lastFolder() : currentFile;
}

QString lastPort() {
    return storedText(portKey);
}

void rememberPort(const QString& port) {
    if (!port.isEmpty() && port != storedText(portKey))
        store(portKey, port);
}

void keepWindowPlace(QWidget* window, QTabWidget* tabs) {
    if (!window)
        return;
    const QSettings settings(QStringLiteral("Tarvik"), QStringLiteral("Vestrima"));
    const QByteArray geometry = settings.value(geometryKey).toByteArray();
    // A place on a screen that is gone is brought back onto one by the toolkit.
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    new TWindowPlaceKeeper(window, tabs);
}

void showLastTab(QTabWidget* tabs) {
    if (!tabs)
        return;
    const QString name = storedText(tabKey);
    if (name.isEmpty())
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->objectName() == name && tabs->isTabVisible(i) &&
            tabs->isTabEnabled(i)) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
}
