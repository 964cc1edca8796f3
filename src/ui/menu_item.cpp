#include "ui/menu_item.h"

TMenuItem::TMenuItem(QAction* action, int follow_, QObject* parent)
    : QAction(action->text(), parent), linked(action), follow(follow_) {
    sync();
    connect(linked, &QAction::changed, this, &TMenuItem::sync);
    // The action's handler runs after the item has taken its own check mark.
    connect(this, &QAction::triggered, linked, [this] { linked->trigger(); });
}

void TMenuItem::sync() {
    if (follow & FollowCaption)
        setText(linked->text());
    if (follow & FollowEnabled)
        setEnabled(linked->isEnabled());
    setVisible(linked->isVisible());
    setIcon(linked->icon());
    setToolTip(linked->toolTip());
}
