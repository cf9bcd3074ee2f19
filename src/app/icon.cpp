/*
 * Draws the program's icon with QPainter on a transparent square, with every coordinate and pen
 * width scaled from the one size; applicationIcon gathers that drawing at six sizes into a single
 * QIcon.
 */
#include "app/icon.h"

#include <QPainter>
#include <QPixmap>

QImage applicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(0xc8, 0x9b, 0x2c), s * 0.12));
    p.setBrush(Qt::NoBrush);
    // For example, at size 32 the ring's pen is 3.84 pixels wide and its box starts at (5.76,
    // 9.6).
    p.drawEllipse(QRectF(s * 0.18, s * 0.30, s * 0.64, s * 0.60));
    p.setPen(QPen(QColor(0x3a, 0x5f, 0x9e), s * 0.03));
    p.setBrush(QColor(0x9c, 0xc8, 0xf0));
    const QPointF stone[] = {
        {s * 0.5, s * 0.06}, {s * 0.66, s * 0.20}, {s * 0.5, s * 0.34}, {s * 0.34, s * 0.20}};
    p.drawPolygon(stone, 4);
    p.end();
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(applicationIconImage(size)));
    return icon;
}
