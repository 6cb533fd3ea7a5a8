// Run once for each scale factor (QT_SCALE_FACTOR), as the window is drawn on screens of each.
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_box_cells.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_row_painter.h"
#include "log_view/log_rows.h"
#include "log_view/message_log_view.h"
#include "support/laid_rows.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <cmath>

using namespace pelorin;

namespace {

constexpr int ViewWidth = 1400;

// The letters of a script a row must hold whole, by what they are.
const QString Latin = QString::fromUtf16(
    u"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞßàáâãäåçèéêëìíîïñòóôõöøùúûüýþÿ"
    u"ĀĂĄĆĈĊČĎĒĔĖĘĚĜĞĠĢĤĦĨĪĬĮİĴĶĹĻĽĿŁŃŅŇŊŌŎŐŒŔŖŘŚŜŞŠŢŤŦŨŪŬŮŰŲŴŶŸŹŻŽſ"
    u"ǍǏǑǓǕǗǙǛǞǠǢǦǨǪǬǺǻǼǾȘȚȞȦȨȪȬȮȰȲ"
    u"ḀḈḐḔḜḞḤḨḮḸṌṐṜṤṦṨẄẌẞẠẢẤẦẨẪẬẮẰẲẴẶẸẺẼẾỀỂỄỆỈỊỌỎỐỒỔỖỘỚỜỞỠỢỤỦỨỪỬỮỰỲỴỶỸỵ");
const QString Greek = QString::fromUtf16(
    u"ΆΈΉΊΌΎΏΐΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΪΫάέήίΰαβγδεζηθικλμνξοπρςστυφχψωϊϋόύώϐϑϒϓϔϕ"
    u"ἀἈἌἎἘἨἬἮἸἼὈὌὙὨὬὮᾀᾈᾎᾘᾨᾮᾷῂῆῇῒῗῢῧῲῷῼ");
const QString Cyrillic = QString::fromUtf16(
    u"ЀЁЂЃЄЅІЇЈЉЊЋЌЍЎЏАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя"
    u"ѐёђѓєѕіїјљњћќѝўџѢѣѲѳҐґҒғҖҗҘҙҚқҢңҮүҰұҲҳӁӂӐӑӒӓӖӗӜӝӞӟӢӣӤӥӦӧӮӯӰӱӲӳӴӵӸӹ");
const QString Below = QStringLiteral("____ gjpqy ÿ Çç ţ ą ę Į_ ,;()[]{}|");
const QString Boxes = QString::fromUtf16(u"\x01\x1b\x7f\u0085\u00a0\u200b\u202e\u2028"
                                         "\xdc80\xdcff\t|\u00ad\ufeff");

// Rows whose ink reaches as high and as low as any letter's: accented capitals, stacked accents
// and descenders of each script.
const QString Full = QString::fromUtf16(u"ÅÉǺẾỖẪ gjpqyÿ ΪΫΐψζ ЙЁӢщДу ÇĄŢ _ÅgÉ_ ")
                     + QString(24, u'█');

// One row of each line laid out in the window's font, without a view.
struct Laid : LaidRows
{
    using LaidRows::LaidRows;

    // Row `row` drawn in the middle of three bands, at the widget's scale factor, with no clip:
    // what is drawn outside the middle band is what a row of the view would clip.
    QImage drawn(qsizetype row, qsizetype selFrom = 0, qsizetype selTo = 0) const
    {
        const qreal scale = widget.devicePixelRatioF();
        const int height = layout.lineHeight();
        QImage image(int(std::ceil(ViewWidth * scale)), int(std::ceil(3 * height * scale)),
                     QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        QPainter band(&image);
        band.setFont(widget.font());
        const LogRow r = layout.layoutRow(row, 0, ViewWidth);
        painter.draw(&band, r, height, selFrom, selTo);
        return image;
    }
};

// The pixel rows of an image drawn at `scale` that a clip to the band from y to y + height keeps:
// the painter rounds its edges to the nearest pixel.
std::pair<int, int> pixelRowsOf(qreal y, int height, qreal scale)
{
    return {qRound(y * scale), qRound((y + height) * scale)};
}

} // namespace

class tst_LogRowInk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lettersKeepTheirInkInsideTheirRow_data();
    void lettersKeepTheirInkInsideTheirRow();
    void aRowHoldsTheInkOfItsSampleAndNoLessThanTheLineSpacing();
    void aSelectionFillsItsRowFromTopToBottom_data();
    void aSelectionFillsItsRowFromTopToBottom();
    void boxLabelsAreNearlyAsTallAsTheRowFontAndNoTallerThanTheRow();
    void everyUnderscoreShowsInItsOwnRowBetweenFullRows();
};

