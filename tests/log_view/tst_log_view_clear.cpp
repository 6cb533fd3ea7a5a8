#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "main_window/accessible_widgets.h"
#include "support/log_view_fixture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace pelorin;

namespace {

struct Fixture : LogViewFixture
{
    using LogViewFixture::LogViewFixture;

    bool settle() const
    {
        // Twice the refresh interval: appends made before this have been taken in.
        QTest::qWait(2 * MessageLogView::RefreshInterval + 10);
        return true;
    }

    QLabel *newLines() const { return view.findChild<QLabel *>(QStringLiteral("newLinesBar")); }

    // What a screen reader reads of the log through its accessible interface.
    QString accessibleText()
    {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&view);
        return a && a->textInterface()
                   ? a->textInterface()->text(0, a->textInterface()->characterCount())
                   : QStringLiteral("<no text interface>");
    }

    QAction *menuItem(const char *name)
    {
        menu.reset(view.createContextMenu(nullptr));
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String(name))
                return a;
        }
        return menu->findChild<QAction *>(QLatin1String(name));
    }

    std::unique_ptr<QMenu> menu;
};

} // namespace

class tst_LogViewClear final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theViewStartsAfreshAfterClear_data();
    void theViewStartsAfreshAfterClear();
    void theViewsOfTheLogStayAsTheyWere();
    void entriesAfterClearShowAsOnAFreshLog_data();
    void entriesAfterClearShowAsOnAFreshLog();
};

void tst_LogViewClear::initTestCase() { QAccessible::installFactory(pelorinAccessibleFactory); }

void tst_LogViewClear::theViewStartsAfreshAfterClear_data()
{
    QTest::addColumn<QString>("before");
    QTest::newRow("scrolled down, a selection made") << QStringLiteral("selection");
    QTest::newRow("scrolled to the far end of a long line") << QStringLiteral("long line");
    QTest::newRow("new lines below what shows") << QStringLiteral("new lines");
    QTest::newRow("after lines gave way") << QStringLiteral("dropped");
    QTest::newRow("while a drag selects") << QStringLiteral("drag");
}

void tst_LogViewClear::theViewStartsAfreshAfterClear()
{
    QFETCH(QString, before);
    Fixture f(before == QStringLiteral("dropped") ? 8192 : MessageLog::DefaultBudget);
    QVERIFY(f.show());
    for (int i = 0; i < 300; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("line %1").arg(i));
    if (before == QStringLiteral("long line"))
        f.log.AppendEntry(QStringLiteral("peer: "), QString(100000, u'w'));
    QVERIFY(f.settle());
    if (before == QStringLiteral("selection")) {
        f.view.setSelection(500, 900);
    } else if (before == QStringLiteral("long line")) {
        f.view.goToEnd();
        QVERIFY(f.view.horizontalScrollBar()->value() > 0);
    } else if (before == QStringLiteral("new lines")) {
        f.view.goToEnd();
        f.view.setCursorPosition(0);
        for (int i = 0; i < 50; ++i)
            f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("new %1").arg(i));
        QTRY_VERIFY(f.view.newLinesBelow() > 0);
        QVERIFY(f.newLines()->isVisible());
    } else if (before == QStringLiteral("dropped")) {
        QVERIFY(f.log.droppedChars() > 0);
        QVERIFY(f.view.rows().hasHeader());
        f.view.setCursorPosition(10);
    } else if (before == QStringLiteral("drag")) {
        const QPoint at(20, 20);
        QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseMove(f.view.viewport(), at + QPoint(0, 400)); // below: scrolls on
        QTRY_VERIFY(f.view.verticalScrollBar()->value() > 0);
    }
    QVERIFY(f.view.verticalScrollBar()->value() > 0 || f.view.horizontalScrollBar()->value() > 0
            || f.view.rows().hasHeader() || f.view.newLinesBelow() > 0);

    f.view.clearAction()->trigger();

    QCOMPARE(f.log.text(), QString());
    QCOMPARE(f.view.characterCount(), 0);
    QCOMPARE(f.view.rowCount(), 1);
    QVERIFY(!f.view.rows().hasHeader());
    QCOMPARE(f.view.firstVisibleLine(), 0);
    QCOMPARE(f.view.verticalScrollBar()->value(), 0);
    QCOMPARE(f.view.verticalScrollBar()->maximum(), 0);
    QCOMPARE(f.view.horizontalScrollBar()->value(), 0);
    QCOMPARE(f.view.cursorPosition(), 0);
    QVERIFY(!f.view.hasSelection());
    QCOMPARE(f.view.selectedText(), QString());
    QCOMPARE(f.view.newLinesBelow(), 0);
    QVERIFY(!f.newLines()->isVisible());
    QCOMPARE(f.accessibleText(), QString());
    // A drag under way stops: moving the mouse selects nothing now.
    QTest::mouseMove(f.view.viewport(), QPoint(30, 300));
    QVERIFY(f.settle());
    QCOMPARE(f.view.verticalScrollBar()->value(), 0);
    QVERIFY(!f.view.hasSelection());
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, QPoint(30, 300));

    // The next entries show from the top; new lines below are counted from them on.
    for (int i = 0; i < 5; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("after %1").arg(i));
    QVERIFY(f.settle());
    QCOMPARE(f.view.rowCount(), 6);
    QCOMPARE(f.view.firstVisibleLine(), 0);
    QCOMPARE(f.view.newLinesBelow(), 0);
    QCOMPARE(f.view.textRange(0, f.view.characterCount()), f.log.text());
    QCOMPARE(f.accessibleText(), f.log.text());
    for (int i = 0; i < 100; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("more %1").arg(i));
    QVERIFY(f.settle());
    // As on a fresh log, the view does not follow: the newest line that showed ("after 4", row 5)
    // stays in sight above the bar, and the lines below it are new.
    const qsizetype shown = f.view.viewport()->height() / f.view.cursorRect(0).height();
    const qsizetype first = f.view.firstVisibleLine();
    QVERIFY2(first <= 5 && first + shown > 5, qPrintable(QString::number(first)));
    QTRY_COMPARE(f.view.newLinesBelow(), f.view.rowCount() - (first + shown));
}

