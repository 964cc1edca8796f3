// Draws the picture of the about window and writes it as a BMP file: make_about <file>.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Qt angles are in sixteenths of a degree and negative sweeps run clockwise, so the arc starts at
// 200 degrees and ends at -20, leaving a gap at the bottom; the hub radius of 7 does not scale
// with radius.
void drawGaugeMark(QPainter& p, QPointF centre, double radius) {
    p.setPen(QPen(QColor(255, 255, 255, 200), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 200 * 16,
              -220 * 16);
    p.setPen(QPen(QColor(255, 190, 60), 5, Qt::SolidLine, Qt::RoundCap));
    // Image y grows downwards, so the needle points up and right at 45 degrees, reaching 0.55 of
    // the radius.
    p.drawLine(centre, centre + QPointF(radius * 0.55, -radius * 0.55));
    p.setBrush(QColor(255, 190, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 7, 7);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_about <file.bmp>\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    // The image is not cleared first: the gradient fill below covers every pixel.
    QImage image(634, 279, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 634, 279);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(1, QColor(40, 110, 160));
    p.fillRect(image.rect(), sky);

    // A row of LED bar segments along the bottom, as on the instruments' displays.
    for (int k = 0; k < 10; ++k) {
        // Six green, two yellow and two red segments; the last, k = 9, spans x 544 to 588, inside
        // the 634 width.
        const QColor colour =
            k < 6 ? QColor(60, 200, 90) : (k < 8 ? QColor(240, 200, 40) : QColor(230, 60, 50));
        p.fillRect(QRectF(40 + k * 56, 230, 44, 14), colour);
    }
    // The arc spans y 50 to 190, clear of the bar at y 230.
    drawGaugeMark(p, QPointF(530, 120), 70);

    p.setPen(Qt::white);
    QFont title("Sans Serif", 40, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(40, 50, 420, 70), Qt::AlignLeft | Qt::AlignVCenter, "Vestrima");
    QFont subtitle("Sans Serif", 13);
    p.setFont(subtitle);
    p.drawText(QRectF(42, 120, 440, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               "Configuration and calibration of\nR-GAUGE, K-BAROSTAT and N-TIDE instruments");
    p.end();

    // The format is passed explicitly, so the file name's extension does not choose it.
    if (!image.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
        std::fprintf(stderr, "make_about: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
