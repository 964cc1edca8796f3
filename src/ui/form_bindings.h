#pragma once

#include "model/field_description.h"
#include "model/model_table.h"
#include "model/ntide_data.h"
#include "model/rgauge_data.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

// The plain fields of the main window: one control showing one record field in a fixed text
// form. The fill and the collection walk the same rows, so a control and its field are named in
// one place only.

// How a field is shown in its control.
enum class TTextForm {
    Display, // a number rounded to hundredths in the user's notation (edits)
    Count,   // an unsigned 16-bit count, plain digits (calibration edits)
    Spin,    // the value of a spin edit, which clamps it to its bounds
    Checked, // a check box or radio button
    // The three analog type buttons named after the control: "020" for type 1, "420" for type 0,
    // "010" for type 2; a type outside 0 to 2 leaves all three unchecked.
    TypeButtons,
    // One edit per array entry, named by the control's pattern with the entry number from 1.
    DisplayArray,
};

// The steps of the fill in which plain fields are written; the computed fills run between them.
enum class TFillGroup {
    InputCalibration,
    CustomLimits,
    Linearisation,
    Output,
    Pid,
    PidConstants,
    LedView,
    Options,
    FlowTable,
    FlowOutput,
    FlowSettings,
};

// What the collection does with a field's control.
enum class TCollect {
    Required,      // a text that does not convert stops the collection
    KeepOnFailure, // a text that does not convert leaves the field as it was
    ShownOnly,     // shown but never collected (set by the calibration instead)
};

template <class Record> struct TFieldBinding {
    // int also covers the signed 32-bit fields.
    using Field = std::variant<std::uint16_t Record::*, std::int16_t Record::*, int Record::*,
                               std::uint32_t Record::*, double Record::*, bool Record::*,
                               std::array<double, TNTideData::LinPointCount> Record::*>;
    const char* control;
    Field field;
    TTextForm form;
    TFillGroup group;
    TCollect collect = TCollect::Required;
    // Where the field, its form and its use come from.
    const TFieldDescription<Record>* description = nullptr;
};

using TRGaugeBinding = TFieldBinding<TRGaugeData>;
using TNTideBinding = TFieldBinding<TNTideData>;

// The value of a binding's numeric field in the record as a double; other alternatives give 0.
template <class Record>
double numberOf(const Record& record, const typename TFieldBinding<Record>::Field& field) {
    return std::visit(
        [&](auto member) -> double {
            using T = std::remove_cvref_t<decltype(record.*member)>;
            if constexpr (std::is_arithmetic_v<T>)
                return double(record.*member);
            else
                return 0.0;
        },
        field);
}

// The plain fields of each record, in the order the fill writes them; within a group, also the
// order in which they are collected.
std::span<const TRGaugeBinding> rGaugeBindings();
std::span<const TNTideBinding> nTideBindings();

// A field the window shows through a conversion of its own rather than a binding row: a
// percentage shown in the input range or the scale, the unit text, the measuring-unit preset,
// the LED colours. `control` names the control, with "%1" for the entry number from 1 where each
// entry has its own; type codes name the three buttons' common prefix.
struct TConvertedField {
    const char* control;
    const TRGaugeField* field;
};
std::span<const TConvertedField> rGaugeConvertedFields();

// Every control the fill of a record type writes, by object name, the bound ones and those of
// the computed fills; each one must exist in the main window.
QStringList filledControlNames(TRecordType record);
