/*
 * Checks that Utf8Stream, fed a byte stream in two pieces, yields the text QString::fromUtf8 gives
 * for the whole. Both ways of feeding it are tried, decodeAppend onto an existing string and
 * decode with a returned one, and finish comes last to deliver what an incomplete character at the
 * end leaves behind. A further test covers appending to a string that already has text.
 */
#include "utf8_stream.h"

#include <QTest>

// Whatever the cuts, the pieces decode to what the whole stream decodes to at once.
class tst_Utf8Stream final : public QObject
{
    Q_OBJECT

private slots:
    void everyCutInTwoGivesTheWholeDecoding_data();
    void everyCutInTwoGivesTheWholeDecoding();
    void appendingOntoTextKeepsIt();
};

void tst_Utf8Stream::everyCutInTwoGivesTheWholeDecoding_data()
{
    QTest::addColumn<QByteArray>("stream");
    // 50 bytes in all: 40 letters and ten digits.
    const QByteArray ascii40 = QByteArray(40, 'a') + "0123456789";
    QTest::newRow("ascii only, past a 16-byte block") << ascii40;
    QTest::newRow("two-byte character after 17 ascii") << QByteArray(17, 'x') + "\xC3\xA9" + "tail";
    QTest::newRow("four-byte character at a block's end")
        << QByteArray(12, 'x') + "\xF0\x9F\x98\x80" + QByteArray(20, 'y');
    QTest::newRow("invalid bytes amid ascii")
        << QByteArray(20, 'x') + "\xFF\xFE" + QByteArray(20, 'y') + "\x80";
    // "abc" is a literal of its own because a, b and c are hex digits and would be read as part of
    // the \x82 escape.
    QTest::newRow("unfinished character then ascii") << QByteArray(18, 'x') + "\xE2\x82" + "abc";
    QTest::newRow("unfinished character at the end") << QByteArray(33, 'x') + "\xF0\x9F\x98";
    // The explicit length 6 keeps the bytes after the NUL, where a plain C string would end.
    QTest::newRow("NUL, CR and DEL are ascii") << QByteArray("a\0b\r\n\x7F", 6) + ascii40;
    QTest::newRow("text that starts multibyte") << QByteArray("\xE2\x82\xAC") + ascii40;
}

void tst_Utf8Stream::everyCutInTwoGivesTheWholeDecoding()
{
    QFETCH(QByteArray, stream);
    const QString whole = QString::fromUtf8(stream);
    // Both ends are included, so the first or the second piece is empty once each.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        Utf8Stream appending;
        QString appended;
        appending.decodeAppend(QByteArrayView(stream).first(cut), appended);
        appending.decodeAppend(QByteArrayView(stream).sliced(cut), appended);
        appended += appending.finish();

        Utf8Stream returning;
        QString returned = returning.decode(QByteArrayView(stream).first(cut));
        returned += returning.decode(QByteArrayView(stream).sliced(cut));
        returned += returning.finish();

        QVERIFY2(appended == whole, qPrintable(QStringLiteral("decodeAppend, cut at %1").arg(cut)));
        QVERIFY2(returned == whole, qPrintable(QStringLiteral("decode, cut at %1").arg(cut)));
    }
}

void tst_Utf8Stream::appendingOntoTextKeepsIt()
{
    Utf8Stream stream;
    QString out = QStringLiteral("kept: ");
    const QString shared = out; // a copy shares the text until one of them writes
    // out has to detach before it is written to, or the new characters would reach the copy as
    // well.
    stream.decodeAppend(QByteArray(20, 'z') + "\xC3\xA9", out);
    QCOMPARE(out, QStringLiteral("kept: ") + QString(20, u'z') + QChar(0xE9));
    QCOMPARE(shared, QStringLiteral("kept: "));
}

QTEST_APPLESS_MAIN(tst_Utf8Stream)
#include "tst_utf8_stream.moc"
