// The whole window (controls, logic and the real socket component) against peers of the test's
// own on 127.0.0.1 and ::1: bad input, peer faults, and nothing lost on the way.

#include "live_window.h"
#include "log/message_log.h"
#include "text/utf8_stream.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelorin;

namespace {

// Stands before an entry's label in the log, so a search for it plus the label finds where entries
// begin.
const QString CrLf = QStringLiteral("\r\n");

// The window with what these tests do to it.
struct Window : LiveWindow
{
    QString log() const { return window.messageLog->text(); }
    bool logHas(const QString &s) const { return log().contains(s); }
    // Searches the whole log, not just what is new, so a text that was logged earlier satisfies it
    // at once. To wait for a second occurrence, look for something that tells the two apart, such
    // as "[Request 2]", or test the end of the log.
    bool waitForLog(const QString &s, int ms = Patience)
    {
        return QTest::qWaitFor([&] { return logHas(s); }, ms);
    }
    // Judged by the buttons alone. The two states are not opposites: with both buttons enabled, or
    // both disabled, neither holds, so asking for one of them also rules out a window that
    // switched halfway.
    bool started() const { return !window.cmdStart->isEnabled() && window.cmdStop->isEnabled(); }
    bool idle() const { return window.cmdStart->isEnabled() && !window.cmdStop->isEnabled(); }

    // Goes through the controls as a user would. The click is handled before this returns, but a
    // connection may still be on its way, so callers wait for the log before they rely on it.
    void connectTo(const QString &host, quint16 port, bool udp = false)
    {
        window.optMode[0]->setChecked(true);
        window.cboProtocol->setCurrentIndex(udp ? 1 : 0);
        window.txtRemoteHost->setText(host);
        window.txtRemotePort->setText(QString::number(port));
        window.cmdStart->click();
    }
    // Port 0 lets the system choose, and the tests then ask the socket's LocalPort() for the
    // number. The protocol is left as it was, which the accepted UDP peer's case further down
    // relies on.
    void listenOn(quint16 port)
    {
        window.optMode[1]->setChecked(true);
        window.txtLocalPort->setText(QString::number(port));
        window.cmdStart->click();
    }
    // Replaces whatever the field held. Afterwards the field tells how it went: empty when the
    // text was sent, unchanged when it was refused.
    void send(const QString &text)
    {
        window.txtSendReceive->setText(text);
        window.cmdSend->click();
    }
    // Everything received, with the entries' labels taken out.
    QString received() const
    {
        // Built from the field's present text, so entries that were written under another remote
        // host are not found.
        const QString label = CrLf + window.txtRemoteHost->text() + QStringLiteral(": ");
        QString all = log();
        QString data;
        // Joins what lies between one label and the next: entries "ab" and "cd" give "abcd". The
        // last piece has no next label, and the length -1 takes it to the end of the log. A status
        // entry standing after a label's data is counted as data too, so compare before one can
        // follow.
        for (qsizetype at = all.indexOf(label); at >= 0;) {
            const qsizetype from = at + label.size();
            const qsizetype next = all.indexOf(label, from);
            data += all.mid(from, next < 0 ? -1 : next - from);
            at = next;
        }
        return data;
    }
};

// A TCP server on the test's side whose accepted connections are kept.
struct Server
{
    QTcpServer server;
    // Does not own the sockets: they are children of the QTcpServer and go with it. Nothing is
    // taken out when a peer disconnects, so waitForPeer() holds from the first connection on.
    std::vector<QTcpSocket *> peers;
    // The bytes of all peers run together here, so comparing it with an expected text makes sense
    // with a single peer.
    QByteArray received;

