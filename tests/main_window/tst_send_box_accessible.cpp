/*
 * Reads and drives a SendBox through its QAccessible interface, both while it shows its text and
 * while a summary stands in for text that is too long. The factory is installed once, before any
 * box is queried. The tests then compare role, state and text over several lengths, follow one
 * interface as the box enters and leaves its summary, and move the caret and selection from the
 * interface's side.
 */
#include "main_window/accessible_widgets.h"
#include "main_window/send_box.h"

#include <QAccessible>
#include <QTest>

using namespace pelorin;

// The send box as assistive technology reads it, through the program's accessibility factory.
class tst_SendBoxAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt keeps the interface it has made for an object, so the factory must be in place before the
    // first query.
    void initTestCase() { QAccessible::installFactory(pelorinAccessibleFactory); }
    void theBoxReadsAsEditableTextOfWhatItShows_data();
    void theBoxReadsAsEditableTextOfWhatItShows();
    void theTextFollowsTheBoxInAndOutOfItsSummary();
    void theCaretAndTheSelectionAreTheBoxsOwn();
};

namespace {

// Reads the full range, from 0 to characterCount(). The placeholder makes a missing text interface
// show up as a failed comparison and not as a null dereference.
QString textOf(QAccessibleInterface *iface)
{
    QAccessibleTextInterface *text = iface->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

} // namespace

void tst_SendBoxAccessible::theBoxReadsAsEditableTextOfWhatItShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("GET / HTTP/1.0 \u2713");
    QTest::newRow("at the limit") << QString(SendBox::LargeText, u'a');
    // The text has LargeText + 10 characters. Its ends differ, so a summary must show both: the
    // first 20 characters are "head " and 15 b's, the last 20 are 15 b's and " tail".
    QTest::newRow("one past the limit")
        << QStringLiteral("head ") + QString(SendBox::LargeText, u'b') + QStringLiteral(" tail");
    QTest::newRow("1 MiB") << QString(1024 * 1024, u'c');
}

void tst_SendBoxAccessible::theBoxReadsAsEditableTextOfWhatItShows()
{
    QFETCH(QString, text);
    SendBox box;
    box.setText(text);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    const QAccessible::State state = iface->state();
    // A password field is what Qt's line edit interface makes of the hidden text.
    QVERIFY(!state.passwordEdit);
    QVERIFY(state.editable);
    QVERIFY(!state.readOnly);

    // The box itself decides which form applies, and the interface must agree with it in either
    // case.
    const QString expected = box.showsSummary() ? box.summary() : text;
    QCOMPARE(textOf(iface), expected);
    QCOMPARE(iface->textInterface()->characterCount(), int(expected.size()));
    QCOMPARE(iface->text(QAccessible::Value), expected);
    if (box.showsSummary()) {
        // The summary is short, and says what is there: the start, the end and the length.
        QVERIFY(expected.size() < 1000);
        QVERIFY(expected.startsWith(text.left(20)));
        QVERIFY(expected.contains(text.right(20)));
        // The length is formatted in the default locale, digit grouping included, so the summary
        // has to format it the same way.
        QVERIFY(expected.contains(QLocale().toString(qlonglong(text.size()))));
    }
}

void tst_SendBoxAccessible::theTextFollowsTheBoxInAndOutOfItsSummary()
{
    SendBox box;
    box.setText(QStringLiteral("short"));
    // Queried once and used to the end, so the later checks fail if the interface holds on to the
    // text it first saw.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    QCOMPARE(textOf(iface), QStringLiteral("short"));

    box.setText(QString(SendBox::LargeText + 1, u'x'));
    QVERIFY(box.showsSummary());
    QCOMPARE(textOf(iface), box.summary());
    QVERIFY(textOf(iface).contains(QLocale().toString(qlonglong(SendBox::LargeText + 1))));
    QVERIFY(!iface->state().passwordEdit);

    box.clear();
    QVERIFY(!box.showsSummary());
    QCOMPARE(textOf(iface), QString());
    box.setText(QStringLiteral("again"));
    QCOMPARE(textOf(iface), QStringLiteral("again"));
}

void tst_SendBoxAccessible::theCaretAndTheSelectionAreTheBoxsOwn()
{
    SendBox box;
    box.setText(QStringLiteral("hello world"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);

    text->setCursorPosition(5);
    QCOMPARE(box.cursorPosition(), 5);
    QCOMPARE(text->cursorPosition(), 5);
    // The end offset is exclusive: 6 to 11 covers the five letters of "world".
    text->setSelection(0, 6, 11);
    QCOMPARE(box.selectedText(), QStringLiteral("world"));
    QCOMPARE(text->selectionCount(), 1);
    // Starting at -1 means that a call which leaves them unset cannot pass the comparison.
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    QCOMPARE(std::pair(from, to), std::pair(6, 11));
    text->removeSelection(0);
    QVERIFY(!box.hasSelectedText());
    QCOMPARE(text->selectionCount(), 0);

    // The summary has no caret or selection of its own: the box's stay as they are.
    box.setText(QString(SendBox::LargeText + 1, u'y'));
    box.setCursorPosition(100);
    // QLineEdit takes a start and a length here, so this selects 10 to 30 and leaves the caret at
    // 30, whereas the interface must report 0 and no selection.
    box.setSelection(10, 20);
    QCOMPARE(text->cursorPosition(), 0);
    QCOMPARE(text->selectionCount(), 0);
    // Both calls use positions unlike the box's own, so if either reached the box, the selection
    // checked below would change.
    text->setCursorPosition(3);
    text->setSelection(0, 1, 2);
    QCOMPARE(box.selectionStart(), 10);
    QCOMPARE(box.selectedText().size(), 20);
}

QTEST_MAIN(tst_SendBoxAccessible)
#include "tst_send_box_accessible.moc"