// The process's scale factor is the one asked for.
void tst_LogRowInk::initTestCase()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    QCOMPARE(qApp->devicePixelRatio(), factor.isEmpty() ? 1.0 : factor.toDouble());
}

void tst_LogRowInk::lettersKeepTheirInkInsideTheirRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("Latin with accents") << Latin;
    QTest::newRow("Greek with accents") << Greek;
    QTest::newRow("Cyrillic with accents") << Cyrillic;
    QTest::newRow("underscores and descenders") << Below;
    QTest::newRow("boxes") << Boxes;
}

// Drawn without a clip, no pixel of a row's letters falls outside its band: with the view's
// clip, none of their ink is lost.
void tst_LogRowInk::lettersKeepTheirInkInsideTheirRow()
{
    QFETCH(QString, line);
    // Slices of the line, so that every letter is on the image.
    QStringList slices;
    for (qsizetype at = 0; at < line.size(); at += 80)
        slices << line.mid(at, 80);
    const Laid laid(slices);
    const int height = laid.layout.lineHeight();
    const auto [top, bottom] = pixelRowsOf(height, height, laid.widget.devicePixelRatioF());
    for (qsizetype row = 1; row <= slices.size(); ++row) {
        const QImage image = laid.drawn(row);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == qRgb(255, 255, 255))
                    continue;
                ++inked;
                QVERIFY2(y >= top && y < bottom,
                         qPrintable(QStringLiteral("%1: ink at pixel row %2, the row is %3 to %4")
                                        .arg(slices.at(row - 1))
                                        .arg(y)
                                        .arg(top)
                                        .arg(bottom)));
            }
        }
        QVERIFY(inked > 0);
    }
}

void tst_LogRowInk::aRowHoldsTheInkOfItsSampleAndNoLessThanTheLineSpacing()
{
    const Laid laid({LogRowLayout::inkSample()});
    const QFontMetrics metrics(laid.widget.font());
    QVERIFY(laid.layout.lineHeight() >= metrics.lineSpacing());
    QVERIFY(laid.layout.baseline() >= metrics.ascent());
    QVERIFY(laid.layout.lineHeight() - laid.layout.baseline() >= metrics.descent());
    // The window's font: its line spacing is shorter than its letters' ink, which the row holds.
    QVERIFY(laid.layout.lineHeight() > metrics.lineSpacing());
    QVERIFY(
        laid.layout.lineHeight()
        >= QFontMetricsF(laid.widget.font()).tightBoundingRect(QStringLiteral("_gÉÅ")).height());
}

void tst_LogRowInk::aSelectionFillsItsRowFromTopToBottom_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("letters") << QStringLiteral("abcdefghijklmnop");
    QTest::newRow("letters between boxes") << QString::fromUtf16(u"\x01"
                                                                 "abcdefghijklmnop\x02");
}

// From the band's top to its bottom, as the selected line break and the boxes are.
void tst_LogRowInk::aSelectionFillsItsRowFromTopToBottom()
{
    QFETCH(QString, line);
    const Laid laid({line});
    const qreal scale = laid.widget.devicePixelRatioF();
    const qsizetype from = line.indexOf(QLatin1Char('c'));
    const qsizetype to = line.indexOf(QLatin1Char('n'));
    const QImage image = laid.drawn(1, from, to);
    const LogRow row = laid.layout.layoutRow(1, 0, ViewWidth);
    const int height = laid.layout.lineHeight();
    const auto [top, bottom] = pixelRowsOf(height, height, scale);
    const QRgb highlight = laid.widget.palette().color(QPalette::Highlight).rgb();
    // Between the letters' strokes: columns of the selection where some pixel is the highlight's.
    int filled = 0;
    const int left = int(std::ceil((row.x + row.cursorToX(from)) * scale)) + 1;
    const int right = int(std::floor((row.x + row.cursorToX(to)) * scale)) - 1;
    QVERIFY(right > left);
    for (int x = left; x < right; ++x) {
        QCOMPARE(image.pixel(x, top), highlight);
        QCOMPARE(image.pixel(x, bottom - 1), highlight);
        filled += image.pixel(x, (top + bottom) / 2) == highlight;
    }
    QVERIFY(filled > 0);
    // Nothing above or below the band.
    QCOMPARE(image.pixel((left + right) / 2, top - 1), qRgb(255, 255, 255));
    QCOMPARE(image.pixel((left + right) / 2, bottom), qRgb(255, 255, 255));
}

