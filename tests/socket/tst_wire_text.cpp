// A text encoded a piece at a time gives, whatever the pieces' sizes, exactly the bytes the
// whole text gives at once, escapes read and the line ending after it.

#include "socket/wire_text.h"
#include "support/units.h"
#include "text/escape_text.h"
#include "text/utf8_stream.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;
using namespace Qt::StringLiterals;

namespace {

// What `text` is on the wire, from the whole text at once: each escape is its one byte, and the
// text between escapes is encoded on its own (so a high surrogate before an escape is alone,
// even when the escape's byte would be held in the text as a low one).
QByteArray wholeBytes(const TextToSend &text)
{
    if (!text.escapes)
        return Utf8Stream::encode(text.text) + Utf8Stream::encode(text.ending);
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype at; (at = text.text.indexOf(u'\\', from)) >= 0;) {
        bytes += Utf8Stream::encode(QStringView(text.text).sliced(from, at - from));
        const Escape escape = escapeAt(text.text, at);
        bytes += char(escape.byte);
        from = at + escape.length;
    }
    return bytes + Utf8Stream::encode(QStringView(text.text).sliced(from))
           + Utf8Stream::encode(text.ending);
}

// Every piece of `text` for pieces of at most `room` bytes, joined; fails the test when a piece
// is larger than `room` or the count of what remains goes wrong.
QByteArray inPieces(const TextToSend &text, qsizetype room, qint64 total)
{
    WireText wire(text);
    QByteArray joined;
    QByteArray piece(room, Qt::Uninitialized);
    for (int guard = 0; !wire.atEnd(); ++guard) {
        if (guard > total + 1)
            return "endless"; // each piece gives something
        const qsizetype n = wire.encodeNext(piece.data(), room);
        if (n <= 0 || n > room)
            return "bad piece size";
        joined += QByteArrayView(piece.constData(), n);
        if (wire.remainingBytes() != total - joined.size())
            return "bad count";
    }
    return joined;
}

} // namespace

class tst_WireText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void piecesOfAnySizeGiveTheWholeTextsBytes_data();
    void piecesOfAnySizeGiveTheWholeTextsBytes();
    void randomTextsInRandomPiecesComeOutWhole();
    void aNonAsciiCharacterAnywhereInALongAsciiRunIsEncoded();
    void aTextLargerThanAnyPieceIsCountedBeforeItGoes();
};

void tst_WireText::piecesOfAnySizeGiveTheWholeTextsBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escapes");
    QTest::addColumn<QString>("ending");
    const QString pair = QString::fromUcs4(U"\U0001F600", 1);
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("empty, CR LF") << QString() << false << u"\r\n"_s;
    QTest::newRow("ASCII") << u"GET / HTTP/1.0"_s << false << QString();
    QTest::newRow("ASCII, LF") << u"GET / HTTP/1.0"_s << false << u"\n"_s;
    QTest::newRow("two and three bytes") << u"gr\u00fc\u00df \u20ac\ufeff"_s << false << QString();
    QTest::newRow("pairs back to back") << pair + pair + pair + u"x"_s + pair << false << u"\r"_s;
    QTest::newRow("kept bytes") << units({0xDC80, u'a', 0xDCFF, 0xDCC3, 0xDCA9}) << false
                                << QString();
    QTest::newRow("a high surrogate and a kept byte are a pair")
        << units({u'a', 0xD800, 0xDC80, u'b'}) << false << QString();
    QTest::newRow("lone surrogates") << units({0xD800, u'a', 0xDC00, 0xDBFF}) << false << u"\n"_s;
    QTest::newRow("a lone high surrogate before the ending")
        << units({u'a', 0xD83D}) << false << u"\r\n"_s;
    QTest::newRow("escapes off: a backslash is itself") << u"a\\r\\x41"_s << false << QString();
    QTest::newRow("each escape") << u"\\r\\n\\t\\0\\\\\\x41\\x7f\\x80\\xFF"_s << true << QString();
    QTest::newRow("escapes back to back, CR LF") << u"\\x00\\x00\\\\\\\\"_s << true << u"\r\n"_s;
    QTest::newRow("escapes among pairs")
        << pair + u"\\x41"_s + pair + u"\\\\"_s + pair << true << QString();
    QTest::newRow("a lone high surrogate before an escaped byte stays alone")
        << units({0xD800}) + u"\\xFE"_s << true << QString();
    QTest::newRow("escaped UTF-8 bytes") << u"\\xC3\\xA9\\xE2\\x82\\xAC"_s << true << u"\n"_s;
    QTest::newRow("a line ending is never read for escapes")
        << u"a"_s << true << u"\\n"_s; // not one the box offers, but kept apart all the same
}

