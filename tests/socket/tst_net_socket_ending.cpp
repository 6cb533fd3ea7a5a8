// How a TCP connection ends: nothing logged as sent is lost while the program runs, the send
// queue is bounded, and an established connection that ends is told from a failure to open.

#include "socket/net_socket.h"
#include "socket/socket_errors.h"
#include "socket_test_support.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace pelorin;

namespace {

QString pattern(qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = QChar(char16_t(u'a' + i % 26));
    return text;
}

// Reads from `peer` until `size` bytes came or nothing more comes for a while.
QByteArray receiveAll(const RawPeer &peer, qsizetype size)
{
    QByteArray all;
    while (all.size() < size) {
        const QByteArray more = peer.receive(5000);
        if (more.isEmpty())
            break;
        all += more;
        QCoreApplication::processEvents(); // the component sends as the peer takes
    }
    return all;
}

// A socket listening, and a raw peer accepted on it.
struct Accepted
{
    NetSocket socket;
    EventLog log{socket, EventLog::TakeData | EventLog::AcceptRequests};
    std::unique_ptr<RawPeer> peer;

    bool open()
    {
        if (!socket.Listen().ok())
            return false;
        peer = std::make_unique<RawPeer>(quint16(socket.LocalPort()));
        return peer->ok() && QTest::qWaitFor([this] { return log.stateAfterAccept >= 0; });
    }
};

} // namespace

class tst_NetSocketEnding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPeerThatOnlyStopsSendingGetsALargeSendWhole_data();
    void aPeerThatOnlyStopsSendingGetsALargeSendWhole();
    void closingWhileSendingStillDeliversEverything();
    void theSendQueueIsBoundedAndARefusedSendSendsNothing();
    void aPeerThatQuitsWithoutReadingEndsTheConnectionWithState8();
    void closingTheComponentWithTextQueuedFreesEverything();
};

void tst_NetSocketEnding::aPeerThatOnlyStopsSendingGetsALargeSendWhole_data()
{
    QTest::addColumn<bool>("closeAfterSend");
    QTest::newRow("left open") << false;
    QTest::newRow("closed at once") << true;
}

void tst_NetSocketEnding::aPeerThatOnlyStopsSendingGetsALargeSendWhole()
{
    QFETCH(bool, closeAfterSend);
    Accepted a;
    QVERIFY(a.open());
    a.peer->shutdownSending();
    QTRY_COMPARE(a.socket.State(), short(StateClosing)); // the peer's end is seen

    // Far more than the kernel's buffers: most of it is still queued when the send returns.
    const QString text = pattern(4 << 20);
    QVERIFY(a.socket.SendData(text).ok());
    if (closeAfterSend)
        QVERIFY(a.socket.Close().ok());
    const QByteArray got = receiveAll(*a.peer, text.size());
    QCOMPARE(got.size(), text.size());
    QVERIFY(got == text.toLatin1());
    QVERIFY(a.log.errors.isEmpty());
}

void tst_NetSocketEnding::closingWhileSendingStillDeliversEverything()
{
    Accepted a;
    QVERIFY(a.open());
    const QString text = pattern(8 << 20);
    QVERIFY(a.socket.SendData(text).ok());
    QVERIFY(a.socket.Close().ok());
    QVERIFY(a.socket.Listen().ok()); // a re-arm while the old connection still sends
    const QByteArray got = receiveAll(*a.peer, text.size());
    QCOMPARE(got.size(), text.size());
    QVERIFY(got == text.toLatin1());
    // And then our side ends in order.
    QVERIFY(a.peer->seesEnd(5000));
}

void tst_NetSocketEnding::theSendQueueIsBoundedAndARefusedSendSendsNothing()
{
    Accepted a;
    QVERIFY(a.open());
    const QString big = pattern(40 << 20); // the peer reads none of it
    QVERIFY(a.socket.SendData(big).ok());
    const CallResult refused = a.socket.SendData(big);
    QCOMPARE(refused.number, short(SocketError::SendQueueFull));
    QVERIFY2(refused.description.contains(QLatin1String("nothing was sent")),
             qPrintable(refused.description));
    QCOMPARE(a.socket.State(), short(StateConnected)); // the connection goes on
    // A small one still fits.
    QVERIFY(a.socket.SendData(QStringLiteral("!")).ok());
    const QByteArray got = receiveAll(*a.peer, big.size() + 1);
    QCOMPARE(got.size(), big.size() + 1);
    QVERIFY(got.endsWith("yz!") || got.endsWith('!'));
}

void tst_NetSocketEnding::aPeerThatQuitsWithoutReadingEndsTheConnectionWithState8()
{
    Accepted a;
    QVERIFY(a.open());
    QVERIFY(a.socket.SendData(QStringLiteral("an answer nobody reads")).ok());
    QTest::qWait(50);
    a.peer->close(); // unread data makes the kernel reset the connection
    QTRY_COMPARE(a.log.errors.size(), 1);
    QCOMPARE(a.log.errors.constFirst().number, short(SocketError::ConnectionReset));
    // Ended, not failed to open: the caller can listen again.
    QCOMPARE(a.socket.State(), short(StateClosing));
    QCOMPARE(a.socket.SendData(QStringLiteral("x")).number, short(SocketError::NotConnected));
    QVERIFY(a.socket.Close().ok());
    QVERIFY(a.socket.Listen().ok());
}

void tst_NetSocketEnding::closingTheComponentWithTextQueuedFreesEverything()
{
    // Under the sanitizers a lingering connection left behind at exit shows as a leak.
    const int before = openTcpDescriptorCount();
    {
        Accepted a;
        QVERIFY(a.open());
        QVERIFY(a.socket.SendData(pattern(16 << 20)).ok());
        QVERIFY(a.socket.Close().ok()); // lingers: the peer does not read
        QCOMPARE(openTcpDescriptorCount(), before + 2);
        a.peer->close();
    }
    QCOMPARE(openTcpDescriptorCount(), before);
}

QTEST_GUILESS_MAIN(tst_NetSocketEnding)
#include "tst_net_socket_ending.moc"