void tst_LogViewClear::theViewsOfTheLogStayAsTheyWere()
{
    Fixture f;
    QVERIFY(f.show());
    f.view.setFollowNewEntries(true);
    f.view.setShowTimes(true);
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    QVERIFY(f.settle());
    QAction *clear = f.menuItem("clearLog");
    QVERIFY(clear && clear->isEnabled());
    clear->trigger();
    QVERIFY(f.view.followsNewEntries());
    QVERIFY(f.view.showsTimes());
    // Follow follows the entries after Clear.
    for (int i = 0; i < 200; ++i)
        f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("line %1").arg(i));
    QVERIFY(f.settle());
    QTRY_COMPARE(f.view.verticalScrollBar()->value(), f.view.verticalScrollBar()->maximum());
    QVERIFY(f.view.verticalScrollBar()->maximum() > 0);
    QCOMPARE(f.view.newLinesBelow(), 0);
}

void tst_LogViewClear::entriesAfterClearShowAsOnAFreshLog_data()
{
    QTest::addColumn<char>("first"); // 'S' a status line, 'E' an error, 'R' received, 'V' sent
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::newRow("a status line, no line break before it")
        << 'S' << QStringLiteral("Connection Status: Listening...") << 1;
    QTest::newRow("an error, CR LF before it")
        << 'E' << QStringLiteral("\r\nConnection Status: [Error 10061] refused!") << 2;
    QTest::newRow("received data, CR LF before it")
        << 'R' << QStringLiteral("\r\npeer: a\r\nb") << 3;
    QTest::newRow("a sent text, CR LF before it") << 'V' << QStringLiteral("\r\nvm: GET /") << 2;
}

void tst_LogViewClear::entriesAfterClearShowAsOnAFreshLog()
{
    QFETCH(char, first);
    QFETCH(QString, text);
    QFETCH(int, rows);
    Fixture f;
    QVERIFY(f.show());
    f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
    f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("old"), EntryKind::Received);
    QVERIFY(f.settle());
    f.view.clearAction()->trigger();
    switch (first) {
    case 'S': f.log.AppendStatus(QStringLiteral("Connection Status: Listening...")); break;
    case 'E': f.log.AppendEntry(QStringLiteral("Connection Status: [Error 10061] refused!")); break;
    case 'R':
        f.log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("a\r\nb"), EntryKind::Received);
        break;
    default:
        f.log.AppendEntry(QStringLiteral("vm: "), QStringLiteral("GET /"), EntryKind::Sent);
        break;
    }
    QVERIFY(f.settle());
    QCOMPARE(f.log.text(), text);
    QCOMPARE(f.view.rowCount(), rows);
    QCOMPARE(f.view.textRange(0, f.view.characterCount()), text);
    f.view.selectAll();
    QCOMPARE(f.view.selectedText(), text);
}

QTEST_MAIN(tst_LogViewClear)
#include "tst_log_view_clear.moc"
