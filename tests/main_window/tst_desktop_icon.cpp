// The desktop's icon (desktop/pelorin.svg, drawn by hand) and the window icon (drawn in code, also
// rendered into the installed PNGs) must look alike.

#include "main_window/window_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

using namespace pelorin;

class tst_DesktopIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theScalableIconLooksLikeTheWindowIcon_data();
    void theScalableIconLooksLikeTheWindowIcon();
    void theWindowIconHasEveryImageSize();
};

void tst_DesktopIcon::theScalableIconLooksLikeTheWindowIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
}

void tst_DesktopIcon::theScalableIconLooksLikeTheWindowIcon()
{
    QFETCH(int, size);
    QSvgRenderer svg(QStringLiteral(PELORIN_ICON_SVG));
    QVERIFY(svg.isValid());
    // The drawing sits on a 16 by 16 grid, so rendering it into a square image scales both axes
    // alike.
    QCOMPARE(svg.viewBoxF(), QRectF(0, 0, 16, 16));

    QImage rendered(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and whatever the drawing leaves uncovered must compare
    // as transparent.
    rendered.fill(Qt::transparent);
    {
        // The block ends the painter, so that painting is finished before the pixels are read
        // below.
        QPainter p(&rendered);
        svg.render(&p);
    }
    // Both images are now in the same unpremultiplied format, so their channels can be compared
    // one by one.
    const QImage drawn = pelorinIconImage(size).convertToFormat(QImage::Format_ARGB32);

    // Antialiased edges may differ a little; a moved, missing or recoloured shape does not pass.
    double sum = 0;
    int far = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb a = rendered.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            // The largest of the four channel differences counts, so a change in one channel alone
            // is not averaged away.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)),
                                    std::abs(qAlpha(a) - qAlpha(b))});
            sum += d;
            if (d > 96)
                ++far;
        }
    }
    const double mean = sum / (size * size);
    QVERIFY2(mean < 3, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
    // The allowance grows with the side of the image, not its area: 4 of 256 pixels at 16 px, 64
    // of 65536 at 256 px.
    QVERIFY2(far <= size / 4, qPrintable(QStringLiteral("%1 pixels far off").arg(far)));
}

void tst_DesktopIcon::theWindowIconHasEveryImageSize()
{
    const QList<QSize> sizes = pelorinIcon().availableSizes();
    for (const int size : {16, 24, 32, 48})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

QTEST_MAIN(tst_DesktopIcon)
#include "tst_desktop_icon.moc"
