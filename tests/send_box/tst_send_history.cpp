/*
 * Checks SendHistory without a widget, by passing it the text a box would hold and comparing what
 * it hands back. The stepping tests run small scripts through run(), which turns each step into
 * add(), older() or newer(). The limit tests fill a history and compare the texts kept, oldest
 * first, and their size at two bytes per UTF-16 unit.
 */
#include "send_box/send_history.h"

#include <QTest>

using namespace pelorin;

using namespace Qt::StringLiterals;

// Up and Down through what was sent, and the limits on what is kept.
//
// A script is a list of steps: "send:T" sends T; "up:T=S" presses Up with T in the box and
// expects S to be shown; "down:T=S" the same for Down.
class tst_SendHistory final : public QObject
{
    Q_OBJECT

private slots:
    void stepsThroughWhatWasSent_data();
    void stepsThroughWhatWasSent();
    void keepsWithinItsLimits_data();
    void keepsWithinItsLimits();
    void holdsAHundredTextsAndSixtyFourMebibytes();
};

namespace {

// Runs `script`, failing at the first step that shows something else.
void run(SendHistory &history, const QStringList &script)
{
    for (const QString &step : script) {
        // Only the first colon splits a step, so a sent text may contain more of them.
        const qsizetype colon = step.indexOf(u':');
        const QString op = step.left(colon);
        const QString rest = step.mid(colon + 1);
        if (op == u"send") {
            history.add(rest);
            continue;
        }
        // A failed QVERIFY2 returns from run() alone, not from the test that called it, so nothing
        // that depends on the script should follow the call.
        QVERIFY2(op == u"up" || op == u"down", qPrintable(step));
        // The first equals sign ends the typed text, which therefore cannot contain one. Either
        // side may be empty: "up:=b" presses Up in an empty box.
        const qsizetype equals = rest.indexOf(u'=');
        const QString typed = rest.left(equals);
        const QString shown = op == u"up" ? history.older(typed) : history.newer(typed);
        QVERIFY2(shown == rest.mid(equals + 1),
                 qPrintable(u"at %1 it showed \"%2\""_s.arg(step, shown)));
    }
}

} // namespace

void tst_SendHistory::stepsThroughWhatWasSent_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::newRow("nothing sent: the box keeps its text")
        << QStringList{"up:draft=draft", "down:draft=draft"};
    QTest::newRow("up to older, down to newer")
        << QStringList{"send:a", "send:b",   "send:c",   "up:x=c",  "up:c=b",
                       "up:b=a", "down:a=b", "down:b=c", "down:c=x"};
    QTest::newRow("past the oldest stays at the oldest")
        << QStringList{"send:a", "send:b", "up:=b", "up:b=a", "up:a=a", "up:a=a", "down:a=b"};
    QTest::newRow("past the newest stays at what was typed") << QStringList{
        "send:a", "up:typing=a", "down:a=typing", "down:typing=typing", "up:typing=a"};
    QTest::newRow("down before any up keeps the box")
        << QStringList{"send:a", "down:typing=typing", "up:typing=a"};
    // The draft is taken only when leaving the newest end: "edited", typed over an older text, is
    // dropped, and "one" comes back. The next Up from there takes "two" as the new draft.
    QTest::newRow("what is typed at the first up is what comes back")
        << QStringList{"send:a",        "send:b",     "up:one=b", "up:b=a",
                       "down:edited=b", "down:b=one", "up:two=b", "down:b=two"};
    QTest::newRow("sending starts again from the newest") << QStringList{
        "send:a", "send:b", "up:=b", "up:b=a", "send:c", "up:=c", "up:c=b", "up:b=a"};
    // The send drops "draft", and the following Up stores the empty text, so Down gives back an
    // empty box.
    QTest::newRow("after a send, what was typed before is forgotten")
        << QStringList{"send:a", "up:draft=a", "send:b", "up:=b", "down:b="};
    // Only neighbours are merged: the five sends leave a, b, a, and the last a is kept although an
    // equal text is already there.
    QTest::newRow("a send repeated at once is kept once") << QStringList{
        "send:a", "send:a", "send:b", "send:b", "send:a", "up:=a", "up:a=b", "up:b=a", "up:a=a"};
    // The second b adds nothing but still resets the position; otherwise Up would stay at a.
    QTest::newRow("a repeated send still starts again from the newest")
        << QStringList{"send:a", "send:b", "up:=b", "up:b=a", "send:b", "up:=b"};
    QTest::newRow("an empty send is not kept") << QStringList{"send:a", "send:", "up:=a", "up:a=a"};
}

