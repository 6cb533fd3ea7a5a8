#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "support/log_view_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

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
        return menu->findChild<QAction *>(QStringLiteral("follow"));
    }

    std::unique_ptr<QMenu> menu;
};

} // namespace

class tst_LogWatch final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBarCountsTheNewLinesAndNeverMovesTheView_data();
    void theBarCountsTheNewLinesAndNeverMovesTheView();
    void linesScrolledIntoViewAreNoLongerNew();
    void ctrlEndAndAClickGoToTheEndAndClearTheBar_data();
    void ctrlEndAndAClickGoToTheEndAndClearTheBar();
    void followIsOffAtStartAndKeepsTheEndInSight();
    void followPausesAwayFromTheEndAndResumesThere_data();
    void followPausesAwayFromTheEndAndResumesThere();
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

void tst_LogWatch::theBarCountsTheNewLinesAndNeverMovesTheView_data()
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

void tst_LogWatch::theBarCountsTheNewLinesAndNeverMovesTheView()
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
    const int value = f.bar()->value();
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
    QCOMPARE(f.bar()->value(), value);
    QCOMPARE(f.view.cursorPosition(), caret);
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
        QCOMPARE(f.view.newLinesBelow(), 0);
        QVERIFY(f.newLines()->isHidden());
    }
    QVERIFY(f.followAction()->isChecked());
}

void tst_LogWatch::followPausesAwayFromTheEndAndResumesThere_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("scrolled away") << false;
    QTest::newRow("a selection") << true;
}

void tst_LogWatch::followPausesAwayFromTheEndAndResumesThere()
{
    QFETCH(bool, selection);

    Fixture f;
    QVERIFY(f.settle());
    f.followAction()->trigger();
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    if (selection)
        f.view.setSelection(f.view.characterCount() - 10, f.view.characterCount() - 3);
    else
        f.bar()->setValue(f.bar()->maximum() - 5);
    const int value = f.bar()->value();

    f.append(20);
    QTRY_COMPARE(f.view.newLinesBelow(), 20);
    QCOMPARE(f.bar()->value(), value);
    QVERIFY(f.view.followsNewEntries());
    QVERIFY(f.followAction()->isChecked());

    // Back at the end (Ctrl+End also drops the selection), it follows again.
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(f.atEnd());
    const int before = f.bar()->maximum();
    f.append(20);
    QTRY_VERIFY(f.bar()->maximum() > before && f.atEnd());
    QCOMPARE(f.view.newLinesBelow(), 0);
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
