/*
 * Drives a SendBox through its text calls and simulated keys, and checks that text longer than
 * SendBox::LargeText stays complete in text() while displayText() is empty and a summary stands in
 * for it. Caret, selection, paste, copy and delete have to work on the full text in that state
 * too. The last test records the keyPressed signal together with the box's text at that moment.
 * Each test builds its own box, but the clipboard is shared by the whole application, so tests set
 * or clear it before relying on it.
 */
#include "send_box.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

class tst_SendBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row,
    // so the two names have to change together.
    void aLargeTextIsKeptExactlyButNotLaidOut_data();
    void aLargeTextIsKeptExactlyButNotLaidOut();
    void aPastedLargeTextGoesInWhereTheCaretIs();
    void whileHiddenTypingEnterAndCopyStillWork();
    void aKeyWithACharacterIsReportedBeforeTheBoxTakesIt_data();
    void aKeyWithACharacterIsReportedBeforeTheBoxTakesIt();
};

void tst_SendBox::aLargeTextIsKeptExactlyButNotLaidOut_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("summary");
    QTest::newRow("short") << qsizetype(12) << false;
    // The limit itself still counts as short: LargeText characters are shown, and one more
    // switches to the summary.
    QTest::newRow("at the limit") << SendBox::LargeText << false;
    QTest::newRow("one past the limit") << SendBox::LargeText + 1 << true;
    QTest::newRow("10 MiB") << qsizetype(10 * 1024 * 1024) << true;
}

void tst_SendBox::aLargeTextIsKeptExactlyButNotLaidOut()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, summary);

    SendBox box;
    box.resize(300, 40);
    QString text(size, u'\u00e9');
    // Different characters at the two ends make a lost or shifted end show up in the comparison.
    // Writing both needs a size of at least 1; the smallest row has 12.
    text[0] = u'<';
    text[size - 1] = u'>';
    box.setText(text);
    QVERIFY(box.text() == text);
    QCOMPARE(box.showsSummary(), summary);
    // What the line edit lays out: the text itself, or nothing at all.
    QCOMPARE(box.displayText().size(), summary ? 0 : size);
    if (summary) {
        QVERIFY(box.summary().startsWith(u'<'));
        // The summary has to give the full length, formatted as the default locale writes it,
        // digit grouping included.
        QVERIFY(box.summary().contains(QLocale().toString(qlonglong(size))));
    }
    // Grabbing renders the widget, so painting runs both with the text shown and with the summary.
    QVERIFY(!box.grab().isNull());

    // After a large row this checks the way back: a short text must end the summary state.
    box.setText(QStringLiteral("short again"));
    QVERIFY(!box.showsSummary());
    QCOMPARE(box.displayText(), QStringLiteral("short again"));
}

void tst_SendBox::aPastedLargeTextGoesInWhereTheCaretIs()
{
    SendBox box;
    box.show();
    box.setFocus();
    box.setText(QStringLiteral("[]"));
    // Between the brackets, so the paste has text on both sides and a caret taken as start or end
    // would give a different result.
    box.setCursorPosition(1);
    const QString big(3 * SendBox::LargeText, u'x');
    QGuiApplication::clipboard()->setText(big);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(box.showsSummary());
    QVERIFY(box.text() == u'[' + big + u']');
    QCOMPARE(box.displayText(), QString());
    // The caret ends up behind the pasted text and before the closing bracket, counted in the full
    // text although nothing is displayed.
    QCOMPARE(box.cursorPosition(), 1 + big.size());

    // Over a selection, the selection gives way.
    box.setSelection(0, 2);
    // The clipboard still holds the same text, so it now replaces the two selected characters.
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(box.text() == big + big.mid(1) + u']'); // "[x" gave way
}

void tst_SendBox::whileHiddenTypingEnterAndCopyStillWork()
{
    SendBox box;
    box.show();
    box.setFocus();
    const QString big(2 * SendBox::LargeText, u'y');
    box.setText(big);
    box.setCursorPosition(int(big.size()));
    QSignalSpy returnPressed(&box, &QLineEdit::returnPressed);
    QTest::keyClicks(&box, QStringLiteral("z!"));
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), big + QStringLiteral("z!"));
    QCOMPARE(returnPressed.count(), 1);

    // Emptied first, so that the comparison below can only succeed if the copy really delivers the
    // text. Nothing is selected here, and the whole text is expected.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text() == box.text());

    // Replacing or deleting a selection of it.
    box.setSelection(1, int(big.size()));
    QTest::keyClick(&box, Qt::Key_Q);
    QCOMPARE(box.text(), QStringLiteral("yq!"));
    QVERIFY(!box.showsSummary());
    box.setText(big);
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QString());

    box.setText(big);
    box.clear();
    QVERIFY(!box.showsSummary());
}

void tst_SendBox::aKeyWithACharacterIsReportedBeforeTheBoxTakesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("keyAscii"); // 0: not reported
    QTest::addColumn<QString>("after");

    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 13 << "ab";
    QTest::newRow("Enter on the keypad")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 13 << "ab";
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << 13 << "ab";
    QTest::newRow("a letter") << int(Qt::Key_X) << Qt::KeyboardModifiers() << int('x') << "abx";
    QTest::newRow("a digit") << int(Qt::Key_7) << Qt::KeyboardModifiers() << int('7') << "ab7";
    // The report comes while the text is still "ab"; only afterwards does the box shorten it to
    // "a".
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << 8 << "a";
    QTest::newRow("an arrow") << int(Qt::Key_Left) << Qt::KeyboardModifiers() << 0 << "ab";
}

// The connection logic hears of a key press in the send box from the box itself, with the
// character code, while the text is still as it was before the key.
void tst_SendBox::aKeyWithACharacterIsReportedBeforeTheBoxTakesIt()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, keyAscii);
    QFETCH(QString, after);

    SendBox box;
    box.show();
    box.setFocus();
    box.setText(QStringLiteral("ab"));
    QList<int> codes;
    QStringList textThen;
    // The slot runs inside the emit, as sender and receiver share a thread, so box.text() is read
    // before the key takes effect.
    connect(&box, &SendBox::keyPressed, &box, [&](int code) {
        codes.append(code);
        textThen.append(box.text());
    });
    QTest::keyClick(&box, Qt::Key(key), modifiers);
    QCOMPARE(codes, keyAscii == 0 ? QList<int>() : QList<int>{keyAscii});
    QCOMPARE(textThen, keyAscii == 0 ? QStringList() : QStringList{QStringLiteral("ab")});
    QCOMPARE(box.text(), after);
}

QTEST_MAIN(tst_SendBox)
#include "tst_send_box.moc"
