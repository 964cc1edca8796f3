// The LED bar of the R-GAUGE family: view mode, thresholds, colours and their simulation.

#include "ui/led_bar.h"

#include "config/form_numbers.h"
#include "model/rgauge_data.h"
#include "ui/application.h"
#include "ui/shown_values.h"
#include "ui/tab_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Gives the fill painted on an LED's simulation panel for each of the three colours. Any other
// value yields a default, invalid QColor.
QColor simulationColour(TLedColour colour) {
    switch (colour) {
    case TLedColour::Red:
        return QColor(255, 0, 0);
    case TLedColour::Yellow:
        return QColor(255, 255, 0);
    case TLedColour::Green:
        return QColor(0, 128, 0);
    }
    return {};
}

// LedColourButtons is indexed by the colour minus one, so the colours count from 1, as
// LedRadioButtonClick's range 1 to 3 expects. The LED is passed to at() as its 1-based number.
TControlName colourButtonName(TLedColour colour, int led) {
    return LedColourButtons[int(colour) - 1].at(led);
}
} // namespace

TLedBar::TLedBar(TFormFrame& frame_) : TWindowPart(frame_) {
    // Switching the view toggles both radio buttons, one off and one on; acting only on the
    // checked one runs the handler once per switch.
    for (TControlName name : TControlNames{"TenLedRadioButton", "NineLedRadioButton"}) {
        connect(control<QRadioButton>(name), &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                guarded([this] { ViewRadioButtonChange(); })();
        });
    }
    connect(control<QCheckBox>("LedScaleCheckBox"), &QCheckBox::toggled, this,
            guarded([this] { LedScaleCheckBoxClick(); }));
    connect(control<QPushButton>("ResetButton"), &QPushButton::clicked, this,
            guarded([this] { ResetButtonClick(); }));
    // Each LED has one button per colour, and each button passes itself as the sender, because the
    // handler reads the colour and the LED from its tags.
    for (int led = 1; led <= TRGaugeData::LedCount; ++led) {
        for (TLedColour colour : {TLedColour::Red, TLedColour::Yellow, TLedColour::Green}) {
            auto* button = control<QRadioButton>(colourButtonName(colour, led));
            connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
                if (checked)
                    guarded([this, button] { LedRadioButtonClick(button); })();
            });
        }
    }
}

void TLedBar::ViewRadioButtonChange() {
    frame.setModified(true);
    const bool ten = control<QRadioButton>("TenLedRadioButton")->isChecked();
    // The centre-zero bar has no tenth LED.
    for (TControlName name : TControlNames{"Led10Edit", "Panel1", "Led10Panel"})
        control<QWidget>(name)->setVisible(ten);
    // BarLedCheckBox can be used exactly when the nine-LED view is chosen.
    control<QWidget>("BarLedCheckBox")
        ->setEnabled(control<QRadioButton>("NineLedRadioButton")->isChecked());
    // A fill keeps the thresholds the instrument holds.
    if (!frame.isLoading())
        ResetButtonClick();
}

void TLedBar::LedScaleCheckBoxClick() {
    frame.setModified(true);
    auto* box = control<QCheckBox>("LedScaleCheckBox");
    // Only the box's own switch counts, not its page's being disabled during a fill.
    const bool on = box->isChecked() && !box->testAttribute(Qt::WA_ForceDisabled);
    // All threshold edits and the reset button follow the same state, so thresholds can be typed
    // or reset only while the scale box is really on.
    for (int led = 1; led <= TRGaugeData::LedCount; ++led)
        control<QWidget>(TControlName("Led%1Edit").at(led))->setEnabled(on);
    control<QWidget>("ResetButton")->setEnabled(on);
}

void TLedBar::ResetButtonClick() {
    frame.setModified(true);
    // With no R-GAUGE record loaded, the handler only marks the form modified.
    TRGaugeData* record = frame.rGaugeRecord();
    if (!record)
        return;
    // The second argument is true exactly when the ten-LED view is off, so the nine-LED view gets
    // its own reset.
    resetLedThresholds(record->valLedOn, !control<QRadioButton>("TenLedRadioButton")->isChecked());
    // Only the thresholds start again: the colours the user chose stay as the buttons show them.
    showThresholds();
}

void TLedBar::showThresholds() {
    const TRGaugeData* record = frame.rGaugeRecord();
    if (!record)
        return;
    // Thresholds are written in the frame's current shown ranges, so a change of range or unit
    // needs this rewrite. Record entries are indexed by LED number minus one.
    for (int led = 1; led <= TRGaugeData::LedCount; ++led)
        frame.shownNumbers().show(control<QLineEdit>(TControlName("Led%1Edit").at(led)),
                                  record->valLedOn[led - 1], rgf::valLedOn.shownAs,
                                  frame.shownRanges());
}

void TLedBar::updateScale() {
    if (!frame.rGaugeRecord())
        return;
    showThresholds();
    // Runs from the last LED down to the first. Each newly checked button repaints its LED's panel
    // through its toggled handler.
    for (int led = TRGaugeData::LedCount; led >= 1; --led)
        showColour(led);
}

void TLedBar::showColour(int led) {
    const TRGaugeData* record = frame.rGaugeRecord();
    if (!record || led < 1 || led > TRGaugeData::LedCount)
        return;
    // The record keeps each colour as a red flag and a green flag per LED, and ledColourOfFlags
    // turns the pair back into one colour.
    const TLedColour colour = ledColourOfFlags(record->redLed[led - 1], record->greenLed[led - 1]);
    // Checking a button that was not checked paints the simulation through its click.
    control<QRadioButton>(colourButtonName(colour, led))->setChecked(true);
}

// The sender's tag gives the colour (1 to 3) and its parent's tag gives the LED (1 to LedCount). A
// value out of range, or a button with no parent, leaves the panel unpainted, although the form is
// already marked modified.
void TLedBar::LedRadioButtonClick(QObject* sender) {
    if (!sender)
        return;
    frame.setModified(true);
    const int colour = tabw::tag(sender);
    const QObject* row = sender->parent();
    const int led = row ? tabw::tag(row) : 0;
    if (led < 1 || led > TRGaugeData::LedCount || colour < 1 || colour > 3)
        return;
    tabw::setPanelColour(control<QFrame>(TControlName("Led%1Panel").at(led)),
                         simulationColour(TLedColour(colour)));
}

// Here led is 0-based (0 to LedCount minus 1) and is the array index itself. A null button counts
// as unchecked, so with neither button given, ledColourOfButtons receives false and false.
void TLedBar::collectColour(int led, QAbstractButton* red, QAbstractButton* yellow) {
    TRGaugeData* record = frame.rGaugeRecord();
    if (!record || led < 0 || led >= TRGaugeData::LedCount)
        return;
    const std::size_t entry = std::size_t(led);
    setLedFlags(ledColourOfButtons(red && red->isChecked(), yellow && yellow->isChecked()),
                record->redLed[entry], record->greenLed[entry]);
}
