// The real socket component over TCP, against peers on 127.0.0.1 and ::1.

#include "fake_resolver.h"
#include "socket/net_socket.h"
#include "socket/receive_buffer.h"
#include "socket/socket_errors.h"
#include "socket_test_support.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// Drives NetSocket through its public calls against loopback peers and checks what comes back in
// two ways: the CallResult of the call itself, and the events that EventLog records later. The
// usual path is a call, a check that no event came from inside it, and then a QTRY_ macro that
// runs the event loop until the outcome shows. Most tests build their own socket first and a log
// on it second, because the log keeps a reference to the socket. Where a test asks for it, the log
// also answers a connection request with Close and Accept. The two helpers here ask the kernel
// about a descriptor, which shows effects the component does not report itself.
bool descriptorIsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Bytes the kernel has received for this socket and the component has not read yet. A failing
// ioctl gives -1 rather than 0, so a wait for 0 is not satisfied by a descriptor that is already
// closed.
int unreadBytes(int descriptor)
{
    int count = 0;
    return ::ioctl(descriptor, FIONREAD, &count) == 0 ? count : -1;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each row with a fresh socket.
class tst_NetSocket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describesThisMachineBeforeAnythingIsOpen();
    void bindOpensARealSocketAndCloseGivesItBack_data();
    void bindOpensARealSocketAndCloseGivesItBack();

    void connectsToAPeerAndTalksBothWays_data();
    void connectsToAPeerAndTalksBothWays();
    void aRefusedConnectionArrivesAsASpecificError();
    void anUnresolvableNameArrivesAsError_data();
    void anUnresolvableNameArrivesAsError();
    void aLookupThatNeverAnswersIsGivenUpAndCannotPileUp();
    void aNameWithSeveralAddressesReachesTheOneThatAnswers();
    void closeDropsTheEventsOfWhatItClosed();

    void listensAndAcceptsAPeerAfterClose_data();
    void listensAndAcceptsAPeerAfterClose();
    void aSecondPeerIsClosedWhenTheFirstIsAccepted();
    void parkedRequestsNotAcceptedAreClosed_data();
    void parkedRequestsNotAcceptedAreClosed();
    void aParkedPeerThatAlreadyLeftIsAcceptedWithItsData();

    void everythingSentBeforeAnImmediateCloseArrives_data();
    void everythingSentBeforeAnImmediateCloseArrives();
    void aReaderThatDoesNotTakeItsDataHoldsThePeerBackAndLosesNothing();
    void aResetEndsTheConnectionAsAnErrorWithState8();
    void textSplitAcrossTwoWritesArrivesWhole_data();
    void textSplitAcrossTwoWritesArrivesWhole();
    void everyByteKeepsItsValueBothWays_data();
    void everyByteKeepsItsValueBothWays();
    void aTenMegabyteTextGoesOutWhole();

    void refusesAtTheCallWhatItCannotDo_data();
    void refusesAtTheCallWhatItCannotDo();
};

// ---- Local side

void tst_NetSocket::describesThisMachineBeforeAnythingIsOpen()
{
    NetSocket socket;
    QCOMPARE(socket.LocalHostName(), QHostInfo::localHostName());
    QVERIFY(!socket.LocalHostName().isEmpty());

    const QHostAddress ip(socket.LocalIP());
    QCOMPARE(ip.protocol(), QAbstractSocket::IPv4Protocol);
    // A machine without a usable interface reports a loopback address, which is accepted here; an
    // address outside loopback has to belong to one of its interfaces.
    QVERIFY2(ip.isLoopback() || QNetworkInterface::allAddresses().contains(ip),
             qPrintable(socket.LocalIP()));

    // With nothing open, the port is the configured one, 0 by default, and the handle is -1.
    QCOMPARE(socket.LocalPort(), 0);
    QCOMPARE(socket.SocketHandle(), -1);
    QCOMPARE(socket.State(), short(StateClosed));
    QVERIFY(socket.Close().ok()); // closing what is closed is fine
}

void tst_NetSocket::bindOpensARealSocketAndCloseGivesItBack_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("address");
    QTest::newRow("TCP on 127.0.0.1") << int(ProtocolTcp) << "127.0.0.1";
    QTest::newRow("UDP on 127.0.0.1") << int(ProtocolUdp) << "127.0.0.1";
    QTest::newRow("TCP on ::1") << int(ProtocolTcp) << "::1";
}

