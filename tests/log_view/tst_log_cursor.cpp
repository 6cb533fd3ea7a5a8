// The message log's rows and its cursor model, without a view: spots and offsets, rows, and the
// moves of the caret and the selection, from tables.

#include "log/message_log.h"
#include "log_view/log_cursor.h"
#include "log_view/log_rows.h"

#include <QTest>

#include <map>

using namespace pelorin;

namespace {

using Move = LogCursor::Move;

// A log of status lines, its rows and a cursor, wired as the view wires them.
struct Rig
{
    explicit Rig(const QStringList &lines, qsizetype budget = MessageLog::DefaultBudget)
        : log(budget)
    {
        // Connected before the first append, because with a small budget the lines appended just
        // below already make the log drop some. The rows hear of it before the cursor, which finds
        // its places through them.
        QObject::connect(&log, &MessageLog::dropped, [this] {
            rows.logDropped();
            cursor.logDropped();
        });
        for (const QString &line : lines)
            log.AppendStatus(line);
    }

    // Anchor and caret as offsets into text().
    void select(qsizetype anchor, qsizetype position)
    {
        // Takes offsets into the whole text, the dropped-characters line included, and turns them
        // into spots, which is what the cursor keeps. The anchor comes first.
        cursor.setSpots(rows.spotAtOffset(anchor), rows.spotAtOffset(position));
    }
    qsizetype anchorOffset() const { return rows.textOffset(cursor.anchor()); }

    // The order of these three members matters: the rows are built on the log and the cursor on
    // the rows, and members are initialized in the order of their declaration.
    MessageLog log;
    LogRows rows{log};
    LogCursor cursor{rows};
};

// "alpha" CR LF "bravo two" CR LF "" CR LF "charlie": offsets 0-5, 7-16, 18, 20-27.
const QStringList Lines = {QStringLiteral("alpha"), QStringLiteral("bravo two\r\n"),
                           QStringLiteral("charlie")};

// A budget that holds "" CR LF "charlie" and no more: its nine characters, two lines and the time
// of the one entry that starts there.
const qsizetype CutBudget = 9 + 2 * LineIndex::BytesPerLine + LineIndex::BytesPerSegment
                            + MessageLog::BytesPerEntry;

// The moves of a row of the table below, by the names of the keys that make them.
const std::map<QString, Move> MoveNames = {
    {QStringLiteral("right"), Move::NextChar},
    {QStringLiteral("left"), Move::PreviousChar},
    {QStringLiteral("wordRight"), Move::NextWord},
    {QStringLiteral("wordLeft"), Move::PreviousWord},
    {QStringLiteral("down"), Move::NextLine},
    {QStringLiteral("up"), Move::PreviousLine},
    {QStringLiteral("pageDown"), Move::NextPage},
    {QStringLiteral("pageUp"), Move::PreviousPage},
    {QStringLiteral("home"), Move::StartOfLine},
    {QStringLiteral("end"), Move::EndOfLine},
    {QStringLiteral("top"), Move::StartOfDocument},
    {QStringLiteral("bottom"), Move::EndOfDocument},
};

} // namespace

class tst_LogCursor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offsetsAndSpotsMapBothWays_data();
    void offsetsAndSpotsMapBothWays();
    void rowsAreTheDroppedLineThenTheLogsLines();
    void movesGoWhereTheirKeysSay_data();
    void movesGoWhereTheirKeysSay();
    void wordBoundsFindTheRunAtASpot_data();
    void wordBoundsFindTheRunAtASpot();
    void anEndThatFellOffGoesToTheFirstPositionKept();
    void selectAllTakesTheDroppedLineToo();
};

