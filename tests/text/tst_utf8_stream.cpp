/*
 * Checks Utf8Stream in both directions: bytes that arrive in pieces become text, and encode()
 * turns text back into bytes. Global data repeats each test for each block decoder, and init()
 * switches to the one of the current row. Tables fix the rules, plainDecode() serves as a slow
 * second opinion for random input, and the same table rows are decoded again with a cut at every
 * place. The stream holds an unfinished character between calls, so a whole decoding ends with
 * finish(), which gives up what is still held.
 */
#include "support/plain_utf8.h"
#include "text/kept_bytes.h"
#include "text/utf8_blocks.h"
#include "text/utf8_stream.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;

using namespace Qt::StringLiterals;

// Every byte that comes in is accounted for: valid UTF-8 becomes its characters, any other byte
// its kept-byte unit, whatever the cuts between pieces, and encode() gives the bytes back. Every
// test runs with each block decoder this processor has: SSE2, and AVX2 where it is there.
class tst_Utf8Stream final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanupTestCase();
    void decodesByTheRules_data();
    void decodesByTheRules();
    void everyCutInTwoGivesTheWhole_data();
    void everyCutInTwoGivesTheWhole();
    void randomStreamsInRandomPiecesMatchAPlainDecoder();
    void anUnfinishedCharacterWaitsForItsNextByte();
    void resetForgetsTheHeldBytes();
    void appendingOntoTextKeepsIt();
    void encodesByTheRules_data();
    void encodesByTheRules();
    void everyByteAndPairOfBytesComesBack();
    void randomBytesComeBack();
};

namespace {

// The expected text for bytes that are no valid UTF-8: one unit for each byte, so "\xC0\x80"
// becomes DCC0 DC80.
QString kept(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes)
        text += QChar(keptByteUnit(uchar(byte)));
    return text;
}

QByteArray hex(const char *digits) { return QByteArray::fromHex(digits); }

// Writes units as four-digit hex for failure messages, since lone surrogates do not print: U+00E9
// gives 00e9.
QString units(QStringView text)
{
    QStringList hex;
    for (const QChar unit : text)
        hex += QString::number(unit.unicode(), 16).rightJustified(4, u'0');
    return hex.join(u' ');
}

// Without finish() a character cut off at the end of the bytes would be missing from the text, not
// shown as kept bytes.
QString decodeWhole(QByteArrayView bytes)
{
    Utf8Stream stream;
    QString text = stream.decode(bytes);
    return text + stream.finish();
}

// Bytes that look like UTF-8 often enough to reach every path: valid characters of each length,
// their pieces, and any byte at all.
QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    static const QByteArray samples[] = {
        "a",
        "\n",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xEF\xBB\xBF",
        "\xED\xA0\x80",
        "\xE0\x80\x80",
        "\xF4\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\x80",
        "\xBF",
        "\xC0",
        "\xE2\x82",
        "\xF0\x9F\x98",
    };
    QByteArray bytes;
    // The last addition may run past `size`, so callers get at least that many bytes, and none for
    // 0.
    while (bytes.size() < size) {
        // One addition in four is any byte at all, one in four a run of 1 to 39 ASCII bytes, and
        // the other half are samples.
        if (random.bounded(4) == 0)
            bytes += char(random.bounded(256));
        else if (random.bounded(3) == 0)
            bytes += QByteArray(random.bounded(1, 40), 'x');
        else
            bytes += samples[random.bounded(int(std::size(samples)))];
    }
    return bytes;
}

} // namespace

// Rows added here are global: QtTest runs each test function once for every one of them, on top of
// the function's own rows.
void tst_Utf8Stream::initTestCase_data()
{
    QTest::addColumn<bool>("avx2");
    QTest::newRow("SSE2") << false;
    // The AVX2 row exists only where the processor has the instructions; calling that decoder
    // elsewhere would crash the test.
    if (Utf8Blocks::avx2Available())
        QTest::newRow("AVX2") << true;
}

// QtTest calls this before each test function and each of its rows, so the decoder is set before
// any stream of the test is made.
void tst_Utf8Stream::init()
{
    QFETCH_GLOBAL(bool, avx2);
    // streamDecoder() returns a reference to the choice all streams in the process share, so
    // assigning here changes it for the tests that follow.
    Utf8Blocks::streamDecoder() = avx2 ? Utf8Blocks::decodeAvx2 : Utf8Blocks::decodeBaseline;
}