    explicit Server(const QHostAddress &address = QHostAddress::LocalHost)
    {
        server.listen(address, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Takes connections until the queue is empty, when nextPendingConnection() returns
            // null.
            while (QTcpSocket *peer = server.nextPendingConnection()) {
                peers.push_back(peer);
                QObject::connect(peer, &QIODevice::readyRead, peer,
                                 [this, peer] { received += peer->readAll(); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    bool waitForPeer()
    {
        return QTest::qWaitFor([this] { return !peers.empty(); }, Patience);
    }
};

// A text made of random UTF-8, invalid bytes, NUL, lone CR and CR LF, so cut points fall
// inside characters and line breaks.
QByteArray randomStream(QRandomGenerator &random, qsizetype size)
{
    // The NUL is made by count, because a plain literal would end at it and add nothing.
    // Neighbouring pieces may also join up: a lone CR followed by a lone LF becomes one line
    // break.
    static const QByteArray pieces[] = {"a",
                                        "Z",
                                        "\r\n",
                                        "\r",
                                        "\n",
                                        QByteArray(1, '\0'),
                                        "\xc3\xa9",
                                        "\xe2\x82\xac",
                                        "\xf0\x9f\x8c\x8d",
                                        "\xff",
                                        "\xe2\x82",
                                        "\xc0\x80",
                                        " ",
                                        "\x1b[0m"};
    QByteArray bytes;
    // The last piece is added whole, so the result can pass the size by up to three bytes: from
    // 199,999 a four-byte piece leads to 200,003. Callers go by the size of what they get.
    while (bytes.size() < size)
        bytes += pieces[random.bounded(int(std::size(pieces)))];
    return bytes;
}

} // namespace

// Each test works on a window and peers of its own; what carries over from one to the next is the
// process's descriptor limit. Window and Server run in the same thread, so waiting has to go
// through qWaitFor() or qWait(), which keep events flowing. A blocking call would stop both sides.
class tst_WindowLoopback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void everyHostTextEndsInAClearOutcome_data();
    void everyHostTextEndsInAClearOutcome();
    void sentBytesAreTheTypedTextExactly_data();
    void sentBytesAreTheTypedTextExactly();
    void sendingAfterThePeerLeftIsRefusedAndKeepsTheText();

    void randomStreamsCutAnywhereArriveExactly_data();
    void randomStreamsCutAnywhereArriveExactly();
    void dataFollowedByAnImmediateCloseIsAllShown();
    void aResetMidStreamIsAnErrorAfterTheDataBeforeIt();
    void stopWhileThePeerFloodsClosesTheConnection();
    void aPeerThatOnlyShutsItsWriteSideStillHearsUs();

    void listeningOnAPortInUseIsAnError();
    void theListenerReopensAtOnceAfterStopLeftTheConnectionInTimeWait();
    void ofAThousandPeersConnectingAtOnceExactlyOneIsAccepted();

    void udpDatagramsOfEverySizeAndABurstAllArrive();

    void startEnabledAfterAnErrorMeansTheSocketHoldsNothing_data();
    void startEnabledAfterAnErrorMeansTheSocketHoldsNothing();
};

void tst_WindowLoopback::initTestCase()
{
    // A thousand peers and their accepted ends need more than the usual 1024 descriptors.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit as far as the hard one without privileges, hence the
    // smaller of the two: a hard limit of 4096 gives 4096, one of 524,288 gives 8192.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

void tst_WindowLoopback::everyHostTextEndsInAClearOutcome_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("connects");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("spaces only") << "    " << false;
    QTest::newRow("unresolvable name") << "no such host" << false;
    // 292 letters and the eight characters of ".invalid" make 300. That top-level domain is
    // reserved, so no resolver can find the name.
    QTest::newRow("300-character name") << QString(292, u'a') + QStringLiteral(".invalid") << false;
    QTest::newRow("not an IPv4 address") << "999.1.1.1" << false;
    QTest::newRow("IPv4 literal with spaces") << "  127.0.0.1 " << true;
    QTest::newRow("IPv6 literal") << "::1" << true;
    QTest::newRow("IPv6 literal in brackets") << "[::1]" << true;
    QTest::newRow("localhost") << "localhost" << true;
}

void tst_WindowLoopback::everyHostTextEndsInAClearOutcome()
{
    QFETCH(QString, host);
    QFETCH(bool, connects);

    Server server(QHostAddress::Any); // both 127.0.0.1 and ::1 reach it
    Window w;
    w.connectTo(host, server.port());
    // Waits for either outcome, so a row that ends the wrong way fails at once in the checks below
    // instead of running out the time.
    QVERIFY(QTest::qWaitFor(
        [&] { return w.logHas(QStringLiteral("Socket Connected!")) || w.logHas("[Error "); },
        Patience));
    if (connects) {
        QVERIFY2(w.logHas(QStringLiteral("Connection Status: Socket Connected!")),
                 qPrintable(w.log()));
        QVERIFY(w.started());
        QVERIFY(w.window.txtSendReceive->isEnabled());
        QVERIFY(server.waitForPeer());
    } else {
        QVERIFY2(w.log().endsWith(u'!') && w.logHas("[Error "), qPrintable(w.log()));
        QVERIFY(w.idle());
        QVERIFY(!w.window.txtSendReceive->isEnabled());
        QVERIFY(w.log().size() < 600); // a clear line, not the whole name back many times
    }
    // Whatever happened, the window can start again.
    w.window.cmdStop->setEnabled(true);
    // A click on a disabled button does nothing, and after a failed start Stop is disabled. It was
    // enabled by hand so that its handler runs in that state too.
    w.window.cmdStop->click();
    QVERIFY(w.idle());
}

void tst_WindowLoopback::sentBytesAreTheTypedTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // The length is given because the conversion would otherwise stop at the NUL and leave just
    // "a".
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3);
    QTest::newRow("lone CR and CR LF") << "one\rtwo\r\nthree\n";
    // Each of the two characters is a pair of units in the QString and four bytes in UTF-8, so
    // with the space five units become nine bytes.
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xf0\x9f\x8c\x8d \xf0\x9d\x84\x9e");
    // This character takes two bytes in UTF-8, so the 10 Mi characters put 20 MiB on the wire.
    QTest::newRow("10 MiB") << QString(10 * 1024 * 1024, u'\u00e9');
}

void tst_WindowLoopback::sentBytesAreTheTypedTextExactly()
{
    QFETCH(QString, text);

    Server server;
    Window w;
    w.connectTo(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    // The texts before and after show that nothing is lost or reordered at the edges. For the
    // empty row the server must get exactly "first||last".
    w.send(QStringLiteral("first|"));
    w.send(text);
    w.send(QStringLiteral("|last"));
    const QByteArray expected = QStringLiteral("first|").toUtf8() + text.toUtf8() + "|last";
    // Stops at "at least", so surplus bytes are caught by the comparison that follows and do not
    // end as a timeout.
    QVERIFY(QTest::qWaitFor([&] { return server.received.size() >= expected.size(); }, Patience));
    QVERIFY(server.received == expected);
    QVERIFY(w.log().endsWith(CrLf + w.window.txtLocalHost->text() + QStringLiteral(": |last")));
    QCOMPARE(w.window.txtSendReceive->text(), QString());
}

void tst_WindowLoopback::sendingAfterThePeerLeftIsRefusedAndKeepsTheText()
{
    Server server;
    Window w;
    w.connectTo(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(server.waitForPeer());
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    server.peers.front()->close();
    // Said at once, and the window stays started: the user presses Stop.
    QVERIFY(w.waitForLog(QStringLiteral("closed the connection!")));
    QVERIFY(w.started());

    // It could have shut only its sending side, so the first text goes out; its reset then
    // shows that nobody reads any more.
    w.send(QStringLiteral("anyone there?"));
    QVERIFY(w.waitForLog(QStringLiteral("reset by the peer!")));
    QVERIFY(w.started());

    // What the second send adds is cut out by length, which works because the log must still begin
    // with the old text. There is no wait: the refusal has to be logged before the click returns.
    const QString before = w.log();
    w.send(QStringLiteral("nobody hears this"));
    QVERIFY(w.log().startsWith(before));
    const QString added = w.log().mid(before.size());
    QVERIFY2(added.startsWith(CrLf + QStringLiteral("Connection Status: [Error ")),
             qPrintable(added));
    QVERIFY(!added.contains(QStringLiteral("nobody hears this")));
    QCOMPARE(w.window.txtSendReceive->text(), QStringLiteral("nobody hears this"));
}

void tst_WindowLoopback::randomStreamsCutAnywhereArriveExactly_data()
{
    QTest::addColumn<quint32>("seed");
    // A fixed seed gives the same bytes and the same cuts in every run, so a failing row can be
    // repeated by its name. How the kernel groups the pieces into reads may still differ.
    for (quint32 seed : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void tst_WindowLoopback::randomStreamsCutAnywhereArriveExactly()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);

    Window w;
    w.listenOn(0);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    RawPeer peer(quint16(w.socket->LocalPort()));
    QVERIFY(peer.fd >= 0);
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));

    const QByteArray stream = randomStream(random, 200000);
    for (qsizetype at = 0; at < stream.size();) {
        // Draws 1 to 3000 bytes, never zero, so the loop always moves on. The rest of the stream
        // caps it: with 1200 bytes left, a draw of 2500 sends 1200.
        const qsizetype n = std::min<qsizetype>(1 + random.bounded(3000), stream.size() - at);
        QVERIFY(peer.send(stream.mid(at, n)));
        at += n;
        if (random.bounded(4) == 0)
            QTest::qWait(1); // let a read end here
    }
    ::shutdown(peer.fd, SHUT_WR); // the end of the stream must not hold anything back either
    // The same stream decoded in a single call is the yardstick: where the cuts fell must make no
    // difference to the text. It may end inside a character, so finish() has to be added as well.
    Utf8Stream whole;
    QString expected = whole.decode(stream);
    expected += whole.finish();
    QVERIFY(QTest::qWaitFor([&] { return w.received().size() >= expected.size(); }, Patience));
    const QString got = w.received();
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QVERIFY(Utf8Stream::encode(got) == stream); // every byte, invalid ones too
}

void tst_WindowLoopback::dataFollowedByAnImmediateCloseIsAllShown()
{
    Window w;
    w.listenOn(0);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    QByteArray data;
    // Counting numbers make a lost, repeated or swapped stretch visible. They are plain ASCII, so
    // bytes and characters can be compared by size below.
    for (int i = 0; data.size() < 4 * 1024 * 1024; ++i)
        data += QByteArray::number(i) + ' ';
    {
        RawPeer peer(quint16(w.socket->LocalPort()));
        QVERIFY(peer.send(data.left(1000)));
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        // The rest in one go from another thread-free burst: the kernel holds what does not fit.
        qint64 sent = 1000;
        // The window reads in this same thread, so a blocking send would hang once the kernel's
        // buffers are full. Without blocking, a full buffer gives -1, and the short wait lets the
        // window read and make room.
        while (sent < data.size()) {
            const ssize_t n = ::send(peer.fd, data.constData() + sent, size_t(data.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else
                QTest::qWait(1);
        }
    } // closed right after the last byte
    QVERIFY(QTest::qWaitFor([&] { return w.received().size() >= data.size(); }, Patience));
    QVERIFY(w.received() == QString::fromLatin1(data));
    // The peer left; the watchdog listens again.
    QVERIFY(
        QTest::qWaitFor([&] { return w.log().endsWith(QStringLiteral("Listening...")); }, 3000));
}

void tst_WindowLoopback::aResetMidStreamIsAnErrorAfterTheDataBeforeIt()
{
    Window w;
    w.listenOn(0);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    RawPeer peer(quint16(w.socket->LocalPort()));
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    QVERIFY(peer.send("before the reset"));
    // The data has to be shown before the reset is sent, because a reset may throw away bytes the
    // receiver has not read yet.
    QVERIFY(w.waitForLog(QStringLiteral(": before the reset")));
    peer.reset();
    QVERIFY(w.waitForLog(QStringLiteral("Connection Status: [Error ")));
    QVERIFY(w.log().endsWith(u'!'));
    // One reset from anyone does not switch the listener off: the watchdog listens again.
    QVERIFY(w.started());
    QVERIFY(
        QTest::qWaitFor([&] { return w.log().endsWith(QStringLiteral("Listening...")); }, 3000));
    // The port is asked for again, since port 0 left the choice to the system. The request number
    // goes on counting across the reopened listener, so "[Request 2]" cannot match the first
    // peer's entry.
    RawPeer next(quint16(w.socket->LocalPort()));
    QVERIFY(w.waitForLog(QStringLiteral("[Request 2] Socket Connected!")));
}

void tst_WindowLoopback::stopWhileThePeerFloodsClosesTheConnection()
{
    Window w;
    w.listenOn(0);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    RawPeer peer(quint16(w.socket->LocalPort()));
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    const QByteArray chunk(64 * 1024, 'x');
    // Offers up to 50 times 64 KiB. A send that finds the buffer full is simply skipped, and
    // processing events in between lets the window read while more is arriving.
    for (int i = 0; i < 50; ++i) {
        ::send(peer.fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        QCoreApplication::processEvents();
    }
    w.window.cmdStop->click();
    // Looked at without a wait: the entry must be written within the click, and no data still
    // queued may come after it.
    QVERIFY(w.log().endsWith(QStringLiteral("Connection Status: Socket disconnected.")));
    QVERIFY(QTest::qWaitFor([&] { return peer.closedByOtherSide(); }, Patience));
    QVERIFY(w.idle());
}

void tst_WindowLoopback::aPeerThatOnlyShutsItsWriteSideStillHearsUs()
{
    Window w;
    w.listenOn(0);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    RawPeer peer(quint16(w.socket->LocalPort()));
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    QVERIFY(peer.send("request, and that is all\r\n"));
    ::shutdown(peer.fd, SHUT_WR);
    QVERIFY(w.waitForLog(QStringLiteral(": request, and that is all\r\n")));

    // More than the kernel takes at once, so the rest waits for the peer to read.
    const QString answer = QStringLiteral("the answer ") + QString(4 * 1024 * 1024, u'z');
    w.send(answer);
    QVERIFY2(!w.logHas(QStringLiteral("[Error ")), qPrintable(w.log().left(300)));
    QByteArray got;
    // The condition itself does the reading: each poll adds what has arrived, which frees room for
    // the window to send more. Waiting without reading would leave the rest of the answer stuck.
    QVERIFY(QTest::qWaitFor([&] { return (got += peer.readAvailable()).size() >= answer.size(); },
                            Patience));
    QVERIFY(got == answer.toUtf8());
    QVERIFY(!w.logHas(QStringLiteral("[Error ")));
}

void tst_WindowLoopback::listeningOnAPortInUseIsAnError()
{
    QTcpServer holder;
    // Holds the port until the test ends, so the window's attempt meets a listener that is still
    // there.
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    Window w;
    w.listenOn(holder.serverPort());
    // No wait is needed, because the failure to listen is reported before the click returns. The
    // entry must also name the port.
    QVERIFY2(w.logHas(QStringLiteral("Connection Status: [Error ")), qPrintable(w.log()));
    QVERIFY(w.logHas(QString::number(holder.serverPort())));
    QVERIFY(!w.logHas(QStringLiteral("Listening...")));
    QVERIFY(w.idle());
}

void tst_WindowLoopback::theListenerReopensAtOnceAfterStopLeftTheConnectionInTimeWait()
{
    Window w;
    // A definite number is needed here: with port 0 the second start could get another port and
    // would show nothing about TIME_WAIT.
    const quint16 port = freePort();
    w.listenOn(port);
    QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
    {
        RawPeer peer(port);
        QVERIFY(w.waitForLog(QStringLiteral("[Request 1] Socket Connected!")));
        w.window.cmdStop->click(); // our side closes first, so our end lingers in TIME_WAIT
        QVERIFY(QTest::qWaitFor([&] { return peer.closedByOtherSide(); }, Patience));
    }
    w.listenOn(port);
    // The end of the block closed the peer's side too, and that completes the shutdown and puts
    // our end in TIME_WAIT. Binding the port again in that state fails unless the socket allows
    // the address to be reused.
    QVERIFY2(w.log().endsWith(QStringLiteral("Connection Status: Listening...")),
             qPrintable(w.log()));
    RawPeer second(port);
    QVERIFY(second.fd >= 0);
    QVERIFY(w.waitForLog(QStringLiteral("[Request 2] Socket Connected!")));
}

void tst_WindowLoopback::ofAThousandPeersConnectingAtOnceExactlyOneIsAccepted()
{
    // Taken before the window exists and compared after the inner block has destroyed it and the
    // peers, so a socket left behind by either shows as a difference.
    const int before = openSockets();
    {
        Window w;
        w.listenOn(0);
        QVERIFY(w.waitForLog(QStringLiteral("Listening...")));
        const quint16 port = quint16(w.socket->LocalPort());
        std::vector<std::unique_ptr<RawPeer>> peers;
        // All at once: more than the listen backlog, so some wait for their SYN to be answered.
        for (int i = 0; i < 1000; ++i) {
            peers.push_back(std::make_unique<RawPeer>(port, true));
            QVERIFY(peers.back()->fd >= 0);
        }
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        // Let every request the component parked come and go.
        QTest::qWait(300);
        QCOMPARE(w.log().count(QStringLiteral("Socket Connected!")), 1);

        // Exactly one peer is still served; every other one was closed.
        int open = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The condition runs many times, so the count starts over in each poll; otherwise
                // the peers still open would add up from one poll to the next.
                open = 0;
                for (const auto &p : peers)
                    open += p->closedByOtherSide() ? 0 : 1;
                return open == 1;
            },
            Patience));
        QCOMPARE(open, 1);

        // Each one that was turned away (in the listener's queue when it closed) is named once
        // it has gone, in an entry of its own; nothing else is said.
        QSet<quint16> ports;
        for (const auto &p : peers) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            ::getsockname(p->fd, reinterpret_cast<sockaddr *>(&address), &length);
            // The log names a peer by its port, so the peers' own local ports are gathered here,
            // turned from network to host byte order, to check the names against.
            ports.insert(ntohs(address.sin_port));
        }
        QTest::qWait(2500); // the longest a turned-away peer is given
        const QString log = w.log();
        const QString turnedAway = QStringLiteral(
            "Connection Status: [Error 1213] 127.0.0.1 port ");
        // Equal counts mean that no error of another kind was logged.
        QCOMPARE(log.count(QStringLiteral("[Error ")), log.count(turnedAway));
        QSet<quint16> named;
        // Reads the digits between the fixed text and the next space: "port 40512 " gives 40512.
        // Text that is no number would give 0, which is not among the peers' ports and fails the
        // check. Searching on from at + 1 finds the next entry.
        for (qsizetype at = log.indexOf(turnedAway); at >= 0;
             at = log.indexOf(turnedAway, at + 1)) {
            const qsizetype start = at + turnedAway.size();
            const quint16 peerPort = log.mid(start, log.indexOf(u' ', start) - start).toUShort();
            QVERIFY2(ports.contains(peerPort), qPrintable(QString::number(peerPort)));
            QVERIFY2(!named.contains(peerPort), "a peer named twice");
            named.insert(peerPort);
        }
        // The peer that was accepted must not be named, so there are fewer names than peers.
        QVERIFY(named.size() < 1000);
        QCOMPARE(w.log().count(QStringLiteral("Socket Connected!")), 1);
        w.window.cmdStop->click();
    }
    // Closed sockets are deleted from the event loop.
    QVERIFY(QTest::qWaitFor([&] { return openSockets() == before; }, Patience));
}

void tst_WindowLoopback::udpDatagramsOfEverySizeAndABurstAllArrive()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    Window w;
    w.connectTo(QStringLiteral("127.0.0.1"), peer.localPort(), true);
    QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
    // UDP has no handshake, so "Socket Connected!" says nothing about the peer. This first
    // datagram is what tells the peer the window's address and port, which the replies below need.
    w.send(QStringLiteral("hello"));
    QVERIFY(QTest::qWaitFor([&] { return peer.hasPendingDatagrams(); }, Patience));
    QHostAddress from;
    quint16 fromPort = 0;
    QByteArray first(100, '\0');
    first.resize(peer.readDatagram(first.data(), first.size(), &from, &fromPort));
    QCOMPARE(first, QByteArray("hello"));

