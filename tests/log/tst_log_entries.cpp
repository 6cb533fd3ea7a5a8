#include "log/message_log.h"
#include "support/units.h"
#include "text/utf8_stream.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;

// What the log keeps of each entry besides its text: its kind, for every line of it, and of sent
// and received entries the count of their bytes on the wire and the bytes themselves, recovered
// from the text.
class tst_LogEntries final : public QObject
{
    Q_OBJECT

private slots:
    void everyLineKnowsItsEntrysKindAndWhetherItIsTheFirst_data();
    void everyLineKnowsItsEntrysKindAndWhetherItIsTheFirst();
    void dataEntriesCountAndGiveBackTheirBytes_data();
    void dataEntriesCountAndGiveBackTheirBytes();
    void anyStretchOfAnEntrysBytesCanBeTaken();
    void recordsAreCountedAndGiveWayWithTheirLines();
    void theEntryOfLinesWhoseFirstLineGaveWayIsKept();
    void aLabelThatGaveWayIsNotTakenForData();
};

namespace {

// An append of the table below: 'S' status, 'E' error, 's' sent, 'r' received; the head is the
// label of a sent or received entry given in two pieces, empty for one given whole.
struct Op
{
    char what;
    QString head;
    QString text;
};

void apply(MessageLog &log, const Op &op)
{
    switch (op.what) {
    case 'S': log.AppendStatus(op.text); break;
    case 'E': log.AppendEntry(op.text); break;
    case 's': log.AppendEntry(op.head, op.text, EntryKind::Sent); break;
    default: log.AppendEntry(op.head, op.text, EntryKind::Received); break;
    }
}

// A text of random units, kept bytes, surrogate pairs and line breaks among them.
QString randomText(QRandomGenerator &random, qsizetype size, bool wide)
{
    const char16_t some[] = {u'a', u'\r', u'\n', 0xE9, 0xDC80, 0xDCFF, 0x20AC, 0xD83D, 0xDE00};
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const bool plain = random.bounded(wide ? 3 : 100) != 0;
        text[i] = QChar(plain ? char16_t(u' ' + random.bounded(95))
                              : some[random.bounded(int(std::size(some)))]);
    }
    return text;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Op>)

void tst_LogEntries::everyLineKnowsItsEntrysKindAndWhetherItIsTheFirst_data()
{
    QTest::addColumn<std::vector<Op>>("ops");
    // Per line of the log: the entry it belongs to (-1 none), the kind's letter, 'F' for first.
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("one of each kind")
        << std::vector<Op>{{'S', {}, "Connection Status: Connecting..."},
                           {'E', {}, "Connection Status: [Error 1] x!"},
                           {'s', "me: ", "hello"},
                           {'r', "peer: ", "world"}}
        << QStringList{"0SF", "1EF", "2sF", "3rF"};
    QTest::newRow("an entry first leaves line 0 to none")
        << std::vector<Op>{{'r', "peer: ", "x"}} << QStringList{"-", "0rF"};
    QTest::newRow("a peer's line breaks continue its entry")
        << std::vector<Op>{{'S', {}, "s"},
                           {'r', "peer: ", "a\r\nConnection Status: Socket disconnected.\nb"},
                           {'S', {}, "t"}}
        << QStringList{"0SF", "1rF", "1r", "1r", "2SF"};
    QTest::newRow("a sent text with line breaks")
        << std::vector<Op>{{'s', "me: ", "GET / HTTP/1.0\r\n\r\n"}}
        << QStringList{"-", "0sF", "0s", "0s"};
    QTest::newRow("an empty status on an empty log gives line 0 to the next")
        << std::vector<Op>{{'S', {}, ""}, {'S', {}, "x"}} << QStringList{"0SF"};
}

void tst_LogEntries::everyLineKnowsItsEntrysKindAndWhetherItIsTheFirst()
{
    QFETCH(std::vector<Op>, ops);
    QFETCH(QStringList, lines);
    MessageLog log;
    for (const Op &op : ops)
        apply(log, op);
    QCOMPARE(log.lineCount(), lines.size());
    const QString kinds = QStringLiteral("SEsr");
    for (qsizetype line = 0; line < log.lineCount(); ++line) {
        const MessageLog::LineEntry entry = log.lineEntry(line);
        QString shown = entry.entry < 0 ? QStringLiteral("-") : QString::number(entry.entry);
        if (entry.entry >= 0)
            shown += kinds.at(int(entry.kind));
        if (entry.first)
            shown += u'F';
        QCOMPARE(shown, lines.at(line));
        QCOMPARE(log.entryTime(line) >= 0, entry.first);
    }
    // Every entry is held, but one that an empty status left to the entry after it.
    const qsizetype highest = lines.last() == u'-'
                                  ? -1
                                  : QStringView(lines.last()).first(1).toLongLong();
    QCOMPARE(log.endEntry(), highest + 1);
    QCOMPARE(log.firstEntry(), 0);
}

