// Nothing a peer sends is hidden: the characters that would hide text or act on the layout are
// shown as boxes of their own, and copy still gives the real characters.
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_row_layout.h"
#include "log_view/message_log_view.h"
#include "text/shown_characters.h"

#include "main_window/accessible_widgets.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

using namespace pelorin;

namespace {

// Not fromUtf16(), which would drop a leading BOM.
template<size_t N> QString str(const char16_t (&s)[N])
{
    // N counts the terminating NUL of the literal, so N - 1 drops just that one and keeps those
    // inside: str(u"\0") has N = 2 and gives a string of one NUL.
    return QString(reinterpret_cast<const QChar *>(s), N - 1);
}

struct Fixture
{
    // The view gets the program's own window font and a fixed size, so the widths and row heights
    // the tests measure come from known settings.
    Fixture()
        : view(&log)
    {
        view.setFont(programFonts().window);
        view.resize(600, 200);
    }

    // Returns false when the window is not exposed before the wait runs out, so callers wrap it in
    // QVERIFY. It also leaves the view with the focus, which a test that looks for stray ink has
    // to take away again.
    bool show()
    {
        view.show();
        view.setFocus();
        return QTest::qWaitForWindowExposed(&view);
    }

    // The offset counts from the start of the whole log text, not of a row, so a test that looks
    // at a later row adds that row's start first. The result is in viewport coordinates and moves
    // with the horizontal scroll bar.
    int xAt(qsizetype offset) const { return view.cursorRect(offset).left(); }

    // Whether anything but the background is painted in the rectangle.
    static bool inked(const QImage &image, const QRect &area, QRgb base)
    {
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops. An empty rectangle has no pixels to visit and counts as not inked.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixel(x, y) != base)
                    return true;
            }
        }
        return false;
    }

    // Must stay above view: the view is constructed with the log's address, and members are
    // destroyed in reverse order, so the log outlives the view that points to it.
    MessageLog log;
    MessageLogView view;
};

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills a table first, and its
// namesake then runs once for each row of it.
class tst_ShownCharacters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachHiddenCharacterHasABoxWithItsName_data();
    void eachHiddenCharacterHasABoxWithItsName();
    void nothingActsOnTheLayoutOrHidesWhatFollows_data();
    void nothingActsOnTheLayoutOrHidesWhatFollows();
    void copyGivesTheRealCharacters();
    void stackedCombiningMarksStayInTheirRow();
    void theCaretSitsAtThePaintedEdgesOfEachBox_data();
    void theCaretSitsAtThePaintedEdgesOfEachBox();
    void tabsReachTheNextStopSoThatColumnsLineUp_data();
    void tabsReachTheNextStopSoThatColumnsLineUp();
    void keptBytesLeaveAsReplacementCharacters_data();
    void keptBytesLeaveAsReplacementCharacters();
    void assistiveTechnologyReadsControlsAsPictures();
};

