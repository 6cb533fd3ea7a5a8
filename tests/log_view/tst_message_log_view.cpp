/*
 * Drives a read-only view of a message log with keys, mouse events, scroll bars and an
 * accessibility interface, and compares the outcome with the text the log holds. Tests build a
 * Fixture, which joins a log and a view, append lines with AppendStatus or AppendEntry, act on the
 * view, and read back its caret, selection, scroll values or the clipboard. Two numberings meet
 * here: the log counts absolute positions that outlast dropped lines, while the view counts
 * offsets into MessageLog::text(), and Fixture::offsetOf() leads from the first to the second. The
 * view may catch up with appended lines later, so checks after an append wait with the QTRY
 * macros, which run the event loop. Clipboard checks clear or set the clipboard first, so that old
 * contents can't pass for a copy.
 */
#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "main_window/accessible_widgets.h"
#include "support/log_view_fixture.h"
#include "text/escape_text.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTestEventList>

#include <memory>

using namespace pelorin;

namespace {

// The view as the window has it, with what these tests ask of it.
struct Fixture : LogViewFixture
{
    using LogViewFixture::LogViewFixture;

    // Where an absolute log position is in MessageLog::text().
    qsizetype offsetOf(qsizetype position) const
    {
        // text() puts the dropped-characters line and a CR LF, hence the 2, before the lines still
        // held. With a dropped line of 30 characters and a beginPosition() of 100, position 105
        // becomes 32 + 105 - 100 = 37. The result goes stale as soon as more lines are dropped, so
        // convert again after each append that may drop some.
        const qsizetype header = log.droppedLine().isEmpty() ? 0 : log.droppedLine().size() + 2;
        return header + position - log.beginPosition();
    }

    // A viewport point on the caret's left edge at half its height, so that it falls within the
    // row. The caret stands on the border between two characters; the drag test first checks that
    // positionAt() leads back to the same offset. The offset must be scrolled into view before the
    // point can be clicked.
    QPoint pointAt(qsizetype offset) const
    {
        const QRect caret = view.cursorRect(offset);
        return QPoint(caret.left(), caret.center().y());
    }

    // Presses Ctrl+C in the view and returns what arrived. The clipboard is cleared first because
    // a copy without a selection leaves it as it was, and text from an earlier copy would then
    // look like a result. A failed copy thus comes back as an empty string.
    QString copied()
    {
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }
};

// A string from a literal that may hold NUL characters.
template<size_t N> QString str(const char16_t (&s)[N]) { return QString::fromUtf16(s, N - 1); }

// The character at a position of the generated long line.
QChar patternAt(qsizetype i) { return QChar(u'a' + char16_t(i % 26)); }

// The text of the generated line in the half-open range from..to, rebuilt from patternAt() so that
// a copied piece can be checked without keeping the huge line. pattern(24, 28) gives "yzab", since
// the letters start over every 26 characters.
QString pattern(qsizetype from, qsizetype to)
{
    QString s;
    for (qsizetype i = from; i < to; ++i)
        s += patternAt(i);
    return s;
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared, and calls a slot with the same
// name plus _data first to fill the table of rows. Each row runs the test once and builds a new
// Fixture where the test uses one, so no log or selection carries over. The clipboard and the
// accessibility factory are shared by the whole process.
class tst_MessageLogView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The factory has to be in place before any
    // test asks for an accessible interface, because Qt keeps the interface it has made for an
    // object and hands out the same one later.
    void initTestCase();
    void selectAllThenCopyGivesTheExactText_data();
    void selectAllThenCopyGivesTheExactText();
    void copyIsOnlyOfferedWithASelection();
    void copyAsEscapesGivesWhatTheSendBoxTurnsBackIntoTheSelection_data();
    void copyAsEscapesGivesWhatTheSendBoxTurnsBackIntoTheSelection();
    void theMenuKeysOpenTheContextMenuAtTheCaret_data();
    void theMenuKeysOpenTheContextMenuAtTheCaret();
    void theFocusShowsAsAFrame();
    void typingChangesNothing();
    void keysMoveTheCaretAndShiftExtendsTheSelection_data();
    void keysMoveTheCaretAndShiftExtendsTheSelection();
    void aMouseDragSelectsExactlyTheCharactersCovered_data();
    void aMouseDragSelectsExactlyTheCharactersCovered();
    void doubleClickSelectsAWord();
    void pageDownAndPageUpMoveByAScreenful();
    void draggingBelowTheViewScrollsAndExtendsTheSelection();
    void anAppendKeepsTheViewTheCaretAndTheSelection();
    void droppedLinesShowTheHeaderFirstAndKeepTheSelection();
    void aFiftyMegabyteLineIsReachableToItsFarEnd();
    void aMillionLinesAreReachableAndCopyExactly();
    void theEndOfALongLineOfWideOrNarrowCharactersIsReachable_data();
    void theEndOfALongLineOfWideOrNarrowCharactersIsReachable();
    void controlCharactersArePaintedAsPictures_data();
    void controlCharactersArePaintedAsPictures();
    void controlCharactersAreCopiedAsThemselves();
    void assistiveTechnologyReadsTheLog_data();
    void assistiveTechnologyReadsTheLog();
    void assistiveTechnologySeesSelectionAndCaret();
    void onlyTheLogItselfReportsTheFocus();
};

// As the program does for the application.
void tst_MessageLogView::initTestCase() { QAccessible::installFactory(pelorinAccessibleFactory); }

void tst_MessageLogView::selectAllThenCopyGivesTheExactText_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("throughMenu");

    // Status texts carry no line break of their own at the start; the log puts CR LF between one
    // and the next.
    const QStringList statuses{QStringLiteral("Connection Status: Connecting..."),
                               QStringLiteral("Connection Status: Socket Connected!")};
    // These mix CR LF, a lone LF and a lone CR inside one entry, an entry with nothing after its
    // prefix, and a CR as the very last character. A copy that turned line breaks into one kind,
    // or trimmed the end, would differ from the log.
    const QStringList entries{QStringLiteral("peer: one\r\ntwo\nthree\rfour"),
                              QStringLiteral("peer: "), QStringLiteral("peer: trailing CR\r")};
    QTest::newRow("status lines, keys") << statuses << QStringList() << false;
    QTest::newRow("entries starting with CR LF, keys") << QStringList() << entries << false;
    QTest::newRow("both, context menu") << statuses << entries << true;
}

