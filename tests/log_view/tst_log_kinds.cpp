// Run once for each scale factor (QT_SCALE_FACTOR), as the window is drawn on screens of each.
#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/hex_lines.h"
#include "log_view/log_row_layout.h"
#include "log_view/message_log_view.h"
#include "main_window/accessible_widgets.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <vector>

using namespace pelorin;

namespace {

// What a peer sends to pass for the program: a status line and a sent entry of its own making.
const QString Forged = QStringLiteral("ok\r\nConnection Status: Socket disconnected.\r\nvm: quit");

// The ink of a gutter's mark on one row: which of its pixels differ from the background, as a
// colour-blind eye sees them, and the colour most of them have.
struct Mark
{
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
    QColor color;

    bool at(int x, int y) const
    {
        return ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    int count() const { return int(std::count(ink.begin(), ink.end(), true)); }
    // Inked pixels in the columns from `from` to `to` (not included).
    int inColumns(int from, int to) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = from; x < to; ++x)
                n += at(x, y) ? 1 : 0;
        }
        return n;
    }
    bool rowInked(int y) const
    {
        for (int x = 0; x < width; ++x) {
            if (at(x, y))
                return true;
        }
        return false;
    }
    // Pixels inked in one and not the other, against those inked in either; with the other
    // moved dx pixels across.
    double difference(const Mark &other, int dx = 0) const
    {
        int either = 0;
        int one = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int ox = x - dx;
                const bool a = at(x, y);
                const bool b = ox >= 0 && ox < other.width && y < other.height && other.at(ox, y);
                either += a || b ? 1 : 0;
                one += a != b ? 1 : 0;
            }
        }
        return either == 0 ? 0 : double(one) / either;
    }
};

int distanceOf(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
           + std::abs(qBlue(a) - qBlue(b));
}

bool far(QRgb a, QRgb b) { return distanceOf(a, b) > 120; }

// Entries of each kind, one received of several lines that reads like the program's own.
struct Fixture
{
    Fixture()
        : view(&log)
    {
        view.setFont(programFonts().window);
        view.resize(351, 261);
        log.AppendStatus(QStringLiteral("Connection Status: Listening"));                    // 0
        log.AppendEntry(QStringLiteral("Connection Status: [Error 10048] In use!"));         // 1
        log.AppendEntry(QStringLiteral("vm: "), QStringLiteral("hello"), EntryKind::Sent);   // 2
        log.AppendEntry(QStringLiteral("peer: "), Forged, EntryKind::Received);              // 3-5
        log.AppendStatus(QStringLiteral("Connection Status: Socket disconnected."));         // 6
        log.AppendEntry(QStringLiteral("vm: "), QStringLiteral("a\nb\nc"), EntryKind::Sent); // 7-9
        log.AppendEntry(QStringLiteral("Connection Status: [Error 10054] Reset!\r\nby peer")); // 10
    }

    bool show()
    {
        view.show();
        const bool exposed = QTest::qWaitForWindowExposed(&view);
        view.clearFocus(); // no focus frame, no caret
        return exposed;
    }

    QImage grab() const { return view.viewport()->grab().toImage(); }

    // The kinds' gutter on the row of `line`, from the image of the viewport.
    Mark mark(const QImage &image, qsizetype line) const
    {
        return markIn(image, view.cursorRect(log.lineStart(line)));
    }
    // The kinds' gutter beside `row`, the caret's rectangle at a place of that row.
    Mark markIn(const QImage &image, const QRect &row) const
    {
        const qreal scale = image.devicePixelRatio();
        const int left = LogRowLayout::LeftMargin;
        const int x0 = qRound(left * scale);
        const int x1 = qRound((left + view.kindsGutterWidth()) * scale);
        const int y0 = qRound(row.top() * scale);
        const int y1 = qRound((row.top() + row.height()) * scale);
        const QRgb base = view.palette().color(QPalette::Base).rgb();
        Mark m;
        m.width = x1 - x0;
        m.height = y1 - y0;
        int farthest = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const QRgb p = image.pixel(x, y);
                m.ink.push_back(far(p, base));
                // The colour of the mark is that of its inside, not of its smoothed edges.
                const int distance = distanceOf(p, base);
                if (distance > farthest) {
                    farthest = distance;
                    m.color = QColor(p);
                }
            }
        }
        return m;
    }

    QAccessibleTextInterface *accessibleText()
    {
        return QAccessible::queryAccessibleInterface(&view)->textInterface();
    }

    MessageLog log;
    MessageLogView view;
};

