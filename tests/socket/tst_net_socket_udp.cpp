// The real socket component over UDP, against peers on 127.0.0.1 and ::1.

#include "socket/net_socket.h"
#include "socket/socket_errors.h"
#include "socket_test_support.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

using namespace pelorin;

namespace {

// Datagrams a peer received, in order, with the address and port they came from.
class UdpPeer
{
public:
    // With port 0 the system picks a free port, so `port()` tells the real one only after this
    // bind has succeeded.
    explicit UdpPeer(const QHostAddress &address, quint16 port = 0)
    {
        m_ok = m_socket.bind(address, port, QAbstractSocket::DontShareAddress);
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] {
            // Drained in a loop because `readyRead` is not emitted again for datagrams left
            // waiting: reading one per signal could leave the rest unread. An empty datagram
            // counts as pending too and is kept.
            while (m_socket.hasPendingDatagrams())
                received.append(m_socket.receiveDatagram());
        });
    }

    bool ok() const { return m_ok; }
    quint16 port() const { return m_socket.localPort(); }
    bool send(const QByteArray &bytes, const QHostAddress &to, int port)
    {
        // A failed write gives -1, which matches no size, while an empty datagram gives 0 and
        // counts as sent.
        return m_socket.writeDatagram(bytes, to, quint16(port)) == bytes.size();
    }
    QList<QByteArray> payloads() const
    {
        QList<QByteArray> result;
        for (const QNetworkDatagram &datagram : received)
            result.append(datagram.data());
        return result;
    }

    // Declared before `m_socket`, so it is destroyed after the socket whose `readyRead` handler
    // appends to it.
    QList<QNetworkDatagram> received;

private:
    QUdpSocket m_socket;
    bool m_ok = false;
};

// A UDP port nobody has open: the system picks it, then it is given back.
quint16 closedUdpPort(const QHostAddress &address)
{
    // Returns 0 when the bind fails. The port is read while the socket still holds it, and the
    // destructor then frees it. Nothing reserves it afterwards, so another process may take it
    // before the caller does.
    QUdpSocket socket;
    if (!socket.bind(address, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return socket.localPort();
}

} // namespace

// Each test drives one `NetSocket` whose events an `EventLog` records, mostly against a `UdpPeer`
// in the same thread. Neither side hears anything until the event loop runs, so results that
// arrive later are awaited with `QTRY_COMPARE`, while plain `QCOMPARE` checks what must already
// hold when a call returns. The log is built before Connect or Listen so that no event is missed.
class tst_NetSocketUdp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectSendsOneDatagramPerSendAndReceives_data();
    void connectSendsOneDatagramPerSendAndReceives();
    void aClosedPortGivesErrorAndReceivingGoesOn();
    void listenRaisesARequestAndKeepsTheFirstDatagram();
    void aDatagramTooLargeIsRefusedAtTheCall();
    void escapesAndTheLineEndingGoInTheOneDatagram();
};

void tst_NetSocketUdp::connectSendsOneDatagramPerSendAndReceives_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4") << "127.0.0.1";
    QTest::newRow("IPv6") << "::1";
}