void tst_Utf8Stream::cleanupTestCase()
{
    // The choice outlives the test rows, so it is put on AVX2 where that is available and on the
    // baseline elsewhere, whichever row ran last.
    Utf8Blocks::streamDecoder() = Utf8Blocks::avx2Available() ? Utf8Blocks::decodeAvx2
                                                              : Utf8Blocks::decodeBaseline;
}

void tst_Utf8Stream::decodesByTheRules_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString bom(QChar(0xFEFF));

    QTest::newRow("ASCII") << QByteArray("Hello") << u"Hello"_s;
    // Both lengths are given because the text starts with a NUL, where a plain literal would end.
    QTest::newRow("NUL, CR, LF, DEL are themselves")
        << QByteArray("\0\r\n\x7F", 4) << QString::fromLatin1("\0\r\n\x7F", 4);
    // hex() keeps the bytes apart from the letters. A hex escape in a C++ literal takes every hex
    // digit that follows, so "\xBFab" would be read as one number.
    QTest::newRow("BOM at the start is a character") << hex("EF BB BF") + "ab" << bom + "ab";
    QTest::newRow("BOM after ASCII is a character") << "ab" + hex("EF BB BF") + "cd"
                                                    << "ab" + bom + "cd";
    QTest::newRow("two BOMs") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") << bom + bom;
    QTest::newRow("U+0080 and U+07FF") << QByteArray("\xC2\x80\xDF\xBF") << u"\u0080\u07FF"_s;
    // The ends of the three-byte range and the characters on both sides of the gap D800 to DFFF,
    // where the surrogates lie.
    QTest::newRow("U+0800, U+D7FF, U+E000, U+FFFF")
        << QByteArray("\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF")
        << u"\u0800\uD7FF\uE000\uFFFF"_s;
    QTest::newRow("U+2028 and U+2029")
        << QByteArray("\xE2\x80\xA8\xE2\x80\xA9") << u"\u2028\u2029"_s;
    QTest::newRow("bidi controls") << QByteArray("\xE2\x80\xAE\xE2\x81\xA6") << u"\u202E\u2066"_s;
    QTest::newRow("U+10000 is a pair, not a kept byte")
        << QByteArray("\xF0\x90\x80\x80") << QString::fromUcs4(U"\U00010000", 1);
    // The low half is DC80, the same unit as the kept byte 80. Only the D800 before it tells them
    // apart.
    QTest::newRow("U+10080 ends in DC80 as a pair")
        << QByteArray("\xF0\x90\x82\x80") << QString::fromUcs4(U"\U00010080", 1);
    QTest::newRow("U+1F600") << QByteArray("\xF0\x9F\x98\x80")
                             << QString::fromUcs4(U"\U0001F600", 1);
    QTest::newRow("U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF")
                              << QString::fromUcs4(U"\U0010FFFF", 1);
    // Bytes that really spell U+FFFD give that character, while invalid bytes give kept units, so
    // the two stay distinct in the text.
    QTest::newRow("U+FFFD itself") << QByteArray("\xEF\xBF\xBD") << u"\uFFFD"_s;

    // C0 80 would spell U+0000 in two bytes where one is enough. It is refused as a whole, and
    // each of its bytes is kept on its own.
    QTest::newRow("overlong C0 80") << QByteArray("\xC0\x80") << kept("\xC0\x80");
    QTest::newRow("overlong C1 BF") << QByteArray("\xC1\xBF") << kept("\xC1\xBF");
    QTest::newRow("overlong E0 80 80") << QByteArray("\xE0\x80\x80") << kept("\xE0\x80\x80");
    QTest::newRow("overlong E0 9F BF") << QByteArray("\xE0\x9F\xBF") << kept("\xE0\x9F\xBF");
    QTest::newRow("overlong F0 80 80 80")
        << QByteArray("\xF0\x80\x80\x80") << kept("\xF0\x80\x80\x80");
    QTest::newRow("overlong F0 8F BF BF")
        << QByteArray("\xF0\x8F\xBF\xBF") << kept("\xF0\x8F\xBF\xBF");
    // ED A0 80 works out to D800, a surrogate, which UTF-8 may not hold.
    QTest::newRow("surrogate ED A0 80") << QByteArray("\xED\xA0\x80") << kept("\xED\xA0\x80");
    QTest::newRow("surrogate ED BF BF") << QByteArray("\xED\xBF\xBF") << kept("\xED\xBF\xBF");
    // The two halves of U+1F600, each written as three bytes. They are not joined to a pair: six
    // bytes give six kept units.
    QTest::newRow("surrogate pair in UTF-8")
        << QByteArray("\xED\xA0\xBD\xED\xB8\x80") << kept("\xED\xA0\xBD\xED\xB8\x80");
    // F4 90 80 80 works out to 110000, one past the last code point.
    QTest::newRow("past U+10FFFF: F4 90 80 80")
        << QByteArray("\xF4\x90\x80\x80") << kept("\xF4\x90\x80\x80");
    QTest::newRow("F5 to FF") << QByteArray("\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF")
                              << kept("\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF");
    QTest::newRow("F5 with continuations")
        << QByteArray("\xF5\x80\x80\x80") << kept("\xF5\x80\x80\x80");
    QTest::newRow("stray continuation bytes") << "a" + hex("80") + "b" + hex("BF BF") + "c"
                                              << "a" + kept("\x80") + "b" + kept("\xBF\xBF") + "c";
    // C3 A9 is complete, so the second A9 has no lead and is kept by itself.
    QTest::newRow("continuation after a complete character")
        << QByteArray("\xC3\xA9\xA9") << u"\u00E9"_s + kept("\xA9");
    QTest::newRow("truncated two-byte before ASCII") << hex("C3") + "a" << kept("\xC3") + "a";
    QTest::newRow("truncated three-byte before ASCII")
        << hex("E2 82") + "a" << kept("\xE2\x82") + "a";
    QTest::newRow("truncated four-byte before ASCII")
        << hex("F0 9F 98") + "a" << kept("\xF0\x9F\x98") + "a";
    // The second E2 cannot continue the first. The first is kept alone, and decoding takes up
    // again at the second, which completes as the euro sign.
    QTest::newRow("truncated before a lead that completes")
        << QByteArray("\xE2\xE2\x82\xAC") << kept("\xE2") + u"\u20AC"_s;
    QTest::newRow("truncated before a BOM")
        << QByteArray("\xF0\x9F\xEF\xBB\xBF") << kept("\xF0\x9F") + bom;
    QTest::newRow("truncated at the end")
        << QByteArray("a\xF0\x9F\x98") << "a" + kept("\xF0\x9F\x98");
    QTest::newRow("lone lead at the end") << QByteArray("a\xE2") << "a" + kept("\xE2");
    QTest::newRow("kept bytes amid multi-byte text")
        << QByteArray("\xE4\xB8\xAD\x80\xE6\x96\x87\xFF\xC3\xA9")
        << u"\u4E2D"_s + kept("\x80") + u"\u6587"_s + kept("\xFF") + u"\u00E9"_s;
}