void tst_MessageLogView::selectAllThenCopyGivesTheExactText()
{
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, entries);
    QFETCH(bool, throughMenu);

    Fixture f;
    for (const QString &s : statuses)
        f.log.AppendStatus(s);
    for (const QString &e : entries)
        f.log.AppendEntry(e);
    QVERIFY(f.show());

    QGuiApplication::clipboard()->clear();
    // The menu branch builds two menus because the state of the copy action is settled when the
    // menu is built. In the first one nothing is selected yet, so copy is disabled, and triggering
    // a disabled action does nothing. The caller owns each menu, which is why they are held by
    // unique_ptr.
    if (throughMenu) {
        std::unique_ptr<QMenu> menu(f.view.createContextMenu(nullptr));
        menu->findChild<QAction *>(QStringLiteral("selectAll"))->trigger();
        std::unique_ptr<QMenu> again(f.view.createContextMenu(nullptr));
        again->findChild<QAction *>(QStringLiteral("copy"))->trigger();
    } else {
        QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    }
    // Compared with text() itself and not with a literal, so this row data can grow without
    // working out the joined text by hand. The selection is checked apart from the clipboard to
    // tell a wrong selection from a wrong copy.
    QCOMPARE(QGuiApplication::clipboard()->text(), f.log.text());
    QCOMPARE(f.view.selectedText(), f.log.text());
}

void tst_MessageLogView::copyIsOnlyOfferedWithASelection()
{
    Fixture f;
    f.log.AppendStatus(QStringLiteral("something"));
    // Built while nothing is selected. Select all has to be enabled even then, as it is the way to
    // get a selection from the menu.
    std::unique_ptr<QMenu> before(f.view.createContextMenu(nullptr));
    QVERIFY(!before->findChild<QAction *>(QStringLiteral("copy"))->isEnabled());
    QVERIFY(before->findChild<QAction *>(QStringLiteral("selectAll"))->isEnabled());

    f.view.setSelection(0, 4);
    std::unique_ptr<QMenu> after(f.view.createContextMenu(nullptr));
    QVERIFY(after->findChild<QAction *>(QStringLiteral("copy"))->isEnabled());

    // Copy without a selection leaves the clipboard alone.
    f.view.setCursorPosition(2);
    // A marker that a copy without a selection would have to overwrite. Fixture::copied() can't be
    // used here, since it clears the clipboard and the difference between "left alone" and
    // "emptied" would be lost.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void tst_MessageLogView::copyAsEscapesGivesWhatTheSendBoxTurnsBackIntoTheSelection_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("escaped"); // of all the log's text, which starts with CR LF

    // U+10080 is D800 DC80: its second half is no kept byte.
    QTest::newRow("kept bytes and controls")
        << QStringList{str(u"peer: \xdcff\xdc80\0\x01\t\x1b[0m\x7f\\\r")}
        << QStringLiteral(R"(\r\npeer: \xFF\x80\0\x01\t\x1B[0m\x7F\\\r)");
    // The tab and the lone DCFE are escaped while the letters above ASCII stay as they are. The
    // pair D800 DC80 must be read as one character: taken unit by unit, its second half would come
    // out as \x80. Each entry brings its own CR LF, so \r\n shows up twice.
    QTest::newRow("across lines, non-ASCII as it is")
        << QStringList{QStringLiteral(u"peer: caf\u00e9\u00ff \U00010080"),
                       str(u"peer: a\tb\xdcfe")}
        << QStringLiteral(u"\\r\\npeer: caf\u00e9\u00ff \U00010080\\r\\npeer: a\\tb\\xFE");
}

void tst_MessageLogView::copyAsEscapesGivesWhatTheSendBoxTurnsBackIntoTheSelection()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, escaped);

    Fixture f;
    for (const QString &e : entries)
        f.log.AppendEntry(e);
    QVERIFY(f.show());

    // No selection has been made yet, so the action must be there but disabled. This menu stays
    // alive beside the next one, and its state isn't looked at again.
    std::unique_ptr<QMenu> none(f.view.createContextMenu(nullptr));
    QVERIFY(!none->findChild<QAction *>(QStringLiteral("copyAsEscapes"))->isEnabled());

    f.view.selectAll();
    QGuiApplication::clipboard()->clear();
    std::unique_ptr<QMenu> menu(f.view.createContextMenu(nullptr));
    QAction *action = menu->findChild<QAction *>(QStringLiteral("copyAsEscapes"));
    QVERIFY(action->isEnabled());
    action->trigger();

    const QString pasted = QGuiApplication::clipboard()->text();
    // First the exact escaped spelling is checked, then the way back through parseEscapes().
    // Either alone would miss something: two wrong halves could cancel out in the round trip, and
    // the expected string alone says nothing about how the parser reads it.
    QCOMPARE(pasted, escaped);
    const ParsedEscapes parsed = parseEscapes(pasted);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(parsed.text, f.view.selectedText());
    // With the comparison before it, this shows that the selection covered the whole log and that
    // nothing was lost on the way out and back.
    QCOMPARE(parsed.text, f.log.text());
}

void tst_MessageLogView::theMenuKeysOpenTheContextMenuAtTheCaret_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opens");

    // The rows differ by key and modifier together: F10 needs Shift, and the Menu key needs to be
    // free of Ctrl. The two false rows keep the match from becoming too loose.
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << true;
    QTest::newRow("Menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers() << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Ctrl+Menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers(Qt::ControlModifier)
                               << false;
}

