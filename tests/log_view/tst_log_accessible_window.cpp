/*
 * Feeds a MessageLog, asks a LogAccessibleWindow what changed, and replays those changes on a
 * Reader that never looks at the log, so a wrong, missing or misplaced change shows up as a
 * difference in text. Control runs in one order throughout: append to the log, call update() with
 * the caret's log position and whether the caret moved, then apply what it returned. The window's
 * own text is checked a second way, against the log's characters between its begin() and end().
 * Changes build on one another, so a result that is neither applied nor checked to be empty would
 * leave the reader behind for the rest of the test.
 */
#include "log/message_log.h"
#include "log_view/log_accessible_window.h"
#include "text/shown_characters.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;

class tst_LogAccessibleWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row it added, with QFETCH reading that row's columns.
    void aReaderOfTheChangesHasTheWindowExactly_data();
    void aReaderOfTheChangesHasTheWindowExactly();
    void theNewestLinesAreToldWholeAndInPlace();
    void aCrWaitsForWhatFollowsIt();
    void aSmallLogIsWholeWhereverTheCaretIs();
    void linesThatGiveWayAreToldAsRemoved();
    void theCaretTakesTheWindowAlongAndBack();
    void clearTellsWhatTheWindowHeldAsRemoved_data();
    void clearTellsWhatTheWindowHeldAsRemoved();
};

namespace {

using Change = LogAccessibleWindow::Change;

// Bounds two things below: the text the window holds at one time, and separately the removed and
// the inserted part of each change.
constexpr qsizetype Size = LogAccessibleWindow::Size;

// A reader that knows the text only from the changes it is told.
struct Reader
{
    // Starts empty, like the window on a fresh log, and is altered by apply() alone.
    QString text;

    // Changes are applied in the order given, and each position counts in the text as the changes
    // before it left it. A failed check returns from this function only, not from the test that
    // called it.
    void apply(const std::vector<Change> &changes)
    {
        for (const Change &c : changes) {
            QVERIFY2(c.position >= 0 && c.position <= text.size(), "a change out of place");
            // Comparing the removed text itself, not just its length, catches a change that has
            // the right size but names the wrong place.
            QCOMPARE(text.mid(c.position, c.removed.size()), c.removed); // removed as it was
            QVERIFY2(c.removed.size() <= Size && c.inserted.size() <= Size, "an unbounded change");
            text.replace(c.position, c.removed.size(), c.inserted);
        }
    }
};

// The window's text as the log has it.
QString truth(const MessageLog &log, const LogAccessibleWindow &window)
{
    // An accessible text can depend on the characters just outside the range: a CR at its end is a
    // line break if an LF follows and a control otherwise. The neighbours are therefore passed
    // along, or a null QChar where the log itself begins or ends.
    const qsizetype from = window.begin();
    const qsizetype to = window.end();
    return ShownCharacters::accessibleText(log.textRange(from, to),
                                           from > log.beginPosition() ? log.at(from - 1) : QChar(),
                                           to < log.endPosition() ? log.at(to) : QChar());
}

// Here length counts the rounds of the loop, not the UTF-16 units made: a surrogate pair or a CR
// LF adds two units in one round, so the result can be longer than asked for. A length of 0 gives
// an empty string.
QString piece(QRandomGenerator &random, const QString &kind, qsizetype length)
{
    QString s;
    s.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        const quint32 r = random.bounded(64);
        if (kind == QLatin1String("lines"))
            s += r == 0 ? QChar(u'\n') : QChar(char16_t(u'a' + r % 26));
        else if (kind == QLatin1String("bare LFs"))
            s += QChar(u'\n');
        else if (kind == QLatin1String("controls"))
            s += QChar(char16_t(r % 2 ? r % 32 : u'A' + r % 26)); // NUL, CR, LF among them
        else if (kind == QLatin1String("kept bytes and pairs")) {
            // Of the 64 values of r, 8 give a kept byte, 8 a surrogate pair, 2 a CR LF and the
            // other 46 a wide character, so edges of the window get many chances to fall next to a
            // pair or a break.
            if (r < 8)
                s += QChar(char16_t(0xdc80 + random.bounded(128))); // a byte that was not UTF-8
            else if (r < 16)
                s += QStringLiteral("\U0001F600");
            else if (r < 18)
                s += QStringLiteral("\r\n");
            else
                s += QChar(char16_t(0x4e00 + r));
        } else {
            s += QChar(u'x'); // one line, no break at all
        }
    }
    return s;
}

} // namespace

