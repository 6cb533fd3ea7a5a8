#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_row_painter.h"
#include "log_view/log_rows.h"
#include "log_view/message_log_view.h"
#include "support/laid_rows.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace pelorin;

namespace {

constexpr int ViewWidth = 351;

QString repeated(const QString &unit, qsizetype length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    s.truncate(length);
    if (s.back().isHighSurrogate())
        s.chop(1);
    return s;
}

// n combining marks, U+0300 to U+036F in turn: the later ones are missing from most fonts and
// take room of their own where they are drawn.
QString marks(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(char16_t(0x300 + i % 0x70));
    return s;
}

// One entry's row laid out in the window's font, without a view.
struct Laid : LaidRows
{
    explicit Laid(const QString &line)
        : LaidRows({line})
    {}

    // The row drawn into a band of one line's height, clipped to it as the view clips each row.
    QImage drawn(const LogRow &row, qsizetype selFrom, qsizetype selTo) const
    {
        QImage image(ViewWidth, layout.lineHeight(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter band(&image);
        band.setClipRect(QRectF(0, 0, ViewWidth, layout.lineHeight()));
        painter.draw(&band, row, 0, selFrom - row.from, selTo - row.from);
        return image;
    }
};

// The view as the window has it.
struct View
{
    MessageLog log;
    MessageLogView view{&log};

    explicit View(const QString &line)
    {
        view.setFont(programFonts().window);
        view.resize(ViewWidth, 261);
        log.AppendEntry(line);
    }
    QString copied(qsizetype from, qsizetype to)
    {
        view.setSelection(from, to);
        QGuiApplication::clipboard()->clear();
        view.copy();
        return QGuiApplication::clipboard()->text();
    }
};

} // namespace

class tst_LogRowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRowLaidOutAsFarAsItShowsPaintsAsTheWholeRow_data();
    void aRowLaidOutAsFarAsItShowsPaintsAsTheWholeRow();
    void aRowDrawnWithNothingSelectedPaintsAsItsSelectedForm_data();
    void aRowDrawnWithNothingSelectedPaintsAsItsSelectedForm();
    void rowsKeptFromTheLastPaintPaintAsRowsLaidOutAfresh_data();
    void rowsKeptFromTheLastPaintPaintAsRowsLaidOutAfresh();
    void aClickLandsOnTheCharacterClicked_data();
    void aClickLandsOnTheCharacterClicked();
    void aHeapOfMarksTakesNoMoreRoomThanItsFirstMarksAndCopiesExactly_data();
    void aHeapOfMarksTakesNoMoreRoomThanItsFirstMarksAndCopiesExactly();
};

void tst_LogRowLayout::aRowLaidOutAsFarAsItShowsPaintsAsTheWholeRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("cut"); // whether the layout can stop short of the row's end

