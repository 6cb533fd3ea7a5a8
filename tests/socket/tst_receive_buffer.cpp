// The receive buffer on its own: what each GetData takes, and when an arrival is announced.

#include "socket/receive_buffer.h"

#include <QTest>

using namespace pelorin;

class tst_ReceiveBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrivalsAndTakes_data();
    void arrivalsAndTakes();
    void readingStopsAtTheCapAndResumesOnceTaken();
};

// A script of steps, one character each: s = a stream piece "ab", S = a piece ending inside a
// character (a, C3), e = end of stream, d = a datagram "xy", D = an empty datagram, u = a
// datagram ending inside a character, a = announce (result noted), t = take (result noted).
void tst_ReceiveBuffer::arrivalsAndTakes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("outcome");
    QTest::newRow("stream pieces merge into one arrival")
        << "ssaat" << QStringList{"announce", "-", "abab"};
    QTest::newRow("nothing to announce") << "at" << QStringList{"-", ""};
    QTest::newRow("a character split across pieces arrives whole")
        << "Sata" << QStringList{"announce", "a", "-"};
    QTest::newRow("the end of a stream lets an unfinished character out")
        << "Seat" << QStringList{"announce", "a?"};
    QTest::newRow("each datagram is its own arrival, the empty one too")
        << "dDdatatat" << QStringList{"announce", "xy", "announce", "", "announce", "xy"};
    QTest::newRow("a datagram ending inside a character is not glued to the next")
        << "udatat" << QStringList{"announce", "x?", "announce", "xy"};
    QTest::newRow("after a take the next arrival is announced anew")
        << "satsat" << QStringList{"announce", "ab", "announce", "ab"};
}

void tst_ReceiveBuffer::arrivalsAndTakes()
{
    QFETCH(QString, script);
    QFETCH(QStringList, outcome);
    ReceiveBuffer buffer;
    QStringList got;
    for (const QChar step : script) {
        switch (step.unicode()) {
        case 's': buffer.appendStream("ab"); break;
        case 'S': buffer.appendStream("a\xc3"); break;
        case 'e': buffer.endStream(); break;
        case 'd': buffer.appendDatagram("xy"); break;
        case 'D': buffer.appendDatagram(""); break;
        case 'u': buffer.appendDatagram("x\xc3"); break;
        case 'a':
            got << (buffer.announce() ? QStringLiteral("announce") : QStringLiteral("-"));
            break;
        case 't': {
            QString text;
            buffer.take(text);
            // An unfinished character comes out as something of its own, never as nothing.
            if (text.size() == 2 && (text.at(1).isSurrogate() || text.at(1) == QChar(0xFFFD)))
                text[1] = u'?';
            got << text;
            break;
        }
        }
    }
    QCOMPARE(got, outcome);
}

void tst_ReceiveBuffer::readingStopsAtTheCapAndResumesOnceTaken()
{
    ReceiveBuffer buffer;
    const QByteArray piece(64 * 1024, 'z');
    qsizetype appended = 0;
    while (!buffer.full()) {
        buffer.appendStream(piece);
        appended += piece.size();
    }
    QVERIFY(appended >= ReceiveBuffer::MaxPendingChars);
    QCOMPARE(buffer.nextBytes(), qint64(appended));
    QString text;
    buffer.take(text);
    QCOMPARE(text.size(), appended);
    QVERIFY(!buffer.full());
    QVERIFY(!buffer.hasData());

    // Empty datagrams hold no text, and still cannot pile up without end.
    while (!buffer.full())
        buffer.appendDatagram("");
    QCOMPARE(buffer.nextBytes(), qint64(0));
    QVERIFY(buffer.hasData());
}

QTEST_GUILESS_MAIN(tst_ReceiveBuffer)
#include "tst_receive_buffer.moc"