void tst_LogAccessibleWindow::aReaderOfTheChangesHasTheWindowExactly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qsizetype>("budget");

    // Each kind runs twice: with the default budget, and with one small enough that the log drops
    // its oldest lines during the rounds, so that the window loses text at its front as well.
    for (const char *kind : {"lines", "bare LFs", "controls", "kept bytes and pairs", "one line"}) {
        QTest::addRow("%s", kind) << QString::fromLatin1(kind) << MessageLog::DefaultBudget;
        QTest::addRow("%s, past a small budget", kind)
            << QString::fromLatin1(kind) << 8 * Size; // bytes: a few windows of two-byte text
    }
}

// Appends of every size, flood-sized ones too, and caret moves anywhere: whatever happens, the
// changes stay bounded, and applying them gives exactly the window's text, which is the log's.
void tst_LogAccessibleWindow::aReaderOfTheChangesHasTheWindowExactly()
{
    QFETCH(QString, kind);
    QFETCH(qsizetype, budget);

    MessageLog log(budget);
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));
    // A fixed seed makes every run draw the same appends and moves, so a failing round can be
    // repeated.
    QRandomGenerator random(20261218);
    qsizetype caret = 0;
    for (int round = 0; round < 200; ++round) {
        // About one round in eight draws up to three windows' worth of text, so that one update
        // may have to replace everything the window held. The other rounds add fewer than 200
        // rounds of piece(), at times none.
        const int size = int(random.bounded(8)) == 0 ? int(random.bounded(int(3 * Size)))
                                                     : int(random.bounded(200));
        if (random.bounded(4) == 0)
            log.AppendStatus(piece(random, kind, size));
        else
            log.AppendEntry(QStringLiteral("peer: "), piece(random, kind, size));

        // Values 0 to 2 move the caret to the start, to a random position or to the end. Values 3
        // to 5 leave it at its old absolute position, even if the lines there have given way
        // since, and update() is told that it did not move.
        const quint32 move = random.bounded(6);
        if (move == 0)
            caret = log.beginPosition();
        else if (move == 1)
            caret = log.beginPosition() + qsizetype(random.bounded(double(log.size() + 1)));
        else if (move == 2)
            caret = log.endPosition();
        reader.apply(window.update(caret, move < 3));
        // Needed because a check that fails inside apply() does not end this function; without it
        // the rounds would go on with a reader that is already wrong.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(reader.text, window.text());
        QCOMPARE(window.text(), truth(log, window));
        // One shown character stands for each character of the log, so an offset in the window's
        // text plus begin() is a position in the log. Showing a control as a picture must not
        // change the length.
        QCOMPARE(window.end() - window.begin(), window.text().size());
        QVERIFY(window.text().size() <= Size);
        QVERIFY2(!window.text().contains(QChar(0)), "a NUL would cut the text on D-Bus");
        if (move < 3) {
            // The end of the log is let through even when it lies past window.end(), because the
            // window stops short of a CR that is the log's last character.
            const qsizetype at = std::clamp(caret, log.beginPosition(), log.endPosition());
            QVERIFY2(window.begin() <= at && (at <= window.end() || at == log.endPosition()),
                     "the caret outside the window it moved");
        }
    }
}

