/*
 * Lays out the output tab: the analog output type buttons over the output calibration points on
 * the left, and the PID group beside them taking the spare width. Each PID spin box gets its range
 * from a field description through spinLimits, so its limits come from the model and are not
 * written here. Only creation, naming and the starting state happen here; other code finds the
 * controls later by their object names.
 */
#include "model/field_description.h"
#include "ui/tab_builders.h"
#include "ui/tab_widgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace tabw;

namespace {

// One labelled spin box of a PID group; field is held by reference and is read only while
// pidParameterGroup builds the rows.
struct SpinRow {
    TControlName labelName;
    TControlName spinName;
    const char* caption;
    const TRGaugeField& field;
};

// A spin edit offering what its field's description allows, starting at the lowest value.
QSpinBox* fieldSpinEdit(QWidget* parent, TControlName name, const TRGaugeField& field) {
    // The field's limits are converted to int for the spin box, and the value starts at the
    // minimum, so a field whose range excludes 0 never starts at 0.
    const TFieldRange limits = spinLimits(field);
    return spinEdit(parent, name, int(limits.min), int(limits.max), int(limits.min));
}

// One group of three PID parameters, each of the gains' 10 bits.
QGroupBox* pidParameterGroup(QWidget* parent, TControlName name, const char* title,
                             std::initializer_list<SpinRow> rows) {
    auto* box = groupBox(parent, name, title);
    auto* grid = new QGridLayout(box);
    compact(grid);
    // Rows go down in the order given, each label in column 0 and its spin box in column 1, with
    // the label made the spin box's buddy.
    int r = 0;
    for (const SpinRow& row : rows) {
        addLabelledRow(grid, r++, 0, label(box, row.labelName, row.caption),
                       fieldSpinEdit(box, row.spinName, row.field));
    }
    return box;
}

// The PID group is hidden until a fill shows it. "Abilita PID" starts disabled (the fill
// enables it) and unchecked; the parameters follow its check mark, so they start disabled too.
QGroupBox* pidGroup(QWidget* page) {
    auto* box = groupBox(page, "PidGroupBox", "PID");
    auto* grid = new QGridLayout(box);
    compact(grid);

    auto* enable = checkBox(box, "PidCheckBox", "Abilita PID");
    enable->setEnabled(false);
    grid->addWidget(enable, 0, 0, 1, 2);

    auto* velocity = new QHBoxLayout;
    velocity->setSpacing(ControlGap);
    auto* velLabel = label(box, "VelLabel", "Velocità di risposta");
    auto* velSpin = fieldSpinEdit(box, "VelSpinEdit", rgf::pidVel);
    velLabel->setBuddy(velSpin);
    velocity->addWidget(velLabel);
    velocity->addWidget(velSpin);
    velocity->addStretch(1);
    grid->addLayout(velocity, 1, 0, 1, 2);

    auto* constants = pidParameterGroup(box, "CostGroupBox", "Costanti di regolazione",
                                        {{"KpLabel", "KpSpinEdit", "KP", rgf::KP},
                                         {"KiLabel", "KiSpinEdit", "KI", rgf::KI},
                                         {"KdLabel", "KdSpinEdit", "KD", rgf::KD}});
    auto* positive = pidParameterGroup(box, "PositiveGroupBox", "Contributo massimo in positivo",
                                       {{"IncPLabel", "IncPSpinEdit", "Inc P", rgf::Pp},
                                        {"IncILabel", "IncISpinEdit", "Inc I", rgf::Ip},
                                        {"IncDLabel", "IncDSpinEdit", "Inc D", rgf::Dp}});
    auto* negative = pidParameterGroup(box, "NegativeGroupBox", "Contributo massimo in negativo",
                                       {{"DecPLabel", "DecPSpinEdit", "Dec P", rgf::Pm},
                                        {"DecILabel", "DecISpinEdit", "Dec I", rgf::Im},
                                        {"DecDLabel", "DecDSpinEdit", "Dec D", rgf::Dm}});
    auto* options = groupBox(box, "OptionGroupBox", "Opzioni");
    auto* optionsLayout = new QVBoxLayout(options);
    // The check box stays enabled itself, but it sits inside options, which the loop below
    // disables, so it starts disabled with its group.
    optionsLayout->addWidget(checkBox(options, "ReversPidCheckBox", "PID inverso"));
    optionsLayout->addStretch(1);
    // Two columns keep the group within the height of the page.
    grid->addWidget(constants, 2, 0);
    grid->addWidget(options, 2, 1);
    grid->addWidget(positive, 3, 0);
    grid->addWidget(negative, 3, 1);
    // Row 4 is empty; its stretch takes the spare height so rows 0 to 3 keep their natural height
    // at the top.
    grid->setRowStretch(4, 1);

    // Each pointer is cast to QWidget* so the braced list has one element type; the enable check
    // box is left out because it was disabled on its own above.
    for (QWidget* w : {static_cast<QWidget*>(velLabel), static_cast<QWidget*>(velSpin),
                       static_cast<QWidget*>(constants), static_cast<QWidget*>(positive),
                       static_cast<QWidget*>(negative), static_cast<QWidget*>(options)}) {
        w->setEnabled(false);
    }
    box->hide();
    return box;
}

} // namespace

void buildRGaugeOutputTab(QWidget* page) {
    auto* row = new QHBoxLayout(page);

    auto* left = new QVBoxLayout;
    left->addWidget(analogTypeGroup(page, "OutputGroupBox", "Uscita", "RadioButtonOut"));
    // Every output point names a meter field, so this group gets a third column for the external
    // readings; the buttons get the tags 0, 1, 4, 10 and 20.
    left->addWidget(calibrationGroup(
        page, "GroupBox7",
        {{"rGaugeZeroVOutButton", "rGaugeZeroVOutEdit", "0V", 0, "rGaugeZeroVOutMeterEdit"},
         {"rGaugeZeromAOutButton", "rGaugeZeromAOutEdit", "0mA", 1, "rGaugeZeromAOutMeterEdit"},
         {"rGaugeFourOutButton", "rGaugeFourOutEdit", "4mA", 4, "rGaugeFourOutMeterEdit"},
         {"rGaugeTenOutButton", "rGaugeTenOutEdit", "10V", 10, "rGaugeTenOutMeterEdit"},
         {"rGaugeTwentyOutButton", "rGaugeTwentyOutEdit", "20mA", 20, "rGaugeTwentyOutMeterEdit"}},
        "StopCalibrationButton"));
    left->addStretch(1);

    row->addLayout(left);
    // Stretch factor 1 gives the PID group all the width the left column does not need.
    row->addWidget(pidGroup(page), 1);
}
