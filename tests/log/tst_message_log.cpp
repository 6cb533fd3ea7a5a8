#include "log/message_log.h"
#include "log/storage_reserve.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <set>

using namespace pelorin;

class tst_MessageLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendsFollowTheEmptyLogRule_data();
    void appendsFollowTheEmptyLogRule();
    void linesSplitAtLineBreaksOfAnyEntry();
    void slicesCrossChunkBoundaries();
    void oldestWholeLinesGiveWayPastTheBudget();
    void aSingleLineLargerThanTheBudgetKeepsItsTail();
    void everyAppendIsSignalled();
    void anEntryInTwoPiecesIsTheSameAsOne();
    void lineBreaksAreFoundAtEveryOffset();
    void chunksThatGaveWayAreReused();
    void heldTextOutlivesItsLinesAndItsStorageIsNotReused_data();
    void heldTextOutlivesItsLinesAndItsStorageIsNotReused();
    void randomAppendsKeepTheExactText();
    void textBeyondLatin1KeepsEveryCharacter();
    void storageIsMadeReadyAheadAsAsked();
};

// Each row: a sequence of operations ('S' for AppendStatus, 'E' for AppendEntry) with their texts,
// and the log's text afterwards.
void tst_MessageLog::appendsFollowTheEmptyLogRule_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("status on empty log has no leading break")
        << "S" << QStringList{"Connection Status: Connecting..."}
        << "Connection Status: Connecting...";
    QTest::newRow("status then status")
        << "SS"
        << QStringList{"Connection Status: Connecting...",
                       "Connection Status: Socket disconnected."}
        << "Connection Status: Connecting...\r\nConnection Status: Socket disconnected.";
    QTest::newRow("entry on empty log starts with CR LF")
        << "E" << QStringList{"host: hi"} << "\r\nhost: hi";
    QTest::newRow("status after entry") << "ES" << QStringList{"a", "b"} << "\r\na\r\nb";
    QTest::newRow("empty entry text") << "E" << QStringList{"host: "} << "\r\nhost: ";
    QTest::newRow("empty status on empty log leaves it empty")
        << "SS" << QStringList{"", "x"} << "x";
    QTest::newRow("text with its own line breaks goes in unchanged")
        << "SE" << QStringList{"s", "peer: one\r\ntwo\nthree\r"}
        << "s\r\npeer: one\r\ntwo\nthree\r";
}

void tst_MessageLog::appendsFollowTheEmptyLogRule()
{
    QFETCH(QString, ops);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);

    MessageLog log;
    for (qsizetype i = 0; i < ops.size(); ++i) {
        if (ops.at(i) == u'S')
            log.AppendStatus(texts.at(i));
        else
            log.AppendEntry(texts.at(i));
    }
    QCOMPARE(log.text(), expected);
    QCOMPARE(log.size(), expected.size());
}

void tst_MessageLog::linesSplitAtLineBreaksOfAnyEntry()
{
    MessageLog log;
    log.AppendEntry(QStringLiteral("peer: one\r\ntwo\nthree\rfour"));
    // "", "peer: one", "two", "three\rfour": a lone CR does not end a line.
    QCOMPARE(log.lineCount(), 4);
    QCOMPARE(log.lineText(0), QString());
    QCOMPARE(log.lineText(1), QStringLiteral("peer: one"));
    QCOMPARE(log.lineText(2), QStringLiteral("two"));
    QCOMPARE(log.lineText(3), QStringLiteral("three\rfour"));
    QCOMPARE(log.longestLine(), 10);
    QCOMPARE(log.lineOf(0), 0);
    QCOMPARE(log.lineOf(log.lineStart(2)), 2);
    QCOMPARE(log.lineOf(log.lineStart(2) - 1), 1); // the LF belongs to the line before
    QCOMPARE(log.lineOf(log.endPosition()), 3);
}