    auto reply = [&](const QByteArray &d) {
        return peer.writeDatagram(d, from, fromPort) == d.size();
    };
    QVERIFY(reply(QByteArray()));           // empty: legal, and an entry of its own
    // An IPv4 packet holds 65,535 bytes at most; 20 for the IP header and 8 for the UDP header
    // leave 65,507.
    QVERIFY(reply(QByteArray(65507, 'm'))); // the largest there is
    QString expected = QString(65507, u'm');
    // The empty datagram adds nothing to received(), so this cannot show that it arrived. The
    // check for two labels in a row below does that.
    QVERIFY(QTest::qWaitFor([&] { return w.received() == expected; }, Patience));
    const QString label = w.window.txtRemoteHost->text() + QStringLiteral(": ");
    QVERIFY(w.log().contains(CrLf + label + CrLf + label + QStringLiteral("mmm")));

    // 10,000 numbered datagrams, in rounds the kernel's buffer can hold.
    for (int i = 0; i < 10000; ++i) {
        const QByteArray d = QByteArray::number(i) + ';';
        QVERIFY(reply(d));
        expected += QString::fromLatin1(d);
        // True at 199, 399 and so on up to 9999, so the last round ends with the last datagram.
        // The window reads in this thread, and without the pauses the kernel would drop what its
        // buffer cannot hold.
        if (i % 200 == 199)
            QVERIFY(
                QTest::qWaitFor([&] { return w.received().size() == expected.size(); }, Patience));
    }
    QVERIFY(w.received() == expected);
    QVERIFY(w.started());
}

