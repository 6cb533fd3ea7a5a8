// Many connections in a row through the whole window: descriptors must not grow, and memory only
// by the log's text. The default run keeps it short; bench/soak runs 10,000 cycles
// (PELORIN_SOAK_CYCLES).

#include "live_window.h"
#include "log/message_log.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelorin;

namespace {

int cycles()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PELORIN_SOAK_CYCLES", &ok);
    return ok && n > 0 ? n : 150;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The window and the real socket, counting the status lines as they are written.
struct Window : LiveWindow
{
    int accepted = 0;
    int listening = 0;
    int connected = 0;
    int errors = 0;

    Window()
    {
        QObject::connect(window.messageLog, &MessageLog::appended, &window, [this] {
            const MessageLog *log = window.messageLog;
            const QString last = log->lineText(log->endLine() - 1);
            if (last.startsWith(QStringLiteral("Connection Status: [Request ")))
                ++accepted;
            else if (last == QStringLiteral("Connection Status: Listening..."))
                ++listening;
            else if (last == QStringLiteral("Connection Status: Socket Connected!"))
                ++connected;
            else if (last.startsWith(QStringLiteral("Connection Status: [Error "))) {
                ++errors;
                qWarning("%s", qPrintable(last));
            }
        });
    }
};

struct Figures
{
    int descriptors;
    qint64 residentKiB;
    qsizetype logChars;
};

Figures figures(const Window &w)
{
    return {openSockets(), residentKiB(), w.window.messageLog->size()};
}

void report(const char *what, int n, const Figures &a, const Figures &b)
{
    qInfo("%s: %d cycles; sockets open %d -> %d; resident %lld -> %lld KiB; log %lld -> %lld "
          "characters",
          what, n, a.descriptors, b.descriptors, a.residentKiB, b.residentKiB,
          qlonglong(a.logChars), qlonglong(b.logChars));
}

// Memory may grow by the log's text (two bytes a character, chunks allocated whole) and a
// little allocator slack; anything more is a leak. Under AddressSanitizer freed memory is held
// back on purpose, so resident memory says nothing there (its leak check does that job).
bool memoryHeld(const Figures &a, const Figures &b)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(a)
    Q_UNUSED(b)
    return true;
#else
    const qint64 textKiB = (b.logChars - a.logChars) * 2 / 1024;
    return b.residentKiB - a.residentKiB <= textKiB + 2048 + 8192;
#endif
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void peersComeAndGoWhileTheWatchdogReopensTheListener();
    void connectAndStopOverAndOver();
};

void tst_Soak::peersComeAndGoWhileTheWatchdogReopensTheListener()
{
    const int n = cycles();
    Window w;
    QVERIFY(w.ready);
    w.window.tmrListen->setInterval(5); // the same watchdog, ticking faster
    w.window.optMode[1]->setChecked(true);
    w.window.txtLocalPort->setText(QStringLiteral("0"));
    w.window.cmdStart->click();
    QVERIFY(QTest::qWaitFor([&] { return w.listening == 1; }, Patience));

    Figures start{};
    for (int i = 0; i < n; ++i) {
        if (i == 10)
            start = figures(w); // after the first cycles warmed everything up
        const int port = w.socket->LocalPort();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY2(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0,
                 qPrintable(QStringLiteral("cycle %1").arg(i)));
        QVERIFY(QTest::qWaitFor([&] { return w.accepted == i + 1; }, Patience));
        const QByteArray hello = "cycle " + QByteArray::number(i);
        QVERIFY(::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == hello.size());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return w.window.messageLog->lineText(w.window.messageLog->endLine() - 1)
                    .endsWith(QString::fromLatin1(hello));
            },
            Patience));
        ::close(fd);
        QVERIFY(QTest::qWaitFor([&] { return w.listening == i + 2; }, Patience));
    }
    QTest::qWait(50); // closed sockets are deleted from the event loop
    const Figures end = figures(w);
    report("listen", n, start, end);
    QCOMPARE(w.errors, 0);
    QCOMPARE(end.descriptors, start.descriptors);
    QVERIFY(memoryHeld(start, end));
}

void tst_Soak::connectAndStopOverAndOver()
{
    const int n = cycles();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QAbstractSocket::disconnected, peer, &QObject::deleteLater);
            peer->write("hi");
        }
    });

    Window w;
    QVERIFY(w.ready);
    w.window.txtRemoteHost->setText(QStringLiteral("127.0.0.1"));
    w.window.txtRemotePort->setText(QString::number(server.serverPort()));
    Figures start{};
    for (int i = 0; i < n; ++i) {
        if (i == 10)
            start = figures(w);
        w.window.cmdStart->click();
        QVERIFY(QTest::qWaitFor([&] { return w.connected == i + 1; }, Patience));
        w.window.cmdStop->click();
    }
    QTest::qWait(50); // the server side lets go of its last peers
    const Figures end = figures(w);
    report("connect/stop", n, start, end);
    QCOMPARE(w.errors, 0);
    QVERIFY(end.descriptors <= start.descriptors + 1); // the server's last peer may linger
    QVERIFY(memoryHeld(start, end));
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
