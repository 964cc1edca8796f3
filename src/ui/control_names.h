#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <initializer_list>
#include <span>
#include <string_view>

// Every object name of the main window's controls, in one table. The window, its parts, the tab
// builders, the bindings and the language files find controls by these names, so a name is
// written here once and everywhere else it is checked against this table: a name written out in
// the code is checked when the code is compiled (a misspelt one does not build), a name put
// together while the program runs is checked when it is put together.

enum class TControlNameKind {
    // One control.
    Single,
    // A row of controls, the name holding "%1" for the number from `first` to `last`.
    Numbered,
    // The common beginning of three analog type buttons, each named by it and its type's button
    // suffix (see analogTypes()); the buttons have entries of their own.
    TypeButtons,
};

struct TControlNameEntry {
    std::string_view name;
    TControlNameKind kind = TControlNameKind::Single;
    int first = 0;
    int last = 0;
};

namespace control_names {

using enum TControlNameKind;

// clang-format off
inline constexpr TControlNameEntry Table[] = {
    // The frame: actions, menus, tool bar, footer and the page control.
    {"AboutAction"}, {"CancelJobButton"}, {"CancelJobShortcut"}, {"ClientPanel"}, {"ConnectionLabel"}, {"DisconnectAction"}, {"English"},
    {"EnglishAction"}, {"Exit"}, {"ExitAction"}, {"FileMenu"}, {"FinishCalibrationAction"},
    {"FooterLabel"}, {"FooterPanel"}, {"FwUpdate"}, {"FwUpdateAction"}, {"HelpMenu"},
    {"HistoryAction"}, {"ItalianAction"}, {"Italiano"}, {"LaboratoryAction"}, {"Language"},
    {"LanguageGroup"}, {"MainMenu"}, {"OpenAction"}, {"PageControl"}, {"ProgressBar"},
    {"Psw1Action"}, {"SaveAction"}, {"StartDemoAction"}, {"StartDemoMenuItem"},
    {"StartDemoToolButton"}, {"StopDemoAction"}, {"TimerSamplig"}, {"ToolBar"}, {"ToolsMenu"},
    {"UpdateAction"}, {"UploadAction"},
    // R-GAUGE and K-BAROSTAT "Ingresso".
    {"GroupBox13"}, {"InputGroupBox"}, {"LinearizationCheckBox"}, {"LinearizationGroupBox"},
    {"LinLimitHiDisableLabel"}, {"LinLimitHiEditDisable"}, {"LinLimitLowDisableLabel"},
    {"LinLimitLowEditDisable"}, {"LinValueLabel"}, {"MeasureUnitLabel"}, {"RadioButtonIn010"},
    {"RadioButtonIn020"}, {"RadioButtonIn420"}, {"RadioButtonInGroup"}, {"RealValueLabel"},
    {"rGaugeCalExportButton"}, {"rGaugeCalSpreadEdit"}, {"rGaugeCalSpreadLabel"},
    {"rGaugeCalStableLabel"}, {"rGaugeCalToleranceEdit"}, {"rGaugeCalToleranceLabel"},
    {"rGaugeCalTrendGroupBox"}, {"rGaugeCalTrendPlot"}, {"rGaugeCalTrendTimer"},
    {"rGaugeCalWindowLabel"}, {"rGaugeCalWindowSpinEdit"}, {"rGaugeFourInButton"},
    {"rGaugeFourInEdit"}, {"rGaugeInputTabSheet"}, {"rGaugeTenInButton"}, {"rGaugeTenInEdit"},
    {"rGaugeTwentyInButton"}, {"rGaugeTwentyInEdit"}, {"rGaugeZeromAInButton"},
    {"rGaugeZeromAInEdit"}, {"rGaugeZeroVInButton"}, {"rGaugeZeroVInEdit"},
    {"StopCalibrationInputButton"}, {"UnitMeasureLabel"},
    {"RadioButtonIn", TypeButtons},
    {"LinValue%1Edit", Numbered, 1, 11},
    {"RealValue%1Edit", Numbered, 1, 11},
    {"RealValue%1EditRightButton", Numbered, 2, 11},
    // R-GAUGE and K-BAROSTAT "Uscita".
    {"CostGroupBox"}, {"DecDLabel"}, {"DecDSpinEdit"}, {"DecILabel"}, {"DecISpinEdit"},
    {"DecPLabel"}, {"DecPSpinEdit"}, {"GroupBox7"}, {"IncDLabel"}, {"IncDSpinEdit"}, {"IncILabel"},
    {"IncISpinEdit"}, {"IncPLabel"}, {"IncPSpinEdit"}, {"KdLabel"}, {"KdSpinEdit"}, {"KiLabel"},
    {"KiSpinEdit"}, {"KpLabel"}, {"KpSpinEdit"}, {"NegativeGroupBox"}, {"OptionGroupBox"},
    {"OutputGroupBox"}, {"PidCheckBox"}, {"PidGroupBox"}, {"PositiveGroupBox"},
    {"RadioButtonOut010"}, {"RadioButtonOut020"}, {"RadioButtonOut420"}, {"RadioButtonOutGroup"},
    {"ReversPidCheckBox"}, {"rGaugeFourOutButton"}, {"rGaugeFourOutEdit"},
    {"rGaugeFourOutMeterEdit"}, {"rGaugeOutputTabSheet"}, {"rGaugeTenOutButton"},
    {"rGaugeTenOutEdit"}, {"rGaugeTenOutMeterEdit"}, {"rGaugeTwentyOutButton"},
    {"rGaugeTwentyOutEdit"}, {"rGaugeTwentyOutMeterEdit"}, {"rGaugeZeromAOutButton"},
    {"rGaugeZeromAOutEdit"}, {"rGaugeZeromAOutMeterEdit"}, {"rGaugeZeroVOutButton"},
    {"rGaugeZeroVOutEdit"}, {"rGaugeZeroVOutMeterEdit"}, {"StopCalibrationButton"}, {"VelLabel"},
    {"VelSpinEdit"},
    {"RadioButtonOut", TypeButtons},
    // R-GAUGE and K-BAROSTAT "Configurazione". LED 10 is Panel1, LEDs 9 to 1 are Panel3 to
    // Panel11; Panel2, Panel12 and Panel13 are the colour legend.
    {"AlarmCheckBox"}, {"AlarmThresholdEdit"}, {"AlarmUnitLabel"}, {"BarLedCheckBox"},
    {"GroupBox1"}, {"GroupBox2"}, {"GroupBox3"}, {"GroupBox4"}, {"GroupBox5"}, {"IngMaxEdit"},
    {"IngMaxLabel"}, {"IngMaxUnitLabel"}, {"IngMinEdit"}, {"IngMinLabel"}, {"IngMinUnitLabel"},
    {"LedScaleCheckBox"}, {"LedViewGroup"}, {"LinLimitHiEdit"}, {"LinLimitHiLabel"},
    {"LinLimitLowEdit"}, {"LinLimitLowLabel"}, {"MaxMinCheckBox"}, {"MeasureUnitCaptionLabel"},
    {"MeasureUnitComboBox"}, {"MeasureUnitLedLabel"}, {"NineLedRadioButton"},
    {"Panel12"}, {"Panel13"}, {"Panel2"}, {"RescaleCheckBox"}, {"ResetButton"}, {"RevLedCheckBox"},
    {"rGaugeConfigurationTabSheet"}, {"TenLedRadioButton"}, {"UnitMeasureEdit"},
    {"GreenLed%1RadioButton", Numbered, 1, 10},
    {"Led%1ColourGroup", Numbered, 1, 10},
    {"Led%1Edit", Numbered, 1, 10},
    {"Led%1Panel", Numbered, 1, 10},
    {"Panel%1", Numbered, 1, 11},
    {"RedLed%1RadioButton", Numbered, 1, 10},
    {"YellowLed%1RadioButton", Numbered, 1, 10},
    // N-TIDE "Ingresso".
    {"FlowLinearizationGroupBox"}, {"FullScaleEdit"}, {"FullScaleLabel"}, {"LinHiLeftLabel"},
    {"LinHiRightLabel"}, {"LinLwLeftLabel"}, {"LinLwRightLabel"}, {"LinPointEdit"},
    {"LinPointLabel"}, {"nTideCalExportButton"}, {"nTideCalSpreadEdit"}, {"nTideCalSpreadLabel"},
    {"nTideCalStableLabel"}, {"nTideCalToleranceEdit"}, {"nTideCalToleranceLabel"},
    {"nTideCalTrendLabel"}, {"nTideCalTrendPanel"}, {"nTideCalTrendPlot"}, {"nTideCalTrendTimer"},
    {"nTideCalWindowLabel"}, {"nTideCalWindowSpinEdit"}, {"nTideInputTabSheet"},
    {"Button%1", Numbered, 1, 21},
    {"LinHiEdit%1", Numbered, 1, 21},
    {"LinLwEdit%1", Numbered, 1, 21},
    // N-TIDE "Uscita".
    {"GroupBox8"}, {"nTideFourButton"}, {"nTideFourEdit"}, {"nTideFourMeterEdit"},
    {"nTideOutputGroupBox"}, {"nTideOutputTabSheet"}, {"nTideRadioButtonOut010"},
    {"nTideRadioButtonOut020"}, {"nTideRadioButtonOut420"}, {"nTideRadioButtonOutGroup"},
    {"nTideTenButton"}, {"nTideTenEdit"}, {"nTideTenMeterEdit"}, {"nTideTwentyButton"},
    {"nTideTwentyEdit"}, {"nTideTwentyMeterEdit"}, {"nTideZeroButton"}, {"nTideZeroEdit"},
    {"nTideZeromAButton"}, {"nTideZeromAEdit"}, {"nTideZeromAMeterEdit"}, {"nTideZeroMeterEdit"},
    {"OutFilterEdit"}, {"OutFilterLabel"}, {"StopCalibrationNTideButton"},
    {"nTideRadioButtonOut", TypeButtons},
    // N-TIDE "Live".
    {"GroupBox10"}, {"LiveExportButton"}, {"LiveSpreadEdit"}, {"LiveSpreadLabel"},
    {"LiveStableLabel"}, {"LiveToleranceEdit"}, {"LiveToleranceLabel"}, {"LiveTrendGroupBox"},
    {"LiveTrendPlot"}, {"LiveTrendTimer"}, {"LiveWindowLabel"}, {"LiveWindowSpinEdit"},
    {"nTideLiveTabSheet"}, {"nTideReadDigButton"}, {"nTideReadDigEdit"}, {"nTideReadDigLabel"},
    {"nTideReadIngButton"}, {"nTideReadIngEdit"}, {"nTideReadIngLabel"}, {"nTideReadIngUnitLabel"},
    // "Service": the register console.
    {"ReadButton"}, {"ReadValEdit"}, {"RegEdit"}, {"RegLabel"}, {"ServiceTabSheet"}, {"ValLabel"},
    {"WriteButton"}, {"WriteValEdit"},
};
// clang-format on

// Where a text names an entry of the table: the entry's name itself, or one control of a
// numbered row (its number then, otherwise 0).
struct TMatch {
    const TControlNameEntry* entry = nullptr;
    int number = 0;
    // Said apart from the pointer: a pointer into the table compared with null is no constant
    // expression for gcc once the undefined-behaviour sanitizer instruments the comparison.
    bool found = false;
};

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr TMatch match(std::string_view text) {
    for (const TControlNameEntry& e : Table) {
        if (e.name == text)
            return {&e, 0, true};
    }
    for (const TControlNameEntry& e : Table) {
        if (e.kind != Numbered)
            continue;
        const std::size_t mark = e.name.find("%1");
        const std::string_view head = e.name.substr(0, mark);
        const std::string_view tail = e.name.substr(mark + 2);
        if (text.size() <= head.size() + tail.size() || text.substr(0, head.size()) != head ||
            text.substr(text.size() - tail.size()) != tail)
            continue;
        const std::string_view digits =
            text.substr(head.size(), text.size() - head.size() - tail.size());
        if (digits.size() > 3 || digits.front() == '0')
            continue;
        int n = 0;
        bool allDigits = true;
        for (char c : digits) {
            allDigits = allDigits && isDigit(c);
            n = n * 10 + (c - '0');
        }
        if (allDigits && n >= e.first && n <= e.last)
            return {&e, n, true};
    }
    return {};
}

// Not constexpr on purpose: a name the table lacks stops the compilation here.
void nameIsNotInTheControlTable();

} // namespace control_names

