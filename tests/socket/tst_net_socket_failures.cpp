// What the real socket component tells when something fails, and that it goes on: a listener
// whose accept fails, a peer turned away while another is connected, a UDP peer that has gone,
// and what each error's text must name.

#include "fake_resolver.h"
#include "socket/net_socket.h"
#include "socket/posix/native_tcp.h"
#include "socket/socket_errors.h"
#include "socket_test_support.h"

#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// The system's words for `code`, as the component quotes them.
QString systemText(int code) { return SystemError::fromCode(code).text(); }

// An accept that fails with `code` the first `failures` times it is called, then takes the
// connection as the system does.
TcpListener::AcceptCall failingAccept(int code, int failures)
{
    // The count sits behind a shared pointer, so every copy of the lambda counts down the same
    // number. With a plain captured value, a copied accept call would start again from the full
    // count.
    auto left = std::make_shared<int>(failures);
    return [code, left](int listening) {
        // With failures = 5, calls one to five return the error without touching the listening
        // descriptor, so the waiting connection stays in the kernel's queue. The sixth call finds
        // 0 left and takes it for real.
        if (*left > 0) {
            --*left;
            NativeTcp::Accepted failed;
            failed.error = SystemError::fromCode(code);
            return failed;
        }
        return NativeTcp::accept(listening);
    };
}

// While it lives, this process cannot open another descriptor: its soft limit is the lowest
// free descriptor number.
class NoMoreDescriptors
{
public:
    // The old limit has to be saved before anything is lowered, since restore() writes back
    // whatever m_saved holds. Descriptors that are already open go on working under the lowered
    // limit; only getting a new one fails, with EMFILE.
    NoMoreDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        // Duplicating descriptor 0 with a minimum of 0 yields the lowest number not in use. The
        // duplicate is closed at once, so that number is free again and is the one the next open
        // would get.
        const int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        ::close(lowestFree);
        rlimit lowered = m_saved;
        // The soft limit is one more than the highest number allowed. If 0 to 11 are open, the
        // lowest free is 12, and a limit of 12 allows nothing above 11. The hard limit stays as it
        // was, so raising the soft one again needs no privilege.
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Restoring in the destructor also covers a QVERIFY or QCOMPARE that fails and returns early;
    // otherwise the tests that run afterwards would inherit the lowered limit.
    ~NoMoreDescriptors() { restore(); }
    void restore() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// The port a raw peer connected from.
quint16 portOf(const RawPeer &peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(peer.fd, reinterpret_cast<sockaddr *>(&address), &length);
    // The kernel chose this port when the peer connected and stores it in network byte order. The
    // descriptor must still be open, so callers ask before they close or reset the peer.
    return ntohs(address.sin_port);
}

struct Notice
{
    short number = 0;
    QString description;
};

} // namespace

class tst_NetSocketFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void anAcceptThatFailsIsToldOnceAndTheListenerAcceptsAgain_data();
    void anAcceptThatFailsIsToldOnceAndTheListenerAcceptsAgain();
    void outOfDescriptorsTheWaitingPeerIsAcceptedOnceThereAreSome();

    void aPeerTurnedAwayGetsOurEndAndIsNamed_data();
    void aPeerTurnedAwayGetsOurEndAndIsNamed();

    void aRefusalFromTheAcceptedUdpPeerEndsItsConnection();

    void everyErrorTextNamesItsCauseAndThePeer_data();
    void everyErrorTextNamesItsCauseAndThePeer();
};

void tst_NetSocketFailures::anAcceptThatFailsIsToldOnceAndTheListenerAcceptsAgain_data()
{
    // The code is what the replaced accept call reports, and the number is the component's own
    // error expected for it. Four shortages share one number, while an aborted connection and a
    // refused permission each have another.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("number");
    QTest::newRow("EMFILE") << EMFILE << int(SocketError::ResourceExhausted);
    QTest::newRow("ENFILE") << ENFILE << int(SocketError::ResourceExhausted);
    QTest::newRow("ENOBUFS") << ENOBUFS << int(SocketError::ResourceExhausted);
    QTest::newRow("ENOMEM") << ENOMEM << int(SocketError::ResourceExhausted);
    QTest::newRow("ECONNABORTED") << ECONNABORTED << int(SocketError::NetworkError);
    QTest::newRow("EPERM") << EPERM << int(SocketError::AccessDenied);
}

