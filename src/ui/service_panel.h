#pragma once

#include "ui/form_frame.h"
#include "ui/window_job.h"

// The service level and the register console: the password that opens the level, the calibration
// controls and the tab it unlocks, and the console that reads and writes one register of the
// instrument. The console's exchange runs as a job on the communication worker; the window goes
// on answering and shows the value when it comes.
class TServicePanel : public TWindowPart {
public:
    explicit TServicePanel(TFormFrame& frame);

    // Whether the level is open (by the password, or by the start option).
    bool isOpen() const { return frame.windowState().serviceLevel(); }
    // Opens the level without the password: the program was started at it, and it stays open
    // for every instrument chosen.
    void openAtStart() {
        keptOpen = true;
        frame.windowState().setServiceLevel(true);
    }
    // Another instrument is chosen: a level opened by password closes.
    void closeForNextInstrument() { frame.windowState().setServiceLevel(keptOpen); }
    // The Service tab shows in development mode only; the calibration controls open with the
    // level or in development mode.
    void followLevel();
    // Shows (true) or locks the calibration controls of the connected model; a model whose input
    // tab exists at service level only shows that tab with them.
    void showCalibrationControls(bool enabled);

    // Handlers of the password action and the console's buttons.
    void Psw1ActionExecute();
    void ReadButtonClick();
    void WriteButtonClick();
    // The instrument or its worker goes: a console exchange still on the wire ends for nothing.
    void forgetInstrument() { onWire.abandon(); }
    bool exchangeRunning() const { return onWire.running(); }

private:
    // Submits the console's exchange with the console locked until it ends.
    void startExchange(const std::shared_ptr<TCommJob>& job, TWindowJob::TFinished finished);

    bool keptOpen = false;
    TWindowJob onWire{frame};
};