// The name of a control of the main window, checked against the table. Written out in the code
// (`control<QLineEdit>("IngMinEdit")`) it is checked by the compiler; put together while the
// program runs it is checked by `checked`, `at` or `typeButton`, which raise std::logic_error for a
// name the table lacks: that is an error of the program, and the window tests build every name.
class TControlName {
public:
    // A name written out: the name of an entry, or one control of a numbered row ("Led10Edit").
    consteval TControlName(const char* text) : TControlName(found(control_names::match(text))) {}

    // No control (an optional name left out).
    constexpr TControlName() : entry_(nullptr), number_(0) {}
    constexpr explicit operator bool() const { return entry_ != nullptr; }

    // A name put together while the program runs.
    static TControlName checked(QStringView text);
    // The control with this number of a numbered row.
    TControlName at(int number) const;
    // The button of an analog type code in a group of type buttons.
    TControlName typeButton(int typeCode) const;

    // The object name; a numbered row without a number keeps its "%1".
    QString text() const;
    operator QString() const { return text(); }
    // The entry's own text, for tables that keep it as it stands.
    constexpr const char* entryText() const { return entry_->name.data(); }
    constexpr const TControlNameEntry& entry() const { return *entry_; }
    constexpr int number() const { return number_; }

    friend constexpr bool operator==(const TControlName& a, const TControlName& b) {
        return a.entry_ == b.entry_ && a.number_ == b.number_;
    }

private:
    constexpr explicit TControlName(control_names::TMatch m) : entry_(m.entry), number_(m.number) {}
    static consteval control_names::TMatch found(control_names::TMatch m) {
        if (!m.found)
            control_names::nameIsNotInTheControlTable();
        return m;
    }

    const TControlNameEntry* entry_;
    int number_;
};

// A list of names written out: `for (TControlName name : TControlNames{"KpSpinEdit", ...})`.
using TControlNames = std::initializer_list<TControlName>;

// The colour buttons of a LED, by their tags 1 (red), 2 (yellow) and 3 (green).
inline constexpr TControlName LedColourButtons[] = {"RedLed%1RadioButton", "YellowLed%1RadioButton",
                                                    "GreenLed%1RadioButton"};

// The entry's text of a name written out, for tables of names that stay plain texts.
consteval const char* controlName(TControlName name) {
    if (name.number() != 0)
        control_names::nameIsNotInTheControlTable();
    return name.entryText();
}

// The table, and every object name it stands for (numbered rows and type buttons expanded).
std::span<const TControlNameEntry> controlNameTable();
QStringList allControlNames();
