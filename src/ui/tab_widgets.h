#pragma once

#include "ui/control_names.h"

#include <QColor>
#include <QString>

#include <initializer_list>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

// Small factories for the controls of the main window's tab sheets. Every control gets its
// object name, one of the control table's, at creation, because the window, the language files and
// the data exchange find controls by name; the tab builders describe their pages with these so that
// no widget pattern is written out once per tab or per model.
namespace tabw {

// Dynamic property holding a control's "tag": the calibration point, the LED number, the colour.
inline constexpr const char* TagProperty = "tag";
// Dynamic property set on every numeric edit; the window binds its focus repair to these edits.
inline constexpr const char* NumericProperty = "numericEdit";

void setTag(QObject* object, int tag);
int tag(const QObject* object);

QLabel* label(QWidget* parent, TControlName name, const QString& text);
QGroupBox* groupBox(QWidget* parent, TControlName name, const QString& title);
QPushButton* button(QWidget* parent, TControlName name, const QString& text);
QCheckBox* checkBox(QWidget* parent, TControlName name, const QString& text);
QRadioButton* radioButton(QWidget* parent, TControlName name, const QString& text,
                          QButtonGroup* group = nullptr);
// An exclusive group for the radio buttons of one group box or panel; owned by the tab page so
// that it lives as long as its buttons.
QButtonGroup* exclusiveGroup(QWidget* page, TControlName name);
QComboBox* comboBox(QWidget* parent, TControlName name, std::initializer_list<QString> items,
                    const QString& placeholder = {});

// A plain edit.
QLineEdit* edit(QWidget* parent, TControlName name, const QString& text = {});
// An edit that holds a number in the user's notation. It takes any text: the window repairs a
// wrong separator or a word when the edit loses the focus, which a validator would prevent.
QLineEdit* numericEdit(QWidget* parent, TControlName name, const QString& text = {});
// An edit that accepts decimal digits only (and may be empty).
QLineEdit* digitsEdit(QWidget* parent, TControlName name);
// A numeric edit with a button at its right end. The button is a QAction named
// name + "RightButton"; it lives inside the edit, so it is disabled together with the edit.
QLineEdit* buttonedEdit(QWidget* parent, TControlName name, QAction** rightButton = nullptr);

QSpinBox* spinEdit(QWidget* parent, TControlName name, int minimum, int maximum, int value);

// A panel used as a coloured lamp or colour legend.
QFrame* colourPanel(QWidget* parent, TControlName name, const QColor& colour);
// Paints a panel made by colourPanel; an invalid colour restores the window background.
void setPanelColour(QFrame* panel, const QColor& colour);

// The three analog type buttons "0-20mA", "4-20mA", "0-10V" in a group box, named
// prefix + "020", prefix + "420", prefix + "010", in that order, exclusive.
QGroupBox* analogTypeGroup(QWidget* page, TControlName groupName, const QString& title,
                           TControlName prefix);

// One calibration point: a button and the edit beside it that holds the point's count; an output
// point also has a field for an external meter's reading of the output it drives.
struct CalibrationRow {
    TControlName buttonName;
    TControlName editName;
    const char* caption;
    int tag;
    // The field of the meter's reading; its unit is the point's own (model table).
    TControlName meterName = {};
};

// A "Calibrazione" group: one row per point, all disabled until the service level opens, the
// edits showing "0"; then the group's "Ferma calibrazione" button, disabled while no output
// calibration runs.
QGroupBox* calibrationGroup(QWidget* page, TControlName groupName,
                            std::initializer_list<CalibrationRow> rows,
                            TControlName stopButtonName);

// Adds "label text | widget" as the next row of a grid at the given column.
void addLabelledRow(QGridLayout* grid, int row, int column, QLabel* label, QWidget* field);

// Gap between a label and its field, and between controls side by side. Layouts nested in a
// compact grid set it themselves: the grid's unequal spacings give them none to inherit.
inline constexpr int ControlGap = 6;

// Tight spacing for the long columns of edits, so the tables fit the window's client area.
void compact(QGridLayout* grid);

} // namespace tabw