void tst_NetSocketUdp::connectSendsOneDatagramPerSendAndReceives()
{
    QFETCH(QString, host);
    UdpPeer peer{QHostAddress(host)};
    // A machine without IPv6 loopback skips the `::1` row instead of failing it.
    if (!peer.ok())
        QSKIP("This machine cannot bind the loopback address");

    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.Connect(host, peer.port()).ok());
    // Connect has returned, yet no event has been raised: the Connect event comes from the event
    // loop, never from inside the call.
    QCOMPARE(log.eventCount(), 0);
    QTRY_COMPARE(log.connects, 1);
    QCOMPARE(socket.State(), short(StateConnected));
    QCOMPARE(socket.RemoteHostIP(), host);
    QVERIFY(socket.LocalPort() > 0);
    QVERIFY(socket.SocketHandle() >= 0);

    // The empty text in the middle must go out as a datagram of its own, which is why three are
    // awaited and not two.
    for (const QString &text : {QStringLiteral("one"), QString(), QStringLiteral("thr\u00e9e")})
        QVERIFY(socket.SendData(text).ok());
    QTRY_COMPARE(peer.received.size(), 3);
    const QList<QByteArray> sent{"one", "", QStringLiteral("thr\u00e9e").toUtf8()};
    QCOMPARE(peer.payloads(), sent); // empty datagrams too
    QCOMPARE(peer.received.constFirst().senderPort(), socket.LocalPort());

    // Several datagrams, read in one go or not, all arrive in order.
    for (const QByteArray &bytes : {QByteArray("back "), QByteArray(), QByteArray("again")})
        QVERIFY(peer.send(bytes, QHostAddress(host), socket.LocalPort()));
    // One arrival each, the empty one too.
    QTRY_COMPARE(log.pieces, (QStringList{"back ", "", "again"}));
    // A datagram that ends inside a character is not glued to the next one.
    QVERIFY(peer.send("a\xc3", QHostAddress(host), socket.LocalPort()));
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // `b` would be read as part of the number.
    QVERIFY(peer.send("\xa9"
                      "b",
                      QHostAddress(host), socket.LocalPort()));
    // Three pieces from before plus these two. C3 A9 is one character in UTF-8, so joining the
    // datagrams would give a single é. Kept apart, each stray byte comes out as one unit beside
    // its letter, hence a size of 2 for both.
    QTRY_COMPARE(log.pieces.size(), 5);
    QCOMPARE(log.pieces.at(3).size(), 2);
    QVERIFY(log.pieces.at(3).startsWith(u'a'));
    QCOMPARE(log.pieces.at(4).size(), 2);
    QVERIFY(log.pieces.at(4).endsWith(u'b'));
    QVERIFY(log.errors.isEmpty());

    QVERIFY(socket.Close().ok());
    QCOMPARE(socket.State(), short(StateClosed));
    QCOMPARE(socket.SocketHandle(), -1);
}

void tst_NetSocketUdp::aClosedPortGivesErrorAndReceivingGoesOn()
{
    const quint16 port = closedUdpPort(QHostAddress::LocalHost);
    QVERIFY(port != 0);
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), port).ok());
    QTRY_COMPARE(log.connects, 1);

    // The send itself succeeds. The refusal is known only once the datagram has reached the closed
    // port, so it shows up later as an Error event.
    QVERIFY(socket.SendData(QStringLiteral("anyone there?")).ok());
    QTRY_COMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::ConnectionRefused));
    QCOMPARE(log.errors.constFirst().description,
             QStringLiteral("Connection to 127.0.0.1 port %1 was refused").arg(port));
    // Unlike a refused TCP connection, the error does not end the UDP one: the same socket goes on
    // to receive and send below.
    QCOMPARE(socket.State(), short(StateConnected));

    // The peer turns up on that port after all: its datagrams still arrive.
    UdpPeer peer(QHostAddress::LocalHost, port);
    if (!peer.ok())
        QSKIP("The port was taken by someone else in between");
    QVERIFY(peer.send("late but here", QHostAddress::LocalHost, socket.LocalPort()));
    QTRY_COMPARE(log.received, QStringLiteral("late but here"));
    QVERIFY(socket.SendData(QStringLiteral("welcome")).ok());
    QTRY_COMPARE(peer.payloads(), QList<QByteArray>{"welcome"});
    // Still the one error from the first send: the later traffic raised no other.
    QCOMPARE(log.errors.size(), 1);
}

void tst_NetSocketUdp::listenRaisesARequestAndKeepsTheFirstDatagram()
{
    NetSocket socket;
    // With `AcceptRequests` the log calls Close and then Accept from inside the ConnectionRequest
    // handler, so the checks below also cover accepting on the socket that was listening.
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.SetLocalPort(0).ok());
    QVERIFY(socket.Listen().ok());
    QCOMPARE(socket.State(), short(StateListening));
    // Local port 0 leaves the choice to the system, so the number is read only after Listen.
    const int port = socket.LocalPort();
    QVERIFY(port > 0);

    UdpPeer peer(QHostAddress::LocalHost);
    QVERIFY(peer.ok());
    QVERIFY(peer.send("first", QHostAddress::LocalHost, port));
    // Both datagrams are sent before the event loop runs again, yet just one request may be
    // raised. The second must wait and arrive after the first.
    QVERIFY(peer.send(" second", QHostAddress::LocalHost, port));
    QTRY_COMPARE(log.requests, QList<int>{1});
    QVERIFY2(log.lastAccept.ok(), qPrintable(log.lastAccept.description));
    QCOMPARE(log.stateAfterAccept, short(StateConnected));
    QCOMPARE(socket.RemoteHostIP(), QStringLiteral("127.0.0.1"));
    QCOMPARE(log.eventsInsideAccept, 0); // the first datagram comes later, from the event loop

    QTRY_COMPARE(log.received, QStringLiteral("first second"));
    QVERIFY(socket.SendData(QStringLiteral("answer")).ok());
    QTRY_COMPARE(peer.payloads(), QList<QByteArray>{"answer"});
    // The answer leaves from the port that was listened on, so the Close inside the handler did
    // not cost the socket its port.
    QCOMPARE(peer.received.constFirst().senderPort(), port);

    // Only that peer is heard from now on.
    UdpPeer stranger(QHostAddress::LocalHost);
    // Sent ahead of the peer's third datagram, so that once " third" has arrived, a stranger's
    // datagram let through would stand before it in `received`.
    QVERIFY(stranger.send("not for you", QHostAddress::LocalHost, port));
    QVERIFY(peer.send(" third", QHostAddress::LocalHost, port));
    QTRY_COMPARE(log.received, QStringLiteral("first second third"));
    QCOMPARE(log.requests.size(), 1);
    QVERIFY(log.errors.isEmpty());
}

