#pragma once

#include <QAction>

// A menu item bound to an action but with a state of its own where the window needs one: an
// own caption ("Esci" for ExitAction), an own enabled state, or a check mark. Triggering the
// item executes the action; the item follows the action's visibility, icon and hint, and its
// caption and enabled state unless it has its own.
class TMenuItem : public QAction {
    Q_OBJECT

public:
    enum Follow { FollowCaption = 1, FollowEnabled = 2 };

    TMenuItem(QAction* action, int follow, QObject* parent);
    QAction* action() const { return linked; }

private:
    void sync();

    QAction* linked;
    int follow;
};