void tst_NetSocket::bindOpensARealSocketAndCloseGivesItBack()
{
    QFETCH(int, protocol);
    QFETCH(QString, address);
    NetSocket socket;
    QVERIFY(socket.SetProtocol(protocol).ok());

    const CallResult bound = socket.Bind(0, address);
    QVERIFY2(bound.ok(), qPrintable(bound.description));
    QCOMPARE(socket.State(), short(StateOpen));
    // Kept in a variable because SocketHandle() gives -1 after Close, while the old number is
    // still needed to ask the kernel whether the descriptor is gone.
    const int handle = socket.SocketHandle();
    QVERIFY(handle >= 0);
    QVERIFY(descriptorIsOpen(handle));
    QVERIFY(socket.LocalPort() > 0); // the port the system picked

    // A second Bind is refused by state, and the first socket stays open for the Close that
    // follows.
    QCOMPARE(socket.Bind(0, address).number, short(SocketError::WrongState));

    QVERIFY(socket.Close().ok());
    QCOMPARE(socket.State(), short(StateClosed));
    QCOMPARE(socket.SocketHandle(), -1);
    // Must come before anything else opens a descriptor: the system hands out freed numbers again,
    // and the check would then see the new owner of this one.
    QVERIFY(!descriptorIsOpen(handle));
    QCOMPARE(socket.LocalPort(), 0); // back to the setting
}

// ---- Connecting

void tst_NetSocket::connectsToAPeerAndTalksBothWays_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("peerAddress");
    QTest::newRow("IPv4 literal") << "127.0.0.1"
                                  << "127.0.0.1";
    QTest::newRow("IPv6 literal") << "::1"
                                  << "::1";
    // Whichever address "localhost" gives first, the one that listens is reached.
    QTest::newRow("name") << "localhost"
                          << "127.0.0.1";
}

void tst_NetSocket::connectsToAPeerAndTalksBothWays()
{
    QFETCH(QString, host);
    QFETCH(QString, peerAddress);
    QTcpServer peer;
    // The ::1 row depends on IPv6 being enabled, so a machine without it skips the row instead of
    // failing.
    if (!peer.listen(QHostAddress(peerAddress), 0))
        QSKIP("This machine cannot listen on the loopback address");

    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.SetRemoteHost(host).ok());
    QVERIFY(socket.SetRemotePort(peer.serverPort()).ok());
    const CallResult started = socket.Connect(socket.RemoteHost(), socket.RemotePort());
    QVERIFY2(started.ok(), qPrintable(started.description));
    QCOMPARE(log.eventCount(), 0); // the outcome comes from the event loop
    // An address literal passes through this state too, so a caller sees the same order of states
    // for a literal and for a name.
    QCOMPARE(socket.State(), short(StateResolvingHost));

    QTRY_COMPARE(log.connects, 1);
    QCOMPARE(socket.State(), short(StateConnected));
    QCOMPARE(socket.RemoteHostIP(), peerAddress);
    QCOMPARE(socket.RemoteHost(), host);
    QCOMPARE(socket.RemotePort(), int(peer.serverPort()));
    QVERIFY(socket.SocketHandle() >= 0);
    QVERIFY(socket.LocalPort() > 0);

    QTRY_VERIFY(peer.hasPendingConnections());
    // The server is the parent of this socket. Being declared later, the pointer deletes it first,
    // and the server's destructor finds nothing left to delete twice.
    std::unique_ptr<QTcpSocket> far(peer.nextPendingConnection());

    QVERIFY(socket.SendData(QStringLiteral("héllo")).ok());
    // Five characters make six bytes, since é takes two in UTF-8. Waiting for the full count first
    // lets the single readAll below see the whole text.
    QTRY_COMPARE(far->bytesAvailable(), qint64(6));
    QCOMPARE(far->readAll(), QByteArray("h\xc3\xa9llo")); // exactly the text, nothing added

    far->write("back\r\n");
    QTRY_COMPARE(log.received, QStringLiteral("back\r\n"));
    QCOMPARE(log.emptyArrivals, 0);

    // The server's close ends the connection, and is said so, once its data is in.
    far->disconnectFromHost();
    // The end of an outgoing connection shows as this state plus a PeerClosed error. The accepted
    // connections in the listening tests reach the same state without an error when their peer
    // leaves normally.
    QTRY_COMPARE(socket.State(), short(StateClosing));
    QCOMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.front().number, short(SocketError::PeerClosed));
    QVERIFY2(log.errors.front().description.contains(QLatin1String("closed the connection")),
             qPrintable(log.errors.front().description));
    // The peer might only have shut its sending side, so a send still goes out; a peer that
    // closed altogether answers with a reset, which ends the connection and is reported.
    QVERIFY(socket.SendData(QStringLiteral("late")).ok());
    QTRY_COMPARE(log.errors.size(), 2);
    QCOMPARE(log.errors.back().number, short(SocketError::ConnectionReset));
    // The state is the same before and after the reset, yet "late" was taken and "later" is
    // refused with NotConnected. The state alone therefore does not tell whether SendData will
    // work.
    QCOMPARE(socket.State(), short(StateClosing));
    QCOMPARE(socket.SendData(QStringLiteral("later")).number, short(SocketError::NotConnected));
}

