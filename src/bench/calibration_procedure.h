#pragma once
// Calibration of one instrument, point by point, as the window's calibration tabs and
// "vestrima-cli calibrate" run it: the analog input points, the output points with the
// configuration word saved before the first one and put back at the stop, the flow linearisation
// rows, the live readings, and leaving mid-calibration. The front ends read what the user asks for
// and show what the feedback tells; which register, which half and which point table come from the
// model table alone.
#include "history/history_store.h"
#include "session/instrument_session.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCommJob;
class TCommThread;
class TDevice;
class THistoryJournal;

// Check: an external meter's reading of the output point being driven; it changes no word.
enum class TCalibrationDirection { Input, Output, Flow, Check };

// What one step did.
struct TCalibrationStep {
    TCalibrationDirection direction = TCalibrationDirection::Input;
    QString point;                       // "4mA"; the row number of a flow row
    std::uint8_t registerNumber = 0;     // where the calibration word lives
    bool lowPoint = true;                // which half; a flow row's word is the whole register
    std::optional<std::int64_t> rawSent; // the value an output point or flow row was sent with
    std::uint32_t asFound = 0;           // the calibration word before the step
    std::uint32_t asLeft = 0;            // the word after it (as found when not answered)
    bool answered = false;               // the instrument took the step
    // The word of the point's partner (the other nominal point the instrument maps it against)
    // before the step, when it could be read.
    std::optional<std::uint32_t> otherWord;
    std::optional<int> signalType; // the input or output type of the point
    // An input point's live converter counts read after the step; a check's meter readings.
    std::vector<double> readings;
};

// What the procedure tells its front end beyond the steps themselves.
class TCalibrationFeedback {
public:
    virtual ~TCalibrationFeedback() = default;
    virtual void stepDone(const TCalibrationStep&) {}
    // The configuration word could not be read before the first output point: without it the
    // output could not be put back, so nothing was sent and no output calibration began.
    virtual void configurationNotRead(std::uint8_t /*number*/) {}
    // The end of an output calibration put the configuration word back.
    virtual void outputRestored(std::uint8_t /*number*/, std::uint32_t /*word*/) {}
    // The end of an output calibration could not put it back: the output may still be in
    // calibration. Either the write failed (`error` says why) or the instrument answered it with
    // another word (`echo`).
    struct TNotRestored {
        std::uint8_t number = 0;
        std::uint32_t word = 0;
        std::optional<std::uint32_t> echo;
        QString error;
    };
    virtual void outputNotRestored(const TNotRestored&) {}
    // The port was reopened and another instrument (or none) answers on it: nothing was sent.
    virtual void otherInstrument(TInstrumentCheck) {}
    // A calibration session of the history ended (at the stop of an output calibration, an
    // explicit finish or when leaving).
    virtual void sessionFinished(qint64 /*session*/) {}
};

class TCalibrationProcedure {
public:
    // The points as the buttons name them, in the order of the output table (0 to 4); an input
    // point takes 0 V and 0 mA as the same point.
    static constexpr int pointCount = 5;
    static QString pointCaption(int point);
    // The point a caption names ("4mA", any letter case); nullopt for none.
    static std::optional<int> pointOfCaption(const QString& caption);

    // journal may be null: nothing is recorded. port names the instrument in the history.
    TCalibrationProcedure(TDevice& device, TCommThread& thread, TCalibrationFeedback& feedback,
                          THistoryJournal* journal, const QString& port);
    TCalibrationProcedure(const TCalibrationProcedure&) = delete;
    TCalibrationProcedure& operator=(const TCalibrationProcedure&) = delete;

    // Asked before every step that sends something: after the worker reopened the port it may
    // hold another instrument, which must get neither a calibration point nor the saved word.
    // It is asked on the worker's thread, as the first exchange of the step's job.
    void setInstrumentCheck(std::function<TInstrumentCheck()> check) {
        instrumentCheck = std::move(check);
    }

    // What the model can do.
    bool hasInput() const;
    bool hasOutput() const;
    int flowRows() const;

    // Reads the configuration register and returns the analog input's type it announces;
    // nullopt when it does not answer or the model has no analog input.
    std::optional<int> readInputType();

    // Input point (0 to 4, as the captions) measured under the input type. nullopt: the model
    // has no such point, nothing was sent. Not allowed while an output calibration runs.
    std::optional<TCalibrationStep> inputPoint(int point, int inputType);
    // Output point driven with the raw value; the first one saves the configuration word.
    // nullopt: nothing was sent (no such point, or the word could not be read).
    std::optional<TCalibrationStep> outputPoint(int point, std::uint32_t rawValue);
    // Flow row 1 to flowRows() sent with the velocity (m/s * 100) and the converter count the
    // instrument holds for the row.
    std::optional<TCalibrationStep> flowRow(int row, double velocity);

