/*
 * Checks convertPortText against a table of accepted and refused texts, and trimSpaces against
 * strings holding blanks, tabs and line feeds. For each table row the test body compares the error
 * number first, then either the port or the wording of the error description.
 */
#include "connection/port_text.h"
#include "socket/socket_errors.h"

#include <QTest>

using namespace pelorin;

class tst_PortText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsDecimalTextWithinThePortRange_data();
    void convertsDecimalTextWithinThePortRange();
    void trimsOnlySpaceCharacters();
};

void tst_PortText::convertsDecimalTextWithinThePortRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");  // when it converts
    QTest::addColumn<int>("error"); // 0 when it converts

    QTest::newRow("plain") << "1998" << 1998 << 0;
    QTest::newRow("zero") << "0" << 0 << 0;
    QTest::newRow("highest") << "65535" << 65535 << 0;
    QTest::newRow("spaces around") << "  80 " << 80 << 0;
    QTest::newRow("leading zeros") << "0080" << 80 << 0;
    QTest::newRow("plus sign") << "+80" << 80 << 0;
    QTest::newRow("minus zero") << "-0" << 0 << 0;

    // Held as int because QTest requires the type streamed into a row to match its column's.
    const int notNumber = SocketError::InvalidPortText;
    const int outOfRange = SocketError::PortOutOfRange;
    QTest::newRow("empty") << "" << 0 << notNumber;
    QTest::newRow("spaces only") << "   " << 0 << notNumber;
    QTest::newRow("letters") << "abc" << 0 << notNumber;
    QTest::newRow("hex") << "0x50" << 0 << notNumber;
    QTest::newRow("exponent") << "1e3" << 0 << notNumber;
    QTest::newRow("space inside") << "8 0" << 0 << notNumber;
    QTest::newRow("sign alone") << "-" << 0 << notNumber;
    QTest::newRow("tab around") << "\t80" << 0 << notNumber;
    QTest::newRow("full-width digits")
        << QString::fromUtf8("\xef\xbc\x98\xef\xbc\x90") << 0 << notNumber;
    // Well-formed whole numbers count as out of range, not as bad text, however many digits they
    // have; "-0" above passes because its value is 0.
    QTest::newRow("negative") << "-1" << 0 << outOfRange;
    QTest::newRow("one past the range") << "65536" << 0 << outOfRange;
    QTest::newRow("past 32 bits") << "99999999999" << 0 << outOfRange;
    QTest::newRow("very long") << QString(10000, u'9') << 0 << outOfRange;
}

void tst_PortText::convertsDecimalTextWithinThePortRange()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(int, error);

    const PortText result = convertPortText(QStringLiteral("Local Port"), text);
    QCOMPARE(int(result.error.number), error);
    if (error == 0) {
        QCOMPARE(result.port, port);
    } else {
        // The message names the field and shows (the start of) the text.
        QVERIFY(result.error.description.startsWith(QStringLiteral("Local Port: \"")));
        // Shorter texts must appear whole and untrimmed, so "   " keeps its three spaces; of the
        // 10000 nines only the first 40 are required, and the size limit below makes the message
        // cut the rest.
        QVERIFY(result.error.description.contains(text.left(40)));
        QVERIFY(result.error.description.size() < 200);
    }
}

void tst_PortText::trimsOnlySpaceCharacters()
{
    QCOMPARE(trimSpaces(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    QCOMPARE(trimSpaces(QStringLiteral("\ta\n")), QStringLiteral("\ta\n"));
    // A null QString compares equal to an empty one, so either result passes.
    QCOMPARE(trimSpaces(QStringLiteral("    ")), QString());
}

QTEST_GUILESS_MAIN(tst_PortText)
#include "tst_port_text.moc"