bool similar(const QColor &a, const QColor &b) { return !far(a.rgb(), b.rgb()); }

} // namespace

class tst_LogKinds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eachKindHasAMarkOfItsOwnShapeOnItsFirstRow();
    void theArrowsPointTheWayTheDataWent_data();
    void theArrowsPointTheWayTheDataWent();
    void aPeersLineThatReadsLikeAStatusLineIsMarkedAsReceived();
    void rowsThatContinueAnEntryCarryItsLineFromTopToBottom_data();
    void rowsThatContinueAnEntryCarryItsLineFromTopToBottom();
    void anEntryBegunAboveTheViewShowsItsMarkOnTheTopRow();
    void theMarksStayAtTheLeftWithTimesOnAndWhenScrolled();
    void theAccessibleAttributesTellEachEntrysKind_data();
    void theAccessibleAttributesTellEachEntrysKind();
    void theDescriptionTellsTheKindOfTheEntryAtTheCaret_data();
    void theDescriptionTellsTheKindOfTheEntryAtTheCaret();
    void inHexTheAttributesCoverAnEntrysLabelAndDumpRows_data();
    void inHexTheAttributesCoverAnEntrysLabelAndDumpRows();
    void theCopyAndTheAccessibleTextStayTheLogsText();
    void inHexEachLabelRowHasItsEntrysMarkAndTheDumpRowsItsLine();
};

void tst_LogKinds::initTestCase()
{
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    QCOMPARE(qApp->devicePixelRatio(), factor.isEmpty() ? 1.0 : factor.toDouble());
    QAccessible::installFactory(pelorinAccessibleFactory);
}

// Told apart by shape, not only by colour: each pair of kinds differs in most of its ink.
void tst_LogKinds::eachKindHasAMarkOfItsOwnShapeOnItsFirstRow()
{
    Fixture f;
    QVERIFY(f.show());
    const QImage image = f.grab();
    const std::vector<std::pair<const char *, qsizetype>> firsts = {
        {"status", 0}, {"error", 1}, {"sent", 2}, {"received", 3}};
    std::vector<Mark> marks;
    for (const auto &[name, line] : firsts) {
        marks.push_back(f.mark(image, line));
        // Big enough to read: at least a few pixels each way.
        QVERIFY2(marks.back().count() >= 12, name);
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = i + 1; j < marks.size(); ++j) {
            const QString pair = QStringLiteral("%1 and %2")
                                     .arg(QLatin1String(firsts[i].first),
                                          QLatin1String(firsts[j].first));
            QVERIFY2(marks[i].difference(marks[j]) > 0.3, qPrintable(pair));
            QVERIFY2(!similar(marks[i].color, marks[j].color), qPrintable(pair));
        }
    }
    // The same kind, the same mark: the other status line, the other sent entry and error.
    QCOMPARE(f.mark(image, 6).difference(marks[0]), 0.0);
    QCOMPARE(f.mark(image, 7).difference(marks[2]), 0.0);
    QCOMPARE(f.mark(image, 10).difference(marks[1]), 0.0);
}

void tst_LogKinds::theArrowsPointTheWayTheDataWent_data()
{
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<bool>("out"); // points right

    QTest::newRow("sent") << qsizetype(2) << true;
    QTest::newRow("received") << qsizetype(3) << false;
}

// An arrowhead: broad at its back, a point at its front.
void tst_LogKinds::theArrowsPointTheWayTheDataWent()
{
    QFETCH(qsizetype, line);
    QFETCH(bool, out);

    Fixture f;
    QVERIFY(f.show());
    const Mark m = f.mark(f.grab(), line);
    int left = 0;
    while (left < m.width && m.inColumns(left, left + 1) == 0)
        ++left;
    int right = m.width;
    while (right > left && m.inColumns(right - 1, right) == 0)
        --right;
    const int third = std::max(1, (right - left) / 3);
    const int back = out ? m.inColumns(left, left + third) : m.inColumns(right - third, right);
    const int front = out ? m.inColumns(right - third, right) : m.inColumns(left, left + third);
    QVERIFY2(back > 2 * front, qPrintable(QStringLiteral("%1 against %2").arg(back).arg(front)));
}