void tst_NetSocket::aRefusedConnectionArrivesAsASpecificError()
{
    // The refusal depends on nobody listening on this port when Connect reaches it.
    const quint16 port = freePort(QHostAddress::LocalHost);
    QVERIFY(port != 0);
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), port).ok());
    QCOMPARE(log.eventCount(), 0);

    QTRY_COMPARE(log.errors.size(), 1);
    const ErrorEvent error = log.errors.constFirst();
    QCOMPARE(error.number, short(SocketError::ConnectionRefused));
    QCOMPARE(error.description,
             QStringLiteral("Connection to 127.0.0.1 port %1 was refused").arg(port));
    QCOMPARE(error.source, QStringLiteral("Pelorin socket"));
    QVERIFY(error.helpFile.isEmpty());
    QCOMPARE(error.helpContext, 0);
    // The log copies the flag as it stood when the event was raised, so the component sets it to
    // true before any handler has touched it.
    QVERIFY(error.cancelDisplay);
    // An attempt that fails before it is connected ends in StateError; a connection that was
    // established and then lost ends in StateClosing.
    QCOMPARE(socket.State(), short(StateError));
    QCOMPARE(log.connects, 0);

    QVERIFY(socket.Close().ok());
    QCOMPARE(socket.State(), short(StateClosed));
}

void tst_NetSocket::anUnresolvableNameArrivesAsError_data()
{
    QTest::addColumn<bool>("system");
    QTest::addColumn<QString>("host");
    QTest::newRow("not found") << false << "nosuch.test";
    // Refused by the system's resolver before any query goes out.
    QTest::newRow("system, a name with spaces") << true << "no such host";
}

void tst_NetSocket::anUnresolvableNameArrivesAsError()
{
    QFETCH(bool, system);
    QFETCH(QString, host);
    // The fake resolver has an empty table, so it answers with an empty list from a zero-delay
    // timer, which means not found. The system row goes through the real resolver and must give
    // the same error. The explicit base type on the first branch gives both branches of the
    // conditional a common type.
    NetSocket socket(system ? std::unique_ptr<HostResolver>(std::make_unique<SystemResolver>())
                            : std::make_unique<FakeResolver>());
    EventLog log(socket);
    QVERIFY(socket.Connect(host, 1998).ok());
    QCOMPARE(log.eventCount(), 0);
    QCOMPARE(socket.State(), short(StateResolvingHost));

    QTRY_COMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::HostNotFound));
    QCOMPARE(log.errors.constFirst().description,
             QStringLiteral("Host \"%1\" was not found").arg(host));
    QCOMPARE(socket.State(), short(StateError));
}

void tst_NetSocket::aLookupThatNeverAnswersIsGivenUpAndCannotPileUp()
{
    auto owned = std::make_unique<FakeResolver>();
    // The reference is taken before the pointer is moved into the socket. It stays valid because
    // the resolver itself does not move, and the test uses it to read the counters while the
    // socket is alive.
    FakeResolver &resolver = *owned;
    // An empty list under a known name means that no answer comes at all, unlike a missing name,
    // which is answered as not found.
    resolver.table.insert(QStringLiteral("silent.test"), {});
    // A short limit keeps the test quick, and a maximum of two is reached with two lookups: one
    // that runs out of time and one that is dropped by Close.
    resolver.timeLimitMs = 200;
    resolver.maxWaiting = 2;
    NetSocket socket(std::move(owned));
    EventLog log(socket);

    QVERIFY(socket.Connect(QStringLiteral("silent.test"), 1998).ok());
    QTRY_COMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::LookupTimedOut));
    QVERIFY2(log.errors.constFirst().description.contains(QLatin1String("silent.test")),
             qPrintable(log.errors.constFirst().description));
    QCOMPARE(socket.State(), short(StateError));

    // A lookup given up on Close still waits for its answer too.
    QVERIFY(socket.Close().ok());
    QVERIFY(socket.Connect(QStringLiteral("silent.test"), 1998).ok());
    QVERIFY(socket.Close().ok());
    // The count traced: the timed-out lookup is one and the lookup closed before its limit is the
    // second. Giving up on a lookup does not free its place, because the fake still counts it as
    // waiting after cancel.
    QCOMPARE(resolver.waiting(), 2);
    // With both places taken, the third attempt is refused by the call itself. It does not enter
    // StateResolvingHost, and no event follows.
    const CallResult refused = socket.Connect(QStringLiteral("silent.test"), 1998);
    QCOMPARE(refused.number, short(SocketError::TooManyLookups));
    QCOMPARE(socket.State(), short(StateClosed));
    // A literal needs no lookup, and is never held up by the ones waiting.
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), peer.serverPort()).ok());
    QTRY_COMPARE(log.connects, 1);
    // Four Connect calls came after each other, but two names were asked: the refused call and the
    // literal did not reach the resolver.
    QCOMPARE(resolver.asked.size(), 2);
}

