/*
 * Paints the program's icon with QPainter, so no image file is needed for it. Both public
 * functions go through one drawing routine whose coordinates are grid units times a scale, so each
 * size is drawn afresh instead of being resampled from another.
 */
#include "main_window/window_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace pelorin {

namespace {

// Drawn on a 16 x 16 grid scaled to the size. desktop/pelorin.svg has the same shapes in the same
// grid: change both together (tst_desktop_icon compares them).
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Pixels per grid unit: 1 at size 16, 1.5 at 24 and 3 at 48.
    const qreal s = size / 16.0;

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s), 3 * s, 3 * s);

    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawRect(QRectF(2 * s, 5 * s, 3 * s, 6 * s));
    p.drawRect(QRectF(11 * s, 5 * s, 3 * s, 6 * s));

    QPen link(QColor(0x7f, 0xd1, 0xff), 1.2 * s);
    p.setPen(link);
    p.drawLine(QPointF(5 * s, 8 * s), QPointF(11 * s, 8 * s));

    // The link's pen must go again, or the spark would get a blue outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc8, 0x3d));
    QPainterPath spark;
    spark.moveTo(8 * s, 5 * s);
    spark.lineTo(9.5 * s, 8 * s);
    spark.lineTo(8 * s, 11 * s);
    spark.lineTo(6.5 * s, 8 * s);
    spark.closeSubpath();
    p.drawPath(spark);
    // Painting ends here, so that no painter is active on the image when it is returned.
    p.end();
    return image;
}

} // namespace

QImage pelorinIconImage(int size) { return drawIcon(size); }

QIcon pelorinIcon()
{
    QIcon icon;
    for (const int size : std::array{16, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(drawIcon(size)));
    return icon;
}

} // namespace pelorin