void tst_Utf8Stream::decodesByTheRules()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // At each offset in the decoder's 16-byte steps, and with enough after it to be in one.
    for (const int before : {0, 5, 13, 16, 17}) {
        // With 13 bytes before it a three-byte character ends just at byte 16, while a four-byte
        // one runs over into the next step.
        const QByteArray padded = QByteArray(before, 'x') + bytes + QByteArray(20, 'y');
        const QString expected = QString(before, u'x') + text + QString(20, u'y');
        const QString got = decodeWhole(padded);
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 before: got %2, expected %3")
                                                 .arg(before)
                                                 .arg(units(got), units(expected))));
    }
    // With no padding behind it, a truncated sequence now ends the input, and it is finish() that
    // has to release it.
    const QString alone = decodeWhole(bytes);
    QVERIFY2(alone == text, qPrintable(units(alone)));
    QCOMPARE(plainDecode(bytes), text); // the oracle of the random test agrees with the table
}

void tst_Utf8Stream::everyCutInTwoGivesTheWhole_data()
{
    // This also adds the two columns, so it has to run before the rows below are added.
    decodesByTheRules_data();
    QTest::newRow("ASCII past the 16-byte steps") << QByteArray(50, 'a') << QString(50, u'a');
    QString cjk;
    QByteArray cjkBytes;
    for (int i = 0; i < 20; ++i) {
        // The last character is 4E00 + 19 * 37 = 50BF, so all twenty take three bytes. Sixteen is
        // no multiple of three, so a 16-byte step in such a run cannot hold whole characters only.
        cjk += QChar(0x4E00 + i * 37);
        cjkBytes += QString(QChar(0x4E00 + i * 37)).toUtf8();
    }
    QTest::newRow("a run of three-byte characters") << cjkBytes << cjk;
    // When the cut falls right after the 17 bytes of padding, the second piece starts with the
    // fifteen kept bytes, and F0 is the last byte of its first 16.
    QTest::newRow("kept bytes then a character at the step's end")
        << hex("80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E F0 9F 98 80") + "abc"
        << kept("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E")
               + QString::fromUcs4(U"\U0001F600", 1) + "abc";
}

