#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "log_view/new_lines_bar.h"
#include "support/log_view_fixture.h"
#include "support/menu_actions.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>

using namespace pelorin;

namespace {

// The view as the window has it, with more lines than it shows, scrolled to the top after its
// end has been seen once: nothing is new yet.
struct Fixture : LogViewFixture
{
    explicit Fixture(qsizetype budget = MessageLog::DefaultBudget)
        : LogViewFixture(budget)
    {
        view.show();
        view.setFocus();
        for (int i = 0; i < 100; ++i)
            log.AppendEntry(QStringLiteral("line %1").arg(i));
    }

    bool settle() const
    {
        // Twice the refresh interval: appends made before this have been taken in.
        QTest::qWait(2 * MessageLogView::RefreshInterval + 10);
        return view.verticalScrollBar()->maximum() > 0;
    }

    QScrollBar *bar() const { return view.verticalScrollBar(); }
    bool atEnd() const { return bar()->value() == bar()->maximum(); }
    QLabel *newLines() const { return view.findChild<QLabel *>(QStringLiteral("newLinesBar")); }

    void append(int count)
    {
        for (int i = 0; i < count; ++i)
            log.AppendEntry(QStringLiteral("new %1").arg(i));
    }

    QAction *followAction()
    {
        menu.reset(view.createContextMenu(nullptr));
        return menuAction(menu.get(), QStringLiteral("follow"));
    }

    // The band of the line's row, in the viewport.
    QRect rowOf(qsizetype line) const
    {
        const QRect caret = view.cursorRect(log.lineStart(line));
        return QRect(0, caret.top(), view.viewport()->width(), caret.height());
    }
    // Whether the line's row shows whole in the viewport.
    bool showsWhole(qsizetype line) const { return view.viewport()->rect().contains(rowOf(line)); }
    // The last line whose row shows whole, by the rows' places.
    qsizetype lastWholeLine() const
    {
        qsizetype line = log.endLine() - 1;
        while (line > log.firstLine() && !showsWhole(line))
            --line;
        return line;
    }
    bool showsTheEnd() const { return showsWhole(log.endLine() - 1); }

    // Whether the line's row is seen on the screen as the rows' area painted it, with ink of the
    // text's colour in it: nothing, the bar included, is drawn over its text.
    bool rowShowsUncovered(qsizetype line)
    {
        const QImage onScreen = view.grab().toImage();
        const QImage painted = view.viewport()->grab().toImage();
        const QRect row = rowOf(line).intersected(painted.rect());
        const QPoint at = view.viewport()->pos();
        const QColor text = view.palette().color(QPalette::Text);
        const QColor base = view.palette().color(QPalette::Base);
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                   + std::abs(a.blue() - b.blue());
        };
        bool ink = false;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = painted.pixelColor(x, y);
                if (onScreen.pixelColor(x + at.x(), y + at.y()) != c)
                    return false;
                ink = ink || distance(c, text) < distance(c, base);
            }
        }
        return ink;
    }

    // The bar lies outside the rows' area, under it, as wide as it.
    bool barTakesItsOwnRoom() const
    {
        const QRect rows = view.viewport()->geometry();
        const QRect bar = newLines()->geometry();
        return bar.top() == rows.bottom() + 1 && bar.left() == rows.left()
               && bar.width() == rows.width() && bar.height() > 0;
    }

    std::unique_ptr<QMenu> menu;
};

} // namespace

class tst_LogWatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBarCountsTheNewLinesAndCoversNoRow_data();
    void theBarCountsTheNewLinesAndCoversNoRow();
    void linesScrolledIntoViewAreNoLongerNew();
    void theCountFollowsAResizeOfTheView();
    void ctrlEndAndAClickGoToTheEndAndClearTheBar_data();
    void ctrlEndAndAClickGoToTheEndAndClearTheBar();
    void followIsOffAtStartAndKeepsTheEndInSight();
    void followTurnedOnShowsTheEndAtOnceWhereverTheViewWas_data();
    void followTurnedOnShowsTheEndAtOnceWhereverTheViewWas();
    void followPausesForWhatTheUserDoesAfterAndTheBarSaysSo_data();
    void followPausesForWhatTheUserDoesAfterAndTheBarSaysSo();
    void scrollingBackDownToTheEndResumesFollowUnlessASelectionIsHeld_data();
    void scrollingBackDownToTheEndResumesFollowUnlessASelectionIsHeld();
    void followKeepsTheEndInSightWhenTheViewShrinks();
    void theBarsTextsFitTheLogAtItsDefaultSize_data();
    void theBarsTextsFitTheLogAtItsDefaultSize();
    void atCapacityOnlyTheLinesHeldAreCountedAndFollowKeepsUp_data();
    void atCapacityOnlyTheLinesHeldAreCountedAndFollowKeepsUp();
    void linesThatGaveWayAtTheTopAreRepaintedEvenWhenNothingMoreComes();
};

