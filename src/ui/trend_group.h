#pragma once
// The controls of a live trend: the plot, the spread over the last seconds, the tolerance and
// window the user sets, the "stable" mark and the CSV export. Every place that shows a trend
// builds them here under its own name prefix (prefix + "TrendPlot", prefix + "SpreadEdit",
// prefix + "ToleranceEdit", prefix + "WindowSpinEdit", prefix + "StableLabel", prefix +
// "ExportButton" and their labels), and TLiveTrendPanel drives them.
#include <QString>

class QWidget;

enum class TTrendShape {
    // A group box prefix + "TrendGroupBox" with the figures in two rows under the plot: a tab
    // of its own.
    Wide,
    // The same, a smaller plot and narrow fields: beside the calibration points.
    Beside,
    // No box, a caption prefix + "TrendLabel", a flat plot and the figures beside it: the room
    // left under a full table. The container is prefix + "TrendPanel".
    Strip,
};

// The container of the trend's controls, built on parent.
QWidget* trendGroup(QWidget* parent, const QString& prefix, TTrendShape shape);