    // Live readings taken after each input point the instrument took (0: none); their mean is
    // the point's indication as left.
    void setReadingsPerInputPoint(int count) { readingsPerInput = count; }
    int readingsPerInputPoint() const { return readingsPerInput; }

    // An external meter's readings (in mA or V) of the output point the instrument drives now,
    // recorded for the certificate's as-left figure.
    enum class TCheckRefusal { None, NotDriven, NoReadings };
    struct TCheck {
        TCheckRefusal refusal = TCheckRefusal::None;
        std::optional<TCalibrationStep> step; // the check as recorded
    };
    // Refused (nothing recorded) when no output calibration runs, another point is driven now
    // (the output shows only the point sent last), or no reading is given.
    TCheck checkOutput(int point, const std::vector<double>& readings);
    // The output point sent last in the running output calibration.
    std::optional<int> drivenPoint() const { return driven; }

    std::uint32_t liveRaw();
    std::uint32_t liveEngineering();
    // What a live reading that did not come is reported as, in the user's language.
    static QString liveReadingFailure();

    bool outputRunning() const { return savedWord.has_value(); }
    // Ends the output calibration: the saved word written back, the closing read, the thread's
    // kept word forgotten, the history session ended. False when the word could not be written
    // back: the calibration still runs and the stop can be repeated. True when none ran.
    bool stopOutput();
    // Ends whatever runs before the instrument is left (closed window, disconnect, end of the
    // steps): a running output calibration is ended however its write-back goes, and the history
    // session ends. False when the output may have been left in calibration.
    bool leave();
    // Ends the history session without touching the instrument; returns its id (0: none ran).
    qint64 finish();

    // The steps above in halves, for a front end that must not wait on the wire. A begin call
    // decides on the caller's thread and returns the job that makes all the step's exchanges
    // (the instrument check first) on the communication worker, working on a copy of the
    // instrument's registers and record; nullptr when there is nothing to send. The caller
    // submits the job and, once it is over, hands it to the matching end call on its own thread,
    // which takes the registers back into the instrument, tells the feedback and writes the
    // history, exactly as the synchronous call does (which is begin, run and end). One job at a
    // time: a begin while one is out gives nullptr. An end with a job that is not the one out
    // (given up by leave() meanwhile) does nothing. An end raises TError when the job's
    // exchanges raised it.
    std::shared_ptr<TCommJob> beginInputPoint(int point, int inputType);
    std::shared_ptr<TCommJob> beginOutputPoint(int point, std::uint32_t rawValue);
    std::shared_ptr<TCommJob> beginFlowRow(int row, double velocity);
    std::optional<TCalibrationStep> endStep(const std::shared_ptr<TCommJob>& job);
    // nullptr when no output calibration runs: stopOutput() would have nothing to do and returns
    // true.
    std::shared_ptr<TCommJob> beginStopOutput();
    bool endStopOutput(const std::shared_ptr<TCommJob>& job);
    // A job of the procedure's is out and not taken back yet.
    bool jobOut() const { return pending != nullptr; }
    // Takes back the job that is out, step or stop alike, once it is over: a front end that
    // leaves the instrument must know whether an output calibration runs now.
    void settle(const std::shared_ptr<TCommJob>& job);

private:
    // A step or stop on its way to and from the worker.
    struct TWork;
    struct TStepPlan {
        TCalibrationDirection direction = TCalibrationDirection::Input;
        QString point;
        std::uint8_t number = 0;
        bool lowPoint = true;
        std::optional<std::int64_t> rawSent;
        std::optional<TCalibrationPoint> partner; // where the partner's word lives
        std::optional<int> signalType;
    };
    using TSend = std::function<void(TDevice& device, TCommThread& link)>;
    std::shared_ptr<TCommJob> beginStep(const TStepPlan& plan, TSend send,
                                        std::optional<int> outputPoint);
    std::shared_ptr<TCommJob> beginEndOutput(bool keepOnFailure);
    bool endEndOutput(const std::shared_ptr<TCommJob>& job);
    std::shared_ptr<TCommJob> makeJob(const std::shared_ptr<TWork>& work);
    // The work of the job that ended, when it is the one out; raises the job's error.
    std::shared_ptr<TWork> takeBack(const std::shared_ptr<TCommJob>& job);
    bool isOut(const std::shared_ptr<TCommJob>& job) const;
    std::optional<TCalibrationStep> runStep(const std::shared_ptr<TCommJob>& job);
    void record(const TCalibrationStep& done);
    bool endOutput(bool keepOnFailure);

    TDevice& device;
    TCommThread& thread;
    TCalibrationFeedback& feedback;
    THistoryJournal* journal;
    QString port;
    std::function<TInstrumentCheck()> instrumentCheck;
    // The configuration word read before the first output point, while a calibration runs.
    std::optional<std::uint32_t> savedWord;
    // The output point sent last while the output calibration runs.
    std::optional<int> driven;
    int readingsPerInput = 0;
    // The job out now (caller's thread only).
    std::shared_ptr<TWork> pending;
};
