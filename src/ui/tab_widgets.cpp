/*
 * Creates the controls of the tab pages: each factory makes one Qt widget under the given parent,
 * names it through named and returns it with its own type. The composite builders, analogTypeGroup
 * and calibrationGroup, are built from the single factories and leave the calibration controls
 * disabled and the type buttons unchecked. A control's tag and the numeric-edit mark are stored as
 * dynamic properties, so code holding only a QObject can read them back.
 */
#include "ui/tab_widgets.h"

#include "history/calibration_results.h"
#include "model/model_table.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QVariant>

namespace tabw {

namespace {

// Sets the object name from the control name and returns the same pointer with its own type, so
// creation and naming fit in one return expression.
template <typename W> W* named(W* widget, TControlName name) {
    widget->setObjectName(name.text());
    return widget;
}

} // namespace

void setTag(QObject* object, int tag) {
    object->setProperty(TagProperty, tag);
}

// An object that never got a tag reads as 0, because an invalid QVariant converts to 0.
int tag(const QObject* object) {
    return object->property(TagProperty).toInt();
}

QLabel* label(QWidget* parent, TControlName name, const QString& text) {
    return named(new QLabel(text, parent), name);
}

QGroupBox* groupBox(QWidget* parent, TControlName name, const QString& title) {
    return named(new QGroupBox(title, parent), name);
}

QPushButton* button(QWidget* parent, TControlName name, const QString& text) {
    return named(new QPushButton(text, parent), name);
}

QCheckBox* checkBox(QWidget* parent, TControlName name, const QString& text) {
    return named(new QCheckBox(text, parent), name);
}

QRadioButton* radioButton(QWidget* parent, TControlName name, const QString& text,
                          QButtonGroup* group) {
    auto* r = named(new QRadioButton(text, parent), name);
    if (group) {
        group->addButton(r);
    }
    return r;
}

QButtonGroup* exclusiveGroup(QWidget* page, TControlName name) {
    // The page is the group's QObject parent, so the group is deleted with the page; its name lets
    // findChild locate it.
    auto* group = named(new QButtonGroup(page), name);
    group->setExclusive(true);
    return group;
}

QComboBox* comboBox(QWidget* parent, TControlName name, std::initializer_list<QString> items,
                    const QString& placeholder) {
    auto* c = named(new QComboBox(parent), name);
    for (const QString& item : items) {
        c->addItem(item);
    }
    // No item is chosen until the window fills the box; the placeholder shows meanwhile.
    c->setPlaceholderText(placeholder);
    c->setCurrentIndex(-1);
    return c;
}

QLineEdit* edit(QWidget* parent, TControlName name, const QString& text) {
    return named(new QLineEdit(text, parent), name);
}

QLineEdit* numericEdit(QWidget* parent, TControlName name, const QString& text) {
    auto* e = edit(parent, name, text);
    e->setProperty(NumericProperty, true);
    return e;
}

QLineEdit* digitsEdit(QWidget* parent, TControlName name) {
    auto* e = edit(parent, name);
    // The pattern admits only the digits 0-9 and the empty text, with no sign, space or separator;
    // the validator is parented to the edit and is deleted with it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    return e;
}

QLineEdit* buttonedEdit(QWidget* parent, TControlName name, QAction** rightButton) {
    auto* e = numericEdit(parent, name);
    const QIcon icon = e->style()->standardIcon(QStyle::SP_BrowserReload);
    QAction* action = e->addAction(icon, QLineEdit::TrailingPosition);
    // The action is named after its edit, e.g. RealValue2Edit gives RealValue2EditRightButton, so
    // it can be found by name like the edit.
    action->setObjectName(TControlName::checked(name.text() + "RightButton").text());
    if (rightButton) {
        *rightButton = action;
    }
    return e;
}

QSpinBox* spinEdit(QWidget* parent, TControlName name, int minimum, int maximum, int value) {
    auto* s = named(new QSpinBox(parent), name);
    // The range is set before the value because QSpinBox clamps a value to its current range, at
    // first 0 to 99; a start of 150 set first would become 99.
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

QFrame* colourPanel(QWidget* parent, TControlName name, const QColor& colour) {
    auto* panel = named(new QFrame(parent), name);
    // A plain dark outline: a sunken frame draws its right and bottom edges in the light colour,
    // which vanishes beside the window background.
    panel->setFrameShape(QFrame::Box);
    panel->setFrameShadow(QFrame::Plain);
    // Auto-fill makes the frame paint its palette's Window colour behind its contents, which is
    // what setPanelColour changes.
    panel->setAutoFillBackground(true);
    panel->setMinimumSize(16, 14);
    setPanelColour(panel, colour);
    return panel;
}

void setPanelColour(QFrame* panel, const QColor& colour) {
    QPalette palette = panel->palette();
    // An invalid colour takes the application palette's Window colour rather than the panel's own
    // palette, whose Window role may still hold an earlier colour.
    const QColor fill = colour.isValid() ? colour : QApplication::palette().color(QPalette::Window);
    palette.setColor(QPalette::Window, fill);
    panel->setPalette(palette);
}

QGroupBox* analogTypeGroup(QWidget* page, TControlName groupName, const QString& title,
                           TControlName prefix) {
    auto* box = groupBox(page, groupName, title);
    // The group is named prefix plus Group, e.g. RadioButtonOut gives RadioButtonOutGroup, and it
    // belongs to the page, not to the box.
    auto* group = exclusiveGroup(page, TControlName::checked(prefix.text() + "Group"));
    auto* layout = new QVBoxLayout(box);
    // No button is checked until the window shows an instrument's type.
    for (const TAnalogType& type : analogTypes()) {
        layout->addWidget(
            radioButton(box, prefix.typeButton(type.code), QString::fromLatin1(type.name), group));
    }
    return box;
}

QGroupBox* calibrationGroup(QWidget* page, TControlName groupName,
                            std::initializer_list<CalibrationRow> rows,
                            TControlName stopButtonName) {
    auto* box = groupBox(page, groupName, "Calibrazione");
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (const CalibrationRow& r : rows) {
        auto* b = button(box, r.buttonName, r.caption);
        // The row's tag goes on the button, e.g. 4 for the 4mA point, so the point can be told
        // from the button alone.
        setTag(b, r.tag);
        b->setEnabled(false);
        // The count is parsed on the click and a bad one is reported then, so the edit takes
        // any text.
        auto* e = edit(box, r.editName, "0");
        e->setEnabled(false);
        grid->addWidget(b, row, 0);
        grid->addWidget(e, row, 1);
        // Only rows that give a meter name get the third column; with the default empty name the
        // row has just the button and the edit.
        if (r.meterName) {
            // Read by the calibration panel when the technician presses Enter in it.
            const std::optional<TPointSignal> signal =
                pointSignal(QLatin1String(r.caption), TypeFourTwenty);
            const QString unit = signal ? signal->unit : QString();
            auto* meter = edit(box, r.meterName, "");
            meter->setPlaceholderText(unit);
            meter->setToolTip(QStringLiteral("Lettura di un multimetro esterno sull'uscita di "
                                             "questo punto, in %1 (più letture separate da "
                                             "spazi); Invio la conserva per il certificato")
                                  .arg(unit));
            meter->setEnabled(false);
            grid->addWidget(meter, row, 2);
        }
        ++row;
    }
    auto* stop = button(box, stopButtonName, "Ferma calibrazione");
    stop->setEnabled(false);
    // The stop button spans the button and edit columns on the row after the last point; with five
    // points it sits on row 5, and row 6 takes the stretch.
    grid->addWidget(stop, row, 0, 1, 2);
    grid->setRowStretch(row + 1, 1);
    return box;
}

void addLabelledRow(QGridLayout* grid, int row, int column, QLabel* label, QWidget* field) {
    label->setBuddy(field);
    grid->addWidget(label, row, column);
    grid->addWidget(field, row, column + 1);
}

void compact(QGridLayout* grid) {
    grid->setHorizontalSpacing(ControlGap);
    // Rows sit 2 pixels apart, closer than the ControlGap between controls side by side; the
    // margins are 6 left and right and 4 top and bottom.
    grid->setVerticalSpacing(2);
    grid->setContentsMargins(6, 4, 6, 4);
}

} // namespace tabw
