/*
 * Drives SendBox widgets with simulated keys, clipboard contents and menu actions, then checks the
 * text, caret, painted image and options that result. A text longer than SendBox::LargeText stays
 * whole in the box while the line edit displays nothing and a summary takes its place, so several
 * tests cross that limit in both directions. A slot ending in _data fills the table that its
 * partner fetches by column name, so names and types have to agree in both. Tests that press keys
 * show and focus the box first, and those that open the menu also wait until the window is
 * exposed. The clipboard outlives each test, so it is set or cleared before it is relied on.
 */
#include "send_box/send_box.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace pelorin;

// Qt Test finds the private slots through the meta-object and runs each one once per row of its
// _data partner, or once when it has none. Each test builds its own box, so no text or option
// carries over.
class tst_SendBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLargeTextIsKeptExactlyButNotLaidOut_data();
    void aLargeTextIsKeptExactlyButNotLaidOut();
    void aPastedLargeTextGoesInWhereTheCaretIs();
    void whileHiddenTypingEnterAndCopyStillWork();
    void aKeyWithACharacterIsReportedBeforeTheBoxTakesIt_data();
    void aKeyWithACharacterIsReportedBeforeTheBoxTakesIt();
    void theContextMenuOpensFromTheKeyboardWithTheSendOptions_data();
    void theContextMenuOpensFromTheKeyboardWithTheSendOptions();
    void eachMenuItemSetsItsOptionAndTheBoxSaysSo_data();
    void eachMenuItemSetsItsOptionAndTheBoxSaysSo();
    void upAndDownStepThroughThisRunsSends();
    void theMenusPasteAndCopyOfALargeTextGoThroughTheBox();
    void aLargeTextsSummaryShowsItsLengthWholeAndEveryEdit_data();
    void aLargeTextsSummaryShowsItsLengthWholeAndEveryEdit();
};

namespace {

// The box's context menu, opened by `key`; null when none opened.
QMenu *openMenu(SendBox &box, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // keyClick delivers the key before it returns, so a menu the box opened is already the active
    // popup on the next line. The menu is still open afterwards: the caller closes it before
    // sending the box more keys.
    QTest::keyClick(&box, key, modifiers);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QAction *item(QMenu *menu, const QString &name)
{
    // Looks the action up by object name, not by its visible label. A null menu gives a null
    // action, so callers need only one check for "no menu" and "no such item".
    return menu ? menu->findChild<QAction *>(name) : nullptr;
}

} // namespace

void tst_SendBox::aLargeTextIsKeptExactlyButNotLaidOut_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("summary");
    QTest::newRow("short") << qsizetype(12) << false;
    // The limit is inclusive: exactly LargeText characters are still laid out, and one more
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
    // A filler outside ASCII and two distinct end characters make a lost, cut or converted text
    // differ from the original. Writing both ends needs a size of at least 2; the smallest row has
    // 12.
    QString text(size, u'\u00e9');
    text[0] = u'<';
    text[size - 1] = u'>';
    box.setText(text);
    QVERIFY(box.text() == text);
    QCOMPARE(box.showsSummary(), summary);
    // What the line edit lays out: the text itself, or nothing at all.
    QCOMPARE(box.displayText().size(), summary ? 0 : size);
    if (summary) {
        QVERIFY(box.summary().startsWith(u'<'));
        // The count is formatted with the default locale, grouping included, so 10 MiB reads
        // 10,485,760 in an English one and the check holds in others too.
        QVERIFY(box.summary().contains(QLocale().toString(qlonglong(size))));
    }
    // grab() renders the box although it was never shown, so painting runs with the summary as
    // well as without it.
    QVERIFY(!box.grab().isNull());

    // A short text has to bring the normal display back, whichever mode the row left the box in.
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
    // Between the two brackets, so a paste at either end would give a different text.
    box.setCursorPosition(1);
    const QString big(3 * SendBox::LargeText, u'x');
    QGuiApplication::clipboard()->setText(big);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(box.showsSummary());
    QVERIFY(box.text() == u'[' + big + u']');
    QCOMPARE(box.displayText(), QString());
    // The caret counts in the hidden text, not in the empty display: one bracket plus all that was
    // pasted.
    QCOMPARE(box.cursorPosition(), 1 + big.size());