void tst_LogCursor::offsetsAndSpotsMapBothWays_data()
{
    QTest::addColumn<qsizetype>("budget");
    QTest::addColumn<qsizetype>("offset");
    // Differs from the offset given where that offset is no place for a caret: inside a CR LF,
    // below zero or past the end.
    QTest::addColumn<qsizetype>("backTo"); // textOffset(spotAtOffset(offset))
    QTest::addColumn<qsizetype>("row");

    const qsizetype whole = MessageLog::DefaultBudget;
    QTest::newRow("the start") << whole << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("inside a line") << whole << qsizetype(3) << qsizetype(3) << qsizetype(0);
    QTest::newRow("on the CR of a break") << whole << qsizetype(5) << qsizetype(5) << qsizetype(0);
    // The caret cannot stand between CR and LF, so offset 6 becomes 5, the end of "alpha", and not
    // 7, the start of the next line.
    QTest::newRow("on the LF of a break goes before the CR")
        << whole << qsizetype(6) << qsizetype(5) << qsizetype(0);
    QTest::newRow("an empty line") << whole << qsizetype(18) << qsizetype(18) << qsizetype(2);
    QTest::newRow("the end") << whole << qsizetype(27) << qsizetype(27) << qsizetype(3);
    // The whole text is 5 + 2 + 9 + 2 + 0 + 2 + 7 = 27 characters, so 99 is brought back to 27 and
    // -4, in the next row, to 0.
    QTest::newRow("past the end") << whole << qsizetype(99) << qsizetype(27) << qsizetype(3);
    QTest::newRow("below zero") << whole << qsizetype(-4) << qsizetype(0) << qsizetype(0);
    // With CutBudget only "" CR LF "charlie" is kept, under the dropped-characters line.
    QTest::newRow("the dropped line's start")
        << CutBudget << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("inside the dropped line")
        << CutBudget << qsizetype(10) << qsizetype(10) << qsizetype(0);
}

void tst_LogCursor::offsetsAndSpotsMapBothWays()
{
    QFETCH(qsizetype, budget);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, backTo);
    QFETCH(qsizetype, row);

    Rig rig(Lines, budget);
    const LogRows &rows = rig.rows;
    // The rows count and read the same text as the log's text(), with the dropped-characters line
    // in front when there is one, so an offset means the same to both.
    QCOMPARE(rows.characterCount(), rig.log.text().size());
    QCOMPARE(rows.textRange(0, rows.characterCount()), rig.log.text());
    const LogRows::Spot spot = rows.spotAtOffset(offset);
    QCOMPARE(rows.textOffset(spot), backTo);
    QCOMPARE(rows.rowOf(spot), row);
    // Spots in the dropped-characters line are negative, and those in the log's own lines are
    // absolute positions from 0 up. The 2 is the CR LF between that line and the first line kept.
    QCOMPARE(spot < 0, rows.hasHeader() && backTo < rows.header().size() + 2);
}

void tst_LogCursor::rowsAreTheDroppedLineThenTheLogsLines()
{
    Rig whole(Lines);
    QVERIFY(!whole.rows.hasHeader());
    // "bravo two" brings its own CR LF and the next status line starts with another, so there is
    // an empty row between them: three appends, four rows.
    QCOMPARE(whole.rows.rowCount(), 4);
    QCOMPARE(whole.rows.rowText(1, 0, whole.rows.rowLength(1)), QStringLiteral("bravo two"));
    QCOMPARE(whole.rows.rowLength(2), 0);
    QCOMPARE(whole.rows.rowChar(3, 2), QChar(u'a'));
    QCOMPARE(whole.rows.textOffset(whole.rows.rowStart(3)), 20);
    QCOMPARE(whole.rows.lineOfRow(1), 1);
    QCOMPARE(whole.rows.rowOfLine(3), 3);

    Rig cut(Lines, CutBudget);
    const LogRows &rows = cut.rows;
    QVERIFY(rows.hasHeader());
    QCOMPARE(rows.header(), cut.log.droppedLine());
    QCOMPARE(rows.rowCount(), 3); // the dropped line, "", "charlie"
    QCOMPARE(rows.lineOfRow(0), LogRows::HeaderLine);
    QCOMPARE(rows.lineOfRow(1), 2);
    QCOMPARE(rows.rowOfLine(2), 1);
    QCOMPARE(rows.rowOfLine(0), 0); // a line that gave way: the top row
    QCOMPARE(rows.rowText(0, 0, 4), rows.header().left(4));
    // The last two arguments are columns, the second one not included: 1 to 4 of "charlie" is
    // "har".
    QCOMPARE(rows.rowText(2, 1, 4), QStringLiteral("har"));
    QCOMPARE(rows.rowStart(0), LogRows::HeaderSpot);
    // Before "charlie" come the dropped-characters line, its CR LF, the empty line with no
    // characters and that line's CR LF, hence the header's size plus 4.
    QCOMPARE(rows.textOffset(rows.rowStart(2)), rows.header().size() + 4);
    QCOMPARE(rows.firstSpot(), LogRows::HeaderSpot);
    QCOMPARE(rows.lastSpot(), cut.log.endPosition());
}

