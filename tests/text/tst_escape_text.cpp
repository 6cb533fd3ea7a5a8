/*
 * Checks parseEscapes(), checkEscapes(), escapeAt() and toEscapes() against tables of typed text,
 * and then against each other. Each table function fills rows that the test function of the same
 * name fetches one at a time. The parsing tables fix what a good escape yields and what error, at
 * what place, a bad one gives. The writing table fixes the form toEscapes() picks where several
 * would parse. The last test needs no table: it writes random text as escapes, parses that and
 * expects the same units back.
 */
#include "support/units.h"
#include "text/escape_text.h"
#include "text/kept_bytes.h"

#include <QRandomGenerator>
#include <QTest>

using namespace pelorin;

using namespace Qt::StringLiterals;

// The send box's escapes, both ways.
class tst_EscapeText final : public QObject
{
    Q_OBJECT

private slots:
    void parsesEachEscape_data();
    void parsesEachEscape();
    void refusesMalformedEscapes_data();
    void refusesMalformedEscapes();
    void writesEscapes_data();
    void writesEscapes();
    void parsingTheEscapesOfAnyTextGivesItBack();
};

namespace {

// One kept byte as a text of a single UTF-16 unit, so that expected values can be joined with +:
// kept(0x80) is the unit DC80.
QString kept(uchar byte) { return QString(QChar(keptByteUnit(byte))); }

} // namespace

void tst_EscapeText::parsesEachEscape_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("no escape") << u"GET / HTTP/1.0"_s << u"GET / HTTP/1.0"_s;
    QTest::newRow("CR LF") << u"a\\r\\n"_s << u"a\r\n"_s;
    QTest::newRow("tab") << u"\\tb"_s << u"\tb"_s;
    // The length 3 is needed because the literal holds a NUL; without it the text would end after
    // the "a".
    QTest::newRow("NUL") << u"a\\0b"_s << QString::fromLatin1("a\0b", 3);
    // \0 takes no digits after itself, unlike an octal escape in C: the "1" that follows is plain
    // text.
    QTest::newRow("NUL before a digit") << u"\\01"_s << QString(QChar(u'\0')) + u"1"_s;
    QTest::newRow("backslash") << u"C:\\\\dir"_s << u"C:\\dir"_s;
    // Typed as backslash, backslash, n. The first two make one backslash and the n stays a letter,
    // so no line feed comes out.
    QTest::newRow("two backslashes then n") << u"\\\\n"_s << u"\\n"_s;
    QTest::newRow("hex, upper case") << u"\\x41\\x7F"_s << u"A\x7F"_s;
    QTest::newRow("hex, lower case") << u"\\x1b[0m"_s << u"\x1b[0m"_s;
    QTest::newRow("hex 00") << u"\\x00"_s << QString(QChar(u'\0'));
    QTest::newRow("hex takes two digits only") << u"\\x414"_s << u"A4"_s;
    QTest::newRow("hex 80 is a kept byte") << u"\\x80"_s << kept(0x80);
    QTest::newRow("hex ff is a kept byte") << u"\\xff\\xFE"_s << kept(0xFF) + kept(0xFE);
    // These three bytes are the UTF-8 form of U+20AC, yet the parser does not join them: the text
    // holds three kept bytes, which encode to the same bytes on the wire.
    QTest::newRow("a UTF-8 sequence in bytes")
        << u"\\xE2\\x82\\xAC"_s << kept(0xE2) + kept(0x82) + kept(0xAC);
    QTest::newRow("non-ASCII passes through") << u"\u00e9\u20ac"_s << u"\u00e9\u20ac"_s;
    QTest::newRow("outside the BMP passes through")
        << QString::fromUcs4(U"\U0001F600", 1) << QString::fromUcs4(U"\U0001F600", 1);
    QTest::newRow("empty") << QString() << QString();
}

void tst_EscapeText::parsesEachEscape()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    const ParsedEscapes parsed = parseEscapes(typed);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(parsed.text, text);
    QCOMPARE(parsed.error, QString());
    // The check alone agrees, and builds nothing.
    const ParsedEscapes checked = checkEscapes(typed);
    QVERIFY(checked.ok());
    QCOMPARE(checked.text, QString());
}