namespace {

// Counts the paints of a widget.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void tst_LogWatch::theBarCountsTheNewLinesAndCoversNoRow_data()
{
    QTest::addColumn<bool>("fromEnd");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("text");

    QTest::newRow("one, at the top") << false << 1 << QStringLiteral("1 new line below — Ctrl+End");
    QTest::newRow("twelve, at the top")
        << false << 12 << QStringLiteral("12 new lines below — Ctrl+End");
    QTest::newRow("one, at the end") << true << 1 << QStringLiteral("1 new line below — Ctrl+End");
    QTest::newRow("a flood, at the end")
        << true << 5000 << QStringLiteral("5000 new lines below — Ctrl+End");
}

// The bar takes a strip of its own under the rows: at the top the rows there stay; at the end
// the row at the foot stays at the foot, its text whole above the bar.
void tst_LogWatch::theBarCountsTheNewLinesAndCoversNoRow()
{
    QFETCH(bool, fromEnd);
    QFETCH(int, entries);
    QFETCH(QString, text);

    Fixture f;
    QVERIFY(f.settle());
    f.bar()->setValue(f.bar()->maximum());
    if (!fromEnd)
        f.bar()->setValue(0);
    QCOMPARE(f.view.newLinesBelow(), 0);
    QVERIFY(f.newLines()->isHidden());
    const qsizetype top = f.view.firstVisibleLine();
    const qsizetype foot = f.lastWholeLine();
    const int rowsHeight = f.view.viewport()->height();
    const qsizetype caret = f.view.cursorPosition();

    f.append(entries);
    // Taken in with the next repaint, not at each append.
    QCOMPARE(f.view.newLinesBelow(), 0);
    QTRY_COMPARE(f.view.newLinesBelow(), qsizetype(entries));
    QCOMPARE(f.newLines()->text(), text);
    QVERIFY(f.newLines()->isVisible());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(f.newLines());
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), text);

    QVERIFY(f.settle());
    QVERIFY(f.barTakesItsOwnRoom());
    QCOMPARE(f.view.viewport()->height(), rowsHeight - f.newLines()->height());
    if (fromEnd) {
        QCOMPARE(f.lastWholeLine(), foot);
        QVERIFY(f.rowShowsUncovered(foot));
    } else {
        QCOMPARE(f.view.firstVisibleLine(), top);
    }
    QCOMPARE(f.view.cursorPosition(), caret);

    // Gone, it gives the room back.
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(f.newLines()->isHidden());
    QCOMPARE(f.view.viewport()->height(), rowsHeight);
    QVERIFY(f.showsTheEnd());
}

void tst_LogWatch::linesScrolledIntoViewAreNoLongerNew()
{
    Fixture f;
    QVERIFY(f.settle());
    f.bar()->setValue(f.bar()->maximum());
    f.append(40);
    QTRY_COMPARE(f.view.newLinesBelow(), 40);

    f.bar()->setValue(f.bar()->value() + 10);
    QCOMPARE(f.view.newLinesBelow(), 30);
    QCOMPARE(f.newLines()->text(), QStringLiteral("30 new lines below — Ctrl+End"));
    // Seen is seen: scrolling back up does not make them new again.
    f.bar()->setValue(0);
    QCOMPARE(f.view.newLinesBelow(), 30);
}

void tst_LogWatch::theCountFollowsAResizeOfTheView()
{
    Fixture f;
    QVERIFY(f.settle());
    f.bar()->setValue(f.bar()->maximum());
    f.bar()->setValue(0);
    f.append(60);
    QTRY_COMPARE(f.view.newLinesBelow(), 60);

    // Taller, the view shows more lines: those below what showed are no longer new.
    f.view.resize(f.view.width(), f.view.height() + 1600);
    QVERIFY(f.lastWholeLine() > 100);
    QCOMPARE(f.view.newLinesBelow(), f.log.endLine() - 1 - f.lastWholeLine());
    QVERIFY(f.view.newLinesBelow() > 0 && f.view.newLinesBelow() < 60);
    QCOMPARE(f.newLines()->text(),
             QStringLiteral("%1 new lines below — Ctrl+End").arg(f.view.newLinesBelow()));
    QVERIFY(f.barTakesItsOwnRoom());

    // Tall enough for all of them, the bar goes.
    f.view.resize(f.view.width(), f.view.height() + 2000);
    QCOMPARE(f.view.newLinesBelow(), 0);
    QVERIFY(f.newLines()->isHidden());
}