// Its text is the status line's, its mark is not: the rows go on with the peer's entry.
void tst_LogKinds::aPeersLineThatReadsLikeAStatusLineIsMarkedAsReceived()
{
    Fixture f;
    QVERIFY(f.show());
    QCOMPARE(f.log.lineText(4), f.log.lineText(6));
    const QImage image = f.grab();
    const Mark forged = f.mark(image, 4);
    const Mark status = f.mark(image, 6);
    const Mark received = f.mark(image, 3);
    QVERIFY(forged.count() > 0);
    QVERIFY(forged.difference(status) > 0.5);
    QVERIFY(similar(forged.color, received.color));
    QVERIFY(!similar(forged.color, status.color));
    // And a line that reads like a sent entry is no sent entry's either.
    const Mark sent = f.mark(image, 2);
    const Mark forgedSent = f.mark(image, 5);
    QVERIFY(forgedSent.difference(sent) > 0.5);
    QVERIFY(similar(forgedSent.color, received.color));
}

void tst_LogKinds::rowsThatContinueAnEntryCarryItsLineFromTopToBottom_data()
{
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("line");

    QTest::newRow("received, second line") << qsizetype(3) << qsizetype(4);
    QTest::newRow("received, last line") << qsizetype(3) << qsizetype(5);
    QTest::newRow("sent, after a bare LF") << qsizetype(7) << qsizetype(8);
    QTest::newRow("sent, last line") << qsizetype(7) << qsizetype(9);
    QTest::newRow("error") << qsizetype(10) << qsizetype(11);
}

void tst_LogKinds::rowsThatContinueAnEntryCarryItsLineFromTopToBottom()
{
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, line);

    Fixture f;
    QVERIFY(f.show());
    const QImage image = f.grab();
    const Mark head = f.mark(image, first);
    const Mark row = f.mark(image, line);
    // A line through the whole band, so that the rows of an entry join up; narrow, and unlike
    // the mark on its first row.
    QVERIFY(row.rowInked(0));
    QVERIFY(row.rowInked(row.height - 1));
    int columns = 0;
    for (int x = 0; x < row.width; ++x)
        columns += row.inColumns(x, x + 1) > 0 ? 1 : 0;
    QVERIFY2(columns <= row.width / 4, qPrintable(QString::number(columns)));
    QVERIFY(row.difference(head) > 0.5);
    QVERIFY(similar(row.color, head.color));
}

// Its first row is out of sight: the top row shows the kind by its shape too.
void tst_LogKinds::anEntryBegunAboveTheViewShowsItsMarkOnTheTopRow()
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.log.AppendStatus(QStringLiteral("Connection Status: Listening"));
    QVERIFY(f.show());
    const QImage before = f.grab();
    const Mark status = f.mark(before, 0);
    const Mark received = f.mark(before, 3);
    const Mark continued = f.mark(before, 5);
    QTRY_VERIFY(f.view.verticalScrollBar()->maximum() >= 4);
    f.view.verticalScrollBar()->setValue(4);
    QCOMPARE(f.view.firstVisibleLine(), 4);
    const QImage after = f.grab();
    const Mark top = f.mark(after, 4);
    QVERIFY(top.count() > continued.count());
    QVERIFY(top.difference(continued) > 0.3);
    QVERIFY(top.difference(status) > 0.3);
    QVERIFY(similar(top.color, received.color));
    // Pointing in, as the received mark: its broad back at the right.
    int left = 0;
    while (left < top.width && top.inColumns(left, left + 1) == 0)
        ++left;
    int right = top.width;
    while (right > left && top.inColumns(right - 1, right) == 0)
        --right;
    const int third = std::max(1, (right - left) / 3);
    QVERIFY(top.inColumns(right - third, right) > top.inColumns(left, left + third));
    // The rows below it go on as before.
    QCOMPARE(f.mark(after, 5).difference(continued), 0.0);
}