void tst_MessageLog::slicesCrossChunkBoundaries()
{
    MessageLog log;
    QString reference;
    // Entries of odd sizes so that lines and line breaks straddle the storage's chunks.
    for (int i = 0; reference.size() < qsizetype{3} * 1024 * 1024; ++i) {
        const QString entry = QString(997 + (i * 7919) % 70001, QChar(u'a' + i % 26));
        log.AppendEntry(entry);
        reference += QStringLiteral("\r\n") + entry;
    }
    QCOMPARE(log.size(), reference.size());
    QVERIFY(log.text() == reference);
    for (qsizetype from :
         {qsizetype(0), qsizetype(1048575), qsizetype(1048576), qsizetype(2097000)})
        QCOMPARE(log.textRange(from, from + 3000), reference.mid(from, 3000));
    const qsizetype last = log.endLine() - 1;
    QCOMPARE(log.lineText(last), reference.mid(reference.lastIndexOf(u'\n') + 1));
}

void tst_MessageLog::oldestWholeLinesGiveWayPastTheBudget()
{
    MessageLog log(300);
    QSignalSpy dropped(&log, &MessageLog::dropped);
    QString all;
    for (int i = 0; i < 20; ++i) {
        const QString line = QStringLiteral("line %1 ").arg(i, 2, 10, QChar(u'0'));
        log.AppendStatus(line);
        all += (i ? QStringLiteral("\r\n") : QString()) + line;
    }
    QVERIFY(dropped.count() > 0);
    QVERIFY(log.bytesCounted() <= 300);
    QVERIFY(log.lineCount() > 1);
    QVERIFY(log.droppedChars() > 0);
    QCOMPARE(log.droppedChars() + log.size(), all.size());
    // What is kept starts at a line of its own and is exactly the tail of everything appended.
    const QString kept = all.mid(log.droppedChars());
    QVERIFY(kept.startsWith(QStringLiteral("line ")));
    const QString text = log.text();
    QCOMPARE(text, log.droppedLine() + QStringLiteral("\r\n") + kept);
    QVERIFY(text.startsWith(QStringLiteral("[%1 ").arg(log.droppedChars())));
    QCOMPARE(log.lineText(log.firstLine()), kept.left(kept.indexOf(u'\r')));
}

void tst_MessageLog::aSingleLineLargerThanTheBudgetKeepsItsTail()
{
    // Ten characters, and what one line and one entry's time take.
    MessageLog log(10 + LineIndex::BytesPerLine + LineIndex::BytesPerSegment
                   + MessageLog::BytesPerEntry);
    log.AppendStatus(QStringLiteral("0123456789abcdef"));
    QCOMPARE(log.size(), 10);
    QCOMPARE(log.droppedChars(), 6);
    QCOMPARE(log.lineText(log.firstLine()), QStringLiteral("6789abcdef"));
    QVERIFY(!log.isEmpty());
}

void tst_MessageLog::everyAppendIsSignalled()
{
    MessageLog log;
    QSignalSpy appended(&log, &MessageLog::appended);
    log.AppendStatus(QStringLiteral("a"));
    log.AppendEntry(QString());
    QCOMPARE(appended.count(), 2);
}

void tst_MessageLog::anEntryInTwoPiecesIsTheSameAsOne()
{
    MessageLog one;
    MessageLog two;
    QSignalSpy appended(&two, &MessageLog::appended);
    const QString data = QStringLiteral("line one\nline two\r\n") + QString(3000, u'x');
    one.AppendStatus(QStringLiteral("s"));
    two.AppendStatus(QStringLiteral("s"));
    one.AppendEntry(QStringLiteral("peer: ") + data);
    two.AppendEntry(QStringLiteral("peer: "), data);
    QCOMPARE(two.text(), one.text());
    QCOMPARE(two.lineCount(), one.lineCount());
    QCOMPARE(two.longestLine(), one.longestLine());
    QCOMPARE(appended.count(), 2); // once per operation, as for AppendEntry(QString)
}

// Line breaks at every position relative to the 16-character steps of the scan, and across the
// pieces of an entry.
void tst_MessageLog::lineBreaksAreFoundAtEveryOffset()
{
    QString text;
    QList<qsizetype> breaks;
    for (int i = 0; i < 200; ++i) {
        text += QString(i % 37, u'a');
        breaks.append(text.size());
        text += u'\n';
    }
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(15), qsizetype(16), qsizetype(17),
                          text.size() / 2}) {
        MessageLog log;
        log.AppendEntry(QStringView(text).first(cut), QStringView(text).sliced(cut));
        QCOMPARE(log.lineCount(), qsizetype(breaks.size()) + 2);
        for (qsizetype k = 0; k < breaks.size(); ++k)
            QCOMPARE(log.lineStart(k + 2), breaks.at(k) + 3); // after the CR LF, past the LF
        QCOMPARE(log.textRange(2, log.endPosition()), text);
    }
}