void tst_NetSocket::aNameWithSeveralAddressesReachesTheOneThatAnswers()
{
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    // The listener is bound to the IPv4 loopback alone, which is what makes the first address of
    // the table fail on the same port number.
    const quint16 port = peer.serverPort();
    auto owned = std::make_unique<FakeResolver>();
    // ::1 refuses the port; 127.0.0.1 listens on it.
    owned->table.insert(QStringLiteral("two.test"),
                        {QHostAddress::LocalHostIPv6, QHostAddress::LocalHost});
    owned->delayMs = 50; // slow, and still answered
    NetSocket socket(std::move(owned));
    EventLog log(socket);
    QVERIFY(socket.Connect(QStringLiteral("two.test"), port).ok());
    QTRY_COMPARE(log.connects, 1);
    QCOMPARE(socket.RemoteHostIP(), QStringLiteral("127.0.0.1"));
    // The failure of ::1 stays inside the attempt. An error is due when no address is left to try,
    // so the caller sees a single Connect event here.
    QVERIFY(log.errors.isEmpty());
}

void tst_NetSocket::closeDropsTheEventsOfWhatItClosed()
{
    const quint16 closedPort = freePort(QHostAddress::LocalHost);
    NetSocket socket;
    EventLog log(socket);

    // The event loop does not run between these calls, so each Close meets an attempt whose
    // outcome is still to come: first a refused connection, then a failed lookup. If either result
    // survived its Close, it would reach the listener opened afterwards.
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), closedPort).ok());
    QVERIFY(socket.Close().ok());
    QVERIFY(socket.Connect(QStringLiteral("no such host"), 1998).ok());
    QVERIFY(socket.Close().ok());
    QVERIFY(socket.Listen().ok());

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(socket.LocalPort()));
    // Waiting for a real request also gives stale results time to arrive, so the checks below are
    // not made too early. The id is 1 because the closed attempts used none up.
    QTRY_COMPARE(log.requests, QList<int>{1});
    // Nothing of the closed attempts went on behind the listener's back.
    QCOMPARE(socket.State(), short(StateListening));
    QCOMPARE(log.connects, 0);
    QVERIFY(log.errors.isEmpty());
}

// ---- Listening

void tst_NetSocket::listensAndAcceptsAPeerAfterClose_data()
{
    // Both rows use the same Listen call, so the listener has to take IPv4 and IPv6 peers alike.
    QTest::addColumn<QString>("peerAddress");
    QTest::newRow("IPv4 peer") << "127.0.0.1";
    QTest::newRow("IPv6 peer") << "::1";
}

void tst_NetSocket::listensAndAcceptsAPeerAfterClose()
{
    QFETCH(QString, peerAddress);
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.SetLocalPort(0).ok());
    const CallResult listening = socket.Listen();
    QVERIFY2(listening.ok(), qPrintable(listening.description));
    QCOMPARE(socket.State(), short(StateListening));
    const int port = socket.LocalPort();
    QVERIFY(port > 0);
    QVERIFY(socket.SocketHandle() >= 0);

    QTcpSocket peer;
    peer.connectToHost(QHostAddress(peerAddress), quint16(port));
    // The log calls Close and Accept inside the handler for this very event. Once the wait ends,
    // the handler has finished, and its recorded results can be checked without another wait.
    QTRY_COMPARE(log.requests, QList<int>{1});
    QVERIFY2(log.lastAccept.ok(), qPrintable(log.lastAccept.description));
    QCOMPARE(log.stateAfterAccept, short(StateConnected));
    QCOMPARE(socket.State(), short(StateConnected));
    QCOMPARE(socket.RemoteHostIP(), peerAddress); // no ::ffff: prefix
    // Data or an error raised from inside Accept would reach the caller before it knows that the
    // connection is its own. This count shows that such events wait for the event loop.
    QCOMPARE(log.eventsInsideAccept, 0);

    peer.write("ping");
    QTRY_COMPARE(log.received, QStringLiteral("ping"));
    QVERIFY(socket.SendData(QStringLiteral("pong")).ok());
    QByteArray got;
    // The expression is evaluated again on each try, so appending to got keeps pieces read
    // earlier. A plain readAll() would lose "po" if "ng" came on a later try.
    QTRY_COMPARE(got += peer.readAll(), QByteArray("pong"));

    peer.disconnectFromHost();
    QTRY_COMPARE(socket.State(), short(StateClosing));

    // Listening again hands out the next id.
    QVERIFY(socket.Close().ok());
    QVERIFY(socket.Listen().ok());
    QTcpSocket next;
    next.connectToHost(QHostAddress(peerAddress), quint16(socket.LocalPort()));
    QTRY_COMPARE(log.requests, (QList<int>{1, 2}));
    QCOMPARE(socket.State(), short(StateConnected));
    // A normal end by the peer of an accepted connection is told by the state alone.
    QVERIFY(log.errors.isEmpty());
}