void tst_ShownCharacters::eachHiddenCharacterHasABoxWithItsName_data()
{
    // The index is where the character in question starts, counted in UTF-16 units. A few rows put
    // an ordinary letter first, so that the lookup is not only tried at the start of a string.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name"); // empty: shown as itself

    QTest::newRow("a letter") << QStringLiteral("a") << 0 << QString();
    QTest::newRow("NUL") << str(u"\0") << 0 << QStringLiteral("NUL");
    QTest::newRow("DEL") << str(u"\x7f") << 0 << QStringLiteral("DEL");
    QTest::newRow("C1 NEL") << str(u"\u0085") << 0 << QStringLiteral("U+0085");
    QTest::newRow("C1 CSI") << str(u"\u009b") << 0 << QStringLiteral("U+009B");
    QTest::newRow("soft hyphen") << str(u"\u00ad") << 0 << QStringLiteral("SHY");
    QTest::newRow("Arabic letter mark") << str(u"\u061c") << 0 << QStringLiteral("ALM");
    QTest::newRow("zero-width space") << str(u"\u200b") << 0 << QStringLiteral("ZWSP");
    QTest::newRow("ZWNJ joins as usual") << str(u"\u200c") << 0 << QString();
    QTest::newRow("ZWJ joins as usual") << str(u"\u200d") << 0 << QString();
    QTest::newRow("LRM") << str(u"\u200e") << 0 << QStringLiteral("LRM");
    QTest::newRow("RLM") << str(u"\u200f") << 0 << QStringLiteral("RLM");
    QTest::newRow("line separator") << str(u"\u2028") << 0 << QStringLiteral("LS");
    QTest::newRow("paragraph separator") << str(u"\u2029") << 0 << QStringLiteral("PS");
    QTest::newRow("LRE") << str(u"\u202a") << 0 << QStringLiteral("LRE");
    QTest::newRow("RLE") << str(u"\u202b") << 0 << QStringLiteral("RLE");
    QTest::newRow("PDF") << str(u"\u202c") << 0 << QStringLiteral("PDF");
    QTest::newRow("LRO") << str(u"\u202d") << 0 << QStringLiteral("LRO");
    QTest::newRow("RLO") << str(u"\u202e") << 0 << QStringLiteral("RLO");
    QTest::newRow("word joiner") << str(u"\u2060") << 0 << QStringLiteral("WJ");
    QTest::newRow("invisible times") << str(u"\u2062") << 0 << QStringLiteral("U+2062");
    QTest::newRow("LRI") << str(u"\u2066") << 0 << QStringLiteral("LRI");
    QTest::newRow("RLI") << str(u"\u2067") << 0 << QStringLiteral("RLI");
    QTest::newRow("FSI") << str(u"\u2068") << 0 << QStringLiteral("FSI");
    QTest::newRow("PDI") << str(u"\u2069") << 0 << QStringLiteral("PDI");
    QTest::newRow("BOM") << str(u"\ufeff") << 0 << QStringLiteral("BOM");
    // The tag character lies outside the BMP and takes two units, so text is three units long and
    // index 1 is its high surrogate. The name has to come from the whole code point, not from that
    // unit.
    QTest::newRow("tag LATIN A") << str(u"x\U000E0041") << 1 << QStringLiteral("U+E0041");
    QTest::newRow("cancel tag") << str(u"\U000E007F") << 0 << QStringLiteral("U+E007F");
    QTest::newRow("an emoji is itself") << str(u"\U0001F600") << 0 << QString();
    // A kept byte is a low surrogate without a high one before it: 0xDC80 stands for byte 80 and
    // 0xDCFF for byte FF, and the box shows the two hex digits of the byte.
    QTest::newRow("kept byte 80") << str(u"a\xdc80") << 1 << QStringLiteral("80");
    QTest::newRow("kept byte FF") << str(u"\xdcff") << 0 << QStringLiteral("FF");
    // U+10080 is the pair D800 DC80, so the unit at index 1 has the same value as kept byte 80.
    // The high surrogate before it is what tells them apart, so the lookup must also look back one
    // unit.
    QTest::newRow("a pair ending in DC80 is a character") << str(u"\U00010080") << 1 << QString();
}

void tst_ShownCharacters::eachHiddenCharacterHasABoxWithItsName()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, name);

    // An empty name is how boxName() says that a character needs no box, so both kinds of row pass
    // through this one comparison.
    QCOMPARE(ShownCharacters::boxName(text, index), name);
    const QString shown = MessageLogView::displayText(text);
    QCOMPARE(shown.size(), text.size()); // one for one: columns stay where they are
    if (name.isEmpty()) {
        QCOMPARE(shown, text);
    } else {
        // What is laid out in its place has no effect on the layout.
        const QChar laidOut = shown.at(index);
        // A character outside the BMP is compared by the unit at its index, its high surrogate,
        // which must have been replaced as well.
        QVERIFY(laidOut != text.at(index));
        QVERIFY(laidOut.category() != QChar::Other_Format);
        QVERIFY(laidOut.category() != QChar::Separator_Line);
        QVERIFY(laidOut.category() != QChar::Separator_Paragraph);
    }
}

void tst_ShownCharacters::nothingActsOnTheLayoutOrHidesWhatFollows_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("line separator") << str(u"shown\u2028hidden");
    QTest::newRow("paragraph separator") << str(u"shown\u2029hidden");
    QTest::newRow("right-to-left override") << str(u"SPOOFED \u202efdp.exe");
    // The last isolate opened with U+2066 and the final override are never closed, so either would
    // act up to the end of the row if it reached the layout.
    QTest::newRow("embeddings and isolates")
        << str(u"a\u202bb\u202cc\u2067d\u2069e\u2066f\u2068g\u2069h\u202dij");
    QTest::newRow("marks") << str(u"x\u200ey\u200fz\u061cw");
    QTest::newRow("zero-width and invisible characters")
        << str(u"a\u200bb\u2060c\ufeffd\u00ade\u2061f\u2064g");
    QTest::newRow("C1 controls") << str(u"a\u0080b\u0085c\u009fd");
    QTest::newRow("tags") << str(u"flag\U000E0067\U000E0062\U000E007Fend");
    QTest::newRow("kept bytes") << str(u"ab\xdc80\xdcff\xdcc3z");
}

