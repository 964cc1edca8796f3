#pragma once

#include "ui/form_frame.h"

class QAbstractButton;
class QObject;

// The LED bar of the R-GAUGE family: the view mode (ten LEDs or the centre-zero nine), the
// thresholds in the shown scale, the colour of each LED and its simulation on the tab.
class TLedBar : public TWindowPart {
public:
    explicit TLedBar(TFormFrame& frame);

    // Rewrites the thresholds in the shown scale and the colours from the record.
    void updateScale();
    // Rewrites the thresholds only.
    void showThresholds();
    void showColour(int led);
    // The colour the buttons of one LED (0 to 9) show, into the record.
    void collectColour(int led, QAbstractButton* red, QAbstractButton* yellow);

    // Handlers of the bar's controls.
    void ViewRadioButtonChange();
    void LedScaleCheckBoxClick();
    void ResetButtonClick();
    void LedRadioButtonClick(QObject* sender);
};