void tst_Utf8Stream::everyCutInTwoGivesTheWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QByteArray stream = QByteArray(17, 'x') + bytes + QByteArray(21, 'y');
    const QString whole = QString(17, u'x') + text + QString(21, u'y');
    // Cuts at 0 and at the full size are included, so each piece is empty once.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const QByteArrayView first = QByteArrayView(stream).first(cut);
        const QByteArrayView second = QByteArrayView(stream).sliced(cut);
        // decodeAppend() and decode() are both tried on the same cut, each with its own stream,
        // because a held byte from one would spoil the other.
        Utf8Stream appending;
        QString appended;
        appending.decodeAppend(first, appended);
        appending.decodeAppend(second, appended);
        // The padding ends in ASCII, so nothing should be held any more; anything that finish()
        // still returned would make the text differ.
        appended += appending.finish();

        Utf8Stream returning;
        QString returned = returning.decode(first);
        returned += returning.decode(second);
        returned += returning.finish();

        QVERIFY2(appended == whole,
                 qPrintable(
                     QStringLiteral("decodeAppend, cut at %1: %2").arg(cut).arg(units(appended))));
        QVERIFY2(returned == whole, qPrintable(QStringLiteral("decode, cut at %1").arg(cut)));
    }
}

void tst_Utf8Stream::randomStreamsInRandomPiecesMatchAPlainDecoder()
{
    QRandomGenerator random(20250101);
    for (int round = 0; round < 300; ++round) {
        const QByteArray stream = randomBytes(random, random.bounded(1, 400));
        const QString expected = plainDecode(stream);
        Utf8Stream decoder;
        QString text;
        for (qsizetype at = 0; at < stream.size();) {
            // A piece has 0 to 39 bytes. An empty one leaves `at` where it is and checks that the
            // held bytes survive a call without data.
            const qsizetype n = std::min<qsizetype>(random.bounded(0, 40), stream.size() - at);
            decoder.decodeAppend(QByteArrayView(stream).sliced(at, n), text);
            at += n;
        }
        text += decoder.finish();
        QVERIFY2(text == expected,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(stream.toHex(' '))));
    }
}

// The bytes F0 9F 98 80 come in over five calls, one of them empty. Each call before the last
// gives only what is already certain, so the "ab" comes out at once and the emoji only with its
// final byte.
void tst_Utf8Stream::anUnfinishedCharacterWaitsForItsNextByte()
{
    Utf8Stream stream;
    QCOMPARE(stream.decode("ab\xF0"), u"ab"_s);
    QCOMPARE(stream.decode("\x9F"), QString());
    QCOMPARE(stream.decode(""), QString());
    QCOMPARE(stream.decode("\x98"), QString());
    QCOMPARE(stream.decode(hex("80") + "c"), QString::fromUcs4(U"\U0001F600", 1) + "c");
    QCOMPARE(stream.decode("\xE2\x82"), QString());
    // No third byte came, so the two held ones are given up as kept bytes.
    QCOMPARE(stream.finish(), kept("\xE2\x82"));
    QCOMPARE(stream.decode("\xAC"), kept("\xAC")); // the stream starts afresh after finish()
}

void tst_Utf8Stream::resetForgetsTheHeldBytes()
{
    Utf8Stream stream;
    QCOMPARE(stream.decode("\xE2\x82"), QString());
    stream.reset();
    // Had E2 82 still been held, AC would have completed a euro sign. After reset() it is a stray
    // byte, and the two held bytes appear nowhere.
    QCOMPARE(stream.decode(hex("AC") + "a"), kept("\xAC") + "a");
    QCOMPARE(stream.finish(), QString());
}

