#pragma once
// The "Andamento" group a live trend lives in: the plot, the spread over the last seconds, the
// tolerance and window the user sets, the "stable" mark and the CSV export. Every place that shows
// a trend builds it here under its own name prefix (prefix + "TrendGroupBox", prefix + "TrendPlot",
// prefix + "SpreadEdit", prefix + "ToleranceEdit", prefix + "WindowSpinEdit", prefix +
// "StableLabel", prefix + "ExportButton" and their labels), and TLiveTrendPanel drives it.
#include <QString>

class QGroupBox;
class QWidget;

enum class TTrendShape {
    Wide,   // the figures in two columns under the plot (a tab of its own)
    Narrow, // the figures one under the other (a column beside the calibration points)
    Low,    // the figures in a column beside the plot (under a full table)
};

QGroupBox* trendGroup(QWidget* parent, const QString& prefix, TTrendShape shape);