void tst_NetSocket::aSecondPeerIsClosedWhenTheFirstIsAccepted()
{
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    const quint16 port = quint16(socket.LocalPort());

    QTcpSocket first;
    QTcpSocket second;
    first.connectToHost(QHostAddress::LocalHost, port);
    second.connectToHost(QHostAddress::LocalHost, port);
    // The handler closes the listener and accepts within the first request, so the socket is
    // already connected when this wait ends.
    QTRY_VERIFY(!log.requests.isEmpty());
    QCOMPARE(socket.State(), short(StateConnected));

    // One peer is carried; the other one's connection is closed, whether it was parked or
    // still waiting in the listener.
    QTRY_VERIFY(first.state() == QAbstractSocket::UnconnectedState
                || second.state() == QAbstractSocket::UnconnectedState);
    // Which of the two is carried is not fixed, so the test finds it by elimination after the
    // other one was dropped.
    QTcpSocket &kept = first.state() == QAbstractSocket::ConnectedState ? first : second;
    QCOMPARE(kept.state(), QAbstractSocket::ConnectedState);
    QVERIFY(socket.SendData(QStringLiteral("to the one accepted")).ok());
    QByteArray got;
    QTRY_COMPARE(got += kept.readAll(), QByteArray("to the one accepted"));
    // The dropped peer has no request of its own in the log, and so no id that a caller might
    // still try to accept.
    QCOMPARE(log.requests.size(), 1);
}

void tst_NetSocket::parkedRequestsNotAcceptedAreClosed_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("Accept") << "Accept";
    QTest::newRow("Listen") << "Listen";
    QTest::newRow("Connect") << "Connect";
    QTest::newRow("Bind") << "Bind";
}

void tst_NetSocket::parkedRequestsNotAcceptedAreClosed()
{
    QFETCH(QString, call);
    QTcpServer other; // something to connect to
    QVERIFY(other.listen(QHostAddress::LocalHost, 0));
    auto socket = std::make_unique<NetSocket>();
    EventLog log(*socket);
    // Counted once `other` is listening and before the component opens anything, so `other` is
    // part of both counts and a difference at the end is a connection left open.
    const int before = openTcpDescriptorCount();

    QVERIFY(socket->Listen().ok());
    const quint16 port = quint16(socket->LocalPort());
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The log was not asked to accept, so the requests collect under their ids. The i-th peer has
    // id i + 1, which the loop below relies on.
    QTRY_COMPARE(log.requests, (QList<int>{1, 2, 3}));
    QVERIFY(socket->Close().ok()); // the requests stay parked
    for (const auto &peer : peers)
        QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);

    // The middle request is taken so that an older one, 1, and a newer one, 3, both have to be
    // closed.
    int accepted = 2;
    if (call == QLatin1String("Accept"))
        QVERIFY(socket->Accept(accepted).ok());
    else if (call == QLatin1String("Listen"))
        QVERIFY(socket->Listen().ok());
    else if (call == QLatin1String("Connect"))
        QVERIFY(socket->Connect(QStringLiteral("127.0.0.1"), other.serverPort()).ok());
    else
        QVERIFY(socket->Bind(0, QStringLiteral("127.0.0.1")).ok());

    for (int i = 0; i < 3; ++i) {
        // Index 1 is the peer with id 2, the one that stays connected in the Accept row. In the
        // other rows all three have to go.
        if (call == QLatin1String("Accept") && i == 1)
            continue;
        QTRY_COMPARE(peers[i]->state(), QAbstractSocket::UnconnectedState);
    }
    // Id 1 existed but was dropped by each of the four calls, so it must now be as unknown as an
    // id that was never given out.
    int unknown = 1;
    QCOMPARE(socket->Accept(unknown).number, short(SocketError::UnknownRequest));
    // The refused Accept must leave the connection that is already carried untouched.
    if (call == QLatin1String("Accept"))
        QCOMPARE(peers[1]->state(), QAbstractSocket::ConnectedState);

    QVERIFY(socket->Close().ok());
    peers.clear();
    // Waits rather than compares once: in the Connect row, `other` may still hold its end of the
    // connection until the event loop shows it the close.
    QTRY_COMPARE(openTcpDescriptorCount(), before);
}

void tst_NetSocket::aParkedPeerThatAlreadyLeftIsAcceptedWithItsData()
{
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.Listen().ok());
    RawPeer peer(quint16(socket.LocalPort()));
    QVERIFY(peer.ok());
    QVERIFY(peer.send("said before leaving"));
    // The peer connects, sends and leaves before the test waits for the request. The kernel holds
    // both the data and the end of the stream for the connection meanwhile.
    peer.close();
    QTRY_COMPARE(log.requests, QList<int>{1});
    QVERIFY(socket.Close().ok());

    int id = 1;
    QVERIFY(socket.Accept(id).ok());
    // Accept reports a connection even though the peer is gone. The end is noticed afterwards from
    // the event loop, behind the data, which is why the text below is complete once the state
    // changes.
    QCOMPARE(socket.State(), short(StateConnected));
    QCOMPARE(log.arrivals, 0); // not from inside Accept
    QTRY_COMPARE(socket.State(), short(StateClosing));
    QCOMPARE(log.received, QStringLiteral("said before leaving"));
    QVERIFY(log.errors.isEmpty());
}