// The two positions differ: `at` is an index in UTF-16 units from 0, while the message counts
// characters from 1. In the first row the backslash is unit 6 and character 7.
void tst_EscapeText::refusesMalformedEscapes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("error");
    QTest::newRow("\\x with no digits")
        << u"abcdef\\x"_s << 6 << u"\\x must be followed by two hex digits, at character 7"_s;
    QTest::newRow("\\x with one digit")
        << u"\\x4"_s << 0 << u"\\x must be followed by two hex digits, at character 1"_s;
    QTest::newRow("\\x with one digit, then text")
        << u"ab\\x4g"_s << 2 << u"\\x must be followed by two hex digits, at character 3"_s;
    // Fullwidth digits one and two are digits to Unicode, but only ASCII hex digits count here.
    QTest::newRow("\\x with a non-ASCII digit")
        << u"\\x\uff11\uff12"_s << 0 << u"\\x must be followed by two hex digits, at character 1"_s;
    QTest::newRow("unknown escape")
        << u"a\\qb"_s << 1
        << u"\\q is not an escape (the escapes are \\r \\n \\t \\0 \\\\ and \\xHH), at character 2"_s;
    QTest::newRow("upper-case N is not an escape")
        << u"\\N"_s << 0
        << u"\\N is not an escape (the escapes are \\r \\n \\t \\0 \\\\ and \\xHH), at character 1"_s;
    // The character after the backslash takes two units, and the message has to quote both; with
    // the first alone it would show half a character.
    QTest::newRow("escaped character outside the BMP")
        << u"\\"_s + QString::fromUcs4(U"\U0001F600", 1) << 0
        << u"\\"_s + QString::fromUcs4(U"\U0001F600", 1)
               + u" is not an escape (the escapes are \\r \\n \\t \\0 \\\\ and \\xHH), at character 1"_s;
    QTest::newRow("lone backslash at the end")
        << u"abc\\"_s << 3
        << u"The text ends in a lone backslash (type \\\\ for a backslash), at character 4"_s;
    // The \x behind it is malformed too, but the error reported is the leftmost one.
    QTest::newRow("the first error is the one")
        << u"\\q\\x"_s << 0
        << u"\\q is not an escape (the escapes are \\r \\n \\t \\0 \\\\ and \\xHH), at character 1"_s;
    // The emoji fills units 0 and 1, so the backslash is at unit 2, while in the message it is the
    // second character.
    QTest::newRow("a character outside the BMP counts once")
        << QString::fromUcs4(U"\U0001F600", 1) + u"\\x"_s << 2
        << u"\\x must be followed by two hex digits, at character 2"_s;
}

void tst_EscapeText::refusesMalformedEscapes()
{
    QFETCH(QString, typed);
    QFETCH(int, at);
    QFETCH(QString, error);
    // Parsing and checking must refuse the same text with the same place and words, so both
    // results go through one loop.
    for (const ParsedEscapes &parsed : {parseEscapes(typed), checkEscapes(typed)}) {
        QVERIFY(!parsed.ok());
        QCOMPARE(parsed.errorAt, qsizetype(at));
        QCOMPARE(parsed.error, error);
    }
    // A length of 0 says that no escape starts at the place of the error.
    QCOMPARE(escapeAt(typed, at).length, 0);
}

void tst_EscapeText::writesEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain text") << u"hello, world"_s << u"hello, world"_s;
    QTest::newRow("backslash") << u"a\\b"_s << u"a\\\\b"_s;
    QTest::newRow("CR LF and tab") << u"a\r\n\t"_s << u"a\\r\\n\\t"_s;
    QTest::newRow("NUL") << QString::fromLatin1("\0", 1) << u"\\0"_s;
    // Hex digits are written in upper case and always as two, so 01 becomes \x01 and a digit that
    // follows in the text cannot be taken into the escape.
    QTest::newRow("other C0 controls and DEL")
        << u"\x01\x1b\x1f\x7f"_s << u"\\x01\\x1B\\x1F\\x7F"_s;
    QTest::newRow("kept bytes") << kept(0x80) + u"a"_s + kept(0xFE) << u"\\x80a\\xFE"_s;
    // DC80 alone would be written as \x80. After D800 it is the low half of U+10080, so both units
    // stay as they are.
    QTest::newRow("a pair ending in DC80 is no kept byte")
        << units({0xD800, 0xDC80}) << units({0xD800, 0xDC80});
    // D800 has no low half after it, and DC7F is one below the first kept byte, DC80. Neither has
    // an escape, so they pass through unchanged.
    QTest::newRow("other lone surrogates as they are")
        << units({0xD800, u'a', 0xDC7F}) << units({0xD800, u'a', 0xDC7F});
    QTest::newRow("non-ASCII as it is")
        << u"\u00a0\u2028\u202e\u00e9"_s << u"\u00a0\u2028\u202e\u00e9"_s;
}

void tst_EscapeText::writesEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(toEscapes(text), escaped);
}

void tst_EscapeText::parsingTheEscapesOfAnyTextGivesItBack()
{
    // Units picked to meet every case often: what has an escape, what looks like one, kept
    // bytes, surrogates alone and in pairs, and anything at all.
    static const char16_t likely[] = {u'\\', u'x',   u'0',   u'r',   u'n',   u't',   u'A',
                                      u'f',  0,      1,      9,      10,     13,     0x1B,
                                      0x7F,  0xDC80, 0xDCFF, 0xD800, 0xDC00, 0xDC7F, 0xFFFD};
    // The fixed seed gives the same texts on every run, so a round number in a failure can be run
    // again.
    QRandomGenerator random(4242);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // The upper bound is left out: sizes run from 0 to 23, the empty text included.
        const int size = random.bounded(0, 24);
        for (int i = 0; i < size; ++i) {
            // About one unit in three is drawn from all 65536 values, the others from the list
            // above.
            text += random.bounded(3) == 0 ? QChar(char16_t(random.bounded(0x10000)))
                                           : QChar(likely[random.bounded(int(std::size(likely)))]);
        }
        const ParsedEscapes parsed = parseEscapes(toEscapes(text));
        // Whatever toEscapes() writes must parse. A backslash left single before an "x" in the
        // text, for example, would be refused here or read as another unit.
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        if (parsed.text != text)
            QFAIL(qPrintable(u"round %1: %2"_s.arg(round).arg(toEscapes(text))));
    }
}

// These tests need no application object, so the main function makes none. The .moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_APPLESS_MAIN(tst_EscapeText)
#include "tst_escape_text.moc"