void tst_NetSocketFailures::anAcceptThatFailsIsToldOnceAndTheListenerAcceptsAgain()
{
    QFETCH(int, code);
    QFETCH(int, number);
    // Five failures are enough to show repeated reports being held back, and few enough for the
    // accept to succeed within the time QTRY_COMPARE waits.
    NetSocket socket(std::make_unique<FakeResolver>(), failingAccept(code, 5));
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    const int port = socket.LocalPort();

    // The kernel completes the handshake for a listening port by itself, so the peer is connected
    // even while each accept call fails.
    RawPeer peer{quint16(port)};
    QVERIFY(peer.ok());
    // Waiting for the request first makes the next check final: by then all five failures are
    // past, so a second report would already be in the log.
    QTRY_COMPARE(log.requests, QList<int>{1}); // accepted once the failures are over
    QCOMPARE(log.errors.size(), 1);            // five failures of one cause, told once
    const ErrorEvent error = log.errors.constFirst();
    QCOMPARE(int(error.number), number);
    // The scode keeps the system's own error code, next to the component's number that several
    // codes can share.
    QCOMPARE(error.scode, code);
    QVERIFY2(error.description.contains(systemText(code)), qPrintable(error.description));
    QVERIFY2(error.description.contains(QStringLiteral("port %1").arg(port)),
             qPrintable(error.description));
    QCOMPARE(socket.State(), short(StateConnected));
    // Data coming through shows that the connection accepted after the failures is really carried,
    // not just announced.
    QVERIFY(peer.send("after all"));
    QTRY_COMPARE(log.received, QStringLiteral("after all"));
}

void tst_NetSocketFailures::outOfDescriptorsTheWaitingPeerIsAcceptedOnceThereAreSome()
{
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.Listen().ok());
    const int port = socket.LocalPort();
    // The peer has to be created before the limit is lowered, because its own socket needs a
    // descriptor from this same process.
    RawPeer peer{quint16(port)}; // its handshake is done; it waits in the listener's queue
    QVERIFY(peer.ok());
    {
        NoMoreDescriptors none;
        QTRY_COMPARE(log.errors.size(), 1);
        QTest::qWait(300); // several tries, each failing the same way
        QCOMPARE(log.errors.size(), 1);
        QCOMPARE(log.errors.constFirst().number, short(SocketError::ResourceExhausted));
        QVERIFY2(log.errors.constFirst().description.contains(systemText(EMFILE)),
                 qPrintable(log.errors.constFirst().description));
        // A failed accept must leave the endpoint listening: a change of state here would mean the
        // waiting peer is never served.
        QCOMPARE(socket.State(), short(StateListening));
        QVERIFY(log.requests.isEmpty());
    }
    // The clock starts once the block has ended and the limit is back. No new peer connects from
    // here on, so the listener has to come back by itself to the one in its queue. The one second
    // bound is tighter than the default wait of QTRY_COMPARE.
    QElapsedTimer sinceRestored;
    sinceRestored.start();
    QTRY_COMPARE(log.requests, QList<int>{1});
    QVERIFY2(sinceRestored.elapsed() < 1000, qPrintable(QString::number(sinceRestored.elapsed())));
    QVERIFY(peer.send("line\n"));
    QTRY_COMPARE(log.received, QStringLiteral("line\n"));
}

void tst_NetSocketFailures::aPeerTurnedAwayGetsOurEndAndIsNamed_data()
{
    QTest::addColumn<bool>("leavesAtOurEnd");
    QTest::newRow("it leaves when it sees our end") << true;
    QTest::newRow("it goes on sending, and is reset") << false;
}