    // Over a selection, the selection gives way.
    box.setSelection(0, 2);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // The selection took "[" and the first x, so the old text keeps its other big.size() - 1
    // characters and the "]". With the new paste in front, that makes 2 * big.size() in all.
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
    // Return emits the signal and adds no character; only "z!" is new.
    QCOMPARE(box.text(), big + QStringLiteral("z!"));
    QCOMPARE(returnPressed.count(), 1);

    // Emptied first, so that a text left from an earlier copy cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    // Nothing is selected here, and Ctrl+C is expected to copy the whole hidden text.
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text() == box.text());

    // Replacing or deleting a selection of it.
    box.setSelection(1, int(big.size()));
    QTest::keyClick(&box, Qt::Key_Q);
    // The text was all y followed by "z!". Selecting big.size() characters from index 1 covers the
    // other y's and the z, so the first y and the "!" remain around the typed q. Three characters
    // are under the limit, so the summary ends too.
    QCOMPARE(box.text(), QStringLiteral("yq!"));
    QVERIFY(!box.showsSummary());
    box.setText(big);
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QString());

    box.setText(big);
    // clear() empties the box without a key press, a different way out of the summary than the
    // Backspace above.
    box.clear();
    QVERIFY(!box.showsSummary());
}

void tst_SendBox::aKeyWithACharacterIsReportedBeforeTheBoxTakesIt_data()
{
    QTest::addColumn<int>("key");
    // Qt Test requires a row value to have exactly its column's type, so the rows wrap a single
    // modifier in Qt::KeyboardModifiers instead of passing the bare enumerator.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("keyAscii"); // 0: not reported
    QTest::addColumn<QString>("after");

    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 13 << "ab";
    QTest::newRow("Enter on the keypad")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 13 << "ab";
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << 13 << "ab";
    // The code is that of the character and not of the key: without Shift, Key_X types a small x,
    // 120, while Qt::Key_X itself is 88.
    QTest::newRow("a letter") << int(Qt::Key_X) << Qt::KeyboardModifiers() << int('x') << "abx";
    QTest::newRow("a digit") << int(Qt::Key_7) << Qt::KeyboardModifiers() << int('7') << "ab7";
    // Backspace counts as a key with a character: 8 is reported while the text is still "ab", and
    // only then does the b go.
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
    // Sender and receiver live in one thread, so the lambda runs inside the emit and reads the
    // text as it is at that moment. A queued connection would see it after the key.
    connect(&box, &SendBox::keyPressed, &box, [&](int code) {
        codes.append(code);
        textThen.append(box.text());
    });
    QTest::keyClick(&box, Qt::Key(key), modifiers);
    // Comparing whole lists also catches a key that is reported twice.
    QCOMPARE(codes, keyAscii == 0 ? QList<int>() : QList<int>{keyAscii});
    QCOMPARE(textThen, keyAscii == 0 ? QStringList() : QStringList{QStringLiteral("ab")});
    QCOMPARE(box.text(), after);
}

void tst_SendBox::theContextMenuOpensFromTheKeyboardWithTheSendOptions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void tst_SendBox::theContextMenuOpensFromTheKeyboardWithTheSendOptions()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    SendBox box;
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QMenu *menu = openMenu(box, Qt::Key(key), modifiers);
    QVERIFY(menu);
    // The defaults: no line ending, no escapes.
    QAction *none = item(menu, QStringLiteral("send-line-ending-None"));
    // The null test comes first, so a missing item fails the check instead of crashing the test.
    QVERIFY(none && none->isCheckable() && none->isChecked());
    for (const char *name : {"LF", "CR", "CR LF"}) {
        // The object name ends in the ending's own name, including the space in "CR LF".
        QAction *ending = item(menu, QStringLiteral("send-line-ending-") + QLatin1String(name));
        QVERIFY2(ending && ending->isCheckable() && !ending->isChecked(), name);
    }
    QAction *escapes = item(menu, QStringLiteral("send-escapes"));
    QVERIFY(escapes && escapes->isCheckable() && !escapes->isChecked());
    // The line edit's own items are still there.
    QVERIFY(item(menu, QStringLiteral("edit-paste")));
    // Closed while the box still exists, so no popup stays active for the next test.
    menu->close();
}