void tst_LogEntries::dataEntriesCountAndGiveBackTheirBytes_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QString() << QByteArray();
    QTest::newRow("ASCII") << QStringLiteral("PING\r\n") << QByteArray("PING\r\n");
    QTest::newRow("NUL and controls")
        << units({0, 1, 0x1B, 0x7F, 0}) << QByteArray("\x00\x01\x1b\x7f\x00", 5);
    QTest::newRow("Latin-1 is two bytes each")
        << QStringLiteral("caf\u00e9\u00ff") << QByteArray("caf\xc3\xa9\xc3\xbf");
    QTest::newRow("kept bytes are one each") << units({0xDC80, u'a', 0xDCFF})
                                             << QByteArray("\x80"
                                                           "a\xff");
    QTest::newRow("kept bytes after Latin-1 in a chunk that widens")
        << units({0xE9, 0xDCC3, 0xDCA9}) << QByteArray("\xc3\xa9\xc3\xa9");
    QTest::newRow("three and four bytes")
        << QStringLiteral("\u20ac\U0001F600") << QByteArray("\xe2\x82\xac\xf0\x9f\x98\x80");
    QTest::newRow("a lone surrogate is U+FFFD")
        << units({0xD83D, u'x'}) << QByteArray("\xef\xbf\xbdx");
}

void tst_LogEntries::dataEntriesCountAndGiveBackTheirBytes()
{
    QFETCH(QString, data);
    QFETCH(QByteArray, bytes);
    for (const bool sent : {false, true}) {
        MessageLog log;
        log.AppendStatus(QStringLiteral("Connection Status: Socket Connected!"));
        log.AppendEntry(QStringLiteral("h\u00e9te: "), data,
                        sent ? EntryKind::Sent : EntryKind::Received);
        log.AppendEntry(QStringLiteral("Connection Status: [Error 1] x!"));
        const MessageLog::Entry entry = log.entry(1);
        QCOMPARE(entry.kind, sent ? EntryKind::Sent : EntryKind::Received);
        QCOMPARE(entry.byteCount, bytes.size());
        QCOMPARE(log.entryBytes(1), bytes);
        QCOMPARE(log.textRange(log.entryDataBegin(1), log.entryEnd(1)), data);
        // Status and error entries have no data.
        QCOMPARE(log.entry(0).byteCount, 0);
        QVERIFY(log.entryBytes(0).isEmpty());
        QVERIFY(log.entryBytes(2).isEmpty());
        QCOMPARE(log.entryDataBegin(2), log.entryEnd(2));
    }
    // Given whole, all of the entry's text is its data.
    MessageLog whole;
    whole.AppendEntry(data, EntryKind::Received);
    QCOMPARE(whole.entry(0).byteCount, bytes.size());
    QCOMPARE(whole.entryBytes(0), bytes);
}

void tst_LogEntries::anyStretchOfAnEntrysBytesCanBeTaken()
{
    // An entry of some chunks, narrow then wide, with surrogate pairs where chunks meet.
    QRandomGenerator random(7);
    MessageLog log;
    log.AppendStatus(QString(MessageLog::ChunkSize - 9, u's'));
    QString data = randomText(random, MessageLog::ChunkSize + 100000, false);
    data += randomText(random, MessageLog::ChunkSize, true);
    data[MessageLog::ChunkSize * 2 - 9 - 8 - 1] = QChar(0xD83D); // "\r\npeer: " is 8
    data[MessageLog::ChunkSize * 2 - 9 - 8] = QChar(0xDE00);
    log.AppendEntry(QStringLiteral("peer: "), data);
    const QByteArray bytes = Utf8Stream::encode(data);
    QCOMPARE(log.entry(1).byteCount, bytes.size());
    QCOMPARE(log.entryBytes(1), bytes);
    for (int i = 0; i < 40; ++i) {
        const qint64 from = random.bounded(int(bytes.size()) + 10);
        const qint64 to = from + random.bounded(4096);
        QCOMPARE(log.entryBytes(1, from, to), bytes.mid(from, to - from));
    }
    QCOMPARE(log.entryBytes(1, bytes.size() - 3), bytes.right(3));
    QVERIFY(log.entryBytes(1, 10, 10).isEmpty());
}

