#pragma once

#include "bench/calibration_procedure.h"
#include "ui/form_frame.h"
#include "ui/window_job.h"

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;

// The calibration from the main window: the analog input and output points, the flow
// linearisation rows, the live readings, and the explicit finish of a calibration session. The
// panel owns the calibration procedure of the instrument the window holds and the handlers of the
// calibration buttons; an output calibration locks the rest of the window through the frame.
// Every step and reading runs as a job on the communication worker: the window goes on answering
// while the instrument works, with the calibration controls locked, and takes the step's result
// when it comes.
class TCalibrationPanel : public TWindowPart {
public:
    explicit TCalibrationPanel(TFormFrame& frame);
    ~TCalibrationPanel() override;

    // The instrument or its worker is about to go (another instrument, a disconnection, the end):
    // the procedure made for them is dropped with them.
    void forgetInstrument();
    // The window is closed or the instrument left while an output calibration runs: the
    // configuration register is put back if that is possible (the window waits for that one), and
    // the technician is told when the instrument may have been left calibrating. A step still on
    // the wire is given up.
    void endBeforeLeaving();
    // A step or reading of the panel's is on the wire.
    bool stepRunning() const { return onWire.running(); }
    // The explicit finish of a calibration session is offered while one is open and no output
    // calibration runs.
    void updateFinishAction();
    // Disables the stop buttons after their pages were enabled as a whole (the end of the demo):
    // no calibration runs then.
    void showNoneRunning();

    // Handlers of the calibration buttons.
    void rGaugeInCalibrationButtonClick(QAbstractButton* button);
    void outputCalibrationButtonClick(QAbstractButton* button, TRecordType record);
    void StopCalibrationButtonClick();
    void CalibrationButtonClick(QAbstractButton* button);
    // An external meter's reading typed beside an output point (Enter): recorded for the
    // certificate while the output drives that point.
    void outputMeterReadingEntered(QLineEdit* edit, int point);
    void nTideReadDigButtonClick();
    void nTideReadIngButtonClick();
    void FinishCalibrationActionExecute();

private:
    // What the procedure tells the window: a word that could not be read or put back is a
    // message box; the steps' words show through the record the window then fills in.
    class TBoxes : public TCalibrationFeedback {
    public:
        explicit TBoxes(TCalibrationPanel& panel_) : panel(panel_) {}
        void configurationNotRead(std::uint8_t) override;
        void otherInstrument(TInstrumentCheck check) override;
        void outputNotRestored(const TNotRestored& n) override { notRestored = n; }
        void sessionFinished(qint64) override;
        std::optional<TNotRestored> notRestored;

    private:
        TCalibrationPanel& panel;
    };

    void bindHandlers();
    // Sets the input trends beside the calibration points to read the window's instrument.
    void driveTrends();
    // A job of the window's is on the wire: no step starts meanwhile.
    bool windowBusy() const;
    // The calibration procedure of the instrument and port the window holds, made at its first
    // step; nullptr without an instrument.
    TCalibrationProcedure* procedure();
    void outputCalibrationPoint(QLineEdit* edit, QWidget* stop, int point);
    // Submits a job of the procedure's or a reading, with the calibration controls locked until
    // it ends; `finished` runs then.
    void startJob(const std::shared_ptr<TCommJob>& job, TWindowJob::TFinished finished);
    // The end of an output calibration once the word was put back (or none was to be).
    void outputCalibrationStopped();

    TBoxes boxes{*this};
    std::unique_ptr<TCalibrationProcedure> steps;
    TWindowJob onWire{frame};
};