// Each row: where the caret starts (and the anchor, -1 for the same place), the moves in order
// ("+" in front keeps the anchor, as Shift does), and where the caret and the anchor end up.
void tst_LogCursor::movesGoWhereTheirKeysSay_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("anchor");
    QTest::addColumn<QString>("moves");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<qsizetype>("anchorAfter");

    // The values are offsets into the text. They go into the row in the order in which the columns
    // were added, which QFETCH relies on.
    const auto row = [](const char *name, const QStringList &lines, qsizetype start,
                        qsizetype anchor, const char *moves, qsizetype cursor,
                        qsizetype anchorAfter) {
        QTest::newRow(name) << lines << start << anchor << QString::fromLatin1(moves) << cursor
                            << anchorAfter;
    };
    // "a" U+1F30D "b" CR LF U+1F30D "c": the globe is a surrogate pair, one character.
    const QStringList pairs = {QStringLiteral("a\U0001F30Db"), QStringLiteral("\U0001F30Dc")};
    // "one" CR LF "x" CR LF "three": a short line between two long ones.
    const QStringList shortMiddle = {QStringLiteral("one"), QStringLiteral("x"),
                                     QStringLiteral("three")};
    const QStringList words = {QStringLiteral("peer: hello_world, 42  end")};

    row("right moves one character", Lines, 0, -1, "right", 1, 1);
    row("right at a line's end steps over its CR LF", Lines, 5, -1, "right", 7, 7);
    row("right at the end stays", Lines, 27, -1, "right", 27, 27);
    row("left at a line's start steps back over the CR LF", Lines, 7, -1, "left", 5, 5);
    row("left at the start stays", Lines, 0, -1, "left", 0, 0);
    row("right steps over a surrogate pair whole", pairs, 1, -1, "right", 3, 3);
    row("left steps back over a surrogate pair whole", pairs, 3, -1, "left", 1, 1);
    // The anchor is at 4 and the caret at 1. A plain right drops the selection and goes to its
    // end, 4, rather than one character on from the caret, which would be 2.
    row("right without shift ends a selection at its end", Lines, 1, 4, "right", 4, 4);
    row("left without shift ends a selection at its start", Lines, 4, 1, "left", 1, 1);
    // The first step goes from 4 to 5, the end of "alpha", and the second over the CR LF to 7,
    // while the anchor stays at 4.
    row("shift right extends from the anchor", Lines, 4, -1, "+right +right", 7, 4);
    row("shift left selects backwards", Lines, 3, -1, "+left +left", 1, 3);
    row("word right skips the word and its spaces", Lines, 7, -1, "wordRight", 13, 13);
    // From 8, inside "hello_world", the move ends at 17, the comma: the underscore belongs to the
    // word, and there are no spaces after it to skip.
    row("word right from a word's middle", words, 8, -1, "wordRight", 17, 17);
    row("word right stops at punctuation", words, 0, -1, "wordRight", 4, 4);
    row("word right at a line's end goes to the next line", Lines, 16, -1, "wordRight", 18, 18);
    row("word left goes to the word's start", words, 14, -1, "wordLeft", 6, 6);
    // From the "e" of "end" at 23 the two spaces at 22 and 21 are skipped, then the digits, which
    // leaves the caret at 19, the start of "42".
    row("word left skips spaces first", words, 23, -1, "wordLeft", 19, 19);
    row("word left at a line's start goes to the line before", Lines, 7, -1, "wordLeft", 5, 5);
    row("down keeps the column", Lines, 2, -1, "down", 9, 9);
    row("down through an empty line comes back to the column", Lines, 9, -1, "down down", 22, 22);
    // The caret starts in column 2. The line "x" has room for column 1 at most, offset 6, but the
    // wanted column is remembered, so the next line is entered at 8 + 2 = 10.
    row("down into a shorter line and on keeps the first column", shortMiddle, 2, -1, "down down",
        10, 10);
    // Down goes to 6 and left to 5, which makes column 0 the wanted one, so the last move ends at
    // 8 and not at 10.
    row("a move across resets the column down keeps", shortMiddle, 2, -1, "down left down", 8, 8);
    row("down on the last line goes to its end", Lines, 22, -1, "down", 27, 27);
    row("up on the first line goes to its start", Lines, 3, -1, "up", 0, 0);
    // Offset 8 is column 2 of the second line. Column 2 of the first line lies between the halves
    // of the globe at 1 and 2, so the caret goes to 1, in front of the pair.
    row("up does not land inside a surrogate pair", pairs, 8, -1, "up", 1, 1);
    row("shift down selects to the column below", Lines, 2, -1, "+down", 9, 2);
    // Three rows down from row 0 is row 3, which starts at 20, and column 2 is kept: 22.
    row("page down by three rows", Lines, 2, -1, "pageDown", 22, 22);
    row("page up by three rows", Lines, 24, -1, "pageUp", 4, 4);
    // From row 1, three rows down would be past row 3, the last one. The caret goes to the end of
    // that row, and the second move finds it there and leaves it.
    row("page down past the end goes to the last row's end", Lines, 9, -1, "pageDown pageDown", 27,
        27);
    row("home and shift end select a line", Lines, 12, -1, "home +end", 16, 7);
    row("end of an empty line stays", Lines, 18, -1, "end", 18, 18);
    row("bottom goes to the end of the log", Lines, 0, -1, "bottom", 27, 27);
    row("shift top selects back to the start", Lines, 27, -1, "+top", 0, 27);
}