// Lays out one row that holds the characters as received, then checks it three ways: by the
// caret's x at every character, by the pixels of the last character, and by where the End key
// stops.
void tst_ShownCharacters::nothingActsOnTheLayoutOrHidesWhatFollows()
{
    QFETCH(QString, text);

    Fixture f;
    f.log.AppendStatus(text);
    QVERIFY(f.show());
    // Left to right, each character in a cell of its own: none is reordered, none is zero width
    // and none ends the line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one step for the caret. In the row of tags, i = 4 is a high
        // surrogate, so next becomes 6 and i is set to 5, which the loop's ++i turns into 6.
        qsizetype next = i + 1;
        if (text.at(i).isHighSurrogate() && next < text.size() && text.at(next).isLowSurrogate())
            ++next;
        // One strict comparison covers every way to fail: a zero-width character leaves x equal,
        // while a reordered one or a new line takes it back to the left.
        QVERIFY2(f.xAt(next) > f.xAt(i), qPrintable(QStringLiteral("at %1").arg(i)));
        i = next - 1;
    }
    // The last character is painted.
    const QImage image = f.view.viewport()->grab().toImage();
    const QRgb base = f.view.palette().color(QPalette::Base).rgb();
    // With the character between carets at L and R, the rectangle covers columns L + 1 to R - 1,
    // so ink at either caret position does not count. Each row of the table ends in a plain
    // letter, one unit long, so size() - 1 is where it starts.
    const QRect last(f.xAt(text.size() - 1) + 1, f.view.cursorRect(0).top(),
                     f.xAt(text.size()) - f.xAt(text.size() - 1) - 1,
                     f.view.cursorRect(0).height());
    QVERIFY(Fixture::inked(image, last, base));
    // End goes to the end of the row.
    QTest::keyClick(&f.view, Qt::Key_Home);
    // Home has put the caret at offset 0, so End has to cross every special character. The text is
    // the only row of the log, so the row's end is also text.size().
    QTest::keyClick(&f.view, Qt::Key_End);
    QCOMPARE(f.view.cursorPosition(), text.size());
}

// The entry has no kept bytes, which copy replaces, so here the clipboard must match it unit for
// unit.
void tst_ShownCharacters::copyGivesTheRealCharacters()
{
    Fixture f;
    const QString entry = str(u"peer: a\u2028b\u202ec\u200bd\u0085e\U000E0041f\u00adg\ufeff");
    f.log.AppendEntry(entry);
    QVERIFY(f.show());
    // The entry starts at offset 2, since AppendEntry puts CR LF before it even in an empty log.
    f.view.setSelection(2, 2 + entry.size());
    // Emptied first so that a copy that does nothing cannot pass on what an earlier test left
    // there.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), entry);
}

// Builds four rows: an empty one, one with marks piled up above a letter, one with marks both
// above and below, and another empty one. Marks that leave their row would put ink in one of the
// empty rows.
void tst_ShownCharacters::stackedCombiningMarksStayInTheirRow()
{
    Fixture f;
    QString marks = QStringLiteral("a");
    for (int i = 0; i < 40; ++i)
        marks += QChar(i % 2 ? 0x0301 : 0x0300);
    f.log.AppendStatus(QString());
    f.log.AppendEntry(marks + QStringLiteral(" b"));
    // Only the base letter changes, so this string keeps its 40 marks above and gets 40 below in
    // the next loop. The marks below are the ones that could run down into the last row.
    marks.replace(0, 1, QStringLiteral("b"));
    for (int i = 0; i < 40; ++i)
        marks += QChar(0x0316); // below
    f.log.AppendEntry(QStringLiteral("c ") + marks);
    f.log.AppendStatus(QString());
    QVERIFY(f.show());
    f.view.setCursorPosition(4); // the caret out of the empty rows
    f.view.clearFocus();         // and the focus frame, which borders every row, too

    const QImage image = f.view.viewport()->grab().toImage();
    const QRgb base = f.view.palette().color(QPalette::Base).rgb();
    const int height = f.view.cursorRect(0).height();
    // The empty first and last rows stay empty right of the gutters (they hold status marks).
    const int left = LogRowLayout::LeftMargin + f.view.gutterWidth();
    QVERIFY(!Fixture::inked(image, QRect(left, 0, image.width() - left, height), base));
    // All rows have the height of the first, so the fourth one starts at 3 * height.
    QVERIFY(!Fixture::inked(image, QRect(left, 3 * height, image.width() - left, height), base));
}

