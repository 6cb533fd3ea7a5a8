// The message log's memory budget: whatever the content, what the log keeps stays within it, and
// what it holds is still exactly the tail of what was appended, at its absolute positions and
// line numbers.

#include "log/message_log.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;

class tst_MessageLogBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theBudgetHoldsForAnyContent_data();
    void theBudgetHoldsForAnyContent();
    void theDefaultBudgetHolds256MiBOfAsciiLinesWhole();
};

namespace {

enum class Content { AsciiLines, Text3, Text4, KeptBytes, BareBreaks, TinyLines };

// The next piece of a stream of `content`, `size` characters or about that.
QString pieceOf(Content content, qsizetype size, QRandomGenerator &random)
{
    QString s;
    s.reserve(size + 64);
    while (s.size() < size) {
        switch (content) {
        case Content::AsciiLines:
            s += QString(64, QChar(u'a' + int(random.bounded(26)))) + u'\n';
            break;
        case Content::Text3:
            for (int k = 0; k < 40; ++k)
                s += QChar(char16_t(0x4E00 + random.bounded(2000)));
            s += u'\n';
            break;
        case Content::Text4:
            for (int k = 0; k < 20; ++k)
                s += QString::fromUcs4(&U"\U0001F600\U0001F30D"[random.bounded(2)], 1);
            s += u'\n';
            break;
        case Content::KeptBytes: {
            // Random bytes as the receive decoder gives them: ASCII, bytes kept as U+DC80 ...
            // U+DCFF, CR LF and LF now and then.
            const quint32 r = random.bounded(256);
            s += r < 128 ? QChar(char16_t(r == 10 ? u'x' : r)) : QChar(char16_t(0xDC00 + r));
            if (random.bounded(256) == 0)
                s += random.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral("\n");
            break;
        }
        case Content::BareBreaks: s += QString(size, u'\n'); break;
        case Content::TinyLines: s += QString(int(random.bounded(3)), u'z') + u'\n'; break;
        }
    }
    return s;
}

qsizetype lineBreaksIn(QStringView s) { return s.count(u'\n'); }

} // namespace

void tst_MessageLogBudget::theBudgetHoldsForAnyContent_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<qsizetype>("budget");
    QTest::addColumn<qsizetype>("pieceSize");
    // The least the log must hold, in characters, as a share of its budget in bytes, once full.
    QTest::addColumn<double>("held");

    // A budget of eight chunks: what the log keeps is counted whole, storage included.
    const qsizetype chunks = 8 * MessageLog::ChunkSize;
    const qsizetype read = 64 * 1024; // about what one read off a socket appends
    QTest::newRow("ASCII lines") << int(Content::AsciiLines) << chunks << read << 0.7;
    // Two bytes a character, in chunks of 4 MiB: the budget has room for three besides the
    // index, and the oldest gives way before the next is taken.
    QTest::newRow("3-byte UTF-8 text") << int(Content::Text3) << chunks << read << 0.24;
    QTest::newRow("4-byte UTF-8 text") << int(Content::Text4) << chunks << read << 0.24;
    QTest::newRow("kept bytes") << int(Content::KeptBytes) << chunks << read << 0.24;
    QTest::newRow("bare line breaks") << int(Content::BareBreaks) << chunks << read << 0.7;
    QTest::newRow("lines of up to two characters")
        << int(Content::TinyLines) << chunks << read << 0.15;
    // A budget smaller than a chunk: the characters, the lines and the times are counted.
    const qsizetype small = 8 * 1024;
    QTest::newRow("ASCII lines, small budget")
        << int(Content::AsciiLines) << small << qsizetype(300) << 0.6;
    QTest::newRow("kept bytes, small budget")
        << int(Content::KeptBytes) << small << qsizetype(300) << 0.3;
    // Each entry's label and time besides.
    QTest::newRow("bare line breaks, small budget")
        << int(Content::BareBreaks) << small << qsizetype(300) << 0.5;
    QTest::newRow("lines of up to two characters, small budget")
        << int(Content::TinyLines) << small << qsizetype(300) << 0.1;
}

