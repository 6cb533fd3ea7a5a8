/*
 * Checks the log view's Hex display, in which a status line stays as text and an entry becomes a
 * label row with its byte count, followed by rows of sixteen bytes. Tests fill a MessageLog,
 * switch the view to Hex and compare its text, clipboard or accessible text with an expected dump.
 * checkLinesAgree then tests that line numbers and positions map to each other. Most tests build
 * their own Fixture, so the system clipboard is the only state that outlives one.
 */
#include "log/message_log.h"
#include "log_view/hex_lines.h"
#include "log_view/message_log_view.h"
#include "support/menu_actions.h"
#include "text/hex_dump.h"
#include "text/kept_bytes.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>

#include <memory>

using namespace pelorin;

namespace {

const QString Peer = QStringLiteral("127.0.0.1: ");

// The rows an entry of `bytes` shows in Hex, parted by CR LF as the view's text.
QString dumpOf(const QString &label, const QByteArray &bytes)
{
    QStringList rows{label + HexLines::byteCountText(bytes.size())};
    rows += HexDump::rows(bytes);
    return rows.join(QStringLiteral("\r\n"));
}

// Every line read alone is the text read whole, and positions and lines agree.
void checkLinesAgree(const LogLines &lines)
{
    QStringList joined;
    // Starts at firstLine(), not 0, as a log that has dropped its oldest text may no longer begin
    // there. A failed QCOMPARE leaves only this helper, and the calling test runs on.
    for (qsizetype line = lines.firstLine(); line < lines.endLine(); ++line) {
        QCOMPARE(lines.lineOf(lines.lineStart(line)), line);
        // The position at a line's end still belongs to that line, not to the one after it.
        QCOMPARE(lines.lineOf(lines.lineEnd(line)), line);
        joined.append(lines.lineText(line));
    }
    QCOMPARE(lines.textRange(lines.beginPosition(), lines.endPosition()),
             joined.join(QStringLiteral("\r\n")));
}

struct Fixture
{
    Fixture()
        : view(&log)
    {
        view.resize(600, 300);
    }
    QAction *hexAction()
    {
        // Each call builds a new menu and deletes the last one, so an action got earlier must not
        // be used after a second call. A new menu also shows the current checked state.
        menu.reset(view.createContextMenu(nullptr));
        return menuAction(menu.get(), QStringLiteral("hex"));
    }
    QString shown() const { return view.textRange(0, view.characterCount()); }

    // The view holds a pointer to the log, so the log is declared first: it is built before the
    // view and destroyed after it.
    MessageLog log;
    MessageLogView view;
    std::unique_ptr<QMenu> menu;
};

} // namespace