    const qsizetype n = 900;
    QTest::newRow("plain text") << repeated(QStringLiteral("abcdefgh "), n) << true;
    QTest::newRow("tabs and controls")
        << repeated(QString::fromUtf16(u"\ta\x01xy\x1b[0m\u0085z\u202e"), n) << true;
    QTest::newRow("Latin, Hebrew, Arabic and numbers")
        << repeated(QString::fromUtf16(u"abc \u05e9\u05dc\u05d5\u05dd 123 \u0645\u0631\u062d"
                                       u"\u0628\u0627 4.5 def (\u05d0\u05d1) "),
                    n)
        << true;
    QTest::newRow("right to left only")
        << repeated(QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd 12 \u0645\u0631\u062d "), n)
        << false;
    QTest::newRow("combining marks")
        << repeated(QString::fromUtf16(u"a\u0301\u0302e\u0323 "), n) << true;
    QTest::newRow("emoji sequences")
        << repeated(QString::fromUtf16(u"\U0001F468\u200d\U0001F469\u200d\U0001F467\U0001F44B"
                                       u"\U0001F3FD\U0001F1E9\U0001F1EA\u2764\ufe0f"),
                    n)
        << true;
    QTest::newRow("kept bytes") << repeated(QString::fromUtf16(u"\xdc80"
                                                               "a\xdcff"
                                                               "b"),
                                            n)
                                << true;
    QTest::newRow("Hangul jamo and syllables")
        << repeated(QString::fromUtf16(u"\u1100\u1161\u11a8\uac00\u11a8 "), n) << true;
    QTest::newRow("CJK and Thai") << repeated(
        QString::fromUtf16(u"\u4e2d\u6587\u0e01\u0e48\u0e32 "), n)
                                  << true;
}

// What the view paints of a row laid out only up to the viewport's right edge is what it would
// paint of the row laid out whole, selection and boxes included, at the start and scrolled.
void tst_LogRowLayout::aRowLaidOutAsFarAsItShowsPaintsAsTheWholeRow()
{
    QFETCH(QString, line);
    QFETCH(bool, cut);
    Laid laid(line);
    const LogRows &rows = laid.rows;
    const LogRowLayout &layout = laid.layout;

    // The log begins with a line break: the entry is the second row.
    QCOMPARE(rows.rowLength(1), line.size());
    for (const int scrollX : {0, 150}) {
        const LogRow whole = layout.layoutRow(1, scrollX, ViewWidth);
        const LogRow shown = layout.layoutShown(1, scrollX, ViewWidth);
        QCOMPARE(whole.to, line.size());
        QCOMPARE(shown.to < shown.length, cut);
        QCOMPARE(shown.x, whole.x);
        for (qsizetype column = 0; column <= shown.to; ++column) {
            const qreal x = whole.x + whole.cursorToX(column);
            if (x > ViewWidth)
                break;
            QCOMPARE(shown.x + shown.cursorToX(column), x);
        }
        for (const int at : {0, 40, ViewWidth - 1})
            QCOMPARE(shown.xToCursor(at - shown.x), whole.xToCursor(at - whole.x));
        QCOMPARE(laid.drawn(shown, 5, 60), laid.drawn(whole, 5, 60));
    }
}

void tst_LogRowLayout::aRowDrawnWithNothingSelectedPaintsAsItsSelectedForm_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("tabs and controls")
        << repeated(QString::fromUtf16(u"\ta\x01xy\x1b[0m\u0085z\u202e"), 300);
    QTest::newRow("kept bytes") << repeated(QString::fromUtf16(u"\xdc80"
                                                               "a\xdcff"
                                                               "bc"),
                                            300);
    QTest::newRow("right-to-left text between boxes")
        << repeated(QString::fromUtf16(u"\u05e9\u05dc\x01\u05d5\u05dd 12\xdc85\u0645\u0631 "
                                       u"\u202b\u062d\u0628 ab\t"),
                    300);
    QTest::newRow("marks on letters and after boxes")
        << repeated(QString::fromUtf16(u"a\u0301\u0302\x02\u0323e\u0308 \xdcc1\u0301x"), 300);
    QTest::newRow("what random bytes decode to")
        << repeated(QString::fromUtf16(u"\xdc9d\u0414\xdcf3K\u05d3\x7f\xdcc2~\u4e2d\r\xdc80"
                                       u"\u0e01\xdcff"
                                       u"7\u0627\u0644\x1b\u00e9\t\xdce0"),
                    300);
}