void tst_MessageLogView::theMenuKeysOpenTheContextMenuAtTheCaret()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opens);

    Fixture f;
    f.log.AppendStatus(QStringLiteral("first line"));
    f.log.AppendStatus(QStringLiteral("second line"));
    QVERIFY(f.show());
    // "first line" takes offsets 0 to 9 and its break 10 and 11, so "second line" starts at 12 and
    // the caret ends up at 16, four characters into the second row. A menu placed at the anchor,
    // or at the view's corner, would be found out below.
    f.view.setSelection(3, 16);

    QTest::keyClick(&f.view, Qt::Key(key), modifiers);
    // This is reached after keyClick() has returned, so the view must pop the menu up without
    // blocking in it. When no popup is open the cast gives null, which is the right outcome for
    // the rows that expect none.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QCOMPARE(menu != nullptr, opens);
    if (!menu)
        return;
    // Declared after the fixture and therefore destroyed before it, so the popup is gone by the
    // time the view goes. This holds too when a later check fails and returns early.
    const std::unique_ptr<QMenu> closer(menu);
    // Opening the menu by key must leave the selection as it was; otherwise this action would be
    // disabled.
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("copyAsEscapes"))->isEnabled());
    const QRect caret = f.view.cursorRect(16);
    QCOMPARE(menu->pos(), f.view.viewport()->mapToGlobal(caret.bottomLeft()));
}

void tst_MessageLogView::theFocusShowsAsAFrame()
{
    Fixture f;
    f.log.AppendStatus(QStringLiteral("one line"));
    QVERIFY(f.show());
    QVERIFY(f.view.hasFocus());
    // Grabbed while the view has the focus, to be compared pixel by pixel with a second image
    // taken after clearFocus(). Nothing else is changed between the two.
    const QImage focused = f.view.viewport()->grab().toImage();
    f.view.clearFocus();
    QVERIFY(!f.view.hasFocus());
    const QImage unfocused = f.view.viewport()->grab().toImage();
    // The loops below use the same coordinates in both images, which needs equal sizes.
    QCOMPARE(focused.size(), unfocused.size());

    // The text and the caret are in the top row only: below it, only a frame can differ.
    const int rowHeight = f.view.cursorRect(0).height();
    // Looks along the bottom edge over its full width, then down the left and right edges from the
    // second row on. The top edge and the first row are left out because the caret there may
    // differ with the focus as well. One differing pixel is enough.
    auto edgesDiffer = [&] {
        const int bottom = focused.height() - 1;
        const int right = focused.width() - 1;
        for (int x = 0; x < focused.width(); ++x) {
            if (focused.pixel(x, bottom) != unfocused.pixel(x, bottom))
                return true;
        }
        for (int y = rowHeight; y < focused.height(); ++y) {
            if (focused.pixel(0, y) != unfocused.pixel(0, y)
                || focused.pixel(right, y) != unfocused.pixel(right, y))
                return true;
        }
        return false;
    };
    QVERIFY(edgesDiffer());
}

void tst_MessageLogView::typingChangesNothing()
{
    Fixture f;
    f.log.AppendStatus(QStringLiteral("read only"));
    QVERIFY(f.show());
    // In the middle of the text, so that both Backspace and Delete would have a character to
    // remove.
    f.view.setCursorPosition(4);
    QTest::keyClicks(&f.view, QStringLiteral("xyz"));
    QTest::keyClick(&f.view, Qt::Key_Backspace);
    QTest::keyClick(&f.view, Qt::Key_Delete);
    QTest::keyClick(&f.view, Qt::Key_Return);
    QCOMPARE(f.log.text(), QStringLiteral("read only"));
    // The caret must stay as well: keys that are refused as edits must not be taken as movements
    // either.
    QCOMPARE(f.view.cursorPosition(), 4);
    QVERIFY(!f.view.hasSelection());
}

// The log is "alpha" CR LF "bravo two" CR LF "" CR LF "charlie"; offsets 0-5, 7-16, 18, 20-27.
void tst_MessageLogView::keysMoveTheCaretAndShiftExtendsTheSelection_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<qsizetype>("cursor");
    QTest::addColumn<QString>("selected");

    // Packs key and modifier pairs into one event list, so that a whole key sequence fits into one
    // column of the table. The events are replayed in the order given.
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto &[key, modifiers] : list)
            events.addKeyClick(key, modifiers);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

    QTest::newRow("right moves one character")
        << qsizetype(0) << keys({{Qt::Key_Right, none}}) << qsizetype(1) << QString();
    // CR LF counts as two offsets but as one step: from 5, before the CR, the caret goes to 7, and
    // offset 6 between the two is skipped. The next row checks the same jump backwards.
    QTest::newRow("right at a line's end steps over the whole CR LF")
        << qsizetype(5) << keys({{Qt::Key_Right, none}}) << qsizetype(7) << QString();
    QTest::newRow("left at a line's start steps back over the CR LF")
        << qsizetype(7) << keys({{Qt::Key_Left, none}}) << qsizetype(5) << QString();
    QTest::newRow("shift right selects characters")
        << qsizetype(0)
        << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}})
        << qsizetype(3) << QStringLiteral("alp");
    QTest::newRow("shift left selects backwards")
        << qsizetype(3) << keys({{Qt::Key_Left, shift}, {Qt::Key_Left, shift}}) << qsizetype(1)
        << QStringLiteral("lp");
    // Two steps give three characters: the first takes the "a" at 4, the second the CR and the LF
    // together, ending at 7.
    QTest::newRow("shift right across a line break takes CR and LF")
        << qsizetype(4) << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}}) << qsizetype(7)
        << QStringLiteral("a\r\n");
    // Offset 2 is column 2 of "alpha". The line below starts at 7, so the caret lands on 9, and
    // the selection runs from 2 to 9.
    QTest::newRow("shift down keeps the column") << qsizetype(2) << keys({{Qt::Key_Down, shift}})
                                                 << qsizetype(9) << QStringLiteral("pha\r\nbr");
    // Offset 9 is column 2. The empty line has room for column 0 alone, at 18, but the wanted
    // column has to be remembered: the second Down goes to 20 + 2 = 22 and not to 20.
    QTest::newRow("down through an empty line comes back to the column")
        << qsizetype(9) << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}}) << qsizetype(22)
        << QString();
    QTest::newRow("up on the first line goes to its start")
        << qsizetype(3) << keys({{Qt::Key_Up, none}}) << qsizetype(0) << QString();
    // Home goes from 12 to the line's start at 7, without a selection; Shift+End then extends to
    // 16, before the CR, so the break stays out.
    QTest::newRow("home and shift end select a line")
        << qsizetype(12) << keys({{Qt::Key_Home, none}, {Qt::Key_End, shift}}) << qsizetype(16)
        << QStringLiteral("bravo two");
    QTest::newRow("ctrl end goes to the end of the log")
        << qsizetype(0) << keys({{Qt::Key_End, ctrl}}) << qsizetype(27) << QString();
    QTest::newRow("ctrl shift home selects back to the start")
        << qsizetype(27) << keys({{Qt::Key_Home, ctrl | shift}}) << qsizetype(0)
        << QStringLiteral("alpha\r\nbravo two\r\n\r\ncharlie");
    // Fewer rows than a screenful remain, so the caret stops on the last line and keeps its
    // column: 20 + 2 = 22. On the first line the way back in the next row ends at 2 likewise.
    QTest::newRow("page down on a short log goes to the last line")
        << qsizetype(2) << keys({{Qt::Key_PageDown, none}}) << qsizetype(22) << QString();
    QTest::newRow("shift page up selects back to the column on the first line")
        << qsizetype(22) << keys({{Qt::Key_PageUp, shift}}) << qsizetype(2)
        << QStringLiteral("pha\r\nbravo two\r\n\r\nch");
    // "bravo" and the space after it are six characters, so the caret goes from 7 to 13, the start
    // of "two".
    QTest::newRow("ctrl right skips a word and its space")
        << qsizetype(7) << keys({{Qt::Key_Right, ctrl}}) << qsizetype(13) << QString();
    // Two steps with Shift select 1 to 3 and leave the caret at 3. Left then goes to the
    // selection's start at 1; a plain step from the caret would give 2.
    QTest::newRow("left without shift collapses a selection to its start")
        << qsizetype(1)
        << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, none}})
        << qsizetype(1) << QString();
}