class TestLogHex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anEntryShowsAsItsLabelRowAndSixteenBytesARow_data()
    {
        QTest::addColumn<QString>("text"); // as the log keeps it
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes"); // as they went on the wire

        const auto received = int(EntryKind::Received);
        QTest::newRow("empty") << QString() << received << QByteArray();
        QTest::newRow("one byte") << QStringLiteral("A") << received << QByteArray("A");
        // Lengths around the row's width: 16 fills one row, 17 puts one byte on a second, and 33
        // needs a third. Past 26 bytes the letters start again at 'a'.
        for (int n : {15, 16, 17, 33}) {
            QString text;
            QByteArray bytes;
            for (int i = 0; i < n; ++i) {
                text += QLatin1Char(char('a' + i % 26));
                bytes += char('a' + i % 26);
            }
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(n)))
                << text << received << bytes;
        }
        QString kept;
        // Each unit stands for one raw byte, so the dump must show 80 and FF themselves, not a
        // UTF-8 encoding of the units.
        kept += QChar(keptByteUnit(0x80));
        kept += QChar(keptByteUnit(0xFF));
        QTest::newRow("kept bytes") << kept << received << QByteArray("\x80\xFF", 2);
        // Two, three and four bytes in UTF-8: nine in the dump, though the text has only four
        // UTF-16 units.
        QTest::newRow("multibyte characters")
            << QStringLiteral("é€😀") << received << QStringLiteral("é€😀").toUtf8();
        // A sent text after its escapes and line ending: an MQTT CONNACK and CR LF.
        const QString sent = QString::fromLatin1("\x20\x02\x00\x00\r\n", 6);
        QTest::newRow("sent text with escapes")
            << sent << int(EntryKind::Sent) << QByteArray("\x20\x02\x00\x00\r\n", 6);
    }
    void anEntryShowsAsItsLabelRowAndSixteenBytesARow()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        Fixture f;
        f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
        f.log.AppendEntry(Peer, text, EntryKind(kind));
        f.view.setShowHex(true);
        QCOMPARE(f.shown(),
                 QStringLiteral("Connection Status: Connected\r\n") + dumpOf(Peer, bytes));
        checkLinesAgree(f.view.rows().lines());
    }

    void theLabelRowSaysTheByteCount()
    {
        QCOMPARE(HexLines::byteCountText(1), QStringLiteral("(1 byte)"));
        QCOMPARE(HexLines::byteCountText(4), QStringLiteral("(4 bytes)"));
        Fixture f;
        f.log.AppendEntry(Peer, QString::fromLatin1("\x20\x02\x00\x00", 4));
        f.view.setShowHex(true);
        // The offset, two spaces and four byte pairs take 21 characters, and 39 spaces pad them to
        // column 60, where the character column starts. The space before the dots is byte 0x20
        // itself; the dots are 02, 00 and 00.
        QCOMPARE(f.shown(), QStringLiteral("\r\n127.0.0.1: (4 bytes)\r\n00000000  20 02 00 00")
                                + QString(60 - 21, QLatin1Char(' ')) + QStringLiteral(" ..."));
    }

    void copyAndCopyAsEscapesGiveTheDumpAndTheBytes()
    {
        Fixture f;
        f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
        f.log.AppendEntry(Peer, QString::fromLatin1("\x20\x02\x00\x00", 4));
        f.log.AppendEntry(Peer, QStringLiteral("0123456789abcdefXY"));
        f.hexAction()->trigger();
        QVERIFY(f.view.showsHex());
        f.view.selectAll();
        f.view.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), f.shown());
        f.view.copyAsEscapes();
        QString both = QStringLiteral("\\x20\\x02\\x00\\x00");
        // The status line adds no bytes, and the two entries' bytes follow each other with nothing
        // between. toUpper() also turns the "\x" prefix into "\X", which the replace below puts
        // back.
        for (char c : QByteArray("0123456789abcdefXY"))
            both += QStringLiteral("\\x%1").arg(int(uchar(c)), 2, 16, QLatin1Char('0')).toUpper();
        both.replace(QStringLiteral("\\X"), QStringLiteral("\\x"));
        QCOMPARE(QGuiApplication::clipboard()->text(), both);

        // The second row of the last entry alone: its two bytes.
        const LogLines &lines = f.view.rows().lines();
        const qsizetype last = lines.endLine() - 1;
        // Eighteen bytes make a full row and one of two, so counting back the last row's length
        // from the end selects just the row of X and Y.
        f.view.setSelection(f.view.characterCount() - lines.lineLength(last),
                            f.view.characterCount());
        f.view.copyAsEscapes();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\\x58\\x59"));
    }

    void theAccessibleTextIsTheDump()
    {
        Fixture f;
        f.log.AppendEntry(Peer, QString::fromLatin1("\x20\x02\x00\x00", 4));
        QVERIFY(!f.view.accessibleWindow().text().contains(QStringLiteral("20 02 00 00")));
        f.view.setShowHex(true);
        QVERIFY(f.view.accessibleWindow().text().contains(QStringLiteral("20 02 00 00")));
        f.view.setShowHex(false);
        // Back in text, the accessible window shows control characters as their visible symbols:
        // NUL as U+2400 and 0x02 as U+2402.
        QCOMPARE(f.view.accessibleWindow().text(),
                 f.log.text().replace(QChar(0), QChar(0x2400)).replace(QChar(2), QChar(0x2402)));
    }

    void entriesArrivingWhileOnShow()
    {
        Fixture f;
        f.view.setShowHex(true);
        for (int i = 0; i < 200; ++i) {
            if (i % 7 == 0)
                f.log.AppendStatus(QStringLiteral("Connection Status: %1").arg(i));
            else
                f.log.AppendEntry(Peer, QString(i, QLatin1Char('x')));
        }
        // 199 is no multiple of 7, so the last append is an entry of 199 bytes, and its label
        // shows that all the rows have arrived. The check is retried while events run, so the view
        // may catch up later.
        QTRY_VERIFY(f.shown().contains(QStringLiteral("127.0.0.1: (199 bytes)")));
        checkLinesAgree(f.view.rows().lines());
        QCOMPARE(f.view.rowCount(), f.view.rows().lines().lineCount());
    }

    void aLogThatGaveWayShowsWhatItHolds()
    {
        // 400 entries of 300 to 349 characters come to about 130,000, roughly twice this limit, so
        // the oldest must go.
        MessageLog log(64 * 1024);
        MessageLogView view(&log);
        view.setShowHex(true);
        for (int i = 0; i < 400; ++i) {
            log.AppendEntry(Peer, QString(300 + i % 50, QLatin1Char('y')));
            // Lets the view handle events between appends, so that rows are dropped while it
            // already shows some.
            if (i % 50 == 0)
                QTest::qWait(20);
        }
        QTest::qWait(50);
        QVERIFY(log.droppedChars() > 0);
        checkLinesAgree(view.rows().lines());
        // The last entry has 349 bytes, which leaves 13 on its final row, so its character column
        // ends in more than these seven letters.
        QVERIFY(view.textRange(0, view.characterCount()).endsWith(QStringLiteral("yyyyyyy")));
    }

    void turnedOffTheLogReadsAsTextAgain()
    {
        Fixture f;
        f.log.AppendStatus(QStringLiteral("Connection Status: Connected"));
        f.log.AppendEntry(Peer, QStringLiteral("hello\r\nworld"));
        const QString text = f.shown();
        // Position 5 lies in the status line, ahead of any dumped entry, so neither switch should
        // move the caret.
        f.view.setCursorPosition(5);
        f.view.setShowHex(true);
        QVERIFY(f.shown() != text);
        QCOMPARE(f.view.cursorPosition(), 5); // a status line's character is the same
        f.view.setShowHex(false);
        QCOMPARE(f.shown(), text);
        QCOMPARE(f.view.cursorPosition(), 5);
        QCOMPARE(f.view.rowCount(), f.log.lineCount());
        QVERIFY(!f.hexAction()->isChecked());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here too.
QTEST_MAIN(TestLogHex)
#include "tst_log_hex.moc"
