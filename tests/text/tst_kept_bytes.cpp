/*
 * Checks which UTF-16 units count as kept bytes, how a unit and its byte turn into each other, and
 * what replaceKeptBytes() gives. A unit from DC80 to DCFF is a kept byte unless a high surrogate
 * stands before it, so the tables ask about a place in a text and not about a unit alone. The last
 * test checks that a text with nothing to replace comes back without a copy.
 */
#include "support/units.h"
#include "text/kept_bytes.h"

#include <QTest>

using namespace pelorin;

// Kept bytes as the window's code sees them: which units are kept bytes, and the text that leaves
// the program with U+FFFD in their place.
class tst_KeptBytes final : public QObject
{
    Q_OBJECT

private slots:
    void tellsKeptBytesFromOtherUnits_data();
    void tellsKeptBytesFromOtherUnits();
    void replacesKeptBytesForTheOutside_data();
    void replacesKeptBytesForTheOutside();
    void aTextWithoutKeptBytesIsNotCopied();
};

namespace {} // namespace

void tst_KeptBytes::tellsKeptBytesFromOtherUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("byte"); // when kept
    QTest::newRow("DC80 is byte 80") << units({0xDC80}) << 0 << true << 0x80;
    QTest::newRow("DCFF is byte FF") << units({u'a', 0xDCFF}) << 1 << true << 0xFF;
    // DC7F and DD00 in the next row are the neighbours on both sides of the range DC80 to DCFF.
    QTest::newRow("DC7F is no kept byte") << units({0xDC7F}) << 0 << false << 0;
    QTest::newRow("DD00 is no kept byte") << units({0xDD00}) << 0 << false << 0;
    QTest::newRow("ASCII is no kept byte") << units({0x80 - 1}) << 0 << false << 0;
    QTest::newRow("the low half of a pair is no kept byte")
        << units({0xD800, 0xDC80}) << 1 << false << 0;
    // The unit before is a low surrogate, not a high one, so it makes no pair and both units are
    // kept bytes.
    QTest::newRow("after a kept byte, a kept byte") << units({0xDC80, 0xDC81}) << 1 << true << 0x81;
}

void tst_KeptBytes::tellsKeptBytesFromOtherUnits()
{
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(bool, kept);
    QFETCH(int, byte);
    QCOMPARE(isKeptByteAt(text, at), kept);
    // Only a kept unit has a byte value. The two conversions must undo each other: DCFF gives FF,
    // and FF gives DCFF.
    if (kept) {
        QCOMPARE(int(keptByteValue(text[at].unicode())), byte);
        QCOMPARE(keptByteUnit(uchar(byte)), text[at].unicode());
    }
}

void tst_KeptBytes::replacesKeptBytesForTheOutside_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outside");
    QTest::newRow("kept bytes") << units({u'a', 0xDC80, 0xDCFF, u'b'})
                                << units({u'a', 0xFFFD, 0xFFFD, u'b'});
    // The first DC80 belongs to the pair and stays; the second has a low half before it and is
    // replaced.
    QTest::newRow("a pair ending in DC80 stays")
        << units({0xD800, 0xDC80, 0xDC80}) << units({0xD800, 0xDC80, 0xFFFD});
    // DC7F is a lone surrogate too, but only kept bytes are replaced.
    QTest::newRow("no kept bytes") << units({u'x', 0xDC7F}) << units({u'x', 0xDC7F});
    QTest::newRow("empty") << QString() << QString();
}

void tst_KeptBytes::replacesKeptBytesForTheOutside()
{
    QFETCH(QString, text);
    QFETCH(QString, outside);
    QCOMPARE(replaceKeptBytes(text), outside);
}

void tst_KeptBytes::aTextWithoutKeptBytesIsNotCopied()
{
    const QString text(100000, u'x');
    // Comparing the texts would pass for a copy as well. isSharedWith() is true only while both
    // strings use the same data.
    QVERIFY(replaceKeptBytes(text).isSharedWith(text));
}

QTEST_APPLESS_MAIN(tst_KeptBytes)
#include "tst_kept_bytes.moc"