void tst_MessageLogBudget::theBudgetHoldsForAnyContent()
{
    QFETCH(int, content);
    QFETCH(qsizetype, budget);
    QFETCH(qsizetype, pieceSize);
    QFETCH(double, held);
    const bool storageCounted = budget >= 4 * MessageLog::ChunkSize;

    QRandomGenerator random(11);
    MessageLog log(budget);
    const QString head = QStringLiteral("peer: ");
    // The tail of everything appended, from the absolute position referenceBegin, and the line
    // breaks before it.
    QString reference;
    qsizetype referenceBegin = 0;
    qsizetype breaksBefore = 0;
    qsizetype breaks = 0;
    std::vector<MessageLog::HeldPiece> copy;
    QString copied;
    qsizetype endAtCopy = 0;

    while (log.endPosition() < 3 * budget) {
        const QString data = pieceOf(Content(content), 1 + random.bounded(int(pieceSize)), random);
        log.AppendEntry(head, data);
        const QString entry = QStringLiteral("\r\n") + head + data;
        reference += entry;
        breaks += lineBreaksIn(entry);
        QVERIFY2(log.bytesCounted() <= budget, qPrintable(QString::number(log.bytesCounted())));
        if (storageCounted)
            QVERIFY2(log.memoryUsed() <= budget, qPrintable(QString::number(log.memoryUsed())));
        if (reference.size() > 2 * budget) {
            const qsizetype cut = reference.size() - budget - pieceSize - 64;
            breaksBefore += lineBreaksIn(QStringView(reference).first(cut));
            reference.remove(0, cut);
            referenceBegin += cut;
        }
        // Half way, a copy holds all the log has then, as the clipboard does.
        if (copy.empty() && log.endPosition() >= 3 * budget / 2) {
            copy = log.hold(log.beginPosition(), log.endPosition());
            copied = log.textRange(log.beginPosition(), log.endPosition());
            endAtCopy = log.endPosition();
        }
    }

    // What is held is the tail of what was appended, where it was appended.
    QVERIFY(log.droppedChars() > 0);
    QCOMPARE(log.endPosition(), referenceBegin + reference.size());
    QVERIFY(log.beginPosition() >= referenceBegin);
    const QStringView kept = QStringView(reference).sliced(log.beginPosition() - referenceBegin);
    QVERIFY(log.textRange(log.beginPosition(), log.endPosition()) == kept);
    QVERIFY2(double(log.size()) >= held * double(budget), qPrintable(QString::number(log.size())));
    // Lines are numbered from the first line ever.
    QCOMPARE(log.endLine() - 1, breaks);
    const qsizetype first = breaksBefore
                            + lineBreaksIn(
                                QStringView(reference).first(log.beginPosition() - referenceBegin));
    QCOMPARE(log.firstLine(), first);
    qsizetype line = first;
    const qsizetype step = 1 + kept.size() / 2000;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept.at(i) != u'\n')
            continue;
        ++line;
        if (line % step == 0 || line == log.endLine() - 1) {
            const qsizetype start = log.beginPosition() + i + 1;
            QCOMPARE(log.lineStart(line), start);
            QCOMPARE(log.lineOf(start), line);
            QCOMPARE(log.lineOf(start - 1), line - 1);
        }
    }
    QCOMPARE(line, log.endLine() - 1);

    // The copy still reads as it was, after its lines gave way.
    QVERIFY(!copy.empty());
    QVERIFY(log.beginPosition() > endAtCopy);
    QString fromCopy;
    for (const MessageLog::HeldPiece &piece : copy)
        piece.appendTo(fromCopy);
    QVERIFY(fromCopy == copied);
}

// Lines of uneven lengths, 64 characters on average, so that every line takes four bytes of the
// index, in pieces as a socket's reads append them.
void tst_MessageLogBudget::theDefaultBudgetHolds256MiBOfAsciiLinesWhole()
{
    QRandomGenerator random(5);
    QString piece;
    while (piece.size() < 64 * 1024 - 128) {
        // One draw after the other: as two arguments of one call, their order would be the
        // compiler's (GCC and Clang differ), and so would the lines' lengths.
        const QChar letter(u'a' + int(random.bounded(26)));
        const int length = int(random.bounded(127));
        piece += QString(length, letter) + u'\n';
    }
    MessageLog log;
    const QString head = QStringLiteral("127.0.0.1: ");
    qsizetype data = 0;
    while (data < qsizetype(256) * 1024 * 1024) {
        log.AppendEntry(head, piece);
        data += piece.size();
    }
    QCOMPARE(log.droppedChars(), 0);
    QVERIFY(log.lineCount() > data / 65);
    QVERIFY2(log.memoryUsed() <= log.budget(), qPrintable(QString::number(log.memoryUsed())));
    QCOMPARE(log.lineText(log.endLine() - 2),
             piece.sliced(piece.lastIndexOf(u'\n', -2) + 1).chopped(1));
}

QTEST_GUILESS_MAIN(tst_MessageLogBudget)
#include "tst_message_log_budget.moc"