void tst_MessageLogView::keysMoveTheCaretAndShiftExtendsTheSelection()
{
    QFETCH(qsizetype, start);
    QFETCH(QTestEventList, keys);
    QFETCH(qsizetype, cursor);
    QFETCH(QString, selected);

    Fixture f;
    f.log.AppendStatus(QStringLiteral("alpha"));
    // The CR LF at the end of this status, together with the one the log puts before the next,
    // makes the empty line the rows need. The comparison below guards the offsets in the table
    // against a change in how the log joins lines.
    f.log.AppendStatus(QStringLiteral("bravo two\r\n"));
    f.log.AppendStatus(QStringLiteral("charlie"));
    QCOMPARE(f.log.text(), QStringLiteral("alpha\r\nbravo two\r\n\r\ncharlie"));
    QVERIFY(f.show());

    f.view.setCursorPosition(start);
    keys.simulate(&f.view);
    QCOMPARE(f.view.cursorPosition(), cursor);
    QCOMPARE(f.view.selectedText(), selected);
    if (!selected.isEmpty())
        QCOMPARE(f.copied(), selected);
}

void tst_MessageLogView::aMouseDragSelectsExactlyTheCharactersCovered_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<bool>("pastLineEnd"); // release right of the line's end instead
    QTest::addColumn<QString>("selected");

    // "alpha" CR LF "bravo two" CR LF "charlie"
    QTest::newRow("within a line")
        << qsizetype(8) << qsizetype(12) << false << QStringLiteral("ravo");
    // "charlie" starts at 18 here, as this log has no empty line, so ending at 22 takes its first
    // four letters. The backwards row swaps the two ends and must select the same text.
    QTest::newRow("across two line breaks")
        << qsizetype(3) << qsizetype(22) << false << QStringLiteral("ha\r\nbravo two\r\nchar");
    QTest::newRow("dragged backwards")
        << qsizetype(22) << qsizetype(3) << false << QStringLiteral("ha\r\nbravo two\r\nchar");
    // Here to gives the row and not the column: 7 is the start of "bravo two", and the release is
    // moved to the right end of that row. The selection must end at 16, before the CR.
    QTest::newRow("past the end of a line stops before its break")
        << qsizetype(0) << qsizetype(7) << true << QStringLiteral("alpha\r\nbravo two");
}

void tst_MessageLogView::aMouseDragSelectsExactlyTheCharactersCovered()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(bool, pastLineEnd);
    QFETCH(QString, selected);

    Fixture f;
    f.log.AppendStatus(QStringLiteral("alpha"));
    f.log.AppendStatus(QStringLiteral("bravo two"));
    f.log.AppendStatus(QStringLiteral("charlie"));
    QVERIFY(f.show());

    QWidget *viewport = f.view.viewport();
    const QPoint press = f.pointAt(from);
    QPoint release = f.pointAt(to);
    if (pastLineEnd)
        release.setX(viewport->width() - 10);
    // Settles that pointAt() and positionAt() agree before anything is dragged, so that a failure
    // further down points at the drag and not at the geometry.
    QCOMPARE(f.view.positionAt(press), from);
    QTest::mousePress(viewport, Qt::LeftButton, {}, press);
    // A stop halfway makes the view select some other range first. The final selection must depend
    // on the press and the last point alone.
    QTest::mouseMove(viewport, (press + release) / 2);
    QTest::mouseMove(viewport, release);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, release);

    QCOMPARE(f.view.selectedText(), selected);
    QCOMPARE(f.copied(), selected);

    // Shift+click extends the same selection.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, f.pointAt(27));
    // The anchor is the point of the press, not the lower end of the selection. After the
    // backwards drag from 22 to 3, the Shift+click flips the selection to the other side, so it
    // starts at 22.
    QCOMPARE(f.view.selectedText(), f.log.text().mid(from, 27 - from));
}

void tst_MessageLogView::doubleClickSelectsAWord()
{
    Fixture f;
    f.log.AppendStatus(QStringLiteral("peer: hello_world 42"));
    QVERIFY(f.show());
    // "hello_world" starts at 6, so offset 9 is inside its first half. The underscore has to count
    // as part of the word, while the spaces on both sides end it.
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.pointAt(9));
    QCOMPARE(f.view.selectedText(), QStringLiteral("hello_world"));
}