void tst_Utf8Stream::appendingOntoTextKeepsIt()
{
    Utf8Stream stream;
    QString out = QStringLiteral("kept: ");
    const QString shared = out; // a copy shares the text until one of them writes
    // Twenty ASCII bytes are more than one 16-byte step, so both the block path and the bytes
    // after it write behind the existing text.
    stream.decodeAppend(QByteArray(20, 'z') + "\xC3\xA9", out);
    QCOMPARE(out, QStringLiteral("kept: ") + QString(20, u'z') + QChar(0xE9));
    // The decoder must detach the string before it writes; writing into the shared data would
    // change this copy as well.
    QCOMPARE(shared, QStringLiteral("kept: "));
}

void tst_Utf8Stream::encodesByTheRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Inside this function the name hides the file's own units(), which formats text as hex; this
    // one builds a text from units.
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t unit : list)
            text += QChar(unit);
        return text;
    };
    QTest::newRow("ASCII and NUL") << QString::fromLatin1("a\0b", 3) << QByteArray("a\0b", 3);
    QTest::newRow("two and three bytes")
        << u"\u00E9\u20AC\uFEFF"_s << QByteArray("\xC3\xA9\xE2\x82\xAC\xEF\xBB\xBF");
    QTest::newRow("pair") << QString::fromUcs4(U"\U0010FFFF", 1) << QByteArray("\xF4\x8F\xBF\xBF");
    QTest::newRow("kept bytes are their byte")
        << units({0xDC80, u'a', 0xDCFF}) << hex("80") + "a" + hex("FF");
    // DE00 already ends the pair, so the DC80 after it stands alone and becomes the byte 80.
    QTest::newRow("a kept byte after a pair")
        << units({0xD83D, 0xDE00, 0xDC80}) << QByteArray("\xF0\x9F\x98\x80\x80");
    QTest::newRow("a high surrogate and a kept byte are a pair")
        << units({0xD800, 0xDC80}) << QByteArray("\xF0\x90\x82\x80");
    // A lone surrogate outside DC80 to DCFF stands for no byte, so it is written as U+FFFD and
    // does not come back as itself.
    QTest::newRow("lone low surrogate below the kept bytes")
        << units({0xDC7F}) << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("lone DC00") << units({0xDC00}) << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("lone low surrogate above the kept bytes")
        << units({0xDD00}) << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("lone high surrogate before ASCII")
        << units({0xD800, u'a'}) << hex("EF BF BD") + "a";
    QTest::newRow("lone high surrogate at the end")
        << units({u'a', 0xDBFF}) << QByteArray("a\xEF\xBF\xBD");
    // D800 is followed by another high half and is written as U+FFFD. The D83D must not be used up
    // with it, since it pairs with DE00.
    QTest::newRow("two high surrogates, then a low one")
        << units({0xD800, 0xD83D, 0xDE00}) << QByteArray("\xEF\xBF\xBD\xF0\x9F\x98\x80");
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_Utf8Stream::encodesByTheRules()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Utf8Stream::encode(text).toHex(' '), bytes.toHex(' '));
}

// Goes through all 256 single bytes and all 65536 pairs, valid ones such as C3 A9 and invalid ones
// such as C0 80 alike: decoding and encoding must give the same bytes.
void tst_Utf8Stream::everyByteAndPairOfBytesComesBack()
{
    for (int first = 0; first < 256; ++first) {
        const QByteArray one(1, char(first));
        QCOMPARE(Utf8Stream::encode(decodeWhole(one)).toHex(), one.toHex());
        for (int second = 0; second < 256; ++second) {
            const QByteArray two = one + char(second);
            if (Utf8Stream::encode(decodeWhole(two)) != two)
                QFAIL(qPrintable(two.toHex(' ')));
        }
    }
}

void tst_Utf8Stream::randomBytesComeBack()
{
    QRandomGenerator random(77);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes(random.bounded(0, 300), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // Odd rounds use bytes that resemble UTF-8. Evenly random bytes, as in the even rounds,
        // seldom form the longer valid sequences.
        if (round % 2 == 1)
            bytes = randomBytes(random, bytes.size());
        const QString text = decodeWhole(bytes);
        QVERIFY2(Utf8Stream::encode(text) == bytes, qPrintable(bytes.toHex(' ')));
        // Getting the bytes back does not prove that they were decoded: C3 A9 held as two kept
        // bytes would return as well. The length tells the cases apart, one unit for the character
        // and two for the kept bytes.
        QCOMPARE(text.size(), plainDecode(bytes).size());
    }
}

QTEST_APPLESS_MAIN(tst_Utf8Stream)
#include "tst_utf8_stream.moc"
