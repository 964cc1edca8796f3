/*
 * Gives each control of a window an accessible name taken from the captions a user sees around it.
 * nameControlsForAccessibility first collects label-to-buddy pairs, then tries sources in a fixed
 * order for each widget that isNamedControl accepts: the buddy label, the control's own caption, a
 * caption beside it or above it in its grid, the nearest titled group box, its tool tip, and
 * finally the window title. Every caption passes through plainCaption, which drops mnemonic
 * markers and extra white space.
 */
#include "ui/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace {

QString plainCaption(const QString& text) {
    return withoutMnemonic(text).simplified();
}

// The grid cell of the widget in the layout, searched through nested layouts.
struct TCell {
    QGridLayout* grid = nullptr;
    int row = -1;
    int column = -1;
};

TCell cellOf(QLayout* layout, const QWidget* widget) {
    if (!layout)
        return {};
    auto* grid = qobject_cast<QGridLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Found directly: a grid reports its row and column, while any other layout yields a cell
        // without a grid, which neighbourCaption treats as no caption.
        if (item->widget() == widget) {
            TCell cell;
            if (grid) {
                int rowSpan = 0;
                int columnSpan = 0;
                cell.grid = grid;
                grid->getItemPosition(i, &cell.row, &cell.column, &rowSpan, &columnSpan);
            }
            return cell;
        }
        if (QLayout* inner = item->layout()) {
            // A result with a grid or a row means the widget sits in a grid somewhere inside this
            // layout.
            if (TCell cell = cellOf(inner, widget); cell.row >= 0 || cell.grid)
                return cell;
            // Found in an inner layout that is no grid: nothing more to learn from it.
            if (inner->indexOf(const_cast<QWidget*>(widget)) >= 0)
                return {};
        }
    }
    return {};
}

QString labelText(QLayoutItem* item) {
    if (!item)
        return {};
    auto* label = qobject_cast<QLabel*>(item->widget());
    return label ? plainCaption(label->text()) : QString();
}

// The caption written beside the control: the label (or the check box that switches it on) to
// its left in its grid row, else the label heading its grid column.
QString neighbourCaption(const QWidget* control) {
    const QWidget* parent = control->parentWidget();
    if (!parent)
        return {};
    const TCell cell = cellOf(parent->layout(), control);
    if (!cell.grid)
        return {};
    // The search walks left from the control and skips empty cells. For example, a row made of an
    // "Alarm" check box and an edit names the edit "Alarm".
    for (int column = cell.column - 1; column >= 0; --column) {
        QLayoutItem* item = cell.grid->itemAtPosition(cell.row, column);
        if (!item)
            continue;
        const QString text = labelText(item);
        if (!text.isEmpty())
            return text;
        // An edit behind the check box that switches it on reads as that box ("Alarm").
        if (const auto* box = qobject_cast<const QCheckBox*>(item->widget()))
            return plainCaption(box->text());
        break; // another control stands between them
    }
    // With no caption to its left, a control below the first row takes the label in row 0 of its
    // column as a column heading; a control in row 0 gets nothing here.
    if (cell.row > 0)
        return labelText(cell.grid->itemAtPosition(0, cell.column));
    return {};
}

QString groupTitle(const QWidget* control) {
    // The search climbs parents only up to the control's own window and passes over an untitled
    // group box to reach an outer one.
    for (const QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            const QString title = plainCaption(box->title());
            if (!title.isEmpty())
                return title;
        }
        if (w->isWindow())
            break;
    }
    return {};
}

QString ownCaption(const QWidget* control) {
    if (const auto* tool = qobject_cast<const QToolButton*>(control)) {
        if (const QAction* action = tool->defaultAction()) {
            const QString text = plainCaption(action->text());
            // An action without text, such as an icon-only one, is named by its tool tip instead.
            return text.isEmpty() ? plainCaption(action->toolTip()) : text;
        }
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return plainCaption(button->text());
    if (const auto* box = qobject_cast<const QGroupBox*>(control))
        return plainCaption(box->title());
    return {};
}

bool isToolkitPart(const QWidget* widget) {
    const QString name = widget->objectName();
    // Widgets without an object name, or with the toolkit's "qt_" prefix, are taken as built
    // internally, so only controls the form named itself are counted.
    return name.isEmpty() || name.startsWith(QLatin1String("qt_"));
}

} // namespace

QString withoutMnemonic(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // An ampersand drops out and the character after it stays, so "&File" gives "File" and "A
        // && B" gives "A & B". A final lone "&" is kept, because nothing follows it.
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        text.append(caption.at(i));
    }
    return text;
}

bool isNamedControl(const QWidget* widget) {
    // The tool bar's buttons are made by the toolkit for the window's actions.
    if (const auto* tool = qobject_cast<const QToolButton*>(widget); tool && tool->defaultAction())
        return !tool->defaultAction()->isSeparator();
    if (isToolkitPart(widget))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QGroupBox*>(widget);
}

void nameControlsForAccessibility(QWidget* window) {
    if (!window)
        return;
    // findChildren searches recursively by default, so controls inside group boxes and nested
    // widgets are included.
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // A label names the control it stands for first: that is the pairing the window declares.
    QHash<const QWidget*, QString> byBuddy;
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
            const QString text = plainCaption(label->text());
            if (!text.isEmpty())
                byBuddy.insert(label->buddy(), text);
        }
    }
    for (QWidget* w : widgets) {
        if (!isNamedControl(w))
            continue;
        QString name = byBuddy.value(w);
        if (name.isEmpty())
            name = ownCaption(w);
        if (name.isEmpty())
            name = neighbourCaption(w);
        if (name.isEmpty())
            name = groupTitle(w);
        if (name.isEmpty())
            name = plainCaption(w->toolTip());
        if (name.isEmpty())
            name = plainCaption(w->window()->windowTitle());
        // The name is set even when every source was empty, and it replaces any accessible name
        // set earlier.
        w->setAccessibleName(name);
    }
}