void tst_LogKinds::theMarksStayAtTheLeftWithTimesOnAndWhenScrolled()
{
    Fixture f;
    f.log.AppendEntry(QStringLiteral("peer: "), QString(3000, QLatin1Char('w')));
    const qsizetype longLine = f.log.endLine() - 1;
    QVERIFY(f.show());
    const QImage plain = f.grab();
    const int start = f.view.cursorRect(f.log.lineStart(2)).left();
    QCOMPARE(start, LogRowLayout::LeftMargin + f.view.kindsGutterWidth());

    f.view.setShowTimes(true);
    QCOMPARE(f.view.gutterWidth(), f.view.timesGutterWidth() + f.view.kindsGutterWidth());
    QCOMPARE(f.view.cursorRect(f.log.lineStart(2)).left(), start + f.view.timesGutterWidth());
    f.view.horizontalScrollBar()->setValue(40 * f.view.averageCharWidth());
    const QImage image = f.grab();
    for (const qsizetype line :
         {qsizetype(0), qsizetype(2), qsizetype(3), qsizetype(4), longLine}) {
        const Mark shown = f.mark(image, line);
        f.view.setShowTimes(false);
        f.view.horizontalScrollBar()->setValue(0);
        const Mark alone = f.mark(plain, line);
        f.view.setShowTimes(true);
        // The same mark in the same place, no time and no row's text over it.
        QVERIFY2(shown.count() > 0, qPrintable(QString::number(line)));
        QVERIFY2(shown.difference(alone) == 0.0, qPrintable(QString::number(line)));
    }
}

void tst_LogKinds::theAccessibleAttributesTellEachEntrysKind_data()
{
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<qsizetype>("first"); // the entry's first line
    QTest::addColumn<QString>("kind");

    QTest::newRow("status") << qsizetype(0) << qsizetype(5) << qsizetype(0)
                            << QStringLiteral("status");
    QTest::newRow("error") << qsizetype(1) << qsizetype(0) << qsizetype(1)
                           << QStringLiteral("error");
    QTest::newRow("sent") << qsizetype(2) << qsizetype(6) << qsizetype(2) << QStringLiteral("sent");
    QTest::newRow("received label")
        << qsizetype(3) << qsizetype(0) << qsizetype(3) << QStringLiteral("received");
    QTest::newRow("a peer's status line")
        << qsizetype(4) << qsizetype(3) << qsizetype(3) << QStringLiteral("received");
    QTest::newRow("a peer's sent line")
        << qsizetype(5) << qsizetype(0) << qsizetype(3) << QStringLiteral("received");
    QTest::newRow("the line break after it")
        << qsizetype(5) << qsizetype(8) << qsizetype(3) << QStringLiteral("received");
    QTest::newRow("the real status line")
        << qsizetype(6) << qsizetype(0) << qsizetype(6) << QStringLiteral("status");
    QTest::newRow("error, continued")
        << qsizetype(11) << qsizetype(3) << qsizetype(10) << QStringLiteral("error");
}

// Over the entry's whole range, from its first line to the next entry's.
void tst_LogKinds::theAccessibleAttributesTellEachEntrysKind()
{
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(qsizetype, first);
    QFETCH(QString, kind);

    Fixture f;
    QAccessibleTextInterface *text = f.accessibleText();
    QVERIFY(text);
    QVERIFY(f.view.accessibleWindow().isSet() || text->characterCount() > 0);
    const qsizetype begin = f.view.accessibleWindow().begin();
    int start = -1;
    int end = -1;
    const QString attributes = text->attributes(int(f.log.lineStart(line) + column - begin), &start,
                                                &end);
    QCOMPARE(attributes, QStringLiteral("entry-kind:%1;").arg(kind));
    QCOMPARE(start, int(f.log.lineStart(first) - begin));
    const MessageLog::Entry next = f.log.entry(f.log.entryOfLine(first).number + 1);
    const qsizetype to = next.number < 0 ? f.log.endPosition() : f.log.lineStart(next.line);
    QCOMPARE(end, int(to - begin));
    // Every offset of the range says the same.
    for (int offset = start; offset < end; ++offset) {
        int s = -1;
        int e = -1;
        QCOMPARE(text->attributes(offset, &s, &e), attributes);
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }
}

void tst_LogKinds::theDescriptionTellsTheKindOfTheEntryAtTheCaret_data()
{
    theAccessibleAttributesTellEachEntrysKind_data();
}

// What a screen reader hears of the kind: the attributes' name does not pass Qt's AT-SPI bridge.
void tst_LogKinds::theDescriptionTellsTheKindOfTheEntryAtTheCaret()
{
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(QString, kind);

    Fixture f;
    QAccessibleInterface *log = QAccessible::queryAccessibleInterface(&f.view);
    QAccessibleTextInterface *text = log->textInterface();
    QVERIFY(text && text->characterCount() > 0);
    const qsizetype begin = f.view.accessibleWindow().begin();
    text->setCursorPosition(int(f.log.lineStart(line) + column - begin));
    QCOMPARE(text->cursorPosition(), int(f.log.lineStart(line) + column - begin));
    QCOMPARE(log->text(QAccessible::Description), kind + QStringLiteral(" entry"));
    // The text stays the log's.
    QCOMPARE(text->text(0, text->characterCount()), f.log.text());
}

