#pragma once
// The certificate details a technician gives on the command line, the same for "calibrate" and
// "certificate": --reference ID, --reference-certificate TEXT, --reference-due DATE,
// --temperature CELSIUS, --humidity PERCENT, --tolerance COUNTS, --remarks TEXT,
// --next-calibration DATE (dates as YYYY-MM-DD). Each takes its value as the next word or after
// '=' ("--tolerance=20").
#include "history/history_store.h"

#include <QString>
#include <QStringList>
#include <optional>

// Takes args[i] (and its value) into details when it is a detail option and leaves i on the last
// word it took; false, with i unchanged, when args[i] is no detail option. A bad or repeated
// value gives the text of the error in why.
bool takeDetailOption(const QStringList& args, qsizetype& i, TCalibrationDetails& details,
                      QString& why);