void tst_MessageLogView::pageDownAndPageUpMoveByAScreenful()
{
    Fixture f;
    // The numbers are padded to two digits, which makes all lines equally long: column 4 exists in
    // each of them, and the caret is not pulled in by a short line.
    for (int i = 0; i < 100; ++i)
        f.log.AppendStatus(QStringLiteral("line %1").arg(i, 2, 10, QChar(u'0')));
    QVERIFY(f.show());
    // The page length depends on the font and the window, so the expected rows are worked out from
    // the scroll bar instead of being written down. A page of a single row would make paging look
    // the same as Down.
    const int page = f.view.verticalScrollBar()->pageStep();
    QVERIFY(page > 1);

    f.view.setCursorPosition(f.offsetOf(f.log.lineStart(3) + 4));
    QTest::keyClick(&f.view, Qt::Key_PageDown);
    QCOMPARE(f.view.cursorPosition(), f.offsetOf(f.log.lineStart(3 + page) + 4));
    QCOMPARE(f.view.firstVisibleLine(), page);
    QTest::keyClick(&f.view, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(f.view.cursorPosition(), f.offsetOf(f.log.lineStart(3 + 2 * page) + 4));
    QCOMPARE(f.view.selectedText(),
             f.log.textRange(f.log.lineStart(3 + page) + 4, f.log.lineStart(3 + 2 * page) + 4));
    // Two steps up undo the two steps down, and the first of them, without Shift, must also move
    // on from the caret instead of stopping at an end of the selection.
    QTest::keyClick(&f.view, Qt::Key_PageUp);
    QTest::keyClick(&f.view, Qt::Key_PageUp);
    QCOMPARE(f.view.cursorPosition(), f.offsetOf(f.log.lineStart(3) + 4));
    QCOMPARE(f.view.firstVisibleLine(), 0);
}

void tst_MessageLogView::draggingBelowTheViewScrollsAndExtendsTheSelection()
{
    Fixture f;
    for (int i = 0; i < 100; ++i)
        f.log.AppendStatus(QStringLiteral("line %1").arg(i));
    QVERIFY(f.show());
    QWidget *viewport = f.view.viewport();
    // A point under the viewport's lower edge. One move there is all the view gets, so the
    // scrolling has to go on by itself while QTRY_VERIFY runs the event loop.
    const QPoint below(20, viewport->height() + 20);
    QTest::mousePress(viewport, Qt::LeftButton, {}, f.pointAt(2));
    QTest::mouseMove(viewport, below);
    QTRY_VERIFY(f.view.firstVisibleLine() >= 5);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    // Read after the release, when the scrolling has stopped. Log positions and view offsets can
    // be mixed in the checks below because nothing has been dropped from this log, so both count
    // from 0.
    const qsizetype top = f.view.firstVisibleLine();

    QCOMPARE(f.view.selectionStart(), 2);
    const qsizetype end = f.view.selectionEnd();
    const QString text = f.log.text();
    QVERIFY(end > f.log.lineStart(top));
    QCOMPARE(f.copied(), text.mid(2, end - 2));
}

void tst_MessageLogView::anAppendKeepsTheViewTheCaretAndTheSelection()
{
    Fixture f;
    // The dashes, 0 to 120 by the remainder of i / 7, make some lines wide enough to give the
    // horizontal bar a range that reaches 40.
    for (int i = 0; i < 200; ++i)
        f.log.AppendStatus(QStringLiteral("line %1 ").arg(i)
                           + QString(qsizetype(i % 7) * 20, u'-'));
    QVERIFY(f.show());

    // A selection that ends at the log's end, the caret at that end, the view scrolled both ways.
    const qsizetype anchor = f.offsetOf(f.log.lineStart(120) + 3);
    // The log's end at this moment. Once more lines arrive it is an offset in the middle, and the
    // checks at the end of the test require the caret to stay there and not move along with the
    // end.
    const qsizetype end = f.view.characterCount();
    f.view.setSelection(anchor, end);
    f.view.verticalScrollBar()->setValue(80);
    f.view.horizontalScrollBar()->setValue(40);
    const QString selected = f.view.selectedText();
    const int top = f.view.verticalScrollBar()->value();
    const int left = f.view.horizontalScrollBar()->value();
    const int rangeBefore = f.view.verticalScrollBar()->maximum();
    // Scroll bars clamp values to their range. These two checks make sure the view really is where
    // the test wants it, since a value clamped to 0 would prove little about keeping the place.
    QCOMPARE(top, 80);
    QCOMPARE(left, 40);

    // Created after the setup, so it counts the range changes caused by the appends alone.
    QSignalSpy rangeChanged(f.view.verticalScrollBar(), &QScrollBar::rangeChanged);
    for (int i = 0; i < 1000; ++i)
        f.log.AppendEntry(QStringLiteral("peer: more %1").arg(i));
    // One line far wider than all before it, so that the horizontal range has to grow while its
    // value stays at 40.
    f.log.AppendStatus(QString(5000, u'w'));

    QTRY_COMPARE(f.view.verticalScrollBar()->maximum(), rangeBefore + 1001);
    // However many appends came, the range was updated in few steps, not once per append.
    QVERIFY(rangeChanged.count() < 10);
    QVERIFY(f.view.horizontalScrollBar()->maximum() > 5000);
    QCOMPARE(f.view.verticalScrollBar()->value(), top);
    QCOMPARE(f.view.horizontalScrollBar()->value(), left);
    QCOMPARE(f.view.firstVisibleLine(), top);
    QCOMPARE(f.view.cursorPosition(), end);
    QCOMPARE(f.view.selectionStart(), anchor);
    QCOMPARE(f.view.selectionEnd(), end);
    QCOMPARE(f.view.selectedText(), selected);
}

void tst_MessageLogView::droppedLinesShowTheHeaderFirstAndKeepTheSelection()
{
    // About a hundred lines of 8 characters and a CR LF, each with its index entry and its time.
    Fixture f(100 * (10 + LineIndex::BytesPerLine + MessageLog::BytesPerEntry));
    // Three padded digits keep each line at 8 characters, which the size given to the fixture
    // counts on.
    const auto line = [](int i) {
        return QStringLiteral("line %1").arg(i, 3, 10, QChar(u'0'));
    };
    int next = 0;
    // Eighty lines stay under the limit of about a hundred. The checks that follow confirm that
    // nothing has been dropped, so there is no header row yet and a row number equals a line
    // number.
    for (; next < 80; ++next)
        f.log.AppendStatus(line(next));
    QVERIFY(f.show());
    QCOMPARE(f.log.droppedChars(), 0);
    QCOMPARE(f.view.rowCount(), 80);

    // Anchor on line 10, caret on line 78; top of the view on line 40.
    const qsizetype anchorPosition = f.log.lineStart(10) + 2;
    // Kept as absolute log positions because those go on naming the same character after lines are
    // dropped. View offsets shift, so offsetOf() is called again for each comparison, before and
    // after.
    const qsizetype cursorPosition = f.log.lineStart(78) + 4;
    f.view.setSelection(f.offsetOf(anchorPosition), f.offsetOf(cursorPosition));
    f.view.verticalScrollBar()->setValue(40);
    QCOMPARE(f.view.firstVisibleLine(), 40);

    // Enough to push line 10 out, but not line 40.
    while (f.log.firstLine() < 15)
        f.log.AppendStatus(line(next++));
    QVERIFY(!f.log.droppedLine().isEmpty());
    // One row more than the log has lines, for the header that is now on top. The view takes the
    // change up by way of the event loop, hence the waiting.
    QTRY_COMPARE(f.view.rowCount(), f.log.lineCount() + 1);

    // The anchor fell off and is clamped to the first line kept; the caret stays put.
    QCOMPARE(f.view.selectionStart(), f.offsetOf(f.log.beginPosition()));
    QCOMPARE(f.view.cursorPosition(), f.offsetOf(cursorPosition));
    QCOMPARE(f.view.selectedText(), f.log.textRange(f.log.beginPosition(), cursorPosition));
    // The view still shows line 40 at the top, though it is now fewer rows below the header.
    QTRY_COMPARE(f.view.firstVisibleLine(), 40 - f.log.firstLine() + 1);
    QTRY_COMPARE(f.view.verticalScrollBar()->value(), 40 - f.log.firstLine() + 1);
    QCOMPARE(f.view.positionAt(QPoint(1, 1)), f.offsetOf(f.log.lineStart(40)));

    // The header is the first row, and select all copies text() with it.
    f.view.verticalScrollBar()->setValue(0);
    QCOMPARE(f.view.positionAt(QPoint(1, 1)), 0);
    // The header belongs to the view's offsets like any other text: it starts at 0, and its break
    // follows at droppedLine().size().
    QCOMPARE(f.view.textRange(0, f.log.droppedLine().size()), f.log.droppedLine());
    QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.copied(), f.log.text());
    QVERIFY(f.log.text().startsWith(f.log.droppedLine() + QStringLiteral("\r\nline ")));
    QVERIFY(!f.view.viewport()->grab().isNull());
}