// While the caret is at the end, the window is the newest Size characters, starting at a line's
// start, and what arrives is inserted at its real place.
void tst_LogAccessibleWindow::theNewestLinesAreToldWholeAndInPlace()
{
    MessageLog log;
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));

    QString lines;
    // Each line is 18 characters long, the NUL and the CR LF included, which makes 36000 in all.
    // Starting at a line's start can thus cost the window at most 17 characters, well within the
    // 64 allowed below.
    for (int i = 0; i < 2000; ++i)
        lines += QStringLiteral("line %1 \0 end\r\n").arg(i, 5, 10, QChar(u'0'));
    log.AppendEntry(QStringLiteral("peer: "), lines);
    reader.apply(window.update(0, false));

    QVERIFY(window.text().size() <= Size);
    QVERIFY(window.text().size() > Size - 64);
    QVERIFY(window.text().startsWith(QStringLiteral("line ")));
    QVERIFY(window.text().endsWith(QStringLiteral("line 01999 \u2400 end\r\n")));
    QCOMPARE(window.end(), log.endPosition());
    QCOMPARE(reader.text, window.text());

    log.AppendStatus(QStringLiteral("Connection Status: Socket disconnected."));
    const std::vector<Change> changes = window.update(0, false);
    // The order matters to a reader: the second position is counted after the front has gone,
    // which is why it can be checked against the window's final text.
    QCOMPARE(changes.size(), size_t(2)); // the front that left, then the line that came
    QCOMPARE(changes[1].position, window.text().size() - changes[1].inserted.size());
    QCOMPARE(changes[1].inserted, QStringLiteral("\r\nConnection Status: Socket disconnected."));
    reader.apply(changes);
    QCOMPARE(reader.text, window.text());
}

void tst_LogAccessibleWindow::aCrWaitsForWhatFollowsIt()
{
    MessageLog log;
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));

    log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("one\r"));
    // The CR is the last character so far, and whether it is half of a line break depends on the
    // next one. The window ends before it, and the reader hears nothing of it yet.
    reader.apply(window.update(0, false));
    QCOMPARE(reader.text, QStringLiteral("\r\npeer: one"));
    log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("\ntwo\r\nthree"));
    reader.apply(window.update(0, false));
    // The first CR came before the next entry's line break: a control, shown as its picture.
    // The second one was a line break.
    QCOMPARE(reader.text, QStringLiteral("\r\npeer: one\u240d\r\npeer: \ntwo\r\nthree"));
}

// A log smaller than the window is all of it, wherever the caret is.
void tst_LogAccessibleWindow::aSmallLogIsWholeWhereverTheCaretIs()
{
    MessageLog log;
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));
    log.AppendStatus(QStringLiteral("first"));
    log.AppendStatus(QStringLiteral("second"));
    // In a log longer than the window, a caret at the start would keep later lines out. Here
    // everything fits, so the third entry must still arrive although the caret stays at 0.
    reader.apply(window.update(0, true)); // Ctrl+Home
    log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("third"));
    reader.apply(window.update(0, false));
    QCOMPARE(reader.text, log.text());
    QCOMPARE(window.text(), log.text());
}

void tst_LogAccessibleWindow::linesThatGiveWayAreToldAsRemoved()
{
    MessageLog log(4096);
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));
    for (int i = 0; i < 10; ++i)
        log.AppendStatus(QStringLiteral("early %1").arg(i));
    reader.apply(window.update(0, false));
    QVERIFY(reader.text.startsWith(QStringLiteral("early 0")));

    // A hundred lines of about 70 characters come to some 7000, well over a budget of 4096 bytes,
    // so all the early lines go. The window is not updated in between and has to catch up in one
    // call.
    for (int i = 0; i < 100; ++i)
        log.AppendStatus(QStringLiteral("later %1 ").arg(i) + QString(60, u'.'));
    QVERIFY(log.droppedChars() > 0);
    const std::vector<Change> changes = window.update(0, false);
    QVERIFY(!changes.empty());
    QCOMPARE(changes.front().position, 0);
    // The log no longer has these lines by now, so the removed text has to come from what the
    // window kept of them.
    QVERIFY(changes.front().removed.startsWith(QStringLiteral("early 0")));
    reader.apply(changes);
    QCOMPARE(reader.text, window.text());
    QCOMPARE(window.begin(), log.beginPosition());
    QVERIFY(!reader.text.contains(QStringLiteral("early")));
}

