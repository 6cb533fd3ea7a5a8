// How a TCP connection ends: nothing logged as sent is lost while the program runs, the send
// queue is bounded, and an established connection that ends is told from a failure to open.

#include "socket/net_socket.h"
#include "socket/socket_errors.h"
#include "socket_test_support.h"
#include "text/utf8_stream.h"

#include <QRegularExpression>
#include <QSignalSpy>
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
    void aTextLargerThanTheBoundReachesAReadingPeerExactly();
    void aSendWhileEarlierTextWaitsPastTheBoundIsRefusedWithWhatWaits();
    void escapesAndTheLineEndingAreReadAsTheTextGoesOut();
    void aMalformedEscapeSendsNothing();
    void aResetWhileTextWaitsTellsHowManyBytesDidNotGoOut();
    void aClosedConnectionWhosePeerResetsTellsWhatDidNotGoOut();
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

namespace {

// The number the refusal or error gives before `what` ("N bytes are still waiting"), or -1.
qint64 countBefore(const QString &description, const QString &what)
{
    const QRegularExpression number(QStringLiteral("(\\d+) ") + QRegularExpression::escape(what));
    const QRegularExpressionMatch match = number.match(description);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

void tst_NetSocketEnding::aTextLargerThanTheBoundReachesAReadingPeerExactly()
{
    Accepted a;
    QVERIFY(a.open());
    // Past the bound, with characters of two, three and four bytes among the ASCII.
    QString text = pattern(NetSocket::MaxQueuedBytes + (1 << 20));
    for (qsizetype at = 1000; at + 1 < text.size(); at += 1 << 16) {
        text[at] = QChar(0xE9);
        text[at + 1] = QChar(0x20AC);
        text.replace(at - 2, 2, QString::fromUcs4(U"\U0001F600", 1));
    }
    const QByteArray bytes = Utf8Stream::encode(text);
    QVERIFY(bytes.size() > NetSocket::MaxQueuedBytes);
    QVERIFY(a.socket.SendData(text).ok());
    const QByteArray got = receiveAll(*a.peer, bytes.size());
    QCOMPARE(got.size(), bytes.size());
    QVERIFY(got == bytes);
    QVERIFY(a.log.errors.isEmpty());
}

void tst_NetSocketEnding::aSendWhileEarlierTextWaitsPastTheBoundIsRefusedWithWhatWaits()
{
    Accepted a;
    QVERIFY(a.open());
    // Nothing waits: a text past the bound goes. The peer reads none of it for now, and its
    // kernel takes some tens of MiB at most.
    const qint64 big = NetSocket::MaxQueuedBytes + (40 << 20);
    QVERIFY(a.socket.SendData(pattern(big)).ok());
    const CallResult refused = a.socket.SendData(QStringLiteral("!"));
    QCOMPARE(refused.number, short(SocketError::SendQueueFull));
    // What waits is the part the kernel has not taken: most of it.
    const qint64 waiting = countBefore(refused.description, QStringLiteral("bytes are still"));
    QVERIFY2(waiting > NetSocket::MaxQueuedBytes && waiting <= big,
             qPrintable(refused.description));
    QVERIFY2(refused.description.contains(QLatin1String("nothing was sent")),
             qPrintable(refused.description));
    QCOMPARE(a.socket.State(), short(StateConnected));

    // Once the peer has taken it all, nothing waits and the next send goes.
    const QByteArray got = receiveAll(*a.peer, big);
    QCOMPARE(got.size(), big);
    QVERIFY(a.socket.SendData(QStringLiteral("!")).ok());
    QCOMPARE(receiveAll(*a.peer, 1), QByteArray("!"));
}

void tst_NetSocketEnding::escapesAndTheLineEndingAreReadAsTheTextGoesOut()
{
    Accepted a;
    QVERIFY(a.open());
    // Long enough to go in many pieces, an escape at every place a piece could end.
    QString typed;
    QByteArray wire;
    for (int i = 0; wire.size() < (3 << 20); ++i) {
        typed += QStringLiteral("ab\\x41\\xFF\\r\\n\\\\") + QString(i % 7, u'c');
        wire += QByteArray("abA\xFF\r\n\\") + QByteArray(i % 7, 'c');
    }
    QVERIFY(a.socket.SendData(TextToSend{typed, true, QStringLiteral("\r\n")}).ok());
    wire += "\r\n";
    const QByteArray got = receiveAll(*a.peer, wire.size());
    QCOMPARE(got.size(), wire.size());
    QVERIFY(got == wire);
}

void tst_NetSocketEnding::aMalformedEscapeSendsNothing()
{
    Accepted a;
    QVERIFY(a.open());
    // The bad escape is at the very end: even the start of the text must not go.
    const QString typed = pattern(2 << 20) + QStringLiteral("\\q");
    const CallResult refused = a.socket.SendData(TextToSend{typed, true, QStringLiteral("\n")});
    QCOMPARE(refused.number, short(SocketError::BadEscape));
    QVERIFY2(refused.description.contains(QLatin1String("\\q is not an escape")),
             qPrintable(refused.description));
    QVERIFY(a.socket.SendData(QStringLiteral("after")).ok());
    QCOMPARE(receiveAll(*a.peer, 5), QByteArray("after"));
}

void tst_NetSocketEnding::aResetWhileTextWaitsTellsHowManyBytesDidNotGoOut()
{
    Accepted a;
    QVERIFY(a.open());
    const qint64 size = 16 << 20; // far more than the kernel's buffers
    QVERIFY(a.socket.SendData(pattern(size)).ok());
    QTest::qWait(50);
    a.peer->reset();
    QTRY_COMPARE(a.log.errors.size(), 1);
    const ErrorEvent &error = a.log.errors.constFirst();
    QCOMPARE(error.number, short(SocketError::ConnectionReset));
    const qint64 unsent = countBefore(error.description,
                                      QStringLiteral("bytes of what was sent did not go out"));
    QVERIFY2(unsent > 0 && unsent <= size, qPrintable(error.description));
    QCOMPARE(a.socket.State(), short(StateClosing));
}

void tst_NetSocketEnding::aClosedConnectionWhosePeerResetsTellsWhatDidNotGoOut()
{
    Accepted a;
    QVERIFY(a.open());
    QSignalSpy notices(&a.socket, &SocketComponent::Notice);
    const qint64 size = 16 << 20;
    QVERIFY(a.socket.SendData(pattern(size)).ok());
    QVERIFY(a.socket.Close().ok()); // the connection lingers to send the rest
    QTest::qWait(50);
    QCOMPARE(notices.size(), 0);
    a.peer->reset();
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).value<short>(), short(SocketError::ConnectionReset));
    const QString description = notices.at(0).at(1).toString();
    const qint64 unsent = countBefore(description,
                                      QStringLiteral("bytes of what was sent did not go out"));
    QVERIFY2(unsent > 0 && unsent <= size, qPrintable(description));
    QVERIFY(a.log.errors.isEmpty()); // nothing else changes: the endpoint is closed already
    QCOMPARE(a.socket.State(), short(StateClosed));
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
