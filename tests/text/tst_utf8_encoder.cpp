/*
 * Checks that Utf8Encoder gives the same bytes for a text in pieces as Utf8Stream::encode() gives
 * for it whole. encodePieces() runs an encoder and a measurer side by side over the pieces, then
 * finishes both, since a high surrogate at the end of one piece can wait for its low half in the
 * next. The table holds the cuts that matter by name; the random test draws texts, cuts and piece
 * types. The measured size and encodedSize() must agree with the bytes too.
 */
#include "support/units.h"
#include "text/utf8_encoder.h"
#include "text/utf8_stream.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace pelorin;

// Text back to bytes in pieces, as the log's chunks give it: the pieces together are the bytes
// Utf8Stream::encode() gives for the whole, wherever the text was cut and whichever pieces are
// Latin-1.
class tst_Utf8Encoder final : public QObject
{
    Q_OBJECT

private slots:
    void piecesGiveTheBytesOfTheWhole_data();
    void piecesGiveTheBytesOfTheWhole();
    void randomTextsCutAnywhere();
};

namespace {

// A piece of the text: its units, and whether it is given as Latin-1.
struct Piece
{
    QString text;
    bool latin1 = false;
};

// Returns the bytes of all pieces and puts the size the measurer counted into `measured`, so the
// caller can hold both against the expected bytes.
QByteArray encodePieces(const std::vector<Piece> &pieces, qsizetype *measured)
{
    // Encoding and measuring each carry state from piece to piece, so they use an object each; one
    // object fed twice would see every piece two times.
    Utf8Encoder encoder;
    Utf8Encoder measurer;
    QByteArray bytes;
    *measured = 0;
    for (const Piece &piece : pieces) {
        const qsizetype at = bytes.size();
        // Room for the worst case is made first and cut back to what was written after the call.
        // The pointer is taken after the resize, which may move the data.
        bytes.resize(at + Utf8Encoder::maxBytes(piece.text.size()));
        auto *const out = reinterpret_cast<uchar *>(bytes.data()) + at;
        uchar *end = nullptr;
        if (piece.latin1) {
            // The view given to the encoder points into this array, so it needs a name that lives
            // through both calls.
            const QByteArray latin1 = piece.text.toLatin1();
            end = encoder.encode(QLatin1StringView(latin1), out);
            *measured += measurer.measure(QLatin1StringView(latin1));
        } else {
            end = encoder.encode(QStringView(piece.text), out);
            *measured += measurer.measure(QStringView(piece.text));
        }
        bytes.resize(at + (end - out));
    }
    const qsizetype at = bytes.size();
    // finish() can still write a high surrogate that never got its low half, as the three bytes EF
    // BF BD.
    bytes.resize(at + 3);
    auto *const out = reinterpret_cast<uchar *>(bytes.data()) + at;
    // finish() runs before the array shrinks, since its result is part of the new size. With
    // nothing held it returns `out` and no byte is added.
    bytes.resize(at + (encoder.finish(out) - out));
    *measured += measurer.measureFinish();
    return bytes;
}

} // namespace

void tst_Utf8Encoder::piecesGiveTheBytesOfTheWhole_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("latin1"); // 'L' for a piece given as Latin-1, '-' for UTF-16
    QTest::newRow("ASCII") << QStringList{"hello, world"} << "-";
    QTest::newRow("ASCII as Latin-1") << QStringList{"hello, world"} << "L";
    QTest::newRow("Latin-1 above 7F") << QStringList{"caf\u00e9 \u00ff\u0080"} << "L";
    // The edges of the lengths: 07FF is the last unit with two bytes, 0800 the first with three.
    QTest::newRow("two and three bytes") << QStringList{"\u00e9\u07ff\u0800\u20ac\uffff"} << "-";
    QTest::newRow("a pair whole") << QStringList{"a\U0001F600b"} << "-";
    // D83D has to wait for DE00 in the next piece; together they are F0 9F 98 80.
    QTest::newRow("a pair split between pieces")
        << QStringList{units({u'a', 0xD83D}), units({0xDE00, u'b'})} << "--";
    // Taken alone, the second piece would be the kept byte 80. The D800 held from the first makes
    // it the low half of U+10080, so the result is F0 90 82 80.
    QTest::newRow("a split pair whose low half is DC80")
        << QStringList{units({0xD800}), units({0xDC80})} << "--";
    // Latin-1 has no low surrogates, so the held unit must come out as EF BF BD before the bytes
    // of the new piece.
    QTest::newRow("a high surrogate then a Latin-1 piece")
        << QStringList{units({0xD83D}), "\u00e9x"} << "-L";
    QTest::newRow("a high surrogate that ends the text")
        << QStringList{units({u'x', 0xD83D})} << "-";
    // An empty piece decides nothing: the high half has to stay held across it and still meet
    // DE00.
    QTest::newRow("a high surrogate before an empty piece")
        << QStringList{units({0xD83D}), QString(), units({0xDE00})} << "---";
    QTest::newRow("kept bytes") << QStringList{units({0xDC80, 0xDCFF, u'a', 0xDCC3, 0xDCA9})}
                                << "-";
    QTest::newRow("other lone surrogates")
        << QStringList{units({0xDC7F, 0xDD00, 0xDBFF, u'z'})} << "-";
    // Fifteen units put the halves of the pair at 15 and 16, on both sides of a block boundary.
    QTest::newRow("long ASCII then a pair across 8-unit blocks")
        << QStringList{QString(15, u'x') + units({0xD83D, 0xDE00}) + QString(20, u'y')} << "-";
    QTest::newRow("every piece empty") << QStringList{QString(), QString()} << "-L";
}

