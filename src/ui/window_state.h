#pragma once

#include "model/model_table.h"

// What the main window is doing, in one place: the parts ask it whether a configuration can come
// in, whether an output calibration runs, whether the service level is open; the window enables
// its actions from it. No control's enabled flag stands for any of these.
enum class TWindowMode {
    Idle,              // showing an instrument (or none) and waiting for the user
    Reading,           // the register table is being read
    Demo,              // the instrument runs its demo mode; nothing is written
    OutputCalibration, // an output calibration drives the instrument's output
    Firmware,          // the firmware update owns the port
};

// The window's actions whose use depends on the mode.
enum class TWindowAction {
    Disconnect,
    Open,
    Save,
    Update,
    Upload,
    StartDemo,
    StopDemo,
    Password,
    // The stop buttons of the output calibrations: usable exactly while one runs.
    StopCalibration,
};

class TWindowState {
public:
    TWindowMode mode() const { return current; }
    bool is(TWindowMode mode) const { return current == mode; }
    // An output calibration that locks the frame (the R-GAUGE's) also stops the file, read and
    // write actions; the N-TIDE's leaves them usable.
    void enter(TWindowMode mode, bool locksFrame = true);
    // Back to Idle when the window is in `mode`; another mode stays.
    void leave(TWindowMode mode);
    void reset() { current = TWindowMode::Idle; }

    // Whether the instrument has a demo mode at all.
    void setDemoAllowed(bool allowed) { demoAllowed = allowed; }

    bool serviceLevel() const { return service; }
    void setServiceLevel(bool open) { service = open; }

    // The pages the level shows: the register console in development work, and the connected
    // model's input tab by the model's rule.
    void setDevelopmentMode(bool on) { development = on; }
    void setInputTabRule(TInputTab rule) { inputTab = rule; }
    bool serviceTabShown() const { return development; }
    bool inputTabShown() const;

    // A job of the window's on the wire (a read, an upload, a calibration step, a console
    // exchange) runs on the communication worker: while one runs, no action that would start
    // another job or replace what the job works on is allowed. Jobs nest: each begin has its end.
    void beginJob() { ++jobs; }
    void endJob() {
        if (jobs > 0)
            --jobs;
    }
    bool jobRunning() const { return jobs > 0; }

    bool allows(TWindowAction action) const;
    // A configuration (a file, a snapshot) can replace what the controls show.
    bool takesConfiguration() const { return allows(TWindowAction::Open); }
    bool outputCalibrationRunning() const { return is(TWindowMode::OutputCalibration); }
    // The user's settings of the controls count: not while the demo or a locking calibration
    // holds them.
    bool editingOpen() const;

private:
    TWindowMode current = TWindowMode::Idle;
    bool framesLocked = true;
    bool service = false;
    bool demoAllowed = true;
    bool development = false;
    TInputTab inputTab = TInputTab::Always;
    int jobs = 0;
};
