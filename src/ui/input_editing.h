#pragma once

#include "config/form_numbers.h"
#include "ui/form_frame.h"

#include <QString>

class QEvent;
class QLineEdit;
class QObject;
class TLedBar;
class TServicePanel;

// The editing of an R-GAUGE's input and output: the input type and its range, the measuring unit
// and the scale the values are shown in, the input linearisation, the rescaled output, the alarm
// and the PID options, the focus repair of the numeric edits, and the lock of these controls while
// the demo or an output calibration runs. It owns the ranges the percentages are shown in.
class TInputEditing : public TWindowPart {
public:
    TInputEditing(TFormFrame& frame, TLedBar& ledBar, TServicePanel& servicePanel);

    // The input's range and the shown scale (the input's or the custom unit's).
    TShownRanges shownRanges() const {
        return {TScale{inputMin, inputMax}, TScale{scaleMin, scaleMax}};
    }
    // Nothing of an instrument is shown.
    void forgetRanges();

    // The fill's steps that set the ranges from the record.
    void fillInputRange(int analogIn);
    void fillCustomUnit();
    void fillMeasureUnitPreset();
    void fillRealValues();
    // Rewrite the linearisation table (the real values only when asked), the alarm threshold and
    // the rescale limits from the record in the current ranges.
    void showLinearisation(bool withRealValues);
    void showRescaleLimits();

    // Handlers of the controls.
    void InRadioButtonClick();
    void MeasureUnitComboBoxChange();
    void UnitMeasureEditChange();
    void LinLimitEditChange();
    void RealValueEditChange();
    void RealValueEditRightButtonClick(QLineEdit* edit);
    void IngEditChange();
    void AlarmCheckBoxClick();
    void OutRadioButtonClick();
    void GenericClick();
    void OutFilterEditChange();
    void LinearizationCheckBoxClick();
    void RescaleCheckBoxClick();
    void PidCheckBoxClick();

    // Locks (false) or frees the record's controls while an output calibration runs.
    void setEditingEnabled(bool enabled);
    // After the R-GAUGE pages were enabled as a whole (end of the demo, end of a calibration):
    // the PID options, the service level and the controls that stay disabled follow their own
    // rules again.
    void freeOptionControls();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindEditingHandlers();
    // Focus repair of the numeric edits.
    void OnEnter(QLineEdit* edit);
    void OnExit(QLineEdit* edit);
    // Writes the scale ends into the two mirrors of the input tab.
    void showScaleMirrors(const QString& low, const QString& high);
    void setUnitLabels(const QString& unit);
    // An output calibration of an R-GAUGE locks its input and configuration tabs and the controls
    // that would change what is being calibrated; its end frees them by their own rules.
    void lockRGaugeEditing();
    void freeRGaugeEditing();

    TLedBar& ledBar;
    TServicePanel& servicePanel;
    double inputMin = 0.0;
    double inputMax = 0.0;
    double scaleMin = 0.0;
    double scaleMax = 0.0;
    QString inputUnit;
    // The value of the numeric edit that last got the focus.
    double enteredValue = 0.0;
};
