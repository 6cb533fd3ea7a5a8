#include "app/program_fonts.h"
#include "log/message_log.h"
#include "log_view/log_row_layout.h"
#include "log_view/message_log_view.h"
#include "main_window/accessible_widgets.h"
#include "support/menu_actions.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTime>

#include <memory>
#include <vector>

using namespace pelorin;

namespace {

// The view as the window has it, with entries of one and of several lines: where each line
// starts, and whether an entry starts there.
struct Fixture
{
    Fixture()
        : view(&log)
    {
        view.setFont(programFonts().window);
        view.resize(351, 261);
        log.AppendStatus(QStringLiteral("Connected"));
        log.AppendEntry(QStringLiteral("<< two\r\nlines"));
        log.AppendEntry(QStringLiteral(">> "), QStringLiteral("three\nshort\nlines"));
        log.AppendEntry(QStringLiteral("<< ") + QString(3000, QLatin1Char('w')));
    }

    bool show()
    {
        view.show();
        view.activateWindow();
        view.setFocus();
        return QTest::qWaitForWindowExposed(&view);
    }

    QAction *timesAction()
    {
        menu.reset(view.createContextMenu(nullptr));
        return menuAction(menu.get(), QStringLiteral("times"));
    }

    // Whether anything is drawn in the gutter's area at the height of the line's row.
    bool inkInGutter(const QImage &image, qsizetype line) const
    {
        const QRect row = view.cursorRect(log.lineStart(line));
        // Inside the focus frame, below the rows.
        const QRgb background = image.pixel(image.width() - 4, image.height() - 4);
        // At the left however far the rows are scrolled, right of the entries' kinds.
        const int left = LogRowLayout::LeftMargin + view.kindsGutterWidth();
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = left; x < left + view.timesGutterWidth() - 1; ++x) {
                if (image.pixel(x, y) != background)
                    return true;
            }
        }
        return false;
    }

    QString copiedAll()
    {
        view.selectAll();
        QGuiApplication::clipboard()->clear();
        view.copy();
        return QGuiApplication::clipboard()->text();
    }

    QString accessibleText() const
    {
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(
                                             const_cast<MessageLogView *>(&view))
                                             ->textInterface();
        return text->text(0, text->characterCount());
    }

    MessageLog log;
    MessageLogView view;
    std::unique_ptr<QMenu> menu;
};

// The lines that entries start on in the fixture's log.
const std::vector<qsizetype> EntryLines = {0, 1, 3, 6};

} // namespace

class tst_LogTimes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QAccessible::installFactory(pelorinAccessibleFactory); }
    void timesAreOffAtStartAndTheMenuTurnsThemOn();
    void eachEntrysFirstRowShowsItsTimeInTheGutter();
    void theCopyAndTheAccessibleTextLeaveTheTimesOut();
    void theGutterStaysAtTheLeftWhenTheRowsScroll_data();
    void theGutterStaysAtTheLeftWhenTheRowsScroll();
    void aClickPutsTheCaretBeforeTheCharacterClicked_data();
    void aClickPutsTheCaretBeforeTheCharacterClicked();
    void theRecordedTimesIncreaseWithinTheRun();
    void timesGiveWayWithTheirLines();
};

void tst_LogTimes::timesAreOffAtStartAndTheMenuTurnsThemOn()
{
    Fixture f;
    QVERIFY(!f.view.showsTimes());
    QAction *times = f.timesAction();
    QVERIFY(times);
    QVERIFY(times->isCheckable());
    QVERIFY(!times->isChecked());
    const int before = f.view.cursorRect(f.log.lineStart(1)).left();

    times->setChecked(true);
    QVERIFY(f.view.showsTimes());
    QVERIFY(f.timesAction()->isChecked());
    // The rows moved right by the gutter, and the gutter has room for a time.
    QCOMPARE(f.view.cursorRect(f.log.lineStart(1)).left(), before + f.view.timesGutterWidth());
    QVERIFY(f.view.timesGutterWidth()
            > QFontMetrics(f.view.font()).horizontalAdvance(QStringLiteral("00:00:00.000")));

    f.timesAction()->setChecked(false);
    QVERIFY(!f.view.showsTimes());
    QCOMPARE(f.view.cursorRect(f.log.lineStart(1)).left(), before);
}

