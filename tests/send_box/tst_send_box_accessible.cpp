#include "main_window/accessible_widgets.h"
#include "send_box/send_box.h"
#include "send_box/send_box_events.h"

#include <QAccessible>
#include <QTest>

#include <vector>

using namespace pelorin;

// The send box as assistive technology reads it, through the program's accessibility factory.
class tst_SendBoxAccessible : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void theBoxReadsAsEditableTextOfWhatItShows_data();
    void theBoxReadsAsEditableTextOfWhatItShows();
    void theTextFollowsTheBoxInAndOutOfItsSummary();
    void theCaretAndTheSelectionAreTheBoxsOwn();
    void theLineEditsOwnEventsGoOnWhileTheBoxShowsItsText();
    void theEventsTellTheSummaryAndStaySmall();
};

namespace {

QString textOf(QAccessibleInterface *iface)
{
    QAccessibleTextInterface *text = iface->textInterface();
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// An event as assistive technology is told of it, past the program's filter.
struct Told
{
    QAccessible::Event type;
    const QObject *object;
    int position = -1;
    QString removed;
    QString inserted;
};

std::vector<Told> &told()
{
    static std::vector<Told> events;
    return events;
}

void record(QAccessibleEvent *event)
{
    Told t{event->type(), event->object(), -1, {}, {}};
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        t.position = e->changePosition();
        t.inserted = e->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        t.position = e->changePosition();
        t.removed = e->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        t.position = e->changePosition();
        t.removed = e->textRemoved();
        t.inserted = e->textInserted();
        break;
    }
    default: break;
    }
    told().push_back(t);
}

// The text a screen reader holds after the events told, from `text` on.
QString applied(QString text, const std::vector<Told> &events)
{
    for (const Told &t : events) {
        if (t.position < 0)
            continue;
        if (text.mid(t.position, t.removed.size()) != t.removed)
            return QStringLiteral("<an event removes what is not there>");
        text = text.left(t.position) + t.inserted + text.mid(t.position + t.removed.size());
    }
    return text;
}

// Hands the filter an event as the line edit makes it, and returns what went on.
template<typename Event, typename... Args> std::vector<Told> through(Args &&...args)
{
    told().clear();
    Event event(std::forward<Args>(args)...);
    filterSendBoxEvent(&event);
    return told();
}

} // namespace

// The filter hands on to the recorder, installed before it. Events are handed to it directly:
// the offscreen platform has no assistive technology, so Qt makes none of its own.
void tst_SendBoxAccessible::initTestCase()
{
    QAccessible::installFactory(pelorinAccessibleFactory);
    QAccessible::installUpdateHandler(record);
    installSendBoxEventFilter();
}

void tst_SendBoxAccessible::theBoxReadsAsEditableTextOfWhatItShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("GET / HTTP/1.0 \u2713");
    QTest::newRow("at the limit") << QString(SendBox::LargeText, u'a');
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

    const QString expected = box.showsSummary() ? box.summary() : text;
    QCOMPARE(textOf(iface), expected);
    QCOMPARE(iface->textInterface()->characterCount(), int(expected.size()));
    QCOMPARE(iface->text(QAccessible::Value), expected);
    if (box.showsSummary()) {
        // The summary is short, and says what is there: the start, the end and the length.
        QVERIFY(expected.size() < 1000);
        QVERIFY(expected.startsWith(text.left(20)));
        QVERIFY(expected.contains(text.right(20)));
        QVERIFY(expected.contains(QLocale().toString(qlonglong(text.size()))));
    }
}

void tst_SendBoxAccessible::theTextFollowsTheBoxInAndOutOfItsSummary()
{
    SendBox box;
    box.setText(QStringLiteral("short"));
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
    text->setSelection(0, 6, 11);
    QCOMPARE(box.selectedText(), QStringLiteral("world"));
    QCOMPARE(text->selectionCount(), 1);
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
    box.setSelection(10, 20);
    QCOMPARE(text->cursorPosition(), 0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(3);
    text->setSelection(0, 1, 2);
    QCOMPARE(box.selectionStart(), 10);
    QCOMPARE(box.selectedText().size(), 20);
}

void tst_SendBoxAccessible::theLineEditsOwnEventsGoOnWhileTheBoxShowsItsText()
{
    SendBox box;
    box.setText(QStringLiteral("abc"));
    std::vector<Told> events = through<QAccessibleTextInsertEvent>(&box, 0, QStringLiteral("abc"));
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].type, QAccessible::TextInserted);
    QCOMPARE(events[0].object, &box);
    QCOMPARE(events[0].inserted, QStringLiteral("abc"));
    events = through<QAccessibleTextCursorEvent>(&box, 2);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].type, QAccessible::TextCaretMoved);
    // Other objects' events go on too.
    QObject other;
    QCOMPARE(through<QAccessibleEvent>(&other, QAccessible::NameChanged).size(), size_t(1));
}

void tst_SendBoxAccessible::theEventsTellTheSummaryAndStaySmall()
{
    SendBox box;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    box.setText(QStringLiteral("abc"));
    through<QAccessibleTextInsertEvent>(&box, 0, QStringLiteral("abc"));
    QString heard = QStringLiteral("abc");
    auto small = [](const std::vector<Told> &events) {
        return std::all_of(events.begin(), events.end(), [](const Told &t) {
            return t.removed.size() + t.inserted.size() < 1000;
        });
    };

    // A megabyte pasted over the text: the line edit's update carries it all.
    const QString large = QStringLiteral("start ") + QString(1 << 20, u'x')
                          + QStringLiteral(" end");
    box.setText(large);
    QVERIFY(box.showsSummary());
    std::vector<Told> events = through<QAccessibleTextUpdateEvent>(&box, 0, QStringLiteral("abc"),
                                                                   large);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].type, QAccessible::TextUpdated);
    QCOMPARE(events[0].object, &box);
    heard = applied(heard, events);
    QCOMPARE(heard, box.summary());
    QCOMPARE(heard, textOf(iface));
    QVERIFY(small(events));
    // The caret and the selection in the hidden text are not told: the summary has none.
    QVERIFY(through<QAccessibleTextCursorEvent>(&box, int(large.size())).empty());
    QVERIFY(through<QAccessibleTextSelectionEvent>(&box, 0, 10).empty());

    // A character typed at the end: the summary's end and its count change, and only they.
    box.end(false);
    QTest::keyClick(&box, Qt::Key_Z);
    QVERIFY(box.text().endsWith(u'z'));
    events = through<QAccessibleTextInsertEvent>(&box, int(large.size()), QStringLiteral("z"));
    QCOMPARE(events.size(), size_t(1));
    heard = applied(heard, events);
    QCOMPARE(heard, box.summary());
    QVERIFY(events[0].removed.size() + events[0].inserted.size() < box.summary().size());

    // Short again: what was told becomes the text itself, and the line edit's events go on.
    const QString whole = box.text();
    box.setText(QStringLiteral("short"));
    QVERIFY(!box.showsSummary());
    events = through<QAccessibleTextUpdateEvent>(&box, 0, whole, QStringLiteral("short"));
    QVERIFY(small(events));
    heard = applied(heard, events);
    QCOMPARE(heard, QStringLiteral("short"));
    QCOMPARE(heard, textOf(iface));
    box.setText(QStringLiteral("shorter"));
    events = through<QAccessibleTextUpdateEvent>(&box, 0, QStringLiteral("short"),
                                                 QStringLiteral("shorter"));
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].inserted, QStringLiteral("shorter"));
}

QTEST_MAIN(tst_SendBoxAccessible)
#include "tst_send_box_accessible.moc"