void tst_ShownCharacters::theCaretSitsAtThePaintedEdgesOfEachBox_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("width"); // of the view
    QTest::addColumn<int>("scroll");

    QTest::newRow("after letters") << QStringLiteral("ab") << 2400 << 0;
    QTest::newRow("after right-to-left letters") << str(u"\u05d0\u05d1") << 2400 << 0;
    QTest::newRow("after combining marks") << str(u"a\u0301\u0302b\u0303") << 2400 << 0;
    // In a view 500 pixels wide the boxes run past the right edge, which gives the scroll bar a
    // range to move in. The rows 2400 pixels wide are tested unscrolled.
    QTest::newRow("scrolled, after letters") << QStringLiteral("ab") << 500 << 700;
    QTest::newRow("scrolled, after right-to-left letters") << str(u"\u05d0\u05d1") << 500 << 333;
}

// Compares three things for every box in sight: the caret's x on both sides, the painted pixels
// between them, and the offset that a click on each half gives.
void tst_ShownCharacters::theCaretSitsAtThePaintedEdgesOfEachBox()
{
    QFETCH(QString, before);
    QFETCH(int, width);
    QFETCH(int, scroll);

    // Named boxes side by side, many of them, so that a caret that drifts from the painted
    // boxes along the row shows.
    const QString run = str(u"\u202e\u0085\u200b\u2028\U000E0041\ufeff\u2067\u202a");
    // Three runs of eight characters make 24 boxes. The closing z is not a box and the loop below
    // stops before it, so the last box checked still has something to its right.
    const QString text = before + run + run + run + QStringLiteral("z");
    Fixture f;
    QFont large = f.view.font();
    large.setPixelSize(24); // room above the names
    f.view.setFont(large);
    f.view.resize(width, 200);
    f.log.AppendStatus(text);
    f.log.AppendStatus(QString()); // the caret out of the boxes
    QVERIFY(f.show());
    f.view.setCursorPosition(f.log.text().size());
    f.view.horizontalScrollBar()->setValue(scroll);
    // A scroll bar limits a value to its range, so this fails if the row is too short to scroll
    // that far, rather than testing some other position unnoticed.
    QCOMPARE(f.view.horizontalScrollBar()->value(), scroll);

    const QImage image = f.view.viewport()->grab().toImage();
    const QRect band = f.view.cursorRect(0);
    // Above the names and clear of the rounded corners: pill, gap, pill ...
    const int y = band.top() + 2;
    int checked = 0;
    for (qsizetype i = before.size(); i < text.size() - 1; ++i) {
        // The run holds one character outside the BMP, U+E0041, and its two units share one box.
        const qsizetype next = i + (text.at(i).isHighSurrogate() ? 2 : 1);
        const int left = f.xAt(i);
        const int right = f.xAt(next);
        const QString where = QStringLiteral("at %1").arg(i);
        // More than 6 pixels between the edges leaves columns to check from left + 2 to right - 2
        // and keeps the two clicks below on different halves.
        QVERIFY2(right - left > 6, qPrintable(where));
        // Boxes under the gutter or cut off at the right cannot be measured. The test on right + 1
        // also keeps the gap scan inside the image, and i must still step over a surrogate pair
        // before the loop goes on.
        if (left < LogRowLayout::LeftMargin + f.view.gutterWidth() || right + 1 >= image.width()) {
            i = next - 1;
            continue;
        }
        ++checked;
        // The grey in the middle of the box is the reference for its fill. This row of pixels runs
        // above the name, so no letter can be hit.
        const int pill = qGray(image.pixel((left + right) / 2, y));
        // Filled from edge to edge but for the gap between two boxes, which is where the
        // caret goes.
        for (int x = left + 2; x <= right - 2; ++x)
            QVERIFY2(qGray(image.pixel(x, y)) == pill, qPrintable(where));
        bool gap = false;
        // A gap shows as a pixel lighter than the fill. Three columns are tried because the
        // caret's x is a whole number and the painted edge may fall to either side of it.
        for (int x = right - 1; x <= right + 1; ++x)
            gap = gap || qGray(image.pixel(x, y)) > pill;
        QVERIFY2(gap, qPrintable(where));
        // A click on its left half puts the caret before it, on its right half after it.
        QCOMPARE(f.view.positionAt(QPoint(left + 2, band.center().y())), i);
        QCOMPARE(f.view.positionAt(QPoint(right - 2, band.center().y())), next);
        i = next - 1;
    }
    // Without this the test would pass with every box skipped as out of sight.
    QVERIFY(checked >= 5);
}