void tst_NetSocketUdp::aDatagramTooLargeIsRefusedAtTheCall()
{
    UdpPeer peer(QHostAddress::LocalHost);
    QVERIFY(peer.ok());
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), peer.port()).ok());
    QTRY_COMPARE(log.connects, 1);

    // One byte over the limit: an IPv4 datagram holds 65535 bytes, less 20 of IP header and 8 of
    // UDP header, which leaves 65507.
    const CallResult tooLarge = socket.SendData(QString(65508, QLatin1Char('x')));
    QCOMPARE(tooLarge.number, short(SocketError::DatagramTooLarge));
    QVERIFY2(tooLarge.description.contains(QLatin1String("65508")),
             qPrintable(tooLarge.description));
    // Counted in bytes, not characters: 32754 two-byte characters are 65508 bytes.
    QCOMPARE(socket.SendData(QString(32754, QChar(0xe9))).number,
             short(SocketError::DatagramTooLarge));

    // Exactly at the limit. As this is the first datagram the peer gets, it also shows that
    // neither refused text was sent in part.
    QVERIFY(socket.SendData(QString(65507, QLatin1Char('y'))).ok());
    QTRY_COMPARE(peer.received.size(), 1);
    QCOMPARE(peer.received.constFirst().data(), QByteArray(65507, 'y'));
}

void tst_NetSocketUdp::escapesAndTheLineEndingGoInTheOneDatagram()
{
    UdpPeer peer(QHostAddress::LocalHost);
    QVERIFY(peer.ok());
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), peer.port()).ok());
    QTRY_COMPARE(log.connects, 1);

    const QString ending = QStringLiteral("\r\n");
    // After the compiler the text reads `A\x00\xff\\`, which with escapes on gives four bytes: A,
    // 00, FF and a backslash. CR LF makes six.
    QVERIFY(socket.SendData(TextToSend{QStringLiteral("A\\x00\\xff\\\\"), true, ending}).ok());
    QTRY_COMPARE(peer.received.size(), 1);
    // The length is passed because the zero byte would otherwise end the array after "A".
    QCOMPARE(peer.received.constFirst().data(), QByteArray("A\0\xff\\\r\n", 6));

    // The bound counts the bytes on the wire: four characters of escape are one byte.
    QString escaped;
    // 65505 escapes give 65505 bytes, and the two of CR LF bring the datagram to exactly 65507.
    // One escape more, tried below, makes 65508.
    for (int i = 0; i < 65505; ++i)
        escaped += QStringLiteral("\\x41");
    QVERIFY(socket.SendData(TextToSend{escaped, true, ending}).ok());
    QTRY_COMPARE(peer.received.size(), 2);
    QCOMPARE(peer.received.at(1).data(), QByteArray(65505, 'A') + "\r\n");
    const CallResult tooLarge = socket.SendData(
        TextToSend{escaped + QStringLiteral("\\x41"), true, ending});
    QCOMPARE(tooLarge.number, short(SocketError::DatagramTooLarge));
    // A lone backslash begins an escape that never finishes, so the call is refused with an error
    // number of its own.
    QCOMPARE(socket.SendData(TextToSend{QStringLiteral("\\"), true, {}}).number,
             short(SocketError::BadEscape));
    // Absence cannot be awaited with `QTRY_COMPARE`, so the loop runs for a moment to let a
    // wrongly sent datagram arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(peer.received.size(), 2);
}

QTEST_GUILESS_MAIN(tst_NetSocketUdp)
#include "tst_net_socket_udp.moc"