void tst_WindowLoopback::startEnabledAfterAnErrorMeansTheSocketHoldsNothing_data()
{
    // Picks the branch in the test. A name without a branch there causes no error, and the row
    // then fails waiting for its entry.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("entry"); // what the error entry starts with
    // False where the start itself failed and nothing came up, true where the error struck a
    // connection or listener that was already running.
    QTest::addColumn<bool>("started");  // the window after it
    QTest::newRow("TCP connect refused") << "refused"
                                         << "[Error 1205]" << false;
    QTest::newRow("host not found") << "not found"
                                    << "[Error 1204]" << false;
    QTest::newRow("out of descriptors at connect") << "no descriptors"
                                                   << "[Error 1210]" << false;
    QTest::newRow("the server closes") << "server closes"
                                       << "[Error 1211]" << true;
    QTest::newRow("the server resets") << "server resets"
                                       << "[Error 1209]" << true;
    QTest::newRow("UDP peer's port closed") << "udp refused"
                                            << "[Error 1205]" << true;
    QTest::newRow("listen on a port in use") << "in use"
                                             << "[Error 1201]" << false;
    QTest::newRow("out of descriptors at accept") << "accept no descriptors"
                                                  << "[Error 1210]" << true;
    QTest::newRow("the accepted peer resets") << "peer resets"
                                              << "[Error 1209]" << true;
    QTest::newRow("the accepted UDP peer has gone") << "udp gone"
                                                    << "[Error 1205]" << true;
    QTest::newRow("a peer turned away") << "turned away"
                                        << "[Error 1213]" << true;
}