void tst_MessageLogView::aFiftyMegabyteLineIsReachableToItsFarEnd()
{
    // In characters. QString uses two bytes for each, so the line takes 100 MB in memory.
    constexpr qsizetype Length = qsizetype(50) * 1000 * 1000;
    Fixture f;
    {
        // Left unfilled because the loop writes each character anyway. The surrounding block lets
        // go of this string before the view is shown, so the test itself doesn't hold on to that
        // memory.
        QString line(Length, Qt::Uninitialized);
        for (qsizetype i = 0; i < Length; ++i)
            line[i] = patternAt(i);
        f.log.AppendStatus(line);
    }
    QVERIFY(f.show());

    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view.cursorPosition(), Length);
    QScrollBar *h = f.view.horizontalScrollBar();
    QVERIFY(h->value() > 0);
    // Reaching the offset is not enough: the view must also have scrolled sideways so far that the
    // caret is within the viewport.
    QVERIFY(f.view.viewport()->rect().contains(f.view.cursorRect(Length).center()));

    // The far end is painted: the viewport is not blank.
    const QImage image = f.view.viewport()->grab().toImage();
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    bool painted = false;
    for (int x = 0; x < image.width() && !painted; ++x)
        painted = image.pixel(x, f.view.cursorRect(Length).center().y()) != background;
    QVERIFY(painted);

    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&f.view, Qt::Key_Left, Qt::ShiftModifier);
    // The length leaves a remainder of 24 when divided by 26, so the last five characters are
    // "tuvwx". A slice taken from a slightly wrong place would give other letters.
    QCOMPARE(f.copied(), pattern(Length - 5, Length));

    // A mouse drag over the visible slice selects what is painted there.
    QWidget *viewport = f.view.viewport();
    const int y = f.view.cursorRect(Length).center().y();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, y));
    QTest::mouseMove(viewport, QPoint(120, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(120, y));
    const qsizetype from = f.view.selectionStart();
    const qsizetype to = f.view.selectionEnd();
    // The drag is near the visible end of the line, so its start has to be within the last 2000
    // characters. An offset reckoned from the left end of the line without the scrolling would
    // fail here.
    QVERIFY(from > Length - 2000);
    QVERIFY(to > from);
    QCOMPARE(f.copied(), pattern(from, to));
    // The drag went to the right, so the selection's start is where the button was pressed. Asking
    // for that point again must give the same character.
    QCOMPARE(f.view.positionAt(QPoint(20, y)), from);

    // And the middle and the start are reachable too.
    f.view.scrollToPosition(Length / 2);
    QVERIFY(viewport->rect().contains(f.view.cursorRect(Length / 2).center()));
    QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    // Back at the start the view has to be scrolled fully left, although the caret at 0 might
    // already be visible a little before that.
    QCOMPARE(h->value(), 0);
    QCOMPARE(f.view.cursorPosition(), 0);
}

void tst_MessageLogView::aMillionLinesAreReachableAndCopyExactly()
{
    constexpr int Lines = 1000 * 1000;
    Fixture f;
    for (int i = 0; i < Lines; ++i)
        f.log.AppendEntry(QStringLiteral("line %1").arg(i));
    QVERIFY(f.show());
    QCOMPARE(f.view.rowCount(), Lines + 1); // the first line is empty: entries start with CR LF

    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    const qsizetype end = f.view.characterCount();
    QCOMPARE(f.view.cursorPosition(), end);
    QCOMPARE(f.view.verticalScrollBar()->value(), f.view.verticalScrollBar()->maximum());
    const QRect last = f.view.cursorRect(end);
    QVERIFY(f.view.viewport()->rect().contains(last.center()));
    QCOMPARE(f.view.positionAt(QPoint(1, last.center().y())),
             end - QStringLiteral("line %1").arg(Lines - 1).size());
    QVERIFY(!f.view.viewport()->grab().isNull());

    // A range deep inside: from the middle of one line into the third after it.
    const qsizetype start = f.log.lineStart(500001) + 2; // "line 500000"
    f.view.setCursorPosition(start);
    QTest::keyClick(&f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&f.view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&f.view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.copied(), QStringLiteral("ne 500000\r\nline 500001\r\nline 500002\r\nli"));
    // The view followed the caret down.
    QVERIFY(
        f.view.viewport()->rect().contains(f.view.cursorRect(f.view.cursorPosition()).center()));
}

