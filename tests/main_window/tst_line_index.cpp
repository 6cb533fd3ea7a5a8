// The log's line index on its own, and what it lets the log hold of content that is nothing but
// line breaks.

#include "main_window/line_index.h"
#include "main_window/message_log.h"

#include <QTest>

#include <deque>
#include <random>

using namespace pelorin;

class tst_LineIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheSamePositionsAsAPlainList_data();
    void keepsTheSamePositionsAsAPlainList();
    void bareLineBreaksCannotPassTheLogsBudget();
};

void tst_LineIndex::keepsTheSamePositionsAsAPlainList_data()
{
    QTest::addColumn<qint64>("maxGap");
    QTest::newRow("short lines") << qint64(80);
    QTest::newRow("bare line breaks") << qint64(1);
    // Lines so long that a block's offsets pass 32 bits and are measured anew.
    QTest::newRow("lines of up to 2 Gi characters") << (qint64(1) << 31);
}

void tst_LineIndex::keepsTheSamePositionsAsAPlainList()
{
    QFETCH(qint64, maxGap);
    std::mt19937_64 random(7);
    LineIndex index;
    std::deque<qsizetype> plain;
    qsizetype position = 0;
    for (int step = 0; step < 30000; ++step) {
        position += qsizetype(random() % quint64(maxGap)) + 1;
        index.push_back(position);
        plain.push_back(position);
        // Keep what a log would: a window of recent lines, dropped from the front.
        while (plain.size() > 9000 || (maxGap > 1 << 20 && plain.size() > 2)) {
            index.pop_front();
            plain.pop_front();
        }
        if (step % 997 == 0) {
            QCOMPARE(index.size(), qsizetype(plain.size()));
            for (std::size_t i = 0; i < plain.size(); i += 61)
                QCOMPARE(index[qsizetype(i)], plain[i]);
            const qsizetype probe = plain[plain.size() / 2];
            QCOMPARE(
                index.upperBound(probe),
                qsizetype(std::upper_bound(plain.begin(), plain.end(), probe) - plain.begin()));
        }
    }
    QCOMPARE(index.front(), plain.front());
    QCOMPARE(index.back(), plain.back());
    // Four bytes a line, and a block's worth at most besides.
    QVERIFY(index.bytes() <= index.size() * 4 + 2 * 4096 * 4 + 64);
}

void tst_LineIndex::bareLineBreaksCannotPassTheLogsBudget()
{
    const qsizetype capacity = 1 << 20;
    MessageLog log(capacity);
    const QString breaks(64 * 1024, u'\n');
    for (int i = 0; i < 64; ++i) // 4 Mi line breaks into a log of 1 Mi characters
        log.AppendEntry(QStringLiteral("peer: "), breaks);
    QVERIFY(log.lineCount() <= capacity / MessageLog::CharsPerIndexedLine);
    QVERIFY(log.droppedChars() > 0);
    // The characters' storage and the index together stay near what the characters may take.
    QVERIFY2(log.memoryUsed() < 3 * MessageLog::ChunkSize + capacity,
             qPrintable(QString::number(log.memoryUsed())));
    QCOMPARE(log.textRange(log.endPosition() - 3, log.endPosition()), QStringLiteral("\n\n\n"));
}

QTEST_GUILESS_MAIN(tst_LineIndex)
#include "tst_line_index.moc"
