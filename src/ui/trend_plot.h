#pragma once
// A small live trend: the readings of the last minute as a line, the newest on the right, with
// the smallest and largest reading shown on the left and the tolerance band around the newest
// reading when one is set. A reading that failed breaks the line.
#include <QWidget>
#include <deque>
#include <limits>
#include <utility>

class TTrendPlot : public QWidget {
public:
    explicit TTrendPlot(QWidget* parent = nullptr);
    // The value of a point where no reading came.
    static constexpr double NoReading = std::numeric_limits<double>::quiet_NaN();
    // Points as (milliseconds, value); spanMs is the width of the plot in time.
    void setPoints(std::deque<std::pair<qint64, double>> points, qint64 spanMs);
    void setBand(double tolerance) {
        band = tolerance;
        update();
    }
    const std::deque<std::pair<qint64, double>>& shownPoints() const { return points; }
    // The size a layout gives the plot when it has room; a plot in a narrow column asks less.
    void setPreferredSize(QSize size) {
        preferred = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return preferred; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<std::pair<qint64, double>> points;
    qint64 span = 60000;
    double band = 0;
    QSize preferred{360, 160};
};
