/*
 * Draws the trend on each repaint; setPoints and setBand only store their values and schedule an
 * update. The vertical scale runs from the smallest to the largest reading, widened to hold the
 * band around the newest reading. The two ends are written at the left, the band is shaded, and
 * the line is drawn through the points of the last span, ending at the newest point on the right.
 */
#include "ui/trend_plot.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

TTrendPlot::TTrendPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 120);
    // The paint event fills its whole rect first, so Qt need not clear the background before it
    // runs.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTrendPlot::setPoints(std::deque<std::pair<qint64, double>> newPoints, qint64 spanMs) {
    points = std::move(newPoints);
    // Keeping the span at 1 ms or more keeps x() from dividing by zero; a spanMs of 0 becomes 1.
    span = std::max<qint64>(1, spanMs);
    update();
}

void TTrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The extremes and the band's centre come from the readings; the gaps have none.
    bool any = false;
    double low = 0;
    double high = 0;
    double newestValue = 0;
    // Failed readings (NaN) are left out. newestValue ends as the last real reading, which can
    // come before points.back() when the newest points are gaps.
    for (const auto& [ms, value] : points) {
        if (std::isnan(value))
            continue;
        low = any ? std::min(low, value) : value;
        high = any ? std::max(high, value) : value;
        newestValue = value;
        any = true;
    }
    // When there are no points, or only gaps, just the background and frame are painted. Past this
    // return, points is non-empty, so points.back() below has an element.
    if (!any)
        return;
    if (band > 0) {
        low = std::min(low, newestValue - band);
        high = std::max(high, newestValue + band);
    }
    // A flat series would make high - low zero and y() divide by it. For example, readings that
    // are all 5.0 get the scale 4 to 6 and sit in the middle.
    if (high - low < 1e-9) {
        low -= 1;
        high += 1;
    }
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance(QString::number(high, 'g', 8)) + 8;
    const QRectF area = QRectF(rect()).adjusted(left, 6, -6, -6);
    const qint64 newest = points.back().first;
    // The newest point maps to area.right() and a point one span older maps to area.left(). With a
    // span of 60000 ms, a point 30000 ms old lands at mid-width.
    const auto x = [&](qint64 ms) {
        return area.right() - double(newest - ms) / double(span) * area.width();
    };
    const auto y = [&](double v) {
        return area.bottom() - (v - low) / (high - low) * area.height();
    };

    painter.setPen(palette().text().color());
    painter.drawText(QRectF(0, area.top() - 6, left - 4, metrics.height()), Qt::AlignRight,
                     QString::number(high, 'g', 8));
    painter.drawText(QRectF(0, area.bottom() - metrics.height() + 6, left - 4, metrics.height()),
                     Qt::AlignRight, QString::number(low, 'g', 8));
    if (band > 0) {
        const double centre = newestValue;
        painter.fillRect(
            QRectF(QPointF(area.left(), y(centre + band)), QPointF(area.right(), y(centre - band))),
            QColor(0, 160, 0, 40));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath line;
    bool first = true;
    for (const auto& [ms, value] : points) {
        // Points older than the span are not drawn, although they still counted in the extremes
        // above.
        if (newest - ms > span)
            continue;
        // A gap makes the next reading start a new subpath with moveTo, so the line breaks there.
        if (std::isnan(value)) {
            first = true;
            continue;
        }
        const QPointF p(x(ms), y(value));
        if (first)
            line.moveTo(p);
        else
            line.lineTo(p);
        first = false;
    }
    painter.setPen(QPen(palette().highlight().color(), 1.5));
    painter.drawPath(line);
}