// ---- Receiving

void tst_NetSocket::everythingSentBeforeAnImmediateCloseArrives_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a few bytes") << 5;
    // More than the component holds before it stops reading, so flow control takes part.
    QTest::newRow("12 MB") << 12 * 1024 * 1024;
}

void tst_NetSocket::everythingSentBeforeAnImmediateCloseArrives()
{
    QFETCH(int, size);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).ok());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    QByteArray bytes(size, Qt::Uninitialized);
    // A repeating alphabet makes lost or swapped blocks visible. A missing block of 4096 bytes,
    // for example, shifts the letters after it by 14, since 4096 % 26 is 14.
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    peer->write(bytes);
    // QTcpSocket first writes out what it has buffered and closes after that, so the close follows
    // the last byte on the wire.
    peer->disconnectFromHost(); // right after, with the data still on its way

    // The state changes after the last data was handed over, so what was received can be compared
    // at once. The long limit is for the 12 MB row.
    QTRY_COMPARE_WITH_TIMEOUT(socket.State(), short(StateClosing), 60000);
    QCOMPARE(log.received.size(), qsizetype(size));
    QVERIFY(log.received == QString::fromLatin1(bytes));
    QCOMPARE(log.emptyArrivals, 0);
    QCOMPARE(log.errors.size(), 1); // the server's close, after all its data
    QCOMPARE(log.errors.constFirst().number, short(SocketError::PeerClosed));
    QVERIFY(socket.Close().ok());
    QCOMPARE(socket.SocketHandle(), -1);
}

void tst_NetSocket::aReaderThatDoesNotTakeItsDataHoldsThePeerBackAndLosesNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    NetSocket socket;
    // Option 0 makes the log count arrivals and take nothing; the test calls GetData itself.
    EventLog log(socket, 0);
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).ok());
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // More than the component holds untaken: the kernel holds the rest, and the peer's close
    // behind it.
    const int size = int(ReceiveBuffer::MaxPendingChars + ReceiveBuffer::MaxStreamAppend)
                     + 512 * 1024;
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('0' + i % 10);
    peer->write(bytes);
    peer->disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(log.arrivals, 1, 30000);
    // Leaves time for a wrong second event to show up; without the pause the next check would pass
    // too early.
    QTest::qWait(200);
    QCOMPARE(log.arrivals, 1);                       // one event, however many reads it covers
    // The end of the stream is not reported ahead of data that is still untaken, so a caller that
    // reads late does not see the connection end too soon.
    QCOMPARE(socket.State(), short(StateConnected)); // not all of it was taken yet

    QString taken;
    QVERIFY(socket.GetData(taken).ok());
    QVERIFY2(taken.size() < size, "reading does not stop while nothing is taken");
    // Each arrival once the one before is taken, until all of it is in.
    for (int arrival = 2; taken.size() < size; ++arrival) {
        // Each GetData allows exactly one further DataArrival, so the count has to match the
        // number of the round. If an event failed to come, this wait would end the test instead of
        // looping on.
        QTRY_COMPARE(log.arrivals, arrival);
        QString more;
        QVERIFY(socket.GetData(more).ok());
        QVERIFY(!more.isEmpty());
        taken += more;
    }
    // The last GetData clears the way for the end of the stream, and the state can change now.
    QTRY_COMPARE(socket.State(), short(StateClosing));
    QVERIFY(taken == QString::fromLatin1(bytes));
    QCOMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::PeerClosed));
}

void tst_NetSocket::aResetEndsTheConnectionAsAnErrorWithState8()
{
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    RawPeer peer(quint16(socket.LocalPort()));
    QVERIFY(peer.ok());
    // stateAfterAccept starts at -1 and is set after Accept has returned, so this wait makes sure
    // that the reset hits a carried connection and not a parked one.
    QTRY_COMPARE(log.stateAfterAccept, short(StateConnected));

    peer.reset();
    QTRY_COMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::ConnectionReset));
    QVERIFY2(log.errors.constFirst().description.contains(QLatin1String("reset")),
             qPrintable(log.errors.constFirst().description));
    QCOMPARE(socket.State(), short(StateClosing)); // an established connection ended
}

void tst_NetSocket::textSplitAcrossTwoWritesArrivesWhole_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // The text is 13 bytes long: 1 for a, 3 for the euro sign, 2 for the line end, 4 for the
    // emoji, 2 for é and 1 for z. That gives 12 rows. Splits 2 and 3 cut the euro sign, 5 parts \r
    // from \n, 7 to 9 cut the emoji and 11 cuts é.
    const QByteArray text = QStringLiteral("a\u20ac\r\n\U0001F600\u00e9z").toUtf8();
    for (int split = 1; split < text.size(); ++split) {
        QTest::addRow("split after byte %d", split) << text.left(split) << text.mid(split);
    }
}