void tst_LogCursor::movesGoWhereTheirKeysSay()
{
    QFETCH(QStringList, lines);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, anchor);
    QFETCH(QString, moves);
    QFETCH(qsizetype, cursor);
    QFETCH(qsizetype, anchorAfter);

    Rig rig(lines);
    // The cursor takes both ends as given, so an anchor after the caret makes a selection that
    // runs backwards. An anchor of -1 in the table means no selection to begin with.
    rig.select(anchor < 0 ? start : anchor, start);
    QCOMPARE(rig.cursor.cursorPosition(), start);
    for (QString name : moves.split(u' ')) {
        const bool keepAnchor = name.startsWith(u'+');
        if (keepAnchor)
            name.remove(0, 1);
        const auto found = MoveNames.find(name);
        // Stops a row with a misspelled move here, with its name in the message, before the end
        // iterator would be dereferenced.
        QVERIFY2(found != MoveNames.end(), qPrintable(name));
        // The 3 is the number of rows that a page move covers; the page rows of the table are
        // worked out for it.
        rig.cursor.move(found->second, keepAnchor, 3);
    }
    QCOMPARE(rig.cursor.cursorPosition(), cursor);
    QCOMPARE(rig.anchorOffset(), anchorAfter);
    QCOMPARE(rig.cursor.hasSelection(), cursor != anchorAfter);
    // The selection's start and end are in text order whichever way it was made, so the expected
    // values are the smaller and the larger of caret and anchor. With equal ends the selected text
    // is empty.
    const qsizetype from = std::min(cursor, anchorAfter);
    QCOMPARE(rig.cursor.selectionStart(), from);
    QCOMPARE(rig.cursor.selectionEnd(), std::max(cursor, anchorAfter));
    QCOMPARE(rig.cursor.selectedText(), rig.log.text().mid(from, std::abs(cursor - anchorAfter)));
}