void tst_LogEntries::recordsAreCountedAndGiveWayWithTheirLines()
{
    // A budget of a few hundred bytes: what the text, its lines and its records take.
    MessageLog log(600);
    for (int i = 0; i < 200; ++i) {
        log.AppendEntry(QStringLiteral("p: "), QStringLiteral("%1").arg(i), EntryKind::Received);
        QVERIFY(log.bytesCounted() <= log.budget());
    }
    QVERIFY(log.firstLine() > 0);
    // One record a line held (every entry here is a line), each counted.
    QCOMPARE(log.entryTimes().size(), log.lineCount());
    QCOMPARE(log.endEntry() - log.firstEntry(), log.lineCount());
    QCOMPARE(log.entryTimes().bytes(), log.lineCount() * MessageLog::BytesPerEntry);
    const qsizetype last = log.endEntry() - 1;
    QCOMPARE(log.entry(last).byteCount, 3);
    QCOMPARE(log.entryBytes(last), QByteArray("199"));
    QCOMPARE(log.entry(log.firstEntry() - 1).number, -1);
}

void tst_LogEntries::theEntryOfLinesWhoseFirstLineGaveWayIsKept()
{
    // A received piece of many lines, whose first lines give way to a later status: its lines
    // still held are still the peer's.
    const qsizetype budget = 4096;
    MessageLog log(budget);
    log.AppendStatus(QStringLiteral("Connection Status: Socket Connected!"));
    QString data;
    for (int i = 0; i < 200; ++i)
        data += QStringLiteral("line %1\r\n").arg(i, 3, 10, QChar(u'0'));
    log.AppendEntry(QStringLiteral("peer: "), data);
    log.AppendStatus(QString(2500, u'z'));
    QVERIFY(log.firstLine() > 1);
    const MessageLog::LineEntry top = log.lineEntry(log.firstLine());
    QCOMPARE(top.entry, 1);
    QCOMPARE(top.kind, EntryKind::Received);
    QVERIFY(!top.first);
    QCOMPARE(log.firstEntry(), 1);
    QCOMPARE(log.entry(1).byteCount, data.size());
    // Its bytes are those held, from the first character held.
    QCOMPARE(log.entryDataBegin(1), log.beginPosition());
    const QByteArray held = log.entryBytes(1);
    QVERIFY(!held.isEmpty());
    QVERIFY(data.toLatin1().endsWith(held));
    QCOMPARE(log.lineEntry(log.endLine() - 1).kind, EntryKind::Status);
    // Once its last line gives way, so does it.
    log.AppendStatus(QString(3000, u'y'));
    QCOMPARE(log.firstEntry(), log.endEntry() - 1);
    QCOMPARE(log.entry(1).number, -1);
}

void tst_LogEntries::aLabelThatGaveWayIsNotTakenForData()
{
    // A single line larger than the budget loses its head, label first.
    MessageLog log(100);
    log.AppendEntry(QStringLiteral("a-long-host-label: "), QString(150, u'd'), EntryKind::Sent);
    QCOMPARE(log.lineCount(), 1);
    QVERIFY(log.beginPosition() > 2 + 19);
    QCOMPARE(log.entryDataBegin(0), log.beginPosition());
    QCOMPARE(log.entryBytes(0), QByteArray(log.size(), 'd'));
    QCOMPARE(log.entry(0).byteCount, 150);
    // Cut only within the label, the rest of it stays label.
    MessageLog some(224);
    some.AppendEntry(QStringLiteral("a-long-host-label: "), QString(130, u'd'), EntryKind::Sent);
    QCOMPARE(some.lineCount(), 1);
    const qsizetype cut = some.beginPosition();
    QVERIFY(cut > 2 && cut < 2 + 19);
    QCOMPARE(some.entryDataBegin(0), 2 + 19);
    QCOMPARE(some.entryBytes(0), QByteArray(130, 'd'));
}

QTEST_APPLESS_MAIN(tst_LogEntries)
#include "tst_log_entries.moc"