// Sixteen chunks of text through a log whose budget holds four: past its budget the log writes
// into the chunks that gave way instead of taking fresh storage for every new one.
void tst_MessageLog::chunksThatGaveWayAreReused()
{
    const qsizetype chunk = MessageLog::ChunkSize;
    MessageLog log(4 * chunk + chunk / 2); // room for the index and the times besides
    const QString line = QString(1000, u'y') + u'\n';
    int entries = 0;
    while (log.endPosition() < 16 * chunk) {
        log.AppendEntry(QStringLiteral("p: %1 ").arg(entries++) + line);
        QVERIFY(log.memoryUsed() <= log.budget());
    }
    QVERIFY(log.droppedChars() > 0);
    QVERIFY(log.size() >= 2 * chunk);
    // Four chunks, and one more that the storage workers may have made when the log was near its
    // budget.
    QVERIFY2(log.chunksAllocated() <= 5,
             qPrintable(QStringLiteral("%1 chunks allocated").arg(log.chunksAllocated())));
    const QString last = QStringLiteral("p: %1 ").arg(entries - 1);
    QVERIFY(log.text().endsWith(last + line));
    QCOMPARE(log.lineText(log.endLine() - 2), last + QString(1000, u'y'));
}

void tst_MessageLog::heldTextOutlivesItsLinesAndItsStorageIsNotReused_data()
{
    QTest::addColumn<QString>("after");
    // What comes next in the chunk the held text ends in: more Latin-1, or a character that has
    // the chunk change its storage to two bytes a character.
    QTest::newRow("narrow text after") << QStringLiteral("more");
    QTest::newRow("wide text after") << QStringLiteral("\u20ac wide");
}

// Text held from the log stays as it was while its lines give way and the log writes on, and the
// log takes fresh storage in place of the chunks held; once let go, the log reuses its own again.
void tst_MessageLog::heldTextOutlivesItsLinesAndItsStorageIsNotReused()
{
    QFETCH(QString, after);
    const qsizetype chunk = MessageLog::ChunkSize;
    MessageLog log(6 * chunk);
    const QString line = QString(1000, u'y') + u'\n';
    int entries = 0;
    const auto fillTo = [&](qsizetype end) {
        while (log.endPosition() < end)
            log.AppendEntry(QStringLiteral("p: %1 ").arg(entries++) + line);
    };
    fillTo(5 * chunk + chunk / 2);
    const qsizetype from = log.beginPosition() + 100;
    const qsizetype to = log.endPosition() - 10;
    const QString expected = log.textRange(from, to);
    std::vector<MessageLog::HeldPiece> pieces = log.hold(from, to);
    QVERIFY(pieces.size() >= 3); // across chunk boundaries
    log.AppendEntry(after);
    const qsizetype allocatedAtHold = log.chunksAllocated();
    fillTo(12 * chunk);
    QVERIFY(log.beginPosition() > to);

    QString held;
    for (const MessageLog::HeldPiece &piece : pieces)
        piece.appendTo(held);
    QVERIFY(held == expected);
    // The storage handed over to the copy is the copy's: the log keeps to its budget beside it.
    QVERIFY(log.memoryUsed() <= log.budget());
    // Each chunk held took one fresh one, at most.
    QVERIFY2(log.chunksAllocated() - allocatedAtHold <= qsizetype(pieces.size()) + 1,
             qPrintable(QStringLiteral("%1 chunks allocated").arg(log.chunksAllocated())));
    QVERIFY(log.chunksAllocated() > allocatedAtHold);

    pieces.clear();
    const qsizetype allocatedAtRelease = log.chunksAllocated();
    fillTo(20 * chunk);
    QVERIFY(log.chunksAllocated() - allocatedAtRelease <= 2);
    QVERIFY(log.text().endsWith(line));
}