// Two peers queue up for an endpoint that carries one. The second gets our end of the stream, may
// still send for a while, and is reported in a single notice, with its address and the number of
// bytes it sent, once its connection is over.
void tst_NetSocketFailures::aPeerTurnedAwayGetsOurEndAndIsNamed()
{
    QFETCH(bool, leavesAtOurEnd);
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QList<Notice> notices;
    connect(&socket, &SocketComponent::Notice, this, [&](short number, const QString &description) {
        notices.append({number, description});
    });
    QVERIFY(socket.Listen().ok());
    const quint16 port = quint16(socket.LocalPort());

    // Both are in the listener's queue before it takes either.
    RawPeer first(port);
    // Connecting second puts this peer behind the first in the queue, which decides which of the
    // two is turned away.
    RawPeer second(port);
    QVERIFY(first.ok() && second.ok());
    // Read now, because in one of the two rows the peer closes its socket before the notice is
    // checked.
    const quint16 secondPort = portOf(second);
    QVERIFY(second.send("GET / HTTP/1.0\r\n")); // 16 bytes
    QTRY_COMPARE(log.requests, QList<int>{1});
    QCOMPARE(socket.State(), short(StateConnected));

    // The component lives in this thread, so it can send its end only while the event loop runs.
    // That is why qWaitFor repeats a check that does not wait, instead of one long blocking call.
    QVERIFY(QTest::qWaitFor([&] { return second.seesEnd(0); }, 2000)); // our FIN
    qint64 sent = 16;
    QElapsedTimer clock;
    clock.start();
    if (leavesAtOurEnd) {
        second.close();
    } else {
        // Each send that succeeds adds 4 to the first 16, so three of them make 28 and the notice
        // must say "28 bytes". The 5 seconds only keep the loop from running forever; the real
        // demand is the 3 seconds checked after it.
        while (!second.closedByOtherSide() && clock.elapsed() < 5000) {
            if (second.send("more"))
                sent += 4;
            // This wait also runs the event loop, in which the component reads what was sent and
            // finally closes the connection.
            QTest::qWait(50);
        }
        QVERIFY2(clock.elapsed() < 3000, "turned away for longer than it may send");
    }
    QTRY_COMPARE(notices.size(), 1);
    const Notice notice = notices.constFirst();
    QCOMPARE(notice.number, short(SocketError::PeerTurnedAway));
    QVERIFY2(notice.description.contains(QStringLiteral("127.0.0.1 port %1").arg(secondPort)),
             qPrintable(notice.description));
    QVERIFY2(notice.description.contains(QStringLiteral("%1 bytes").arg(sent)),
             qPrintable(notice.description));

    // Nothing else changed: the first peer is carried, and no error was raised.
    QVERIFY(log.errors.isEmpty());
    QCOMPARE(socket.State(), short(StateConnected));
    QVERIFY(first.send("still here"));
    QTRY_COMPARE(log.received, QStringLiteral("still here"));
}