void tst_SendBox::eachMenuItemSetsItsOptionAndTheBoxSaysSo_data()
{
    QTest::addColumn<QStringList>("items"); // triggered in turn
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("escapes");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("description");

    QTest::newRow("LF") << QStringList{"send-line-ending-LF"} << int(LineEnding::Lf) << false
                        << "LF"
                        << "LF is added to each send";
    QTest::newRow("CR") << QStringList{"send-line-ending-CR"} << int(LineEnding::Cr) << false
                        << "CR"
                        << "CR is added to each send";
    QTest::newRow("CR LF") << QStringList{"send-line-ending-CR LF"} << int(LineEnding::CrLf)
                           << false << "CR LF"
                           << "CR LF is added to each send";
    QTest::newRow("escapes") << QStringList{"send-escapes"} << int(LineEnding::None) << true
                             << "\\ esc"
                             << "escapes are on";
    // With both options on, the mark's parts are joined by a space and the description's by "; ".
    QTest::newRow("both") << QStringList{"send-line-ending-CR LF", "send-escapes"}
                          << int(LineEnding::CrLf) << true << "CR LF \\ esc"
                          << "CR LF is added to each send; escapes are on";
    // The line endings exclude each other, so None replaces LF, while escapes is a toggle that its
    // second trigger turns off again. Mark and description have to end up empty.
    QTest::newRow("and back to none") << QStringList{"send-line-ending-LF", "send-escapes",
                                                     "send-line-ending-None", "send-escapes"}
                                      << int(LineEnding::None) << false << ""
                                      << "";
}

void tst_SendBox::eachMenuItemSetsItsOptionAndTheBoxSaysSo()
{
    QFETCH(QStringList, items);
    QFETCH(int, ending);
    QFETCH(bool, escapes);
    QFETCH(QString, mark);
    QFETCH(QString, description);

    SendBox box;
    box.resize(303, 39);
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setText(QStringLiteral("typed"));
    // The reference image, with the default options. Size and text are set before it and stay the
    // same, so a later difference comes from the options.
    const QImage plain = box.grab().toImage();
    for (const QString &name : items) {
        QMenu *menu = openMenu(box, Qt::Key_Menu, {});
        QAction *action = item(menu, name);
        QVERIFY2(action, qPrintable(name));
        action->trigger();
        // trigger() runs the action without a click and leaves the menu open, so it is closed
        // before the next round opens one.
        menu->close();
    }
    QCOMPARE(int(box.options().lineEnding), ending);
    QCOMPARE(box.options().escapes, escapes);
    QCOMPARE(box.optionsMark(), mark);
    QCOMPARE(box.accessibleDescription(), description);
    // Shown without opening the menu: the mark is painted, and the text keeps clear of it.
    const QImage now = box.grab().toImage();
    // This works both ways: a mark has to change the picture, and going back to the defaults has
    // to restore it exactly.
    QCOMPARE(now != plain, !mark.isEmpty());
    const int room = box.textMargins().right();
    // The right margin is strictly wider than the mark, which leaves a gap between the two, and is
    // zero when there is no mark.
    QVERIFY(mark.isEmpty() ? room == 0 : room > box.fontMetrics().horizontalAdvance(mark));
    QCOMPARE(box.text(), QStringLiteral("typed"));
}

void tst_SendBox::upAndDownStepThroughThisRunsSends()
{
    SendBox box;
    box.show();
    box.setFocus();
    for (const char *sent : {"one", "two", "three"})
        box.rememberSent(QString::fromLatin1(sent));
    // What is in the box at the first Up is what Down returns to after the newest send.
    box.setText(QStringLiteral("draft"));
    QStringList seen;
    // Three sends, but four steps each way: the fourth Up stays at "one" and the fourth Down stays
    // at "draft".
    const std::pair<Qt::Key, const char *> steps[] = {
        {Qt::Key_Up, "three"},   {Qt::Key_Up, "two"},     {Qt::Key_Up, "one"},
        {Qt::Key_Up, "one"},     {Qt::Key_Down, "two"},   {Qt::Key_Down, "three"},
        {Qt::Key_Down, "draft"}, {Qt::Key_Down, "draft"},
    };
    for (const auto &[key, expected] : steps) {
        QTest::keyClick(&box, key);
        QCOMPARE(box.text(), QString::fromLatin1(expected));
        QCOMPARE(box.cursorPosition(), box.text().size()); // ready to go on typing
    }
    // A large text comes back whole, and still not laid out.
    const QString big(2 * SendBox::LargeText, u'b');
    box.rememberSent(big);
    // Emptied so that the draft set aside by Up is the empty text, which the Down below has to
    // bring back, ending the summary.
    box.clear();
    QTest::keyClick(&box, Qt::Key_Up);
    QVERIFY(box.text() == big);
    QVERIFY(box.showsSummary());
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.text(), QString());
    QVERIFY(!box.showsSummary());
}