void tst_LogWatch::ctrlEndAndAClickGoToTheEndAndClearTheBar_data()
{
    QTest::addColumn<bool>("click");
    QTest::newRow("Ctrl+End") << false;
    QTest::newRow("click") << true;
}

void tst_LogWatch::ctrlEndAndAClickGoToTheEndAndClearTheBar()
{
    QFETCH(bool, click);

    Fixture f;
    QVERIFY(f.settle());
    f.append(12);
    QTRY_VERIFY(f.newLines()->isVisible());
    QVERIFY(!f.atEnd());

    if (click)
        QTest::mouseClick(f.newLines(), Qt::LeftButton);
    else
        QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);

    QVERIFY(f.atEnd());
    QVERIFY(f.showsTheEnd());
    QCOMPARE(f.view.cursorPosition(), f.view.characterCount());
    QCOMPARE(f.view.newLinesBelow(), 0);
    QVERIFY(f.newLines()->isHidden());
    QVERIFY(f.view.hasFocus());
}

void tst_LogWatch::followIsOffAtStartAndKeepsTheEndInSight()
{
    Fixture f;
    QVERIFY(f.settle());
    QAction *follow = f.followAction();
    QVERIFY(follow);
    QVERIFY(follow->isCheckable());
    QVERIFY(!follow->isChecked());
    QVERIFY(!f.view.followsNewEntries());

    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    follow->trigger();
    QVERIFY(f.view.followsNewEntries());
    for (int round = 0; round < 3; ++round) {
        const int before = f.bar()->maximum();
        f.append(25);
        // The range can grow at a paint before the refresh that follows.
        QTRY_VERIFY(f.bar()->maximum() > before && f.atEnd());
        QVERIFY(f.showsTheEnd());
        QCOMPARE(f.view.newLinesBelow(), 0);
        QVERIFY(f.newLines()->isHidden());
    }
    QVERIFY(f.followAction()->isChecked());
}

void tst_LogWatch::followTurnedOnShowsTheEndAtOnceWhereverTheViewWas_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("at the top") << QStringLiteral("top");
    QTest::newRow("in the middle") << QStringLiteral("middle");
    QTest::newRow("a selection made before, at the top") << QStringLiteral("selection");
    QTest::newRow("lines that just came, not shown yet") << QStringLiteral("just came");
}

// Turned on at the top of a long log, Follow shows the end at once, not at the next arrival;
// what was there before (a selection among it) does not pause it.
void tst_LogWatch::followTurnedOnShowsTheEndAtOnceWhereverTheViewWas()
{
    QFETCH(QString, where);

    Fixture f;
    f.append(200);
    QVERIFY(f.settle());
    if (where == QLatin1String("middle"))
        f.bar()->setValue(f.bar()->maximum() / 2);
    else
        QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    if (where == QLatin1String("selection"))
        f.view.setSelection(f.log.lineStart(1), f.log.lineStart(3) + 2);
    if (where == QLatin1String("just came"))
        f.append(30);
    const qsizetype anchor = f.view.selectionStart();
    const qsizetype caret = f.view.cursorPosition();
    QVERIFY(!f.showsTheEnd());

    f.followAction()->trigger();
    QVERIFY(f.view.followsNewEntries());
    QVERIFY(!f.view.followPaused());
    QVERIFY(f.atEnd());
    QVERIFY(f.showsTheEnd());
    QCOMPARE(f.view.newLinesBelow(), 0);
    QVERIFY(f.newLines()->isHidden());
    // Only the view moved.
    QCOMPARE(f.view.selectionStart(), anchor);
    QCOMPARE(f.view.cursorPosition(), caret);

    for (int round = 0; round < 3; ++round) {
        const qsizetype end = f.log.endLine();
        f.append(25);
        QTRY_VERIFY(f.log.endLine() > end && f.showsTheEnd());
        QVERIFY(f.settle());
        QVERIFY(f.showsTheEnd());
        QVERIFY(f.newLines()->isHidden());
    }
    QVERIFY(!f.view.followPaused());
    QCOMPARE(f.view.selectionStart(), anchor);
    QCOMPARE(f.view.cursorPosition(), caret);
}

