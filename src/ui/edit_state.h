#pragma once

#include "model/ntide_data.h"
#include "model/rgauge_data.h"
#include "ui/form_frame.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QProgressBar;
class QTimer;
class TProgressBarIndicator;

// Whether the controls can hold unsent edits: nothing of an instrument is shown yet, they show
// what the instrument held at the last fill, or the last upload did not go through.
enum class TSentState { NothingShown, Shown, WriteFailed };
// How the instrument came to hold what it holds, for the footer's bar.
enum class TAgreement { AsRead, Written, Stored };

// What the instrument holds beside what the controls show: which controls differ from it (marked
// in bold), whether anything shown has not reached it, and the footer's bar saying which of
// as read, written, stored or edited it is. A calibration step that writes the instrument is no
// edit; a file or a snapshot shown is one until it is uploaded.
class TEditState : public TWindowPart {
public:
    // Kept by the window's transfers: how the last one went and whether the next fill shows the
    // instrument (a read, an upload's echoes) or a configuration it does not hold (a file).
    struct TFlags {
        TSentState& sent;
        bool& fillShowsInstrument;
        TAgreement& agreement;
    };
    // What the controls show, collected without touching the window; nullopt (an empty text)
    // when a field does not convert.
    struct TCollectors {
        std::function<std::optional<QByteArray>()> text;
        std::function<std::optional<TRGaugeData>()> rGauge;
        std::function<std::optional<TNTideData>()> nTide;
    };

    TEditState(TFormFrame& frame, TFlags flags, TCollectors collect,
               TProgressBarIndicator& progress);

    // What the controls show now is what the instrument holds (after a fill).
    void markShownAsSent();
    // Nothing of an instrument is held (another instrument, or none).
    void forget();
    // A calibration step wrote the instrument: what it wrote is no edit.
    void calibrationWritten();
    // Whether what the controls show, collected as an upload would collect it, differs from what
    // the instrument holds, or the last upload did not go through.
    bool hasUnsentEdits();
    // The controls whose field differs from what the instrument holds, by object name.
    QStringList editedControlNames();
    // Marks the edited controls and says in the footer's bar what the controls show.
    void show();
    // As show, at once, and a pending follow-up is dropped: the bar keeps what the caller puts
    // there next until a control changes again.
    void showNow();
    // The marks and the bar follow once the changes of the current step are over.
    void followChanges();

private:
    // The record as the instrument held it at the last fill, and what the controls showed then
    // collected into it; a calibration step moves what it wrote from the first into the second.
    template <class Record> struct TSentRecords {
        Record held;
        std::optional<Record> collected;
    };

    TFlags flags;
    TCollectors collect;
    TProgressBarIndicator& progress;
    QProgressBar* bar;
    QTimer* timer;
    std::optional<QByteArray> sentText;
    std::optional<TSentRecords<TRGaugeData>> sentRGauge;
    std::optional<TSentRecords<TNTideData>> sentNTide;
    QList<QPointer<QWidget>> markedControls;
};
