#include "ui/action_keys.h"

#include <QAction>
#include <QWidget>

const QList<TActionKey>& actionKeys() {
    static const QList<TActionKey> keys{
        {"OpenAction", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"SaveAction", QKeySequence(Qt::CTRL | Qt::Key_S)},
        // Read again, as a browser reloads a page.
        {"UpdateAction", QKeySequence(Qt::Key_F5)},
        // "Transmit": writing to the instrument has no standard key. Not F6 beside F5: a slip
        // from reading to writing would change the instrument.
        {"UploadAction", QKeySequence(Qt::CTRL | Qt::Key_T)},
    };
    return keys;
}

void applyActionKeys(QWidget* window) {
    for (const TActionKey& entry : actionKeys()) {
        if (auto* action = window->findChild<QAction*>(QLatin1String(entry.action))) {
            action->setShortcut(entry.key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
    }
}
