#include "ui/control_snapshot.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {
// Lamp panels fill their background; their colour is the state they show.
bool isLamp(const QWidget* widget) {
    return qobject_cast<const QFrame*>(widget) && widget->autoFillBackground() &&
           !qobject_cast<const QLabel*>(widget);
}

// The parts a spin edit, a combo box or an edit is made of follow their owner.
bool isPart(const QWidget* widget) {
    const QWidget* owner = widget->parentWidget();
    return qobject_cast<const QSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner) ||
           qobject_cast<const QLineEdit*>(owner);
}
} // namespace

void TControlSnapshot::capture(const std::vector<QWidget*>& pages) {
    states.clear();
    for (QWidget* page : pages) {
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (isPart(widget))
                continue;
            TState s;
            s.widget = widget;
            s.disabled = widget->testAttribute(Qt::WA_ForceDisabled);
            // Only a control hidden on purpose counts; the others show with their page.
            s.hidden = widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden();
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                s.text = edit->text();
            else if (auto* label = qobject_cast<QLabel*>(widget))
                s.text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                s.checked = button->isChecked();
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                s.index = combo->currentIndex();
            else if (auto* spin = qobject_cast<QSpinBox*>(widget))
                s.index = spin->value();
            if (isLamp(widget))
                s.colour = widget->palette().color(QPalette::Window);
            states.push_back(s);
        }
    }
}

void TControlSnapshot::restore() const {
    for (const TState& s : states) {
        QWidget* widget = s.widget;
        if (!widget)
            continue;
        const QSignalBlocker blocker(widget);
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setText(s.text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Captions are the language's business; only the texts the window writes (empty
            // when built) go back.
            if (s.text.isEmpty())
                label->clear();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->isCheckable() && button->isChecked() != s.checked) {
                // An exclusive group refuses to leave all its buttons unchecked.
                QButtonGroup* group = button->group();
                const bool exclusive = group && group->exclusive();
                if (exclusive)
                    group->setExclusive(false);
                button->setChecked(s.checked);
                if (exclusive)
                    group->setExclusive(true);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            combo->setCurrentIndex(s.index);
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            spin->setValue(s.index);
        }
        if (isLamp(widget)) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Window, s.colour);
            widget->setPalette(palette);
        }
        widget->setEnabled(!s.disabled);
        if (s.hidden)
            widget->hide();
        else if (widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden())
            widget->show();
    }
}