void tst_NetSocketFailures::aRefusalFromTheAcceptedUdpPeerEndsItsConnection()
{
    NetSocket socket;
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
    QVERIFY(socket.Listen().ok());
    const int port = socket.LocalPort();
    {
        // The inner block bounds the life of this peer: its destructor closes the port, so the
        // datagram sent next meets a port where nobody listens.
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        QVERIFY(peer.writeDatagram("hello", QHostAddress::LocalHost, quint16(port)) == 5);
        QTRY_COMPARE(log.received, QStringLiteral("hello"));
    } // the peer has gone: its port is closed
    // The call succeeds because a datagram leaves without any answer from the other side. The
    // refusal comes back afterwards and shows up as an error event.
    QVERIFY(socket.SendData(QStringLiteral("anyone?")).ok());
    QTRY_COMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.constFirst().number, short(SocketError::ConnectionRefused));
    QCOMPARE(socket.State(), short(StateClosing)); // ended, as a TCP peer's close ends it
    // The descriptor is already gone when the error has been told, before the caller calls Close.
    QCOMPARE(socket.SocketHandle(), -1);

    // The next sender is served once the endpoint listens again on the same port.
    QVERIFY(socket.Close().ok());
    // The port from the first Listen is asked for again, so that the next sender can use the same
    // number. This only works if the ended connection has let go of it.
    QVERIFY(socket.SetLocalPort(port).ok());
    const CallResult again = socket.Listen();
    QVERIFY2(again.ok(), qPrintable(again.description));
    QUdpSocket next;
    QVERIFY(next.bind(QHostAddress::LocalHost, 0));
    QVERIFY(next.writeDatagram("next", QHostAddress::LocalHost, quint16(port)) == 4);
    // A second request shows that the new sender is taken as a new connection. The log goes on
    // adding to the same text, hence "hellonext" below.
    QTRY_COMPARE(log.requests.size(), 2);
    QTRY_COMPARE(log.received, QStringLiteral("hellonext"));
}

void tst_NetSocketFailures::everyErrorTextNamesItsCauseAndThePeer_data()
{
    // The path selects the branch in the test by exact comparison, so a new row needs a branch
    // with the same words.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("number");
    QTest::newRow("connect: refused") << "connect refused" << int(SocketError::ConnectionRefused);
    QTest::newRow("connect: out of descriptors")
        << "connect no descriptors" << int(SocketError::ResourceExhausted);
    QTest::newRow("listen: out of descriptors")
        << "listen no descriptors" << int(SocketError::ResourceExhausted);
    QTest::newRow("listen: port in use") << "listen in use" << int(SocketError::AddressInUse);
    QTest::newRow("accept: out of descriptors")
        << "accept no descriptors" << int(SocketError::ResourceExhausted);
    QTest::newRow("accept: the peer resets at once")
        << "reset at accept" << int(SocketError::ConnectionReset);
    QTest::newRow("connect: the server closes") << "server closes" << int(SocketError::PeerClosed);
    QTest::newRow("UDP connect: nothing listens")
        << "udp refused" << int(SocketError::ConnectionRefused);
    QTest::newRow("connect: a name not found") << "not found" << int(SocketError::HostNotFound);
}