// The names in the boxes in a font nearly as tall as the row's, and no box taller than the row.
void tst_LogRowInk::boxLabelsAreNearlyAsTallAsTheRowFontAndNoTallerThanTheRow()
{
    const Laid laid({Boxes});
    const QFontMetricsF row(laid.widget.font());
    const QFontMetricsF names(laid.layout.cells().namesFont());
    QVERIFY2(names.height() >= 0.8 * row.height(),
             qPrintable(QStringLiteral("%1 against %2").arg(names.height()).arg(row.height())));
    QVERIFY(names.height() <= laid.layout.lineHeight());
    const LogRow r = laid.layout.layoutRow(1, 0, ViewWidth);
    QVERIFY(!r.boxes.empty());
    for (const LogRow::Box &box : r.boxes) {
        // A control's picture is a character of the row, held as the letters are.
        if (box.kind == ShownCharacters::Kind::Tab || box.kind == ShownCharacters::Kind::Picture)
            continue;
        const QSizeF label = laid.layout.cells()
                                 .cell(box, QStringView(r.text).sliced(box.column, box.units))
                                 .label.size();
        QVERIFY2(label.height() <= laid.layout.lineHeight(),
                 qPrintable(QStringLiteral("U+%1: %2 against %3")
                                .arg(quint32(box.code), 4, 16, QLatin1Char('0'))
                                .arg(label.height())
                                .arg(laid.layout.lineHeight())));
    }
}

// The view as the window has it, a row of underscores between two rows of the tallest and
// deepest letters: each underscore leaves pixels of the text's colour inside its own row's band,
// neither cut off at the row's foot nor covered by its neighbours.
void tst_LogRowInk::everyUnderscoreShowsInItsOwnRowBetweenFullRows()
{
    MessageLog log;
    MessageLogView view(&log);
    view.setFont(programFonts().window);
    view.resize(351, 261);
    const QString underscores(40, u'_');
    log.AppendEntry(Full);
    log.AppendEntry(underscores);
    log.AppendEntry(Full);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(2 * MessageLogView::RefreshInterval + 10);

    const qreal scale = view.devicePixelRatioF();
    QCOMPARE(scale,
             qgetenv("QT_SCALE_FACTOR").isEmpty() ? 1.0 : qgetenv("QT_SCALE_FACTOR").toDouble());
    const QImage image = view.viewport()->grab().toImage();
    QCOMPARE(image.devicePixelRatio(), scale);
    const QColor text = view.palette().color(QPalette::Text);
    const QColor base = view.palette().color(QPalette::Base);
    // Nearer the text's colour than the background's.
    const auto inked = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        const auto distance = [&](const QColor &to) {
            return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green())
                   + std::abs(c.blue() - to.blue());
        };
        return distance(text) < distance(base);
    };

    const qsizetype start = log.text().indexOf(underscores);
    QVERIFY(start > 0);
    const QRect row = view.cursorRect(start);
    // Measured with the fonts the letters fall back to once there were rows to show, not only in
    // the window's font, as the view measures while it is empty.
    QCOMPARE(row.height(), Laid({Full}).layout.lineHeight());
    const auto [top, bottom] = pixelRowsOf(row.top(), row.height(), scale);
    QVERIFY(bottom > top);
    for (qsizetype i = 0; i < underscores.size(); ++i) {
        const int left = int(std::ceil(view.cursorRect(start + i).left() * scale));
        const int right = int(std::floor(view.cursorRect(start + i + 1).left() * scale));
        if (right > image.width())
            break;
        bool found = false;
        for (int y = top; y < bottom && !found; ++y) {
            for (int x = left; x < right && !found; ++x)
                found = inked(x, y);
        }
        QVERIFY2(found, qPrintable(QStringLiteral("underscore %1 (pixels %2 to %3, rows %4 to %5)")
                                       .arg(i)
                                       .arg(left)
                                       .arg(right)
                                       .arg(top)
                                       .arg(bottom)));
    }
}

QTEST_MAIN(tst_LogRowInk)
#include "tst_log_row_ink.moc"
