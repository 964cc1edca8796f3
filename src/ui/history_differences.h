#pragma once
// The settings that differ between two configurations of an instrument, in the window's terms:
// the caption the user reads on or beside the control, each value in the form and unit the
// control shows it. Both comparisons of the history view (two snapshots, or a snapshot and the
// window) read them here, so they round alike.

#include "model/model_table.h"

#include <QByteArray>
#include <QString>
#include <vector>

class TFormFrame;

struct TShownDifference {
    QString caption; // the control's caption; the member's name where no control shows it
    QString first;   // as the control would show the first configuration's value
    QString second;
    QString member; // the configuration file's member: "alarmThreshold", "redLed[5]"
};

// The settings of the model whose values the window shows differently in the two configuration
// texts, in the file's member order. The frame's window gives the captions and the forms; both
// texts are taken over the record the frame holds, as a restore would load them, so what no file
// keeps (the custom scale's limits) is the instrument's. A member the second text leaves out keeps
// the first's value. A value the window shows alike in both (96.875 and 96.88 both show as 96.88)
// is no difference. Raises TError for a text that does not load.
std::vector<TShownDifference> shownDifferences(TFormFrame& frame, TModelKind kind,
                                               const QByteArray& first, const QByteArray& second);

// The calibration words (the counts the calibration sets) whose values differ between the two
// texts, as shownDifferences gives them. Raises TError for a text that does not load.
std::vector<TShownDifference> calibrationWordDifferences(TFormFrame& frame, TModelKind kind,
                                                         const QByteArray& first,
                                                         const QByteArray& second);

// The snapshot's configuration text with the calibration words of current in place of its own,
// for a restore that keeps the instrument's calibration. Raises TError for a text that does not
// load.
QByteArray withCalibrationWordsOf(TModelKind kind, const QByteArray& snapshot,
                                  const QByteArray& current);
