#include "log/message_log.h"
#include "log_view/log_clipboard_data.h"
#include "log_view/log_rows.h"
#include "log_view/message_log_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count; its allocator keeps mallinfo2() at zero.
extern "C" std::size_t
__sanitizer_get_current_allocated_bytes(); // NOLINT(bugprone-reserved-identifier)
#endif

using namespace pelorin;

namespace {

constexpr qsizetype Chunk = MessageLog::ChunkSize;

// Bytes the heap has handed out and not had back, large blocks included.
qsizetype heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return qsizetype(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qsizetype(info.uordblks) + qsizetype(info.hblkhd);
#endif
}

// A log with a budget of five chunks (it holds three or four) that has been written past its
// budget, so that it begins with the dropped-characters line; `last` is its last entry.
struct Fixture
{
    explicit Fixture(const QString &last)
        : log(5 * Chunk)
        , rows(log)
    {
        fillTo(6 * Chunk);
        log.AppendEntry(last);
    }

    void fillTo(qsizetype end)
    {
        const QString line = QString(1000, u'y') + u'\n';
        while (log.endPosition() < end)
            log.AppendEntry(QStringLiteral("p: %1 ").arg(entries++) + line);
    }

    MessageLog log;
    LogRows rows;
    int entries = 0;
};

} // namespace

class tst_LogClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCopyKeepsItsTextAfterItsLinesGaveWay_data();
    void aCopyKeepsItsTextAfterItsLinesGaveWay();
    void selectAllAndCopyBuildNoTextAndHoldNoCopy();
    void onlyPlainTextIsOffered();
};

void tst_LogClipboard::aCopyKeepsItsTextAfterItsLinesGaveWay_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("fromHeader"); // the copy's start in the dropped-characters line, or -1
    QTest::addColumn<qsizetype>("fromEnd"); // else its start, counted back from the end
    QTest::addColumn<qsizetype>("toEnd");   // its end, counted back from the end
    QTest::addColumn<QString>("tail");      // what the copy ends with, as it leaves

    const QString keptByte(QChar(u'\xdc80'));
    QTest::newRow("everything") << QStringLiteral("last") << 0 << qsizetype(0) << qsizetype(0)
                                << QStringLiteral("\r\nlast");
    QTest::newRow("from inside the dropped-characters line")
        << QStringLiteral("last") << 5 << qsizetype(0) << qsizetype(2) << QStringLiteral("\r\nla");
    QTest::newRow("across chunks, ending in the last one")
        << QStringLiteral("last") << -1 << 2 * Chunk + 7 << qsizetype(1)
        << QStringLiteral("\r\nlas");
    QTest::newRow("a kept byte and wide text")
        << QStringLiteral("\u20ac ") + keptByte + QStringLiteral("!") << -1 << Chunk / 2
        << qsizetype(0) << QStringLiteral("\u20ac \ufffd!");
}

// The copy is taken, the log writes on until the copied lines have given way and their chunks
// would have been written over, and then a program reads the copy.
void tst_LogClipboard::aCopyKeepsItsTextAfterItsLinesGaveWay()
{
    QFETCH(QString, last);
    QFETCH(int, fromHeader);
    QFETCH(qsizetype, fromEnd);
    QFETCH(qsizetype, toEnd);
    QFETCH(QString, tail);

    Fixture f(last);
    const qsizetype count = f.rows.characterCount();
    QVERIFY(f.rows.hasHeader());
    const qsizetype from = fromHeader >= 0 ? fromHeader : count - fromEnd;
    const qsizetype to = count - toEnd;
    QString expected = f.rows.textRange(from, to);
    expected.chop(tail.size());
    expected += tail;

    const LogClipboardData copy(f.rows, from, to);
    const qsizetype copiedEnd = f.log.endPosition();
    f.fillTo(f.log.endPosition() + 8 * Chunk);
    QVERIFY(f.log.beginPosition() > copiedEnd);
    QCOMPARE(copy.textBuilds(), 0);
    QCOMPARE(copy.size(), to - from);
    QVERIFY(copy.text() == expected);
    QVERIFY(QString::fromUtf8(copy.data(QStringLiteral("text/plain"))) == expected);
    QCOMPARE(copy.textBuilds(), 2);
}

// Select All and Copy in a full log hand the clipboard the log's own storage: the heap grows by
// no more than a small part of the text, and no text is built until a program asks for it.
void tst_LogClipboard::selectAllAndCopyBuildNoTextAndHoldNoCopy()
{
    Fixture f(QStringLiteral("last"));
    MessageLogView view(&f.log);
    const QString whole = f.log.text();
    // Once, so that what the first keys load (fonts, key maps) is not counted.
    view.setSelection(0, 4);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    view.setCursorPosition(0);
    QGuiApplication::clipboard()->clear();

    const qsizetype before = heapInUse();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const qsizetype grown = heapInUse() - before;
    QVERIFY2(grown < whole.size() / 16, qPrintable(QStringLiteral("%1 bytes").arg(grown)));

    const auto *copy = qobject_cast<const LogClipboardData *>(
        QGuiApplication::clipboard()->mimeData());
    QVERIFY(copy);
    QCOMPARE(copy->textBuilds(), 0);
    QCOMPARE(copy->size(), whole.size());

    f.fillTo(f.log.endPosition() + 8 * Chunk);
    QVERIFY(QGuiApplication::clipboard()->text() == whole);
    QCOMPARE(copy->textBuilds(), 1);
}

void tst_LogClipboard::onlyPlainTextIsOffered()
{
    Fixture f(QStringLiteral("last"));
    const LogClipboardData copy(f.rows, 0, 10);
    QCOMPARE(copy.formats(), QStringList{QStringLiteral("text/plain")});
    QVERIFY(copy.hasText());
    QVERIFY(!copy.hasHtml());
    QVERIFY(copy.data(QStringLiteral("text/html")).isEmpty());
    QCOMPARE(copy.textBuilds(), 0);
}

QTEST_MAIN(tst_LogClipboard)
#include "tst_log_clipboard.moc"