void tst_MessageLogView::theEndOfALongLineOfWideOrNarrowCharactersIsReachable_data()
{
    QTest::addColumn<QString>("line");

    QTest::newRow("wide") << QString(20000, u'W');
    QTest::newRow("narrow") << QString(20000, u'i');
    QTest::newRow("control characters") << QString(20000, QChar(0));
    // A width guessed from the beginning of the line would be far too small for this one, as the
    // wide half comes last. The row keeps the scroll range from resting on such a sample.
    QTest::newRow("narrow then wide") << QString(10000, u'i') + QString(10000, u'W');
    // A line of just the length the constant names, so that the case at the limit is covered as
    // well as the longer lines.
    QTest::newRow("exactly laid out, wide") << QString(MessageLogView::ExactLineLength, u'W');
}

void tst_MessageLogView::theEndOfALongLineOfWideOrNarrowCharactersIsReachable()
{
    QFETCH(QString, line);

    Fixture f;
    f.log.AppendStatus(QStringLiteral("short"));
    f.log.AppendStatus(line);
    QVERIFY(f.show());
    // The long line is the last one, so the end of the log is also the end of that line.
    const qsizetype end = f.view.characterCount();
    QWidget *viewport = f.view.viewport();

    // By the keyboard.
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view.cursorPosition(), end);
    QVERIFY(viewport->rect().contains(f.view.cursorRect(end).center()));

    // By the scroll bar alone: dragged to its end, and again should seeing the line have
    // widened the range, the line's end shows.
    f.view.setCursorPosition(0);
    QScrollBar *h = f.view.horizontalScrollBar();
    bool shown = false;
    for (int attempt = 0; attempt < 2 && !shown; ++attempt) {
        h->setValue(h->maximum());
        // grab() paints the viewport at once, without waiting for the event loop, so what the view
        // learns about the line by painting it is known before the next attempt.
        QVERIFY(!viewport->grab().isNull());
        const QRect caret = f.view.cursorRect(end);
        // Both sides of the caret have to be inside the viewport; a caret hanging over the right
        // edge counts as not shown.
        shown = caret.left() >= 0 && caret.right() < viewport->width();
    }
    QVERIFY(shown);
    const int y = f.view.cursorRect(end).center().y();
    // The right edge lies at or beyond the line's end by now, and a click there must give that
    // end, not an offset past it.
    QCOMPARE(f.view.positionAt(QPoint(viewport->width() - 1, y)), end);
}

void tst_MessageLogView::controlCharactersArePaintedAsPictures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain text is unchanged")
        << QStringLiteral("peer: héllo ~") << QStringLiteral("peer: héllo ~");
    QTest::newRow("NUL, ESC; a tab takes a placeholder")
        << str(u"a\0b\tc\x1b") << str(u"a\u2400b\u00bac\u241b");
    QTest::newRow("a lone CR and a unit separator") << str(u"x\ry\x1f") << str(u"x\u240dy\u241f");
    // DEL is 0x7F and can't follow the sum used for the codes below 0x20; its picture is U+2421.
    QTest::newRow("DEL") << str(u"\x7f") << str(u"\u2421");
}

void tst_MessageLogView::controlCharactersArePaintedAsPictures()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // displayText() is called on the class, without a view, so this checks the mapping alone and
    // not the painting.
    QCOMPARE(MessageLogView::displayText(text), shown);
}

void tst_MessageLogView::controlCharactersAreCopiedAsThemselves()
{
    Fixture f;
    const QString entry = str(u"peer: \0\x01\t\x1b[0m\x7f lone\r CR");
    f.log.AppendEntry(entry);
    f.log.AppendEntry(QStringLiteral("peer: tail\r"));
    // The entry starts at offset 2, after the CR LF the log puts before it. The loop below
    // includes 2 + entry.size(), the place behind the last character. The extra pixel to the right
    // moves each point off the border and into the character.
    QVERIFY(f.show());
    QVERIFY(!f.view.viewport()->grab().isNull());

    // Each character, control or not, has a place of its own to click.
    for (qsizetype i = 2; i <= 2 + entry.size(); ++i)
        QCOMPARE(f.view.positionAt(f.pointAt(i) + QPoint(1, 0)), i);

    f.view.setSelection(2, 2 + entry.size());
    // What is painted as a picture must come out of a copy as the original character, NUL
    // included. The lone CR is part of the entry's one row and must not grow into a CR LF.
    QCOMPARE(f.copied(), entry);
    QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f.copied(), f.log.text());
}

void tst_MessageLogView::assistiveTechnologyReadsTheLog_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<int>("side"); // -1 the unit before the offset's, 0 the offset's, 1 after
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");

    // "alpha" CR LF "bravo two" CR LF "charlie"
    QTest::newRow("a character") << 8 << QAccessible::CharBoundary << 0 << QStringLiteral("r") << 8;
    QTest::newRow("a word") << 10 << QAccessible::WordBoundary << 0 << QStringLiteral("bravo") << 7;
    QTest::newRow("the first line with its break")
        << 2 << QAccessible::LineBoundary << 0 << QStringLiteral("alpha\r\n") << 0;
    // Offset 17 is the LF that ends "bravo two". A break belongs to the line before it, so the
    // answer is the line from 7 to 18 and not "charlie".
    QTest::newRow("a line from its break")
        << 17 << QAccessible::LineBoundary << 0 << QStringLiteral("bravo two\r\n") << 7;
    // Offset 25 is one past the last character. It still has to give the last line, since that is
    // where the caret stands after Ctrl+End.
    QTest::newRow("the last line at the end")
        << 25 << QAccessible::LineBoundary << 0 << QStringLiteral("charlie") << 18;
    QTest::newRow("the line before")
        << 20 << QAccessible::LineBoundary << -1 << QStringLiteral("bravo two\r\n") << 7;
    QTest::newRow("the line after")
        << 3 << QAccessible::LineBoundary << 1 << QStringLiteral("bravo two\r\n") << 7;
    // Where no such line exists, the text is empty and both offsets are -1. The same holds after
    // the last line.
    QTest::newRow("nothing before the first line")
        << 3 << QAccessible::LineBoundary << -1 << QString() << -1;
    QTest::newRow("nothing after the last line")
        << 20 << QAccessible::LineBoundary << 1 << QString() << -1;
    QTest::newRow("everything") << 3 << QAccessible::NoBoundary << 0
                                << QStringLiteral("alpha\r\nbravo two\r\ncharlie") << 0;
}