void tst_LogWatch::followPausesForWhatTheUserDoesAfterAndTheBarSaysSo_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("resumeByClick");
    QTest::newRow("the scroll bar up") << QStringLiteral("scroll bar") << false;
    QTest::newRow("the wheel up") << QStringLiteral("wheel") << true;
    QTest::newRow("Page Up") << QStringLiteral("page up") << false;
    QTest::newRow("Ctrl+Home") << QStringLiteral("ctrl+home") << true;
    QTest::newRow("a drag of the mouse") << QStringLiteral("drag") << false;
    QTest::newRow("Shift+Left") << QStringLiteral("shift+left") << true;
    QTest::newRow("Select All") << QStringLiteral("select all") << false;
}

void tst_LogWatch::followPausesForWhatTheUserDoesAfterAndTheBarSaysSo()
{
    QFETCH(QString, action);
    QFETCH(bool, resumeByClick);

    Fixture f;
    QVERIFY(f.settle());
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    f.followAction()->trigger();
    QVERIFY(f.atEnd());
    QWidget *rows = f.view.viewport();

    if (action == QLatin1String("scroll bar")) {
        f.bar()->setValue(f.bar()->maximum() - 5);
    } else if (action == QLatin1String("wheel")) {
        const QPoint at = rows->rect().center();
        QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows, &wheel);
    } else if (action == QLatin1String("page up")) {
        QTest::keyClick(&f.view, Qt::Key_PageUp);
    } else if (action == QLatin1String("ctrl+home")) {
        QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    } else if (action == QLatin1String("drag")) {
        const qsizetype last = f.log.lineStart(f.log.endLine() - 1);
        const QPoint from = f.view.cursorRect(last + 6).center();
        const QPoint to = f.view.cursorRect(last + 1).center();
        QTest::mousePress(rows, Qt::LeftButton, {}, from);
        QTest::mouseMove(rows, to);
        QTest::mouseRelease(rows, Qt::LeftButton, {}, to);
        QCOMPARE(f.view.selectedText().size(), 5);
    } else if (action == QLatin1String("shift+left")) {
        QTest::keyClick(&f.view, Qt::Key_Left, Qt::ShiftModifier);
    } else {
        menuAction(f.menu.get(), QStringLiteral("selectAll"))->trigger();
    }
    QVERIFY(f.view.followPaused());
    QVERIFY(f.view.followsNewEntries());
    QVERIFY(f.followAction()->isChecked());
    QVERIFY(f.newLines()->isVisible());
    QCOMPARE(f.newLines()->text(), QStringLiteral("Follow paused — Ctrl+End to resume"));
    QVERIFY(f.barTakesItsOwnRoom());
    const int value = f.bar()->value();
    const qsizetype first = f.view.firstVisibleLine();

    f.append(20);
    QTRY_COMPARE(f.view.newLinesBelow(), 20);
    QCOMPARE(f.view.firstVisibleLine(), first);
    QCOMPARE(f.bar()->value(), value);
    const QString text = QStringLiteral("Follow paused, 20 new lines — Ctrl+End to resume");
    QCOMPARE(f.newLines()->text(), text);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.newLines())->text(QAccessible::Name), text);

    if (resumeByClick)
        QTest::mouseClick(f.newLines(), Qt::LeftButton);
    else
        QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!f.view.followPaused());
    QVERIFY(f.showsTheEnd());
    QVERIFY(f.newLines()->isHidden());
    for (int round = 0; round < 2; ++round) {
        const int before = f.bar()->maximum();
        f.append(20);
        QTRY_VERIFY(f.bar()->maximum() > before && f.atEnd());
        QVERIFY(f.showsTheEnd());
        QCOMPARE(f.view.newLinesBelow(), 0);
    }

    // Turned off while paused, the bar counts only.
    f.bar()->setValue(0);
    QVERIFY(f.view.followPaused());
    f.followAction()->trigger();
    QVERIFY(!f.view.followPaused());
    f.append(3);
    QTRY_COMPARE(f.newLines()->text(), QStringLiteral("3 new lines below — Ctrl+End"));
}

void tst_LogWatch::scrollingBackDownToTheEndResumesFollowUnlessASelectionIsHeld_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("scrolled away") << false;
    QTest::newRow("a selection made at the end") << true;
}