void tst_NetSocket::textSplitAcrossTwoWritesArrivesWhole()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    RawPeer peer(quint16(socket.LocalPort()));
    QVERIFY(peer.ok());
    QTRY_COMPARE(log.stateAfterAccept, short(StateConnected));

    // The second piece goes out only once the component has read the first.
    QVERIFY(peer.send(first));
    // The kernel is asked because the log cannot tell: after split 2 the text received is still
    // just "a", while the first byte of the euro sign is held back inside the component.
    QTRY_COMPARE(unreadBytes(socket.SocketHandle()), 0);
    QVERIFY(peer.send(second));
    peer.close();

    QTRY_COMPARE(socket.State(), short(StateClosing));
    QCOMPARE(log.received, QString::fromUtf8(first + second));
    // A decoder that started anew with each read would put replacement characters at the cut.
    QVERIFY(!log.received.contains(QChar(QChar::ReplacementCharacter)));
}

void tst_NetSocket::everyByteKeepsItsValueBothWays_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // A byte that is not part of a whole character is kept as U+DC00 + byte, wherever it is.
    auto kept = [](uchar byte) {
        // For example, 0xe2 becomes U+DCE2. Valid UTF-8 does not decode to a lone surrogate, so
        // these marks cannot be confused with real text and can be turned back into their bytes.
        return QString(QChar(char16_t(0xDC00 + byte)));
    };
    QTest::newRow("unfinished euro sign at the end")
        << QByteArray("ok\xe2\x82") << "ok" + kept(0xe2) + kept(0x82);
    QTest::newRow("unfinished emoji at the end")
        << QByteArray("ok\xf0\x9f\x98") << "ok" + kept(0xf0) + kept(0x9f) + kept(0x98);
    QTest::newRow("lone lead byte at the end") << QByteArray("ok\xc3") << "ok" + kept(0xc3);
    QTest::newRow("unfinished euro sign inside")
        << QByteArray("a\xe2\x82\n") << "a" + kept(0xe2) + kept(0x82) + "\n"; // the newline is kept
    // The literal is cut before the b because a hex escape takes all hex digits that follow:
    // "\xffb" would be one escape and not two characters. The BOM row is cut before "cd" for the
    // same reason.
    QTest::newRow("invalid byte inside") << QByteArray("a\xff") + "b"
                                         << "a" + kept(0xff) + "b";
    QTest::newRow("a BOM is a character") << QByteArray("ab\xef\xbb\xbf"
                                                        "cd")
                                          << QStringLiteral("ab\uFEFFcd");
    // Decoded loosely, ed b2 80 would be U+DC80, which is the mark for the single byte 0x80.
    // Sending it back would then give one byte instead of three, so each byte gets a mark of its
    // own.
    QTest::newRow("an encoded surrogate is three bytes")
        << QByteArray("\xed\xb2\x80") << kept(0xed) + kept(0xb2) + kept(0x80);
}

void tst_NetSocket::everyByteKeepsItsValueBothWays()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    RawPeer peer(quint16(socket.LocalPort()));
    QVERIFY(peer.ok());
    QTRY_COMPARE(log.stateAfterAccept, short(StateConnected));

    // Byte by byte, so that every sequence is split across reads.
    for (const char byte : bytes) {
        QVERIFY(peer.send(QByteArray(1, byte)));
        QTRY_COMPARE(unreadBytes(socket.SocketHandle()), 0);
    }
    // Closing just the sending side keeps the peer able to read. After a full close the text sent
    // back below would be answered with a reset.
    peer.shutdownSending(); // the end lets an unfinished character out
    QTRY_COMPARE(socket.State(), short(StateClosing));
    QCOMPARE(log.received, text);
    // Sent back, the text is the very bytes that came.
    QVERIFY(socket.SendData(log.received).ok());
    QByteArray back;
    // Collects until enough bytes are there; the exact comparison below then also catches bytes
    // too many.
    QTRY_VERIFY((back += peer.receive(10)).size() >= bytes.size());
    QCOMPARE(back, bytes);
}

void tst_NetSocket::aTenMegabyteTextGoesOutWhole()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    NetSocket socket;
    EventLog log(socket);
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).ok());
    QTRY_COMPARE(log.connects, 1);
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // 10485760 ASCII characters, so the number of bytes on the wire equals text.size(), which the
    // wait below uses. The two end marks make a cut or shifted text differ at its edges, where a
    // run of x alone would look alike.
    QString text(10 * 1024 * 1024, QLatin1Char('x'));
    text[0] = QLatin1Char('<');
    text[text.size() - 1] = QLatin1Char('>');
    // One call takes the whole text though the peer has read nothing yet. The rest goes out while
    // the wait below runs the event loop.
    QVERIFY(socket.SendData(text).ok());

    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).size() >= text.size(), 60000);
    QVERIFY(got == text.toLatin1());
}

