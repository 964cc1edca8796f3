#pragma once

#include "model/model_table.h"

#include <span>

// How the main window shows each type of data record: its tab pages, its calibration controls and
// the controls an output calibration locks. Every place in the window that differs by record type
// reads it here, so a new record type is one more entry (and the switch in recordView fails to
// compile until it has one).
struct TRecordView {
    // The input tab, the output tab (the one shown first when the input tab is not always there),
    // the other pages the record always shows, and the pages that stay disabled until the first
    // fill.
    const char* inputTab;
    const char* outputTab;
    std::span<const char* const> alsoShownTabs;
    std::span<const char* const> filledTabs;

    // The calibration button and edit of each point on the input tab (none where the record has no
    // analog input points), with the trend of the input reading beside them, and on the output
    // tab; the service level opens them.
    std::span<const char* const> inputCalibrationControls;
    std::span<const char* const> outputCalibrationControls;
    // The edits beside the output calibration buttons, by the procedure's point (0 V, 0 mA, 4 mA,
    // 10 V, 20 mA), and the stop button of the output calibration.
    std::span<const char* const> outputPointEdits;
    const char* outputStopButton;
    // The controls an output calibration locks besides its tabs.
    std::span<const char* const> lockedControls;
    // Whether an output calibration also stops the file, read and write actions.
    bool outputCalibrationLocksFrame;
};

const TRecordView& recordView(TRecordType record);
// Every record type, for the places that reset what all of them show.
std::span<const TRecordType> allRecordTypes();
