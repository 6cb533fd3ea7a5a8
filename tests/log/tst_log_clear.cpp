#include "log/message_log.h"

#include <QSignalSpy>
#include <QTest>

using namespace pelorin;

// Clear: the log, its lines, its entries and the dropped-characters line go, the storage goes
// back, and the log appends as a fresh one; a copy taken before still reads what it copied.
class tst_LogClear final : public QObject
{
    Q_OBJECT

private slots:
    void theLogAppendsAfreshAfterClear_data();
    void theLogAppendsAfreshAfterClear();
    void viewsAreToldBeforeAndAfter();
    void theStorageGoesBack();
    void aCopyTakenBeforeStillReadsWhatItCopied();
};

void tst_LogClear::theLogAppendsAfreshAfterClear_data()
{
    QTest::addColumn<qsizetype>("budget");
    QTest::addColumn<char>("next"); // 'S' a status, 'E' an error, 'R' received data
    QTest::addColumn<QString>("expected");
    const QString status = QStringLiteral("Connection Status: Listening...");
    QTest::newRow("a status has no line break before it")
        << MessageLog::DefaultBudget << 'S' << status;
    QTest::newRow("an error has CR LF before it")
        << MessageLog::DefaultBudget << 'E'
        << QStringLiteral("\r\nConnection Status: [Error 7] x!");
    QTest::newRow("received data has CR LF before it")
        << MessageLog::DefaultBudget << 'R' << QStringLiteral("\r\npeer: a\r\nb");
    QTest::newRow("after the log gave way, no dropped-characters line")
        << qsizetype(300) << 'S' << status;
}

void tst_LogClear::theLogAppendsAfreshAfterClear()
{
    QFETCH(qsizetype, budget);
    QFETCH(char, next);
    QFETCH(QString, expected);
    MessageLog log(budget);
    for (int i = 0; i < 50; ++i) {
        log.AppendStatus(QStringLiteral("Connection Status: Connecting..."));
        log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("some data %1\r\nmore").arg(i));
    }
    QCOMPARE(log.droppedChars() > 0, budget < 1000);
    log.clear();
    QVERIFY(log.isEmpty());
    QCOMPARE(log.text(), QString());
    QCOMPARE(log.droppedLine(), QString());
    QCOMPARE(log.droppedChars(), 0);
    QCOMPARE(log.lineCount(), 1);
    QCOMPARE(log.firstLine(), 0);
    QCOMPARE(log.longestLine(), 0);
    QCOMPARE(log.endEntry(), 0);
    QCOMPARE(log.entryTimes().size(), 0);
    QCOMPARE(log.lineEntry(0).entry, -1);
    const MessageLog fresh(budget);
    QCOMPARE(log.bytesCounted(), fresh.bytesCounted());
    // A chunk the storage workers were making ahead goes once it is made.
    QTRY_COMPARE(log.memoryUsed(), fresh.memoryUsed());

    switch (next) {
    case 'S': log.AppendStatus(QStringLiteral("Connection Status: Listening...")); break;
    case 'E': log.AppendEntry(QStringLiteral("Connection Status: [Error 7] x!")); break;
    default: log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("a\r\nb")); break;
    }
    QCOMPARE(log.text(), expected);
    QCOMPARE(log.beginPosition(), 0);
    QCOMPARE(log.endPosition(), expected.size());
    QCOMPARE(log.firstEntry(), 0);
    QCOMPARE(log.endEntry(), 1);
    const qsizetype firstLine = next == 'S' ? 0 : 1;
    QVERIFY(log.entryTime(firstLine) >= 0);
    QVERIFY(log.lineEntry(firstLine).first);
    if (next == 'R')
        QCOMPARE(log.entryBytes(0), QByteArray("a\r\nb"));
}

void tst_LogClear::viewsAreToldBeforeAndAfter()
{
    MessageLog log;
    log.AppendStatus(QStringLiteral("one"));
    log.AppendEntry(QStringLiteral("peer: "), QStringLiteral("two"));
    QString textBefore;
    qsizetype sizeAfter = -1;
    connect(&log, &MessageLog::aboutToClear, this, [&] { textBefore = log.text(); });
    connect(&log, &MessageLog::cleared, this, [&] { sizeAfter = log.size(); });
    QSignalSpy appended(&log, &MessageLog::appended);
    QSignalSpy dropped(&log, &MessageLog::dropped);
    log.clear();
    QCOMPARE(textBefore, QStringLiteral("one\r\npeer: two"));
    QCOMPARE(sizeAfter, 0);
    QCOMPARE(appended.count(), 0);
    QCOMPARE(dropped.count(), 0); // nothing gave way: it was cleared
}

void tst_LogClear::theStorageGoesBack()
{
    // Several chunks, narrow and wide, past the size from which storage is made ready ahead, and
    // a budget they reach, so that chunks were kept for reuse as well.
    const qsizetype budget = 8 * MessageLog::ChunkSize;
    MessageLog log(budget);
    const QString narrow(MessageLog::ChunkSize / 2, u'n');
    const QString wide(MessageLog::ChunkSize / 2, QChar(0x20AC));
    for (int i = 0; i < 24; ++i)
        log.AppendEntry(QStringLiteral("peer: "), i % 3 == 2 ? wide : narrow);
    QVERIFY(log.droppedChars() > 0);
    QVERIFY(log.memoryUsed() > budget / 2);
    const qsizetype allocated = log.chunksAllocated();

    log.clear();
    // A block the storage workers were making goes once it is made.
    const MessageLog fresh(budget);
    QTRY_COMPARE(log.memoryUsed(), fresh.memoryUsed());
    QCOMPARE(log.bytesCounted(), fresh.bytesCounted());

    // It fills again as a fresh log, taking fresh storage.
    for (int i = 0; i < 4; ++i)
        log.AppendEntry(QStringLiteral("peer: "), narrow);
    QCOMPARE(log.droppedChars(), 0);
    QCOMPARE(log.size(), 4 * (8 + narrow.size()));
    QVERIFY(log.chunksAllocated() > allocated);
    QVERIFY(log.memoryUsed() <= budget);
}

void tst_LogClear::aCopyTakenBeforeStillReadsWhatItCopied()
{
    MessageLog log;
    const QString narrow = QStringLiteral("narrow text ") + QString(MessageLog::ChunkSize, u'x');
    const QString wide = QStringLiteral("wide \u20ac text");
    log.AppendEntry(QStringLiteral("peer: "), narrow);
    log.AppendEntry(QStringLiteral("peer: "), wide);
    const QString before = log.text();
    const std::vector<MessageLog::HeldPiece> copy = log.hold(0, log.endPosition());
    log.clear();
    // New text, which would land in the storage the copy holds if the log reused it.
    for (int i = 0; i < 3; ++i)
        log.AppendEntry(QStringLiteral("peer: "), QString(MessageLog::ChunkSize, u'y'));
    QString pasted;
    for (const MessageLog::HeldPiece &piece : copy)
        piece.appendTo(pasted);
    QCOMPARE(pasted, before);
}

QTEST_MAIN(tst_LogClear)
#include "tst_log_clear.moc"