void tst_LogWatch::scrollingBackDownToTheEndResumesFollowUnlessASelectionIsHeld()
{
    QFETCH(bool, selection);

    Fixture f;
    QVERIFY(f.settle());
    f.view.setFollowNewEntries(true);
    if (selection)
        f.view.setSelection(f.view.characterCount() - 4, f.view.characterCount() - 1);
    f.bar()->setValue(f.bar()->maximum() - 10);
    QVERIFY(f.view.followPaused());

    f.bar()->setValue(f.bar()->maximum());
    QCOMPARE(f.view.followPaused(), selection);
    QCOMPARE(f.newLines()->isVisible(), selection);
    const qsizetype end = f.log.endLine();
    f.append(10);
    QVERIFY(f.settle());
    QVERIFY(f.log.endLine() > end);
    QCOMPARE(f.showsTheEnd(), !selection);
}

void tst_LogWatch::followKeepsTheEndInSightWhenTheViewShrinks()
{
    Fixture f;
    QVERIFY(f.settle());
    f.bar()->setValue(0);
    f.view.setFollowNewEntries(true);
    QVERIFY(f.showsTheEnd());
    f.view.resize(f.view.width(), f.view.height() - 80);
    QVERIFY(f.showsTheEnd());
    QVERIFY(!f.view.followPaused());
    f.view.resize(f.view.width(), f.view.height() + 300);
    QVERIFY(f.showsTheEnd());
    QVERIFY(!f.view.followPaused());
}

// The longest of the bar's texts fits the log at the window's default size, so that none is cut.
void tst_LogWatch::theBarsTextsFitTheLogAtItsDefaultSize_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<bool>("paused");
    QTest::newRow("a million new lines") << qsizetype(1'000'000) << false;
    QTest::newRow("paused") << qsizetype(0) << true;
    QTest::newRow("paused, a million new lines") << qsizetype(1'000'000) << true;
}

void tst_LogWatch::theBarsTextsFitTheLogAtItsDefaultSize()
{
    QFETCH(qsizetype, count);
    QFETCH(bool, paused);

    Fixture f;
    QVERIFY(f.settle());
    const QString text = NewLinesBar::textFor(count, paused);
    QVERIFY(text.contains(QStringLiteral("Ctrl+End")));
    QCOMPARE(text.contains(QStringLiteral("Follow paused")), paused);
    const int margins = f.newLines()->sizeHint().width()
                        - f.newLines()->fontMetrics().horizontalAdvance(f.newLines()->text());
    QVERIFY2(f.newLines()->fontMetrics().horizontalAdvance(text) + margins
                 <= f.view.viewport()->width(),
             qPrintable(text));
}

void tst_LogWatch::atCapacityOnlyTheLinesHeldAreCountedAndFollowKeepsUp_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("Follow off") << false;
    QTest::newRow("Follow on") << true;
}

void tst_LogWatch::atCapacityOnlyTheLinesHeldAreCountedAndFollowKeepsUp()
{
    QFETCH(bool, follow);

    Fixture f(4000);
    QVERIFY(f.settle());
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    f.view.setFollowNewEntries(follow);
    if (!follow)
        f.bar()->setValue(0);
    for (int round = 0; round < 5; ++round) {
        f.append(2000);
        QVERIFY(f.settle());
    }
    QVERIFY(f.log.droppedChars() > 0);
    if (follow) {
        QVERIFY(f.atEnd());
        QCOMPARE(f.view.newLinesBelow(), 0);
    } else {
        // The top shows the oldest lines held; every line below it is new, and no more.
        QCOMPARE(f.bar()->value(), 0);
        QCOMPARE(f.view.newLinesBelow(), qsizetype(f.bar()->maximum()));
        QCOMPARE(f.newLines()->text(),
                 QStringLiteral("%1 new lines below — Ctrl+End").arg(f.bar()->maximum()));
    }
}

// Lines that give way repaint the view less often than appends may, but never leave rows that
// are gone on the screen: each drop shows, though no append follows it.
void tst_LogWatch::linesThatGaveWayAtTheTopAreRepaintedEvenWhenNothingMoreComes()
{
    Fixture f(2400); // the hundred lines of the start, and not many more
    QVERIFY(f.settle());
    f.bar()->setValue(0);
    QVERIFY(f.settle());
    const PaintCounter counter(f.view.viewport());
    for (int round = 0; round < 3; ++round) {
        const qsizetype firstLine = f.log.firstLine();
        const int paints = counter.paints;
        f.append(40); // below what shows, and the first lines give way
        QVERIFY(f.log.firstLine() > firstLine);
        QCOMPARE(f.bar()->value(), 0);
        QTRY_VERIFY(counter.paints > paints);
        QCOMPARE(f.view.firstVisibleLine(), 0); // the top row: the dropped-characters line
    }
}

QTEST_MAIN(tst_LogWatch)
#include "tst_log_watch.moc"