// ---- Refused at the call

void tst_NetSocket::refusesAtTheCallWhatItCannotDo_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("number");
    // Text the description must contain, so that a user is told which value or condition was
    // refused and not just an error number.
    QTest::addColumn<QString>("mentions");
    QTest::newRow("send while closed")
        << "send" << int(SocketError::NotConnected) << "nothing was sent";
    QTest::newRow("send while listening")
        << "send listening" << int(SocketError::NotConnected) << "listening";
    QTest::newRow("bind port above the range")
        << "bind 65536" << int(SocketError::PortOutOfRange) << "65536";
    QTest::newRow("bind negative port") << "bind -1" << int(SocketError::PortOutOfRange) << "-1";
    QTest::newRow("bind a non-address")
        << "bind name" << int(SocketError::InvalidAddress) << "not.an.address";
    QTest::newRow("local port out of range")
        << "local port" << int(SocketError::PortOutOfRange) << "70000";
    QTest::newRow("remote port out of range")
        << "remote port" << int(SocketError::PortOutOfRange) << "70000";
    QTest::newRow("connect port out of range")
        << "connect" << int(SocketError::PortOutOfRange) << "70000";
    // "port" is a placeholder: the number is known once the test has its listener, and the test
    // puts it in then.
    QTest::newRow("listen on a port in use")
        << "listen in use" << int(SocketError::AddressInUse) << "port";
    QTest::newRow("accept an unknown id") << "accept" << int(SocketError::UnknownRequest) << "42";
    QTest::newRow("protocol other than TCP and UDP")
        << "protocol" << int(SocketError::InvalidProtocol) << "2";
}

void tst_NetSocket::refusesAtTheCallWhatItCannotDo()
{
    QFETCH(QString, call);
    QFETCH(int, number);
    QFETCH(QString, mentions);
    NetSocket socket;
    EventLog log(socket);
    QTcpServer busy;
    // Listens on all addresses, so the component's own Listen on the same port has to collide with
    // it.
    QVERIFY(busy.listen(QHostAddress::Any, 0));

    CallResult result;
    // Compared at the end to show that a refused call leaves the state alone. The listening case
    // reads it again, since its own successful Listen changes the state first.
    short stateBefore = socket.State();
    if (call == QLatin1String("send")) {
        result = socket.SendData(QStringLiteral("typed"));
    } else if (call == QLatin1String("send listening")) {
        QVERIFY(socket.Listen().ok());
        stateBefore = socket.State();
        result = socket.SendData(QStringLiteral("typed"));
    } else if (call == QLatin1String("bind 65536")) {
        result = socket.Bind(65536, QStringLiteral("127.0.0.1"));
    } else if (call == QLatin1String("bind -1")) {
        result = socket.Bind(-1, QStringLiteral("127.0.0.1"));
    } else if (call == QLatin1String("bind name")) {
        result = socket.Bind(0, QStringLiteral("not.an.address"));
    } else if (call == QLatin1String("local port")) {
        result = socket.SetLocalPort(70000);
        QCOMPARE(socket.LocalPort(), 0);
    } else if (call == QLatin1String("remote port")) {
        // A valid port is set first so that the check can tell "kept the old value" from "was
        // reset to 0".
        QVERIFY(socket.SetRemotePort(1998).ok());
        result = socket.SetRemotePort(70000);
        QCOMPARE(socket.RemotePort(), 1998);
    } else if (call == QLatin1String("connect")) {
        result = socket.Connect(QStringLiteral("127.0.0.1"), 70000);
    } else if (call == QLatin1String("listen in use")) {
        QVERIFY(socket.SetLocalPort(busy.serverPort()).ok());
        result = socket.Listen();
        mentions = QString::number(busy.serverPort());
    } else if (call == QLatin1String("accept")) {
        int id = 42;
        result = socket.Accept(id);
    } else if (call == QLatin1String("protocol")) {
        result = socket.SetProtocol(2);
        // A refused protocol leaves the default, TCP, in force.
        QCOMPARE(socket.Protocol(), int(ProtocolTcp));
    }
    QCOMPARE(result.number, short(number));
    QVERIFY2(result.description.contains(mentions), qPrintable(result.description));
    QCOMPARE(socket.State(), stateBefore);

    // Nothing follows later either: a refused call has no event.
    QVERIFY(socket.Close().ok());
    QTcpServer target;
    QVERIFY(target.listen(QHostAddress::LocalHost, 0));
    QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), target.serverPort()).ok());
    QTRY_COMPARE(log.connects, 1);
    QCOMPARE(log.eventCount(), 1);
}

// Runs with a QCoreApplication, so the sockets and timers have their event loop and no display is
// needed.
QTEST_GUILESS_MAIN(tst_NetSocket)
#include "tst_net_socket.moc"