void tst_MessageLogView::assistiveTechnologyReadsTheLog()
{
    QFETCH(int, offset);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(int, side);
    QFETCH(QString, text);
    QFETCH(int, start);

    Fixture f;
    f.log.AppendStatus(QStringLiteral("alpha"));
    f.log.AppendStatus(QStringLiteral("bravo two"));
    f.log.AppendStatus(QStringLiteral("charlie"));

    // Comes from the factory installed in initTestCase(). Qt owns the interface, so the test
    // doesn't delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&f.view);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QAccessibleTextInterface *textIface = iface->textInterface();
    QVERIFY(textIface);
    QCOMPARE(textIface->characterCount(), 25);
    QCOMPARE(textIface->text(3, 12), QStringLiteral("ha\r\nbravo"));
    // An end of -1 stands for the end of the text: "charlie" starts at 18, so 20 to the end is
    // "arlie".
    QCOMPARE(textIface->text(20, -1), QStringLiteral("arlie"));

    // Neither a real offset nor the -1 that means "nothing found", so a call that leaves its
    // outputs untouched is noticed.
    int from = -2;
    int to = -2;
    QString found;
    if (side < 0)
        found = textIface->textBeforeOffset(offset, boundary, &from, &to);
    else if (side > 0)
        found = textIface->textAfterOffset(offset, boundary, &from, &to);
    else
        found = textIface->textAtOffset(offset, boundary, &from, &to);
    QCOMPARE(found, text);
    QCOMPARE(from, start);
    // The end is one past the last character. "alpha" with its break starts at 0 and has 7
    // characters, so it ends at 7.
    QCOMPARE(to, start < 0 ? -1 : start + int(text.size()));
}

void tst_MessageLogView::assistiveTechnologySeesSelectionAndCaret()
{
    Fixture f(200);
    for (int i = 0; i < 40; ++i)
        f.log.AppendStatus(QStringLiteral("line %1").arg(i));
    // The small limit is there to force lines out. Without a header, the offsets of the interface
    // and of the view would be the same, and the checks below would show nothing.
    QVERIFY(!f.log.droppedLine().isEmpty());

    QAccessibleTextInterface *text =
        QAccessible::queryAccessibleInterface(&f.view)->textInterface();
    // The lines still held; the dropped-characters line is the view's, not the log's.
    const QString all = f.log.textRange(f.log.beginPosition(), f.log.endPosition());
    QCOMPARE(text->characterCount(), int(all.size()));
    QCOMPARE(text->text(0, text->characterCount()), all);
    // An end past the text is cut back to it, so just the last 10 characters come back.
    QCOMPARE(text->text(all.size() - 10, all.size() + 5), all.right(10));

    text->setSelection(0, 5, 30);
    QCOMPARE(text->selectionCount(), 1);
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    QCOMPARE(from, 5);
    QCOMPARE(to, 30);
    QCOMPARE(text->cursorPosition(), 30);
    // The interface counts from the first line still held, without the header. Offsets 5 to 30 set
    // through it must therefore select those 25 characters in the view, whose own offsets lie
    // further on by the header and its CR LF.
    QCOMPARE(f.view.selectedText(), all.mid(5, 25));

    text->setCursorPosition(int(all.size()));
    QCOMPARE(text->selectionCount(), 0);
    // The end of the interface's text maps to the end of text(), which is longer by the header and
    // its break. Setting the caret has also dropped the selection.
    QCOMPARE(f.view.cursorPosition(), f.log.text().size());
}

void tst_MessageLogView::onlyTheLogItselfReportsTheFocus()
{
    Fixture f;
    f.log.AppendStatus(QStringLiteral("alpha"));
    QVERIFY(f.show());
    // A widget has the focus only in an active window, and activation can take a while, so the
    // test waits for both before it reads any state.
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    QTRY_VERIFY(f.view.hasFocus());

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&f.view);
    QVERIFY(iface->state().focused);
    QList<QAccessibleInterface *> below;
    for (int i = 0; i < iface->childCount(); ++i)
        below.append(iface->child(i));
    QVERIFY(!below.isEmpty()); // the scroll bars are still there
    // Walks the whole tree below the log, level by level, by adding each child's children at the
    // end of the list. A second element reporting the focus could draw a screen reader away from
    // the text.
    while (!below.isEmpty()) {
        QAccessibleInterface *child = below.takeFirst();
        QVERIFY(child);
        QVERIFY2(!child->state().focused, qPrintable(child->object()->objectName()));
        QVERIFY(child->object() != f.view.viewport());
        // indexOfChild() must give an index for direct children and -1 for deeper ones, in step
        // with what parent() says. A mismatch would let a client go down to an element and not
        // find the way back.
        QCOMPARE(iface->indexOfChild(child) >= 0, child->parent() == iface);
        for (int i = 0; i < child->childCount(); ++i)
            below.append(child->child(i));
    }
    // A point on the text itself. The viewport isn't offered as a child, so a hit test there must
    // find no child, which leaves the log as the element at that point.
    const QPoint inside = f.view.viewport()->mapToGlobal(QPoint(5, 5));
    QCOMPARE(iface->childAt(inside.x(), inside.y()), nullptr);
}

// Provides main() with a QApplication, which the widgets need. The .moc file follows because the
// Q_OBJECT class is defined in a source file, and its generated code has to come after the class.
QTEST_MAIN(tst_MessageLogView)

#include "tst_message_log_view.moc"