void tst_LogTimes::eachEntrysFirstRowShowsItsTimeInTheGutter()
{
    Fixture f;
    QVERIFY(f.show());
    f.view.setShowTimes(true);
    const QImage image = f.view.viewport()->grab().toImage();
    for (qsizetype line = f.log.firstLine(); line < f.log.endLine(); ++line) {
        const bool entry = std::find(EntryLines.begin(), EntryLines.end(), line)
                           != EntryLines.end();
        QVERIFY2(f.inkInGutter(image, line) == entry, qPrintable(QString::number(line)));
    }

    // The far end of the long line is still reachable: the scroll range takes in the gutter.
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(f.view.horizontalScrollBar()->value() > f.view.timesGutterWidth());
    QVERIFY(
        f.view.viewport()->rect().contains(f.view.cursorRect(f.view.cursorPosition()).center()));
}

void tst_LogTimes::theCopyAndTheAccessibleTextLeaveTheTimesOut()
{
    Fixture f;
    QVERIFY(f.show());
    const QString accessible = f.accessibleText();
    f.view.setShowTimes(true);
    QCOMPARE(f.copiedAll(), f.log.text());
    QCOMPARE(f.accessibleText(), accessible);
}

void tst_LogTimes::theGutterStaysAtTheLeftWhenTheRowsScroll_data()
{
    QTest::addColumn<int>("columns"); // how far across the rows are scrolled; -1: to the end

    QTest::newRow("a few characters") << 3;
    QTest::newRow("past the gutter's width") << 40;
    QTest::newRow("to the end") << -1;
}

void tst_LogTimes::theGutterStaysAtTheLeftWhenTheRowsScroll()
{
    QFETCH(int, columns);

    Fixture f;
    // A line that goes on an entry, long enough to reach under the gutter however far it goes.
    f.log.AppendEntry(QStringLiteral("<< head\r\n") + QString(3000, QLatin1Char('c')));
    const qsizetype head = f.log.endLine() - 2;
    const qsizetype longLine = f.log.endLine() - 1;
    QVERIFY(f.show());
    f.view.setShowTimes(true);
    QScrollBar *h = f.view.horizontalScrollBar();
    h->setValue(columns < 0 ? h->maximum() : columns * f.view.averageCharWidth());
    QVERIFY(h->value() > 0);

    // The times at the left on the entries' rows, nothing under them on the other rows.
    const QImage image = f.view.viewport()->grab().toImage();
    for (qsizetype line = f.log.firstLine(); line < f.log.endLine(); ++line) {
        const bool entry = line == head
                           || std::find(EntryLines.begin(), EntryLines.end(), line)
                                  != EntryLines.end();
        QVERIFY2(f.inkInGutter(image, line) == entry, qPrintable(QString::number(line)));
    }
    // The long line shows from right of the gutter on.
    const int textLeft = LogRowLayout::LeftMargin + f.view.gutterWidth();
    const QRect row = f.view.cursorRect(f.log.lineStart(longLine));
    const QRgb background = image.pixel(image.width() - 4, image.height() - 4);
    bool ink = false;
    for (int x = textLeft; x < textLeft + 3 * f.view.averageCharWidth() && !ink; ++x) {
        for (int y = row.top(); y <= row.bottom() && !ink; ++y)
            ink = image.pixel(x, y) != background;
    }
    QVERIFY(ink);

    // A click on the gutter puts the caret before the first character that shows, and the view
    // stays where it is.
    const int scrolled = h->value();
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
                      QPoint(LogRowLayout::LeftMargin + 2, row.center().y()));
    QCOMPARE(h->value(), scrolled);
    const int caret = f.view.cursorRect(f.view.cursorPosition()).left();
    QVERIFY2(caret >= textLeft && caret < textLeft + 2 * f.view.averageCharWidth(),
             qPrintable(QString::number(caret)));
    // One to the left is under the gutter: the view scrolls to show it right of the gutter.
    QTest::keyClick(&f.view, Qt::Key_Left);
    QVERIFY(h->value() < scrolled);
    const QRect moved = f.view.cursorRect(f.view.cursorPosition());
    QVERIFY2(moved.left() >= textLeft && moved.right() < f.view.viewport()->width(),
             qPrintable(QString::number(moved.left())));
}

