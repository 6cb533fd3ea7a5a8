// The driver's UDP modes: paced datagrams from bench_peer into the listening program, or into
// socat as the reference, then which of them the log (or socat's file) shows, against the
// kernel's drop counters.

#include "driver_modes.h"
#include "driver_support.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace pelorin::driver {

using bench::nowNs;

namespace {

// Sum of the kernel's per-socket drop counters for sockets bound to this local port.
long long udpDrops(int port)
{
    long long drops = 0;
    bool found = false;
    for (const char *file : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 13)
                continue;
            const QByteArray &local = cols[1];
            const qsizetype colon = local.lastIndexOf(':');
            if (local.mid(colon + 1).toInt(nullptr, 16) != port)
                continue;
            found = true;
            drops += cols.last().toLongLong();
        }
    }
    return found ? drops : -1;
}

// Counts the datagrams whose line "D<8 digits>..." (size bytes with its LF) appears in text.
struct DatagramCount
{
    long long distinct = 0, duplicates = 0, outOfOrder = 0, malformed = 0;
};

DatagramCount countDatagrams(QStringView text, long long count, int size, QStringView skipPrefix)
{
    DatagramCount c;
    std::vector<bool> seen(size_t(count), false);
    long long last = -1;
    for (QStringView line : text.tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(skipPrefix))
            line = line.sliced(skipPrefix.size());
        if (!line.startsWith(u'D'))
            continue;
        bool ok = false;
        const long long seq =
            line.sliced(1, std::min<qsizetype>(8, line.size() - 1)).toLongLong(&ok);
        if (!ok || line.size() != size - 1 || seq < 0 || seq >= count) {
            ++c.malformed;
            continue;
        }
        if (seen[size_t(seq)]) {
            ++c.duplicates;
            continue;
        }
        seen[size_t(seq)] = true;
        ++c.distinct;
        if (seq < last)
            ++c.outOfOrder;
        last = seq;
    }
    return c;
}

int freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

int udp(long long count, int size, long intervalUs, bool socatReference)
{
    const QString prefixText = RemoteHost + QStringLiteral(": ");
    std::unique_ptr<App> app;
    std::unique_ptr<Peer> socat;
    QTemporaryFile socatFile;
    int port = 0;
    long long arrivals = 0;
    if (socatReference) {
        port = freeUdpPort();
        // Into a file, not a pipe to this process: a pipe that fills would hold socat back and
        // make its socket drop datagrams that were the reader's fault, not socat's.
        if (!socatFile.open()) {
            std::printf("error no temporary file\n");
            return 1;
        }
        socat = std::make_unique<Peer>(
            QStringLiteral("socat"),
            QStringList{QStringLiteral("-u"),
                        QStringLiteral("UDP-RECV:%1,bind=127.0.0.1").arg(port),
                        QStringLiteral("OPEN:%1,trunc").arg(socatFile.fileName())});
        if (!socat->started() || !runUntil([&] { return udpDrops(port) >= 0; }, 3000)) {
            std::printf("error socat is not receiving on port %d\n", port);
            return 1;
        }
    } else {
        app = std::make_unique<App>();
        QObject::connect(app->socket, &SocketComponent::DataArrival, [&](int) { ++arrivals; });
        // Listen keeps the protocol the socket has (the connection logic sets it on Connect
        // only), so a user first connects once with UDP chosen, stops, then listens.
        frmMain &w = app->window;
        w.cboProtocol->setCurrentIndex(1);
        w.optMode[0]->setChecked(true);
        w.txtRemoteHost->setText(RemoteHost);
        w.txtRemotePort->setText(QString::number(freeUdpPort()));
        w.cmdStart->click();
        if (!runUntil([&] { return w.cmdSend->isEnabled(); }, 3000)) {
            std::printf("error the UDP connect did not complete (state %d)\n",
                        int(app->socket->State()));
            return 1;
        }
        w.cmdStop->click();
        if (app->socket->Protocol() != ProtocolUdp) {
            std::printf("error the socket is not on UDP\n");
            return 1;
        }
        app->window.optMode[1]->setChecked(true);
        app->window.txtLocalPort->setText(QStringLiteral("0"));
        app->window.cmdStart->click();
        if (!runUntil([&] { return app->socket->State() == StateListening; }, 3000)) {
            std::printf("error Pelorin is not listening (state %d)\n", int(app->socket->State()));
            return 1;
        }
        port = app->socket->LocalPort();
    }
    StallMeter stalls;
    stalls.arm();
    Peer sender(QStringLiteral(BENCH_PEER_PATH),
                {QStringLiteral("udp-send"), QString::number(port), QString::number(count),
                 QString::number(size), QString::number(intervalUs)});
    const int sendMs = int(count * intervalUs / 1000) + 20000;
    if (!sender.waitFor("sent", sendMs)) {
        std::printf("error the sender did not finish\n");
        return 1;
    }
    // Then until nothing new has come for half a second (at most 10 s).
    long long lastSize = -1, lastChange = nowNs();
    runUntil(
        [&] {
            const long long sz = socatReference ? QFileInfo(socatFile.fileName()).size()
                                                : app->log().size();
            if (sz != lastSize) {
                lastSize = sz;
                lastChange = nowNs();
            }
            return nowNs() - lastChange > 500'000'000LL;
        },
        10000);
    stalls.disarm();
    const long long drops = udpDrops(port);
    DatagramCount c;
    if (socatReference) {
        socat->stop();
        QFile f(socatFile.fileName());
        const QString text = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll())
                                                         : QString();
        c = countDatagrams(text, count, size, u"");
    } else {
        const QString text = app->log().text();
        c = countDatagrams(text, count, size, prefixText);
        outI("arrivals", arrivals);
        out("max_gap_ms", stalls.maxGapMs());
    }
    const long long sent = sender.number("sent");
    outI("sent", sent);
    outI("kernel_drops", drops);
    outI("delivered", sent - std::max(drops, 0LL));
    outI("shown", c.distinct);
    outI("duplicates", c.duplicates);
    outI("out_of_order", c.outOfOrder);
    outI("malformed", c.malformed);
    out("shown_share", double(c.distinct) / double(count));
    outI("check_all_delivered_shown",
         drops >= 0 && c.distinct == sent - drops && c.duplicates == 0 && c.malformed == 0);
    return 0;
}

} // namespace pelorin::driver
