/*
 * Draws the pictures of the window's actions in code instead of loading them. actionIcon checks
 * the index against the set that draw knows, paints onto a transparent 16 by 16 pixmap with
 * antialiasing, and wraps the result in an icon. arrow supplies the one shape shared by reading
 * and writing, pointing down or up. An index outside the set gets an empty icon and nothing is
 * painted.
 */
#include "ui/action_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// Width and height of the pixmap in pixels; every coordinate draw uses lies between 0 and 15, so a
// larger picture needs this raised.
constexpr int Size = 16;

// The two polygons mirror each other across y = 8: down has its shaft from y 2 to 8 and its tip at
// 14, up has its shaft from 14 to 8 and its tip at 2.
QPolygonF arrow(bool down) {
    // A vertical arrow across the middle of the picture.
    if (down)
        return QPolygonF({{6, 2}, {10, 2}, {10, 8}, {13, 8}, {8, 14}, {3, 8}, {6, 8}});
    return QPolygonF({{6, 14}, {10, 14}, {10, 8}, {13, 8}, {8, 2}, {3, 8}, {6, 8}});
}

// The pen is set once for every case and each case sets its own brush; an index without a case
// leaves the pixmap transparent.
void draw(QPainter& p, int index) {
    const QColor dark(40, 40, 40);
    p.setPen(QPen(dark, 1));
    switch (index) {
    case 0: // disconnect: a plug with a break in the cable
        p.setBrush(QColor(200, 60, 50));
        p.drawRect(2, 5, 5, 6);
        p.drawRect(9, 5, 5, 6);
        p.drawLine(0, 8, 2, 8);
        p.drawLine(14, 8, 15, 8);
        break;
    case 1: // open: a folder
        p.setBrush(QColor(230, 190, 80));
        p.drawPolygon(QPolygonF({{1, 4}, {6, 4}, {7, 6}, {14, 6}, {14, 13}, {1, 13}}));
        break;
    case 2: // save: a diskette
        p.setBrush(QColor(60, 90, 170));
        p.drawRect(2, 2, 12, 12);
        p.setBrush(Qt::white);
        p.drawRect(5, 2, 6, 4);
        p.drawRect(4, 9, 8, 5);
        break;
    case 3: // read from the instrument
        p.setBrush(QColor(60, 150, 60));
        p.drawPolygon(arrow(true));
        break;
    case 4: // write to the instrument
        p.setBrush(QColor(200, 60, 50));
        p.drawPolygon(arrow(false));
        break;
    case 5: // start demo: play
        p.setBrush(QColor(60, 150, 60));
        p.drawPolygon(QPolygonF({{4, 2}, {13, 8}, {4, 14}}));
        break;
    case 6: // stop demo
        p.setBrush(QColor(200, 60, 50));
        p.drawRect(3, 3, 10, 10);
        break;
    case 7: // password: a key
        p.setBrush(QColor(220, 180, 40));
        p.drawEllipse(1, 4, 7, 7);
        p.drawRect(8, 7, 7, 2);
        p.drawRect(12, 9, 2, 3);
        break;
    case 11: // firmware: a chip
        p.setBrush(QColor(70, 70, 70));
        p.drawRect(4, 4, 8, 8);
        for (int k = 5; k <= 10; k += 2) {
            p.drawLine(k, 1, k, 3);
            p.drawLine(k, 13, k, 15);
        }
        break;
    default:
        break;
    }
}

} // namespace

// This list must name the same indices as draw's cases: a picture added only in draw would still
// come back as an empty icon here.
QIcon actionIcon(int index) {
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
        break;
    default:
        return QIcon();
    }
    QPixmap pixmap(Size, Size);
    // A freshly constructed QPixmap has undefined contents, so it is cleared first; the shapes
    // then sit on a transparent background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, index);
    // Painting is ended before the pixmap is handed to the icon, so the icon gets the finished
    // picture.
    painter.end();
    return QIcon(pixmap);
}
