// The log's line index on its own: the same positions as a plain list, whatever the lines, and
// what it costs for each kind of line.

#include "log/line_index.h"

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
};

namespace {
enum class Lines { Irregular, BareBreaks, Mixed, Huge };
} // namespace

void tst_LineIndex::keepsTheSamePositionsAsAPlainList_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("inRuns"); // pushed as runs where they are, not one by one
    // The most the index may count a line held at, on average.
    QTest::addColumn<double>("bytesPerLine");
    QTest::newRow("short lines") << int(Lines::Irregular) << false << 4.1;
    QTest::newRow("bare line breaks") << int(Lines::BareBreaks) << false << 0.05;
    QTest::newRow("bare line breaks, pushed as runs") << int(Lines::BareBreaks) << true << 0.05;
    // Runs of empty lines between short ones, and runs cut short.
    QTest::newRow("runs among short lines") << int(Lines::Mixed) << false << 4.1;
    QTest::newRow("runs among short lines, pushed as runs") << int(Lines::Mixed) << true << 4.1;
    // Lines so long that a segment's offsets would pass 32 bits.
    QTest::newRow("lines of up to 2 Gi characters") << int(Lines::Huge) << false << 64.0;
}

void tst_LineIndex::keepsTheSamePositionsAsAPlainList()
{
    QFETCH(int, lines);
    QFETCH(bool, inRuns);
    QFETCH(double, bytesPerLine);
    std::mt19937_64 random(7);
    LineIndex index;
    std::deque<qsizetype> plain;
    qsizetype position = 0;
    const auto check = [&] {
        QCOMPARE(index.size(), qsizetype(plain.size()));
        for (std::size_t i = 0; i < plain.size(); i += 1 + plain.size() / 500)
            QCOMPARE(index[qsizetype(i)], plain[i]);
        QCOMPARE(index.front(), plain.front());
        QCOMPARE(index.back(), plain.back());
        for (const qsizetype probe :
             {plain.front() - 1, plain.front(), plain[plain.size() / 2],
              plain[plain.size() / 2] + 1, plain.back(), plain.back() + 1}) {
            QCOMPARE(
                index.upperBound(probe),
                qsizetype(std::upper_bound(plain.begin(), plain.end(), probe) - plain.begin()));
        }
    };
    for (int step = 0; step < 30000; ++step) {
        qsizetype run = 1;
        qsizetype gap = 1;
        switch (Lines(lines)) {
        case Lines::Irregular: gap = qsizetype(random() % 80) + 1; break;
        case Lines::BareBreaks: run = qsizetype(random() % 40) + 1; break;
        case Lines::Mixed:
            gap = qsizetype(random() % 3) + 1;
            run = random() % 4 == 0 ? qsizetype(random() % 40) + 1 : 1;
            break;
        case Lines::Huge: gap = qsizetype(random() % (quint64(1) << 31)) + 1; break;
        }
        if (inRuns) {
            index.pushRun(position + gap, gap, run);
        }
        for (qsizetype k = 0; k < run; ++k) {
            position += gap;
            if (!inRuns)
                index.push_back(position);
            plain.push_back(position);
        }
        // Keep what a log would: a window of recent lines, dropped from the front, now and then
        // many at once.
        const std::size_t keep = Lines(lines) == Lines::Huge ? 2 : 9000 + random() % 4000;
        if (plain.size() > keep) {
            const std::size_t n = plain.size() - keep;
            index.dropFront(qsizetype(n));
            plain.erase(plain.begin(), plain.begin() + std::ptrdiff_t(n));
        }
        if (step % 997 == 0)
            check();
    }
    check();
    QVERIFY2(double(index.countedBytes()) <= bytesPerLine * double(index.size()) + 2 * 64,
             qPrintable(QString::number(index.countedBytes())));
    // What the index really takes: the offsets' storage grows by doubling, and a segment holds
    // at most 4096 lines.
    QVERIFY2(double(index.bytes()) <= 2 * bytesPerLine * double(index.size()) + 16 * 4096 + 1024,
             qPrintable(QString::number(index.bytes())));
}

QTEST_GUILESS_MAIN(tst_LineIndex)
#include "tst_line_index.moc"
