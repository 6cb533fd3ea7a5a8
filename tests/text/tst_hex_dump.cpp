/*
 * Checks the layout of hex rows: an offset, up to sixteen bytes in hex with a wider gap after the
 * eighth, and the same bytes as characters. A table takes text through Utf8Stream::encode() to
 * bytes and from there to rows, as a whole and one row at a time. The other tests give
 * HexDump::row() bytes and an offset directly, to check offsets past eight digits and the
 * functions that find a byte's columns.
 */
#include "support/units.h"
#include "text/escape_text.h"
#include "text/hex_dump.h"
#include "text/utf8_stream.h"

#include <QTest>

using namespace pelorin;

// The hex rows of an entry's data, from the text as the log holds it to the rows the Hex view
// shows: the bytes are those that went on the wire (a kept byte as itself, a character as its
// UTF-8 bytes, a sent text after its escapes).
class tst_HexDump final : public QObject
{
    Q_OBJECT

private slots:
    void rowsShowAnEntrysBytes_data();
    void rowsShowAnEntrysBytes();
    void theOffsetWidensPastFourGiB();
    void columnsFindEachBytesDigitsAndCharacter();
};

void tst_HexDump::rowsShowAnEntrysBytes_data()
{
    QTest::addColumn<QString>("data"); // the entry's data as the log holds it
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("empty entry") << QString() << QStringList();
    // A short row is padded so that its characters start at column 60, as in a full row: 10
    // columns for the offset and its gap, 50 for the hex part.
    QTest::newRow("1 byte") << QStringLiteral(
        "A") << QStringList{"00000000  41                                                A"};
    QTest::newRow("15 bytes")
        << QStringLiteral("0123456789abcde")
        << QStringList{
               "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65     0123456789abcde"};
    QTest::newRow("16 bytes")
        << QStringLiteral("0123456789abcdef")
        << QStringList{
               "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef"};
    QTest::newRow("17 bytes")
        << QStringLiteral("0123456789abcdefg")
        << QStringList{
               "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef",
               "00000010  67                                                g"};
    // The space 20 and the tilde 7E are the two ends of what is shown as itself; 7F, just past
    // them, is a dot.
    QTest::newRow("controls, CR LF and NUL are dots")
        << units({0x20, 0x02, 0x00, 0x00, u'\r', u'\n', 0x7F, 0x7E, 0x1B})
        << QStringList{"00000000  20 02 00 00 0D 0A 7F 7E  1B                        ......~."};
    QTest::newRow("kept bytes are their own values")
        << units({0xDC80, u'a', 0xDCFF, 0xDCC3, 0xDCA9})
        << QStringList{"00000000  80 61 FF C3 A9                                    .a..."};
    // Two, three and four bytes make nine, so the last byte of the emoji falls behind the wider
    // gap. The character column has a dot for each byte, not one for each character.
    QTest::newRow("multibyte characters are their UTF-8 bytes")
        << QStringLiteral("é€😀")
        << QStringList{"00000000  C3 A9 E2 82 AC F0 9F 98  80                       ........."};
    QTest::newRow("a pair ending in DC80 is a character, not a kept byte")
        << units({0xD800, 0xDC80})
        << QStringList{"00000000  F0 90 82 80                                       ...."};
    // In the raw literal the backslashes reach parseEscapes() as typed. The text comes to 14
    // bytes, with \xFF held as a kept byte that encodes to FF.
    const ParsedEscapes sent = parseEscapes(uR"(\x10\x00\x04MQTT\x04\x02\x00<\r\n\xFF)");
    QTest::newRow("a sent text with escapes applied")
        << sent.text
        << QStringList{
               "00000000  10 00 04 4D 51 54 54 04  02 00 3C 0D 0A FF        ...MQTT...<..."};
}

void tst_HexDump::rowsShowAnEntrysBytes()
{
    QFETCH(QString, data);
    QFETCH(QStringList, rows);
    // The rows are made from bytes, so kept bytes and surrogate pairs are settled here, before
    // HexDump sees the data.
    const QByteArray bytes = Utf8Stream::encode(data);
    QCOMPARE(HexDump::rows(bytes), rows);
    // The count comes from the size alone: 0 bytes give 0 rows, 16 give 1 and 17 give 2.
    QCOMPARE(HexDump::rowCount(bytes.size()), rows.size());
    // A row alone is the same row, wherever the rows were cut.
    for (qsizetype r = 0; r < rows.size(); ++r)
        QCOMPARE(HexDump::row(QByteArrayView(bytes).sliced(r * 16).first(
                                  std::min<qsizetype>(16, bytes.size() - r * 16)),
                              r * 16),
                 rows.at(r));
}

void tst_HexDump::theOffsetWidensPastFourGiB()
{
    // The last row offset that fits eight digits. One byte leaves 48 spaces up to the character
    // column: 12 columns used, 60 wanted.
    QCOMPARE(HexDump::row("a", 0xFFFFFFF0),
             QStringLiteral("FFFFFFF0  61") + QString(48, u' ') + QStringLiteral("a"));
    // The cast comes before the shift because an int cannot be shifted by 32. The offset has nine
    // digits, and with the gap of two that makes the 11 columns compared.
    QCOMPARE(HexDump::row("a", qint64(1) << 32).left(11), QStringLiteral("100000000  "));
    QCOMPARE(HexDump::offsetDigits(qint64(1) << 32), 9);
}

void tst_HexDump::columnsFindEachBytesDigitsAndCharacter()
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes += char('A' + i);
    const QString row = HexDump::row(bytes, 0x120);
    for (int i = 0; i < 16; ++i) {
        // Byte i is 41 + i in hex, so the last one, i = 15, must show 50 at its hex column and P
        // at its character column.
        QCOMPARE(row.mid(HexDump::hexColumn(i), 2),
                 QStringLiteral("%1").arg(0x41 + i, 2, 16).toUpper());
        QCOMPARE(row.at(HexDump::asciiColumn(i)), QChar(u'A' + i));
    }
    // Column 16 is one past the last character. A full row ends there, with nothing trailing.
    QCOMPARE(row.size(), HexDump::asciiColumn(16));
}

QTEST_APPLESS_MAIN(tst_HexDump)
#include "tst_hex_dump.moc"