// Every error the component can raise, through the window: Start is given back only once the
// socket holds no descriptor, and otherwise the window stays started.
void tst_WindowLoopback::startEnabledAfterAnErrorMeansTheSocketHoldsNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, entry);
    QFETCH(bool, started);

    Window w;
    QVERIFY(w.ready);
    Server server;
    std::unique_ptr<RawPeer> peer;
    std::unique_ptr<RawPeer> other;
    QUdpSocket udp;
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // Finds the lowest free descriptor by duplicating one, then makes that number the limit. With
    // 0 to 22 in use it gets 23, and since new descriptors must lie below the limit, the next one
    // is refused. Those already open keep working.
    auto noMoreDescriptors = [&] {
        const int lowestFree = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        ::close(lowestFree);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    };
    auto listening = [&] {
        w.listenOn(0);
        return w.waitForLog(QStringLiteral("Listening..."));
    };

    if (path == QLatin1String("refused")) {
        w.connectTo(QStringLiteral("127.0.0.1"), freePort());
    } else if (path == QLatin1String("not found")) {
        w.connectTo(QStringLiteral("no such host"), 7);
    } else if (path == QLatin1String("no descriptors")) {
        QVERIFY(w.socket->Close().ok()); // Start would free the bound socket's descriptor
        noMoreDescriptors();
        w.connectTo(QStringLiteral("127.0.0.1"), server.port());
    } else if (path == QLatin1String("server closes") || path == QLatin1String("server resets")) {
        w.connectTo(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(server.waitForPeer());
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        QTcpSocket *far = server.peers.front();
        if (path == QLatin1String("server resets")) {
            // Lingering switched on with zero seconds makes the close send a reset instead of an
            // orderly end.
            const linger reset{1, 0};
            ::setsockopt(int(far->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            far->abort();
        } else {
            far->disconnectFromHost();
        }
    } else if (path == QLatin1String("udp refused")) {
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        const quint16 port = udp.localPort();
        // Binding first and closing again yields a port where nobody listens, so the datagram is
        // answered with "port unreachable", which comes back as a refusal.
        udp.close();
        w.connectTo(QStringLiteral("127.0.0.1"), port, true);
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        w.send(QStringLiteral("anyone?"));
    } else if (path == QLatin1String("in use")) {
        // Gone at the end of this branch, which is early enough: the error is logged within the
        // click, and the wait below finds it there.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        w.listenOn(holder.serverPort());
    } else if (path == QLatin1String("accept no descriptors")) {
        QVERIFY(listening());
        peer = std::make_unique<RawPeer>(quint16(w.socket->LocalPort()));
        // The kernel has completed the connection by itself and keeps it in the listener's queue.
        // The window gets to accept it when events run in the wait below, and by then no
        // descriptor is left.
        noMoreDescriptors();
    } else if (path == QLatin1String("peer resets")) {
        QVERIFY(listening());
        peer = std::make_unique<RawPeer>(quint16(w.socket->LocalPort()));
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        peer->reset();
    } else if (path == QLatin1String("udp gone")) {
        QVERIFY(w.socket->SetProtocol(ProtocolUdp).ok()); // Listen keeps the last protocol
        QVERIFY(listening());
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        udp.writeDatagram("hi", QHostAddress::LocalHost, quint16(w.socket->LocalPort()));
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        udp.close();
        w.send(QStringLiteral("anyone?"));
    } else if (path == QLatin1String("turned away")) {
        QVERIFY(listening());
        peer = std::make_unique<RawPeer>(quint16(w.socket->LocalPort()));
        other = std::make_unique<RawPeer>(quint16(w.socket->LocalPort()));
        QVERIFY(w.waitForLog(QStringLiteral("Socket Connected!")));
        // A turned-away peer is named after it has gone, so it first sees the window end the
        // connection and then closes its own side.
        QVERIFY(QTest::qWaitFor([&] { return other->seesEnd(0); }, Patience));
        other->close();
    }
    // Kept in a variable so that the limit is restored before any check. A failing QVERIFY returns
    // from the function and would leave the lowered limit to whatever runs next.
    const bool told = w.waitForLog(QStringLiteral("Connection Status: ") + entry);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY2(told, qPrintable(w.log()));
    QCOMPARE(w.started(), started);
    if (!w.started())
        QCOMPARE(w.socket->SocketHandle(), -1);
    // Whatever happened, Stop then Start works.
    w.window.cmdStop->setEnabled(true);
    w.window.cmdStop->click();
    QCOMPARE(w.socket->SocketHandle(), -1);
    w.listenOn(0);
    QVERIFY2(w.log().endsWith(QStringLiteral("Listening...")), qPrintable(w.log().right(200)));
}

QTEST_MAIN(tst_WindowLoopback)
#include "tst_window_loopback.moc"
