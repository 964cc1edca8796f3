// Draws the program's icon as a square PNG: make_icon <size> <file.png>. It is the bitmap twin of
// vestrima.svg: the blue tile with the gauge and the LED bar of the about picture.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fputs("usage: make_icon <size 16..1024> <file.png>\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid, as the SVG.
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient sky(0, 0, 64, 64);
    sky.setColorAt(0, QColor(18, 52, 96));
    sky.setColorAt(1, QColor(40, 110, 160));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.fillPath(tile, sky);

    p.setPen(QPen(QColor(255, 255, 255, 220), 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(12, 10, 40, 40), 200 * 16, -220 * 16);
    p.setPen(QPen(QColor(255, 190, 60), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 30), QPointF(43, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 190, 60));
    p.drawEllipse(QPointF(32, 30), 4, 4);

    const QColor bar[] = {QColor(60, 200, 90), QColor(60, 200, 90), QColor(240, 200, 40),
                          QColor(230, 60, 50)};
    for (int k = 0; k < 4; ++k)
        p.fillRect(QRectF(11 + k * 11, 48, 9, 6), bar[k]);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
