// The error table: each failure has its own number and a plain description naming where.

#include "socket/socket_errors.h"

#include <QTest>

#include <cerrno>

using namespace pelorin;

// The three tests feed codes, hosts and states to the functions that build a `Failure`, with no
// socket opened. Descriptions are mostly matched by a fragment, so wording around it may change,
// but the number, the host and port, and the closing "nothing was sent" may not.
class tst_SocketErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemCodesBecomeTheirOwnNumbers_data();
    void systemCodesBecomeTheirOwnNumbers();
    void aHostIsNeverReadAsAMarker_data();
    void aHostIsNeverReadAsAMarker();
    void refusalsSayWhyInPlainWords_data();
    void refusalsSayWhyInPlainWords();
};

void tst_SocketErrors::systemCodesBecomeTheirOwnNumbers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("says");
    QTest::newRow("refused") << ECONNREFUSED << int(SocketError::ConnectionRefused) << "refused";
    QTest::newRow("reset") << ECONNRESET << int(SocketError::ConnectionReset)
                           << "reset by the peer";
    // EPIPE and ECONNRESET share one number: writing to a connection the peer has dropped can
    // report either.
    QTest::newRow("broken pipe is a reset")
        << EPIPE << int(SocketError::ConnectionReset) << "reset";
    QTest::newRow("timed out") << ETIMEDOUT << int(SocketError::TimedOut) << "timed out";
    // The match is case-sensitive, and "network of" cannot be satisfied by the general "Network
    // error" text of the last row.
    QTest::newRow("network") << ENETUNREACH << int(SocketError::NetworkUnreachable) << "network of";
    QTest::newRow("host") << EHOSTUNREACH << int(SocketError::HostUnreachable) << "unreachable";
    QTest::newRow("descriptors") << EMFILE << int(SocketError::ResourceExhausted) << "resources";
    // EPROTO stands for the codes without a number of their own, which fall back to
    // `NetworkError`.
    QTest::newRow("anything else") << EPROTO << int(SocketError::NetworkError) << "Network error";
}

void tst_SocketErrors::systemCodesBecomeTheirOwnNumbers()
{
    QFETCH(int, code);
    QFETCH(int, number);
    QFETCH(QString, says);
    const Failure f = connectionFailure(SystemError::fromCode(code),
                                        hostPort(QStringLiteral("192.0.2.1"), 1998));
    // Widened to int because `QCOMPARE` wants both sides of one type and the column holds int.
    QCOMPARE(int(f.number), number);
    QVERIFY2(f.description.contains(says), qPrintable(f.description));
    QVERIFY2(f.description.contains(QLatin1String("192.0.2.1 port 1998")),
             qPrintable(f.description));
}

void tst_SocketErrors::aHostIsNeverReadAsAMarker_data()
{
    QTest::addColumn<QString>("host");
    // The scope `%1` looks just like a `QString::arg` marker. Were the host inserted first and the
    // port by a second `arg`, the port would replace the scope too: `fe80::1%7` instead of
    // `fe80::1%1`.
    QTest::newRow("scoped IPv6 literal") << "fe80::1%1";
    QTest::newRow("scope by name") << "fe80::1%eth0";
    QTest::newRow("percent markers") << "%1%2%3";
    QTest::newRow("IPv4") << "127.0.0.1";
}

void tst_SocketErrors::aHostIsNeverReadAsAMarker()
{
    QFETCH(QString, host);
    QCOMPARE(hostPort(host, 1998), host + QStringLiteral(" port 1998"));
    const Failure f = connectionFailure(SystemError::fromCode(ECONNREFUSED), hostPort(host, 7));
    // A single `arg` is enough to build the expected text, since it does not look for markers in
    // what it has just inserted.
    QCOMPARE(f.description, QStringLiteral("Connection to %1 port 7 was refused").arg(host));
}

void tst_SocketErrors::refusalsSayWhyInPlainWords_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("says");
    QTest::newRow("closed") << int(StateClosed) << "nothing is open";
    QTest::newRow("listening") << int(StateListening) << "listening";
    QTest::newRow("connecting") << int(StateConnecting) << "not yet established";
    // `StateClosing` is described as a connection that has ended, not as one still closing.
    QTest::newRow("ended") << int(StateClosing) << "the connection has ended";
    QTest::newRow("failed") << int(StateError) << "the connection failed";
}

void tst_SocketErrors::refusalsSayWhyInPlainWords()
{
    QFETCH(int, state);
    QFETCH(QString, says);
    const Failure f = notConnected(short(state));
    QCOMPARE(f.number, short(SocketError::NotConnected));
    QVERIFY2(f.description.contains(says), qPrintable(f.description));
    QVERIFY2(f.description.endsWith(QLatin1String("nothing was sent")), qPrintable(f.description));
    // The text must give the reason in plain words and not name the state, as "socket is ..."
    // would.
    QVERIFY(!f.description.contains(QLatin1String("socket is")));
}

QTEST_GUILESS_MAIN(tst_SocketErrors)
#include "tst_socket_errors.moc"