void tst_SendHistory::stepsThroughWhatWasSent()
{
    QFETCH(QStringList, script);
    SendHistory history;
    run(history, script);
}

void tst_SendHistory::keepsWithinItsLimits_data()
{
    QTest::addColumn<int>("maxTexts");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("the oldest go past the count")
        << 3 << 1000 << QStringList{"1", "2", "3", "4", "5"} << QStringList{"3", "4", "5"};
    // Ten bytes hold five characters. The three texts take 14, and dropping "aaa" leaves 8.
    QTest::newRow("the oldest go past the bytes")
        << 100 << 10 << QStringList{"aaa", "bbb", "c"} << QStringList{"bbb", "c"};
    // 14 bytes again: without "a" it is 12, still too many, and without "b" exactly 10, which
    // fits.
    QTest::newRow("as many as it takes go")
        << 100 << 10 << QStringList{"a", "b", "c", "dddd"} << QStringList{"c", "dddd"};
    QTest::newRow("exactly at the bytes all stay")
        << 100 << 10 << QStringList{"aa", "bbb"} << QStringList{"aa", "bbb"};
    // Six characters take 12 bytes, more than the whole limit, so the text is refused before
    // anything is dropped to make room for it.
    QTest::newRow("one text over the bytes is not kept, the others stay")
        << 100 << 10 << QStringList{"a", "bcdefg", "h"} << QStringList{"a", "h"};
    // If repeats took a place, the limit of two would have pushed "a" out.
    QTest::newRow("a repeat does not count")
        << 2 << 1000 << QStringList{"a", "b", "b", "b"} << QStringList{"a", "b"};
}

void tst_SendHistory::keepsWithinItsLimits()
{
    QFETCH(int, maxTexts);
    QFETCH(int, maxBytes);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, kept);
    SendHistory history(maxTexts, maxBytes);
    for (const QString &text : sent)
        history.add(text);
    QCOMPARE(history.texts(), kept);
    qsizetype bytes = 0;
    for (const QString &text : kept)
        bytes += text.size() * 2;
    QCOMPARE(history.bytes(), bytes);
    // Up walks exactly what is kept, newest first.
    QString shown;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        // The text just shown goes back in as the box's content, as it would when Up is pressed
        // repeatedly.
        shown = history.older(shown);
        QCOMPARE(shown, kept.at(i));
    }
}

void tst_SendHistory::holdsAHundredTextsAndSixtyFourMebibytes()
{
    SendHistory history;
    // Sends "0" to "100", one more than the default count allows, so "0" goes and "1" becomes the
    // oldest.
    for (int i = 0; i < 101; ++i)
        history.add(QString::number(i));
    QCOMPARE(history.texts().size(), 100);
    QCOMPARE(history.texts().constFirst(), u"1"_s);

    // The byte limit as a number of characters: 67,108,864 bytes are 33,554,432 UTF-16 units.
    const qsizetype limitUnits = (qsizetype(64) << 20) / 2;
    history.add(QString(limitUnits, u'x')); // 64 MiB: kept, and all the others go
    QCOMPARE(history.texts().size(), 1);
    QCOMPARE(history.bytes(), qsizetype(64) << 20);
    history.add(u"y"_s); // two bytes more than the limit: the big one goes
    QCOMPARE(history.texts(), QStringList{u"y"_s});
    history.add(QString(limitUnits + 1, u'z')); // over the limit on its own: not kept
    QCOMPARE(history.texts(), QStringList{u"y"_s});
}

// Needs no application object, as the history is used here without events or widgets.
QTEST_APPLESS_MAIN(tst_SendHistory)
#include "tst_send_history.moc"