void tst_LogKinds::inHexTheAttributesCoverAnEntrysLabelAndDumpRows_data()
{
    QTest::addColumn<qsizetype>("number");
    QTest::addColumn<QString>("kind");

    QTest::newRow("status") << qsizetype(0) << QStringLiteral("status");
    QTest::newRow("error") << qsizetype(1) << QStringLiteral("error");
    QTest::newRow("sent") << qsizetype(2) << QStringLiteral("sent");
    QTest::newRow("received, reading like status") << qsizetype(3) << QStringLiteral("received");
    QTest::newRow("the real status line") << qsizetype(4) << QStringLiteral("status");
    QTest::newRow("error of two lines, the last") << qsizetype(6) << QStringLiteral("error");
}

// With Hex on the window reads the dump: an entry is its label row and its hex rows.
void tst_LogKinds::inHexTheAttributesCoverAnEntrysLabelAndDumpRows()
{
    QFETCH(qsizetype, number);
    QFETCH(QString, kind);

    Fixture f;
    f.view.setShowHex(true);
    QAccessibleTextInterface *text = f.accessibleText();
    QVERIFY(text);
    const HexLines &hex = f.view.rows().hexLines();
    const qsizetype begin = f.view.accessibleWindow().begin();
    const qsizetype first = hex.entryLine(f.log.firstEntry() + number);
    const qsizetype next = number + 1 < f.log.endEntry() - f.log.firstEntry()
                               ? hex.lineStart(hex.entryLine(f.log.firstEntry() + number + 1))
                               : hex.endPosition();
    const int start = int(hex.lineStart(first) - begin);
    const int end = int(next - begin);
    QVERIFY(start < end);
    QCOMPARE(text->text(0, text->characterCount()),
             hex.textRange(hex.beginPosition(), hex.endPosition()));
    for (int offset = start; offset < end; ++offset) {
        int s = -1;
        int e = -1;
        QCOMPARE(text->attributes(offset, &s, &e), QStringLiteral("entry-kind:%1;").arg(kind));
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }
}

void tst_LogKinds::theCopyAndTheAccessibleTextStayTheLogsText()
{
    Fixture f;
    QVERIFY(f.show());
    f.view.selectAll();
    QGuiApplication::clipboard()->clear();
    f.view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), f.log.text());
    QAccessibleTextInterface *text = f.accessibleText();
    QCOMPARE(text->text(0, text->characterCount()), f.log.text());
}

// In Hex the rows are the dump's: an entry's label row carries its mark, its hex rows the line
// of its kind, and status lines stay marked as in the text.
void tst_LogKinds::inHexEachLabelRowHasItsEntrysMarkAndTheDumpRowsItsLine()
{
    Fixture f;
    QVERIFY(f.show());
    const QImage text = f.grab();
    const Mark status = f.mark(text, 0);
    const Mark sent = f.mark(text, 2);
    const Mark received = f.mark(text, 3);

    f.view.setShowHex(true);
    const QImage hex = f.grab();
    const QString shown = f.view.textRange(0, f.view.characterCount());
    const qsizetype sentLabel = shown.indexOf(QStringLiteral("vm: (5 bytes)"));
    const qsizetype receivedLabel = shown.indexOf(QStringLiteral("peer: ("));
    const qsizetype sentDump = shown.indexOf(QStringLiteral("00000000"), sentLabel);
    QVERIFY(sentLabel > 0 && receivedLabel > sentDump && sentDump > sentLabel);

    QCOMPARE(f.markIn(hex, f.view.cursorRect(0)).difference(status), 0.0);
    QCOMPARE(f.markIn(hex, f.view.cursorRect(sentLabel)).difference(sent), 0.0);
    QCOMPARE(f.markIn(hex, f.view.cursorRect(receivedLabel)).difference(received), 0.0);
    const Mark dump = f.markIn(hex, f.view.cursorRect(sentDump));
    QVERIFY(dump.rowInked(0) && dump.rowInked(dump.height - 1));
    QVERIFY(dump.difference(sent) > 0.5);
    QVERIFY(similar(dump.color, sent.color));
}

QTEST_MAIN(tst_LogKinds)
#include "tst_log_kinds.moc"