void tst_MessageLog::randomAppendsKeepTheExactText()
{
    QRandomGenerator random(2);
    const QString pieces[] = {"a", "Z", "\r\n", "\r", "\n", QString(QChar(0)), "\u00e9", " "};
    MessageLog log;
    QString expected;
    QList<qsizetype> lineStarts{0};
    for (int entry = 0; entry < 3000; ++entry) {
        QString data;
        const int n = int(random.bounded(3000));
        for (int k = 0; k < n; ++k)
            data += pieces[random.bounded(int(std::size(pieces)))];
        log.AppendEntry(QStringLiteral("host: "), data);
        expected += QStringLiteral("\r\nhost: ") + data;
    }
    QCOMPARE(log.size(), expected.size());
    QVERIFY(log.text() == expected);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected.at(i) == u'\n')
            lineStarts.append(i + 1);
    }
    QCOMPARE(log.lineCount(), lineStarts.size());
    for (qsizetype k = 0; k < lineStarts.size(); ++k)
        QCOMPARE(log.lineStart(k), lineStarts.at(k));
}

// Chunks hold Latin-1 until a character above U+00FF comes; then the chunk changes its storage.
// Cross the chunk boundary (2 Mi characters) with both kinds of text.
void tst_MessageLog::textBeyondLatin1KeepsEveryCharacter()
{
    MessageLog log;
    QString expected;
    const QString ascii = QString(700000, u'a') + QStringLiteral("\xe9\xff\n");
    const QString wide = QStringLiteral("\u20ac\u00e9\U0001F30D\uFFFD\u0100") + QString(5, u'b');
    for (int i = 0; i < 8; ++i) {
        const QString piece = (i % 3 == 1) ? ascii.left(1000 * i) + wide + ascii : ascii;
        log.AppendEntry(QStringLiteral("h: "), piece);
        expected += QStringLiteral("\r\nh: ") + piece;
    }
    QCOMPARE(log.size(), expected.size());
    QVERIFY(log.text() == expected);
    for (qsizetype p : {qsizetype(0), qsizetype(2097151), qsizetype(2097152), qsizetype(2097153),
                        expected.size() - 1}) {
        QCOMPARE(log.at(p), expected.at(p));
        QCOMPARE(
            log.textRange(p - 3, p + 3),
            expected.mid(std::max<qsizetype>(p - 3, 0), std::min<qsizetype>(p + 3, expected.size())
                                                            - std::max<qsizetype>(p - 3, 0)));
    }
    for (qsizetype i = 0; i < expected.size(); i += 4099)
        QCOMPARE(log.at(i), expected.at(i));
}

void tst_MessageLog::storageIsMadeReadyAheadAsAsked()
{
    constexpr std::size_t BlockBytes = std::size_t(1) << 16;
    std::set<void *> taken;
    const auto takeAndWrite = [&](StorageReserve &reserve) {
        void *p = reserve.take();
        std::memset(p, 0x5A, BlockBytes);
        QVERIFY(taken.insert(p).second); // never handed out twice
    };
    {
        StorageReserve reserve(BlockBytes);
        QCOMPARE(reserve.readyCount(), 0); // nothing is made before it is asked for
        reserve.keepReady(3);
        QTRY_COMPARE(reserve.readyCount(), 3);
        QTest::qWait(20);
        QCOMPARE(reserve.readyCount(), 3); // and no more than asked
        for (int i = 0; i < 5; ++i)
            takeAndWrite(reserve); // three made ready, then two fresh
        QTRY_COMPARE(reserve.readyCount(), 3);
        reserve.keepReady(0);
        QCOMPARE(reserve.readyCount(), 0); // the blocks made go at once
        for (int i = 0; i < 3; ++i)
            takeAndWrite(reserve);
        QTest::qWait(20);
        QCOMPARE(reserve.readyCount(), 0);
        reserve.keepReady(2);
        QTRY_COMPARE(reserve.readyCount(), 2); // the reserve goes with two blocks still ready
    }
    for (void *p : taken)
        StorageReserve::release(p, BlockBytes);
}

QTEST_GUILESS_MAIN(tst_MessageLog)
#include "tst_message_log.moc"