void tst_WireText::piecesOfAnySizeGiveTheWholeTextsBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, escapes);
    QFETCH(QString, ending);
    const TextToSend sending{text, escapes, ending};
    QVERIFY(!escapes || checkEscapes(text).ok());
    const QByteArray whole = wholeBytes(sending);
    QCOMPARE(WireText::measure(sending), qint64(whole.size()));
    QCOMPARE(WireText::encode(sending).toHex(' '), whole.toHex(' '));
    for (qsizetype room = WireText::MinRoom; room <= whole.size() + 8; ++room)
        QCOMPARE(inPieces(sending, room, whole.size()).toHex(' '), whole.toHex(' '));
}

void tst_WireText::randomTextsInRandomPiecesComeOutWhole()
{
    // Units drawn so that every kind of character, surrogates and backslashes are common.
    const char16_t pool[] = {u'a',   u'z',   u' ',   0x7F,   0x80,   0xE9,
                             0x7FF,  0x800,  0x20AC, 0xFFFF, 0xD800, 0xDBFF,
                             0xD83D, 0xDE00, 0xDC00, 0xDC80, 0xDCFF, 0xDFFF};
    const QString escapes[] = {u"\\r"_s,  u"\\n"_s,   u"\\t"_s,   u"\\0"_s,
                               u"\\\\"_s, u"\\x41"_s, u"\\xfe"_s, u"\\xC3"_s};
    QRandomGenerator random(2024);
    for (int round = 0; round < 400; ++round) {
        const bool withEscapes = round % 2 == 1;
        QString text;
        const int length = random.bounded(0, 200);
        while (text.size() < length) {
            if (withEscapes && random.bounded(6) == 0)
                text += escapes[random.bounded(int(std::size(escapes)))];
            else if (random.bounded(3) == 0)
                text += QChar(pool[random.bounded(int(std::size(pool)))]);
            else
                text += QString(random.bounded(1, 40), QChar(u'a' + round % 26));
        }
        const TextToSend sending{text, withEscapes, round % 3 == 0 ? u"\r\n"_s : QString()};
        const QByteArray whole = wholeBytes(sending);
        const qsizetype room = random.bounded(int(WireText::MinRoom), 64);
        const QByteArray pieces = inPieces(sending, room, whole.size());
        QVERIFY2(pieces == whole, qPrintable(u"round %1, room %2"_s.arg(round).arg(room)));
    }
}

void tst_WireText::aNonAsciiCharacterAnywhereInALongAsciiRunIsEncoded()
{
    // The encoder takes ASCII eight units at a time: a character that is not ASCII, at each
    // place in and around such a block, is still found.
    for (const char16_t unit : {char16_t(0x80), char16_t(0x20AC), char16_t(0xDC80)}) {
        for (int at = 0; at < 48; ++at) {
            QString text(64, u'q');
            text[at] = QChar(unit);
            const TextToSend sending{text, false, {}};
            QVERIFY2(WireText::encode(sending) == Utf8Stream::encode(text),
                     qPrintable(u"U+%1 at %2"_s.arg(int(unit), 4, 16).arg(at)));
        }
    }
}

void tst_WireText::aTextLargerThanAnyPieceIsCountedBeforeItGoes()
{
    const QString text = QString(3 << 20, u'x') + u"\u20ac"_s + QString(100, u'y');
    WireText wire(TextToSend{text, false, u"\n"_s});
    const qint64 total = (3 << 20) + 3 + 100 + 1;
    QCOMPARE(wire.remainingBytes(), total);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 taken = wire.encodeNext(piece.data(), piece.size());
    QVERIFY(taken > 0 && taken <= piece.size());
    QCOMPARE(wire.remainingBytes(), total - taken);
    while (!wire.atEnd())
        taken += wire.encodeNext(piece.data(), piece.size());
    QCOMPARE(taken, total);
    QCOMPARE(wire.remainingBytes(), qint64(0));
}

QTEST_GUILESS_MAIN(tst_WireText)
#include "tst_wire_text.moc"
