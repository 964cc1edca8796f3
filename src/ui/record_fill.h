#pragma once

#include "ui/form_frame.h"

class TInputEditing;
class TLedBar;

// The fill of the controls from the record of the connected instrument, step by step: the plain
// fields through the binding table, the computed ones (ranges, units, linearisation, LED view)
// through the parts that show them.
class TRecordFill : public TWindowPart {
public:
    TRecordFill(TFormFrame& frame, TInputEditing& inputEditing, TLedBar& ledBar);

    void fillRGauge();
    void fillNTide();

private:
    void fillLedView();

    TInputEditing& inputEditing;
    TLedBar& ledBar;
};