// Drawn with nothing selected, a row with boxes paints from its own glyphs; with a selection it
// is laid out again with the boxes at their widths. Both put every glyph and box in the same
// place: with one box selected, the two differ only inside that box.
void tst_LogRowLayout::aRowDrawnWithNothingSelectedPaintsAsItsSelectedForm()
{
    QFETCH(QString, line);
    const Laid laid(line);
    const LogRowLayout &layout = laid.layout;
    for (const int scrollX : {0, 230}) {
        const LogRow row = layout.layoutShown(1, scrollX, ViewWidth);
        QVERIFY(!row.boxes.empty());
        const auto box = std::find_if(row.boxes.begin(), row.boxes.end(), [&](const auto &b) {
            return row.x + row.cursorToX(b.column) > ViewWidth / 2.0
                   && b.kind != ShownCharacters::Kind::Picture;
        });
        QVERIFY(box != row.boxes.end());
        const qreal left = row.x + row.cursorToX(box->column);
        const qreal right = row.x + row.cursorToX(box->column + box->units);
        const QImage plain = laid.drawn(row, 0, 0);
        const QImage selected = laid.drawn(row, row.from + box->column,
                                           row.from + box->column + box->units);
        int inside = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == selected.pixel(x, y))
                    continue;
                // Antialiasing can reach a pixel either side.
                QVERIFY2(x >= std::floor(left) - 1 && x <= std::ceil(right) + 1,
                         qPrintable(QStringLiteral("x %1, y %2; the box is from %3 to %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(left)
                                        .arg(right)));
                ++inside;
            }
        }
        QVERIFY(inside > 0);
    }
}

void tst_LogRowLayout::rowsKeptFromTheLastPaintPaintAsRowsLaidOutAfresh_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("tabs and accents") << repeated(QString::fromUtf16(u"\tab́c dẹf "), 900);
    QTest::newRow("Latin and Hebrew") << repeated(QString::fromUtf16(u"abc שלום 12 "), 900);
    QTest::newRow("a line longer than the rows laid out whole")
        << repeated(QStringLiteral("abcdefgh "), 3 * LogRowLayout::ExactLineLength);
}

// A view scrolled across step by step, painting at every step, paints what a view put straight
// at the same offset does, and so does a repaint of it.
void tst_LogRowLayout::rowsKeptFromTheLastPaintPaintAsRowsLaidOutAfresh()
{
    QFETCH(QString, line);
    View stepped(line);
    View straight(line);
    for (View *v : {&stepped, &straight}) {
        for (int i = 0; i < 30; ++i)
            v->log.AppendEntry(line);
        v->view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v->view));
        v->view.viewport()->grab();
    }
    QScrollBar *bar = stepped.view.horizontalScrollBar();
    QVERIFY(bar->maximum() > 1000);
    for (int x = 0; x <= 1000; x += 37) {
        bar->setValue(x);
        stepped.view.viewport()->grab();
    }
    straight.view.horizontalScrollBar()->setValue(bar->value());
    const QImage afresh = straight.view.viewport()->grab().toImage();
    QCOMPARE(stepped.view.viewport()->grab().toImage(), afresh);
    bar->setValue(0);
    stepped.view.viewport()->grab();
    straight.view.horizontalScrollBar()->setValue(0);
    QCOMPARE(stepped.view.viewport()->grab().toImage(), straight.view.viewport()->grab().toImage());
}

void tst_LogRowLayout::aClickLandsOnTheCharacterClicked_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("plain text") << repeated(QStringLiteral("abc defgh "), 200);
    QTest::newRow("accented letters") << repeated(QString::fromUtf16(u"á̂ẹ "), 200);
    QTest::newRow("a letter with an accent and a space")
        << repeated(QString::fromUtf16(u"á "), 200);
    QTest::newRow("marks the font lacks") << repeated(QString(QStringLiteral("o") + marks(3)), 200);
    QTest::newRow("accents between tabs and controls")
        << repeated(QString::fromUtf16(u"\téöx"), 200);
}

// Left of the middle between two carets lands on the left one, right of it on the right one,
// for every character that shows.
void tst_LogRowLayout::aClickLandsOnTheCharacterClicked()
{
    QFETCH(QString, line);
    View v(line);
    v.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    const qsizetype start = 2; // after the line break the log begins with
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    qsizetype from = 0;
    int checked = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        const QRect left = v.view.cursorRect(start + from);
        const QRect right = v.view.cursorRect(start + to);
        if (right.left() >= v.view.viewport()->width())
            break;
        if (right.left() - left.left() >= 5) {
            const int y = left.center().y();
            QCOMPARE(v.view.positionAt(QPoint(left.left() + 1, y)), start + from);
            QCOMPARE(v.view.positionAt(QPoint(right.left() - 1, y)), start + to);
            ++checked;
        }
        from = to;
    }
    QVERIFY(checked > 10);
}

