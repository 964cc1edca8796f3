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
#include <optional>
#include <vector>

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

private:
    struct TStepPlan {
        TCalibrationDirection direction = TCalibrationDirection::Input;
        QString point;
        std::uint8_t number = 0;
        bool lowPoint = true;
        std::optional<std::int64_t> rawSent;
        std::optional<TCalibrationPoint> partner; // where the partner's word lives
        std::optional<int> signalType;
    };
    std::optional<TCalibrationStep> step(const TStepPlan& plan, const std::function<void()>& send);
    std::optional<std::uint32_t> partnerWord(const TCalibrationPoint& partner, bool recorded);
    bool ensureRead(std::uint8_t number);
    void record(const TCalibrationStep& done);
    bool endOutput(bool keepOnFailure);
    // False, after telling the feedback, when another instrument answers on the port now.
    bool sameInstrument();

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
};