// A stop is counted from the start of the row, so the expected number depends on where the text
// before the tab ends and not on how many tabs came before.
void tst_ShownCharacters::tabsReachTheNextStopSoThatColumnsLineUp_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("stops"); // which stop each tab reaches, from the row's start

    QTest::newRow("short fields") << QStringLiteral("a\tbb\tccc\td") << QList<int>{1, 2, 3};
    // The first tab goes to stop 1, the one after x to stop 2, and the next one, with nothing
    // before it since that stop, a full step on to stop 3.
    QTest::newRow("a tab first, then two in a row")
        << QStringLiteral("\tx\t\ty") << QList<int>{1, 2, 3};
    // Ten digits already reach past stop 1, so the tab's next stop is the second.
    QTest::newRow("a field past a stop") << QStringLiteral("0123456789\tx") << QList<int>{2};
    QTest::newRow("after boxes") << str(u"\x1b[1m\tb\xdcff\tc") << QList<int>{1, 2};
    QTest::newRow("after right-to-left letters")
        << str(u"\u05d0\u05d1\tb\u05d2\tc") << QList<int>{1, 2};
}

void tst_ShownCharacters::tabsReachTheNextStopSoThatColumnsLineUp()
{
    QFETCH(QString, line);
    QFETCH(QList<int>, stops);

    Fixture f;
    // A row of tabs alone works as a ruler: with nothing between them, the caret at offset k of
    // this row stands at stop k.
    const QString reference = QStringLiteral("\t\t\t\t");
    f.log.AppendStatus(reference);
    f.log.AppendStatus(line);
    f.log.AppendStatus(QString()); // the caret out of the way
    QVERIFY(f.show());
    f.view.setCursorPosition(f.log.text().size());

    const qreal stop = LogRowLayout::TabColumns * QFontMetricsF(f.view.font()).averageCharWidth();
    const int rowStart = f.xAt(0);
    QCOMPARE(rowStart, LogRowLayout::LeftMargin + f.view.gutterWidth());
    // Each stop is worked out from the start of the row as k * stop, so rounding does not add up.
    // One pixel is allowed because xAt() gives whole pixels.
    for (int k = 1; k <= reference.size(); ++k)
        QVERIFY(qAbs(f.xAt(k) - (rowStart + k * stop)) <= 1);

    // The search begins after the reference row, so its tabs cannot be part of a match, and the
    // line break between the rows need not be counted.
    const qsizetype start = f.log.text().indexOf(line, reference.size());
    const int y = f.view.cursorRect(start).center().y();
    int tab = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != u'\t')
            continue;
        const QString where = QStringLiteral("tab at %1").arg(i);
        const qsizetype at = start + i;
        // The column after it starts where that of the tabs-only row above does.
        QVERIFY2(stops.at(tab) <= reference.size(), qPrintable(where));
        // The stop's number is used as an offset into the reference row, which starts at offset 0
        // of the log: for stop 2 the caret is compared with the one at offset 2. The check above
        // keeps that offset inside the row.
        QCOMPARE(f.xAt(at + 1), f.xAt(stops.at(tab)));
        ++tab;
        // A click on its left part puts the caret before it, on its right part after it.
        const int left = f.xAt(at);
        const int right = f.xAt(at + 1);
        // At least 4 pixels make a quarter of the width 1 or more, so both clicks land inside the
        // tab's space.
        QVERIFY2(right - left >= 4, qPrintable(where));
        QCOMPARE(f.view.positionAt(QPoint(left + (right - left) / 4, y)), at);
        QCOMPARE(f.view.positionAt(QPoint(right - (right - left) / 4, y)), at + 1);
    }
    // Catches a line with fewer tabs than the table lists, whose last stops would otherwise go
    // untested.
    QCOMPARE(tab, stops.size());

    f.view.setSelection(start, start + line.size());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    // Compared with the line as it leaves the program and not with the line itself, since one row
    // holds a kept byte, which copy replaces.
    QCOMPARE(QGuiApplication::clipboard()->text(), ShownCharacters::forTheOutside(line));
}