void tst_LogTimes::aClickPutsTheCaretBeforeTheCharacterClicked_data()
{
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<bool>("toTheEnd"); // the view scrolled to the end of the long line first

    QTest::newRow("status") << qsizetype(0) << qsizetype(0) << false;
    QTest::newRow("entry") << qsizetype(1) << qsizetype(0) << false;
    QTest::newRow("continuation") << qsizetype(2) << qsizetype(0) << false;
    QTest::newRow("inside") << qsizetype(3) << qsizetype(4) << false;
    QTest::newRow("long line scrolled") << qsizetype(6) << qsizetype(2990) << true;
}

void tst_LogTimes::aClickPutsTheCaretBeforeTheCharacterClicked()
{
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(bool, toTheEnd);

    Fixture f;
    QVERIFY(f.show());
    f.view.setShowTimes(true);
    if (toTheEnd)
        QTest::keyClick(&f.view, Qt::Key_End, Qt::ControlModifier);
    const qsizetype position = f.log.lineStart(line) + column;
    const QRect caret = f.view.cursorRect(position);
    const QRect next = f.view.cursorRect(position + 1);
    QVERIFY(next.left() > caret.left());
    if (!toTheEnd)
        QVERIFY(caret.left() >= LogRowLayout::LeftMargin + f.view.gutterWidth());
    // A quarter into the character: nearer its left edge than its right.
    const QPoint at(caret.left() + (next.left() - caret.left()) / 4, caret.center().y());
    QVERIFY(f.view.viewport()->rect().contains(at));
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(f.view.cursorPosition(), position);
    QCOMPARE(f.view.positionAt(at), position);
}

void tst_LogTimes::theRecordedTimesIncreaseWithinTheRun()
{
    const int before = QTime::currentTime().msecsSinceStartOfDay();
    MessageLog log;
    std::vector<qsizetype> firsts;
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(3);
        // An entry starts on the line after the log's last, past its line break.
        firsts.push_back(log.endLine());
        if (i % 2 == 0)
            log.AppendEntry(QStringLiteral("entry\r\nof two lines"));
        else
            log.AppendEntry(QStringLiteral(">> "), QStringLiteral("piece"));
    }
    const int after = QTime::currentTime().msecsSinceStartOfDay();
    if (after < before)
        QSKIP("The run passed midnight");

    int previous = before - 1;
    for (const qsizetype line : firsts) {
        const int time = log.entryTime(line);
        QVERIFY2(time > previous, qPrintable(QString::number(line)));
        QVERIFY(time <= after);
        previous = time;
    }
    QCOMPARE(log.entryTime(firsts.front() + 1), -1); // a continuation line
    QCOMPARE(log.entryTime(0), -1);                  // before the first entry's line break
}

void tst_LogTimes::timesGiveWayWithTheirLines()
{
    // A flood of tiny entries: the times held are never more than the lines held.
    MessageLog log(1000);
    for (int i = 0; i < 20000; ++i)
        log.AppendEntry(QStringLiteral("x"));
    QVERIFY(log.firstLine() > 0);
    // Every line held is an entry's.
    QCOMPARE(log.entryTimes().size(), log.lineCount());
    QCOMPARE(log.entryTime(log.firstLine() - 1), -1);
    QVERIFY(log.entryTime(log.endLine() - 1) >= 0);
}

QTEST_MAIN(tst_LogTimes)
#include "tst_log_times.moc"