void tst_LogCursor::wordBoundsFindTheRunAtASpot_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QString>("run");

    const QString words = QStringLiteral("peer: hello_world, 42  end");
    QTest::newRow("a word with an underscore") << words << qsizetype(9) << "hello_world";
    QTest::newRow("at a word's first character") << words << qsizetype(6) << "hello_world";
    QTest::newRow("digits") << words << qsizetype(20) << "42";
    QTest::newRow("a run of spaces") << words << qsizetype(21) << "  ";
    QTest::newRow("punctuation") << words << qsizetype(17) << ",";
    // Offset 26 is behind the last character, where no run begins, so the run that ends there is
    // taken.
    QTest::newRow("at the line's end: its last run") << words << qsizetype(26) << "end";
    // The accent is a character of its own after the "e", so the run is five characters long.
    // Breaking at it would give "cafe" without its accent.
    QTest::newRow("a combining mark belongs to its word")
        << QStringLiteral("cafe\u0301 au lait") << qsizetype(2) << QStringLiteral("cafe\u0301");
    QTest::newRow("an empty line") << QString() << qsizetype(0) << QString();
}

void tst_LogCursor::wordBoundsFindTheRunAtASpot()
{
    QFETCH(QString, line);
    QFETCH(qsizetype, offset);
    QFETCH(QString, run);

    Rig rig({QStringLiteral("x"), line}); // the line starts at offset 3
    LogRows::Spot from = 0;
    LogRows::Spot to = 0;
    // Both ends come back as spots, so they are turned into offsets before the text between them
    // is read. On an empty line the two are the same and the run is empty.
    rig.cursor.wordBounds(rig.rows.spotAtOffset(3 + offset), &from, &to);
    QCOMPARE(rig.rows.textRange(rig.rows.textOffset(from), rig.rows.textOffset(to)), run);
}

void tst_LogCursor::anEndThatFellOffGoesToTheFirstPositionKept()
{
    Rig rig({}, 400); // ten lines and their times, not many more
    const auto line = [](int i) {
        return QStringLiteral("line %1").arg(i, 3, 10, QChar(u'0'));
    };
    int next = 0;
    for (; next < 10; ++next)
        rig.log.AppendStatus(line(next)); // 8 characters and a CR LF each
    QVERIFY(!rig.rows.hasHeader());
    const qsizetype anchor = rig.log.lineStart(1) + 2;
    const qsizetype caret = rig.log.lineStart(8) + 4;
    rig.select(anchor, caret);

    while (rig.log.firstLine() < 3)
        rig.log.AppendStatus(line(next++));
    QVERIFY(rig.rows.hasHeader());
    QCOMPARE(rig.rows.header(), rig.log.droppedLine());
    QCOMPARE(rig.cursor.anchor(), rig.log.beginPosition());
    // The caret is held as an absolute position, so lines dropped before it do not shift it. Only
    // the anchor had to move, and the selection now begins at the first character kept.
    QCOMPARE(rig.cursor.cursor(), caret);
    QCOMPARE(rig.cursor.selectedText(), rig.log.textRange(rig.log.beginPosition(), caret));
    // The offsets now count the dropped-characters line first.
    QCOMPARE(rig.cursor.selectionStart(), rig.rows.header().size() + 2);
}

void tst_LogCursor::selectAllTakesTheDroppedLineToo()
{
    Rig rig(Lines, CutBudget);
    // Gives both ends a place of their own first, so that selectAll() has to move each of them.
    rig.select(20, 22);
    rig.cursor.selectAll();
    // Offset 0 is the start of the dropped-characters line. Starting at the first line kept would
    // leave that line out and make the selected text shorter than the log's text().
    QCOMPARE(rig.cursor.selectionStart(), 0);
    QCOMPARE(rig.cursor.cursorPosition(), rig.log.text().size());
    QCOMPARE(rig.cursor.selectedText(), rig.log.text());
}

QTEST_GUILESS_MAIN(tst_LogCursor)
#include "tst_log_cursor.moc"