void tst_LogAccessibleWindow::theCaretTakesTheWindowAlongAndBack()
{
    MessageLog log;
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));
    for (int i = 0; i < 20000; ++i)
        log.AppendStatus(QStringLiteral("status line %1").arg(i));
    reader.apply(window.update(0, false));
    QVERIFY(reader.text.endsWith(QStringLiteral("status line 19999")));

    // Ctrl+Home: the oldest lines, and the newest ones no longer follow.
    reader.apply(window.update(log.beginPosition(), true));
    QVERIFY(reader.text.startsWith(QStringLiteral("status line 0\r\n")));
    log.AppendStatus(QStringLiteral("while away"));
    // With the caret away from the end the window holds the lines around it, so an append beyond
    // its end is no change at all.
    QVERIFY(window.update(log.beginPosition(), false).empty());
    QVERIFY(window.text().size() == Size || window.text().size() > Size - 32);

    // Moves within the window leave it; one past it takes it along.
    QVERIFY(window.update(log.beginPosition() + 100, true).empty());
    const qsizetype middle = log.lineStart(log.firstLine() + 10000);
    reader.apply(window.update(middle, true));
    QVERIFY(window.begin() <= middle && middle <= window.end());
    QVERIFY(reader.text.contains(QStringLiteral("status line 10000\r\n")));

    // Ctrl+End: the newest lines again, what came meanwhile with them.
    reader.apply(window.update(log.endPosition(), true));
    QVERIFY(reader.text.endsWith(QStringLiteral("status line 19999\r\nwhile away")));
    QCOMPARE(reader.text, window.text());
}

void tst_LogAccessibleWindow::clearTellsWhatTheWindowHeldAsRemoved_data()
{
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<bool>("caretAway"); // the window holds the lines around the caret
    QTest::newRow("an empty log") << qsizetype(0) << false;
    QTest::newRow("a short log") << qsizetype(3) << false;
    QTest::newRow("the newest lines of a long log") << qsizetype(20000) << false;
    QTest::newRow("the lines around the caret in a long log") << qsizetype(20000) << true;
}

void tst_LogAccessibleWindow::clearTellsWhatTheWindowHeldAsRemoved()
{
    QFETCH(qsizetype, lines);
    QFETCH(bool, caretAway);
    MessageLog log;
    LogAccessibleWindow window(log);
    Reader reader;
    reader.apply(window.update(0, false));
    for (qsizetype i = 0; i < lines; ++i)
        log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("line %1").arg(i));
    reader.apply(window.update(caretAway ? 100 : log.endPosition(), true));
    QCOMPARE(reader.text, window.text());
    // The window starts at 0 when the log is short or the caret is near its start. The long log
    // with the caret at its end is the one row in which clear() has to bring begin() back from a
    // later position.
    QCOMPARE(window.begin() == 0, caretAway || lines < 1000);

    // Taken before the clearing, as the window's text is empty afterwards. The log is cleared
    // first and the window second.
    const QString held = window.text();
    log.clear();
    const std::vector<Change> changes = window.clear();
    // An empty window reports no change rather than one that removes nothing.
    QCOMPARE(changes.size(), std::size_t(held.isEmpty() ? 0 : 1));
    if (!held.isEmpty()) {
        QCOMPARE(changes.front().position, 0);
        QCOMPARE(changes.front().removed, held);
        QVERIFY(changes.front().inserted.isEmpty());
    }
    reader.apply(changes);
    QCOMPARE(reader.text, QString());
    QCOMPARE(window.text(), QString());
    QCOMPARE(window.begin(), 0);
    QCOMPARE(window.end(), 0);

    // Then the window follows the appends as on a fresh log, the caret at its start.
    log.AppendStatus(QStringLiteral("Connection Status: Listening..."));
    log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("again"));
    reader.apply(window.update(0, false));
    QCOMPARE(reader.text, QStringLiteral("Connection Status: Listening...\r\npeer: again"));
    QCOMPARE(reader.text, truth(log, window));
}

QTEST_GUILESS_MAIN(tst_LogAccessibleWindow)
#include "tst_log_accessible_window.moc"