void tst_ShownCharacters::keptBytesLeaveAsReplacementCharacters_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("outgoing");

    // The literal is split after the escape because \x takes every hex digit that follows, and the
    // letter b is one. The two parts are joined only after their escapes have been read.
    QTest::newRow("one byte") << str(u"peer: a\xdc80"
                                     u"b")
                              << str(u"peer: a\ufffdb");
    // Three bytes give three replacement characters, one each, so the outgoing text is as long as
    // the entry.
    QTest::newRow("bytes in a row, at the end")
        << str(u"peer: \xdcc3\xdca8\xdcff") << str(u"peer: \ufffd\ufffd\ufffd");
    // The first DC80 belongs to the pair D800 DC80 and stays. The second has no high surrogate of
    // its own and is replaced.
    QTest::newRow("a real character ending in DC80 stays")
        << str(u"peer: \U00010080\xdc80") << str(u"peer: \U00010080\ufffd");
}

// Follows the same entry to each way out: the selection returns the bytes as kept, while the
// clipboard and the accessible text hold replacement characters.
void tst_ShownCharacters::keptBytesLeaveAsReplacementCharacters()
{
    QFETCH(QString, entry);
    QFETCH(QString, outgoing);

    QAccessible::installFactory(pelorinAccessibleFactory);
    Fixture f;
    f.log.AppendStatus(QStringLiteral("status"));
    f.log.AppendEntry(entry);
    QVERIFY(f.show());
    const qsizetype start = QStringLiteral("status\r\n").size();

    // Each byte has a box of its own, wider than a character.
    for (qsizetype i = 0; i < entry.size(); ++i) {
        // A kept byte is a single unit, so i + 1 is always the far side of its box.
        if (ShownCharacters::kindAt(entry, i) == ShownCharacters::Kind::Byte)
            QVERIFY(f.xAt(start + i + 1) - f.xAt(start + i) >= f.view.averageCharWidth() + 4);
    }

    f.view.setSelection(start, start + entry.size());
    QCOMPARE(f.view.selectedText(), entry); // the log keeps the bytes
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), outgoing);

    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(&f.view)->textInterface();
    QCOMPARE(text->characterCount(), int(start + entry.size())); // offsets stay true
    // An end of -1 reads to the end of the log, which is the end of this entry as well.
    QCOMPARE(text->text(int(start), -1), outgoing);
    int from = 0;
    int to = 0;
    QCOMPARE(text->textAtOffset(int(start), QAccessible::LineBoundary, &from, &to), outgoing);
}

void tst_ShownCharacters::assistiveTechnologyReadsControlsAsPictures()
{
    QAccessible::installFactory(pelorinAccessibleFactory);
    Fixture f;
    f.log.AppendStatus(QStringLiteral("status"));
    // The entry ends in a CR of its own, directly before the CR LF that starts the next entry.
    // Only the first of the two CRs may become a picture.
    f.log.AppendEntry(str(u"peer: a\0b\x1b[0m\tc\x7f\r"));
    f.log.AppendEntry(str(u"peer: \0"));

    // Every control but the line breaks as its picture; nothing cut at the NUL.
    const QString expected = str(u"status\r\npeer: a\u2400b\u241b[0m\u2409c\u2421\u240d\r\n"
                                 u"peer: \u2400");
    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(&f.view)->textInterface();
    QCOMPARE(text->characterCount(), int(f.log.text().size()));
    QCOMPARE(text->text(0, -1), expected);
    // The first row and its CR LF take offsets 0 to 7 and "peer: a" takes 8 to 14, so 15 is the
    // NUL and 16 the b. The end, 17, is not included.
    QCOMPARE(text->text(15, 17), str(u"\u2400b"));
    int from = 0;
    int to = 0;
    QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &from, &to),
             str(u"peer: a\u2400b\u241b[0m\u2409c\u2421\u240d\r\n"));
    QCOMPARE(from, 8);
    // This offset is one past the last character, where the caret stands at the end of the log,
    // and it still has to give the last line.
    QCOMPARE(text->textAtOffset(int(expected.size()), QAccessible::LineBoundary, &from, &to),
             str(u"peer: \u2400"));
}

QTEST_MAIN(tst_ShownCharacters)

#include "tst_shown_characters.moc"