// Pasting a large text the line edit's way would lay it out; copying a hidden text its way
// would copy nothing.
void tst_SendBox::theMenusPasteAndCopyOfALargeTextGoThroughTheBox()
{
    SendBox box;
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QString big(3 * SendBox::LargeText, u'p');
    // Set before the menu opens, because the paste item is expected to be enabled in it.
    QGuiApplication::clipboard()->setText(big);
    QMenu *menu = openMenu(box, Qt::Key_Menu, {});
    QAction *paste = item(menu, QStringLiteral("edit-paste"));
    QVERIFY(paste && paste->isEnabled());
    paste->trigger();
    menu->close();
    QVERIFY(box.text() == big);
    QVERIFY(box.showsSummary());

    QGuiApplication::clipboard()->clear();
    menu = openMenu(box, Qt::Key_F10, Qt::ShiftModifier);
    QAction *copy = item(menu, QStringLiteral("edit-copy"));
    // A plain line edit disables Copy when nothing is selected; here it has to be enabled and take
    // the whole text.
    QVERIFY(copy && copy->isEnabled());
    copy->trigger();
    menu->close();
    QVERIFY(QGuiApplication::clipboard()->text() == big);
}

void tst_SendBox::aLargeTextsSummaryShowsItsLengthWholeAndEveryEdit_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("options"); // the mark takes room at the end as well
    QTest::newRow("just large") << SendBox::LargeText + 1 << false;
    // Eight digits plus their separators, next to the mark, leave the least room for the start and
    // end of the text.
    QTest::newRow("12 million, with a mark") << qsizetype(12'345'678) << true;
}

// The length is the one thing the summary promises: it is painted whole, and a character typed
// at the end or in the middle changes what is shown.
void tst_SendBox::aLargeTextsSummaryShowsItsLengthWholeAndEveryEdit()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, options);

    SendBox box;
    box.resize(303, 39); // the window's send box
    box.show();
    box.setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    if (options) {
        box.setLineEnding(LineEnding::CrLf);
        box.setEscapes(true);
    }
    QString text(size, u'm');
    text[0] = u'<';
    box.setText(text);
    QVERIFY(box.showsSummary());

    const SendBox::SummaryLayout layout = box.summaryLayout();
    QVERIFY(layout.length.contains(QLocale().toString(qlonglong(size))));
    // At least as wide as the full string in the box's font, so no digit is cut off.
    QVERIFY(layout.lengthRect.width() >= box.fontMetrics().horizontalAdvance(layout.length));
    QVERIFY(box.rect().contains(layout.lengthRect));
    // The piece from the text's end stops before the length begins, so neither is painted over the
    // other.
    QVERIFY(layout.endRect.right() < layout.lengthRect.left());
    QVERIFY(layout.start.startsWith(u'<'));
    QVERIFY(!layout.end.isEmpty());
    if (options) // the length and the mark do not overlap
        QVERIFY(layout.lengthRect.right() < box.width() - box.textMargins().right());

    QImage before = box.grab().toImage();
    box.setCursorPosition(int(box.text().size()));
    QTest::keyClick(&box, Qt::Key_Z); // at the end
    QImage after = box.grab().toImage();
    QVERIFY(after != before);
    QVERIFY(box.summaryLayout().end.endsWith(u'z'));

    // The picture with the z becomes the reference for the second edit.
    before = after;
    box.setCursorPosition(int(box.text().size() / 2));
    // The start and end pieces look the same after this edit, so the count is what has to change
    // the picture.
    QTest::keyClick(&box, Qt::Key_M); // in the middle, a character like its neighbours
    QVERIFY(box.grab().toImage() != before);
    // Two characters were typed since the text was set: 12,345,678 has become 12,345,680.
    QVERIFY(box.summaryLayout().length.contains(QLocale().toString(qlonglong(size + 2))));
}

// Creates the QApplication that widgets need. The .moc is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(tst_SendBox)
#include "tst_send_box.moc"