void tst_LogRowLayout::aHeapOfMarksTakesNoMoreRoomThanItsFirstMarksAndCopiesExactly_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("base");  // where the letter under the marks is
    QTest::addColumn<qsizetype>("after"); // the column after the heap

    const qsizetype over = LogRowLayout::MaxStackedMarks;
    QTest::newRow("200 marks on a letter")
        << QString(QStringLiteral("xa") + marks(200) + QStringLiteral("b c")) << qsizetype(1)
        << qsizetype(202);
    QTest::newRow("100 marks at the row's start")
        << QString(marks(100) + QStringLiteral("b")) << qsizetype(0) << qsizetype(100);
    QTest::newRow("two heaps") << QString(QStringLiteral("a") + marks(over + 1)
                                          + QStringLiteral("b") + marks(300) + QStringLiteral("c"))
                               << qsizetype(over + 2) << qsizetype(over + 303);
    QTest::newRow("in a line longer than the rows laid out whole")
        << QString(QStringLiteral("a") + marks(300) + QStringLiteral("b")
                   + QString(LogRowLayout::ExactLineLength, u'x'))
        << qsizetype(0) << qsizetype(301);
}

// Marks past the first MaxStackedMarks of a run are left out of the layout: the heap takes no
// more room than its first marks would, the columns after it are where those would put them,
// and the text, its copy and every column of it are still all there.
void tst_LogRowLayout::aHeapOfMarksTakesNoMoreRoomThanItsFirstMarksAndCopiesExactly()
{
    QFETCH(QString, line);
    QFETCH(qsizetype, base);
    QFETCH(qsizetype, after);
    View v(line);
    // The log begins with a line break: the entry is at 2 in the view's text.
    const qsizetype start = 2;
    QCOMPARE(v.view.textRange(start, start + line.size()), line);
    base += start;
    after += start;
    v.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QVERIFY(!v.view.viewport()->grab().isNull());

    const QFontMetricsF metrics(v.view.font());
    const qreal heapStart = v.view.cursorRect(base).left();
    const qreal heapEnd = v.view.cursorRect(after).left();
    const qsizetype kept = std::min<qsizetype>(after - base, LogRowLayout::MaxStackedMarks + 1);
    // The heap's first marks laid out on their own, with a pixel's slack for rounding.
    const qreal room = metrics.horizontalAdvance(line.mid(base - start, kept)) + 2;
    QVERIFY2(
        heapEnd - heapStart <= room,
        qPrintable(QStringLiteral("%1 px for a heap of %2 px").arg(heapEnd - heapStart).arg(room)));
    QVERIFY(heapEnd >= heapStart);

    // Every column of the heap is a place the caret can be, and a click right of the character
    // after the heap lands after it.
    for (qsizetype column = base; column <= after; ++column) {
        const QRect caret = v.view.cursorRect(column);
        QVERIFY(caret.left() >= heapStart - 1 && caret.left() <= heapEnd + 1);
        const qsizetype at = v.view.positionAt(caret.center());
        QVERIFY2(at >= base && at <= after, qPrintable(QString::number(at)));
    }
    const QRect next = v.view.cursorRect(after + 1);
    QCOMPARE(v.view.positionAt(QPoint(next.left() + 1, next.center().y())), after + 1);

    QCOMPARE(v.copied(start, start + line.size()), line);
    QCOMPARE(v.copied(base, after), line.mid(base - start, after - base));
    QCOMPARE(v.copied(base + 5, after - 1), line.mid(base - start + 5, after - 1 - base - 5));
}

QTEST_MAIN(tst_LogRowLayout)
#include "tst_log_row_layout.moc"