void tst_Utf8Encoder::piecesGiveTheBytesOfTheWhole()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, latin1);
    std::vector<Piece> given;
    QString whole;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        given.push_back({pieces.at(i), latin1.at(i) == u'L'});
        whole += pieces.at(i);
    }
    qsizetype measured = 0;
    const QByteArray expected = Utf8Stream::encode(whole);
    // As spaced hex, a failure shows the bytes themselves and not broken text.
    QCOMPARE(encodePieces(given, &measured).toHex(' '), expected.toHex(' '));
    QCOMPARE(measured, expected.size());
    QCOMPARE(Utf8Encoder::encodedSize(whole), expected.size());
}

void tst_Utf8Encoder::randomTextsCutAnywhere()
{
    // Units drawn so that surrogates, kept bytes and their neighbours come often, in texts long
    // enough for the blocks of 8 and 16 and the counters' flushes.
    QRandomGenerator random(20);
    const char16_t choices[] = {u'a',   u'\n',  0x7F,   0x80,   0xE9,   0xFF,
                                0x7FF,  0x800,  0x20AC, 0xD800, 0xD83D, 0xDBFF,
                                0xDC00, 0xDC80, 0xDCFF, 0xDE00, 0xFFFF};
    for (int round = 0; round < 300; ++round) {
        // The last ten rounds have 70000 to 70008 units, the others at most 199.
        const qsizetype size = round < 290 ? random.bounded(200) : 70000 + random.bounded(9);
        QString whole(size, Qt::Uninitialized);
        const bool mostlyAscii = random.bounded(2) == 0;
        for (qsizetype i = 0; i < size; ++i) {
            // In about half of the texts only one unit in fifty is drawn from the list, which
            // leaves long runs of ASCII between the odd units.
            const bool plain = mostlyAscii && random.bounded(50) != 0;
            whole[i] = QChar(plain ? u'x' : choices[random.bounded(int(std::size(choices)))]);
        }
        std::vector<Piece> pieces;
        for (qsizetype at = 0; at < size;) {
            // At least one unit is taken, so the loop moves on. With at most 40000 to a piece, the
            // long texts are cut at least once.
            const qsizetype n = std::min<qsizetype>(size - at, 1 + random.bounded(40000));
            Piece piece{whole.mid(at, n), false};
            // Only a piece with no unit above FF can be given as Latin-1; toLatin1() would lose
            // the others. Half of the pieces that could be are left as UTF-16, so both paths see
            // the same kind of text.
            const bool narrow = std::all_of(piece.text.cbegin(), piece.text.cend(),
                                            [](QChar c) { return c.unicode() <= 0xFF; });
            piece.latin1 = narrow && random.bounded(2) == 0;
            pieces.push_back(piece);
            at += n;
        }
        qsizetype measured = 0;
        const QByteArray expected = Utf8Stream::encode(whole);
        QCOMPARE(encodePieces(pieces, &measured), expected);
        QCOMPARE(measured, expected.size());
        QCOMPARE(Utf8Encoder::encodedSize(whole), expected.size());
    }
}

QTEST_APPLESS_MAIN(tst_Utf8Encoder)
#include "tst_utf8_encoder.moc"
