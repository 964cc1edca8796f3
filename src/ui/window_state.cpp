/*
 * Answers, from the mode, the frame-lock flag, the job count and the level settings, which window
 * actions, pages and edits are open; enter and leave only set the mode.
 */
#include "ui/window_state.h"

void TWindowState::enter(TWindowMode mode, bool locksFrame) {
    current = mode;
    framesLocked = locksFrame;
}

void TWindowState::leave(TWindowMode mode) {
    if (current == mode)
        current = TWindowMode::Idle;
}

bool TWindowState::allows(TWindowAction action) const {
    // Nothing starts while a job of the window's is on the wire, a stop neither: the step out
    // there may still be the one that starts the calibration.
    if (jobRunning())
        return false;
    // After the job check, the stop depends on the mode alone, so it stays usable even while a
    // locking calibration has stopped everything else.
    if (action == TWindowAction::StopCalibration)
        return current == TWindowMode::OutputCalibration;
    switch (current) {
    case TWindowMode::Idle:
        if (action == TWindowAction::StartDemo)
            return demoAllowed;
        // When Idle, every action but StopDemo is allowed, and StartDemo is allowed only when the
        // instrument has a demo mode.
        return action != TWindowAction::StopDemo;
    case TWindowMode::Demo:
        return action == TWindowAction::StopDemo;
    case TWindowMode::OutputCalibration:
        if (action == TWindowAction::StartDemo || action == TWindowAction::StopDemo)
            return false;
        // A calibration entered with locksFrame false leaves the file, read and write actions
        // usable; the demo actions stay off in either case.
        return !framesLocked;
    case TWindowMode::Reading:
    case TWindowMode::Firmware:
        return false;
    }
    return false;
}

bool TWindowState::inputTabShown() const {
    switch (inputTab) {
    case TInputTab::Always:
        return true;
    case TInputTab::DevelopmentMode:
        return development;
    case TInputTab::ServiceLevel:
        return service;
    }
    return false;
}

bool TWindowState::editingOpen() const {
    switch (current) {
    case TWindowMode::Demo:
        return false;
    case TWindowMode::OutputCalibration:
        // Reading and Firmware leave editing open below, even though allows() refuses every action
        // in those modes.
        return !framesLocked;
    case TWindowMode::Idle:
    case TWindowMode::Reading:
    case TWindowMode::Firmware:
        return true;
    }
    return true;
}