// How each failure is brought about, and what its text must contain: the system's reason where
// there is one, and where the connection went or came from.
void tst_NetSocketFailures::everyErrorTextNamesItsCauseAndThePeer()
{
    QFETCH(QString, path);
    QFETCH(int, number);
    auto resolver = std::make_unique<FakeResolver>();
    NetSocket socket(std::move(resolver));
    EventLog log(socket, EventLog::TakeData | EventLog::AcceptRequests);
    QStringList mustContain;
    // Left untouched, it counts as a success, and the checks at the end then look for the failure
    // among the logged errors instead.
    CallResult refused; // for a failure told at the call

    if (path == QLatin1String("connect refused")) {
        const quint16 port = freePort();
        QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), port).ok());
        mustContain << QStringLiteral("127.0.0.1 port %1").arg(port);
    } else if (path == QLatin1String("connect no descriptors")) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Lowered only after the server has its descriptor, so the one thing that can fail is the
        // component's own socket.
        NoMoreDescriptors none;
        QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).ok());
        // The wait must happen inside this branch: the limit is restored when the block ends, and
        // a connect tried after that could succeed.
        QTRY_COMPARE(log.errors.size(), 1);
        mustContain << systemText(EMFILE)
                    << QStringLiteral("127.0.0.1 port %1").arg(server.serverPort());
    } else if (path == QLatin1String("listen no descriptors")) {
        const quint16 port = freePort();
        QVERIFY(socket.SetLocalPort(port).ok());
        NoMoreDescriptors none;
        refused = socket.Listen();
        mustContain << systemText(EMFILE) << QStringLiteral("port %1").arg(port);
    } else if (path == QLatin1String("listen in use")) {
        QTcpServer holder;
        // The holder stays alive until Listen has been tried, which keeps the port taken. Its
        // number opens the expected text with a capital, and the comparison is case-sensitive.
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        QVERIFY(socket.SetLocalPort(holder.serverPort()).ok());
        refused = socket.Listen();
        mustContain << QStringLiteral("Port %1").arg(holder.serverPort());
    } else if (path == QLatin1String("accept no descriptors")) {
        QVERIFY(socket.Listen().ok());
        // As with any peer in this process, it needs its descriptor before the limit drops.
        RawPeer peer(quint16(socket.LocalPort()));
        NoMoreDescriptors none;
        QTRY_COMPARE(log.errors.size(), 1);
        mustContain << systemText(EMFILE) << QStringLiteral("port %1").arg(socket.LocalPort());
    } else if (path == QLatin1String("reset at accept")) {
        QVERIFY(socket.Listen().ok());
        RawPeer peer(quint16(socket.LocalPort()));
        // No event loop runs between the connect and the reset, so the listener cannot have
        // accepted yet. The port is noted first, while the socket can still be asked.
        const quint16 from = portOf(peer);
        peer.reset(); // before the listener has taken it
        mustContain << QStringLiteral("127.0.0.1 port %1").arg(from);
    } else if (path == QLatin1String("server closes")) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), server.serverPort()).ok());
        QTRY_VERIFY(server.hasPendingConnections());
        // Deleting the accepted socket closes the server's side. The error is awaited while the
        // server itself still listens, so it comes from this close alone.
        delete server.nextPendingConnection();
        mustContain << QStringLiteral("127.0.0.1 port %1").arg(server.serverPort());
        QTRY_COMPARE(log.errors.size(), 1);
    } else if (path == QLatin1String("udp refused")) {
        // Binding and closing again yields a port number that was free a moment ago and has no
        // listener now.
        QUdpSocket gone;
        QVERIFY(gone.bind(QHostAddress::LocalHost, 0));
        const quint16 port = gone.localPort();
        gone.close();
        QVERIFY(socket.SetProtocol(ProtocolUdp).ok());
        QVERIFY(socket.Connect(QStringLiteral("127.0.0.1"), port).ok());
        // Connecting over UDP exchanges nothing with the other side, so it succeeds here; only the
        // datagram sent next can bring back the refusal.
        QTRY_COMPARE(log.connects, 1);
        QVERIFY(socket.SendData(QStringLiteral("?")).ok());
        mustContain << QStringLiteral("127.0.0.1 port %1").arg(port);
    } else if (path == QLatin1String("not found")) {
        QVERIFY(socket.Connect(QStringLiteral("nosuch.test"), 7).ok());
        mustContain << QStringLiteral("\"nosuch.test\"");
    }

    short got = refused.number;
    QString description = refused.description;
    // A failure told at the call is already in refused. Otherwise it arrives as an event, which
    // this waits for; branches that waited themselves pass straight through.
    if (refused.ok()) {
        QTRY_VERIFY(!log.errors.isEmpty());
        got = log.errors.constFirst().number;
        description = log.errors.constFirst().description;
    }
    QCOMPARE(int(got), number);
    for (const QString &part : mustContain)
        QVERIFY2(description.contains(part), qPrintable(description + " lacks " + part));
    // A port of 0 would mean that the text was built from an endpoint never filled in. Real ports
    // have no leading zero, so a number such as 40123 does not match.
    QVERIFY2(!description.contains(QLatin1String(" port 0")), qPrintable(description));
    // Two spaces in a row would betray an empty piece put into the sentence, such as a missing
    // address or reason.
    QVERIFY2(!description.contains(QLatin1String("  ")), qPrintable(description));
}

QTEST_GUILESS_MAIN(tst_NetSocketFailures)
#include "tst_net_socket_failures.moc"
