// The driver's send mode: a large text set into the send box and pasted there, then sent with
// Enter to a peer that checks every byte; and its reference, socat sending the same bytes from a
// file to the same kind of peer.

#include "driver_modes.h"
#include "driver_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <string>

namespace pelorin::driver {

using bench::nowNs;

int sendText(long long bytes)
{
    App app;
    Peer peer(QStringLiteral(BENCH_PEER_PATH),
              {QStringLiteral("tcp-recv"), QString::number(bytes)});
    if (!peer.waitFor("port", 5000)) {
        std::printf("error the peer did not start\n");
        return 1;
    }
    frmMain &w = app.window;
    w.optMode[0]->setChecked(true);
    w.cboProtocol->setCurrentIndex(0);
    w.txtRemoteHost->setText(RemoteHost);
    w.txtRemotePort->setText(QString::fromStdString(peer.value("port")));
    w.cmdStart->click();
    if (!runUntil([&] { return w.cmdSend->isEnabled(); }, 5000)) {
        std::printf("error not connected (state %d)\n", int(app.socket->State()));
        return 1;
    }
    std::string raw(size_t(bytes), '\0');
    bench::fillPattern(bench::Pattern::SendText, 0, raw.data(), raw.size());
    const QString text = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    raw.clear();

    StallMeter stalls;
    stalls.arm();
    SendBox *box = w.txtSendReceive; // its own setText and paste, as the window uses them
    box->setFocus();
    long long t0 = nowNs();
    box->setText(text);
    long long t1 = nowNs();
    box->repaint();
    long long t2 = nowNs();
    out("settext_ms", ms(t1 - t0));
    out("settext_paint_ms", ms(t2 - t1));
    runUntil([] { return false; }, 50);

    QGuiApplication::clipboard()->setText(text);
    box->clear();
    runUntil([] { return false; }, 20);
    t0 = nowNs();
    box->paste();
    t1 = nowNs();
    box->repaint();
    t2 = nowNs();
    const bool pasted = box->text().size() == text.size();
    out("paste_ms", pasted ? ms(t1 - t0) : -1.0);
    out("paste_paint_ms", pasted ? ms(t2 - t1) : -1.0);
    outI("paste_worked", pasted);
    if (!pasted)
        box->setText(text); // the clipboard of this platform did not carry it; send it anyway
    runUntil([] { return false; }, 50);

    // Enter in the box, as the user sends; from here the send has a stall meter of its own.
    StallMeter sendStalls;
    sendStalls.arm();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    const long long tClick = nowNs();
    QCoreApplication::sendEvent(box, &enter);
    const long long tClicked = nowNs();
    out("send_click_ms", ms(tClicked - tClick));
    outI("box_emptied", box->text().isEmpty());
    const bool got = peer.waitFor("received", 60000);
    // The sent entry (one long line) is painted too, before the stall meters stop.
    runUntil([] { return false; }, 100);
    stalls.disarm();
    sendStalls.disarm();
    out("max_gap_ms", stalls.maxGapMs());
    out("send_gap_ms", sendStalls.maxGapMs());
    if (!got) {
        std::printf("error the peer did not report\n");
        return 1;
    }
    out("first_byte_ms", ms(peer.number("first_ns") - tClick));
    out("delivery_ms", ms(peer.number("last_ns") - tClick));
    outI("received", peer.number("received"));
    outI("check_exact", peer.number("received") == bytes
                            && std::stoull(peer.value("hash"))
                                   == bench::patternHash(bench::Pattern::SendText, 0,
                                                         static_cast<unsigned long long>(bytes)));
    return 0;
}

// socat sends the same bytes from a file on tmpfs; its time runs from its start, as ours from
// Enter. The file is removed after the run (bench/run removes what a killed run left: the name
// holds this process's id).
int sendSocat(long long bytes)
{
    const QString file =
        QStringLiteral("/dev/shm/pelorin-bench-%1-send").arg(QCoreApplication::applicationPid());
    {
        std::string raw(size_t(bytes), '\0');
        bench::fillPattern(bench::Pattern::SendText, 0, raw.data(), raw.size());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(raw.data(), qint64(raw.size())) != qint64(raw.size())) {
            std::printf("error cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    Peer peer(QStringLiteral(BENCH_PEER_PATH),
              {QStringLiteral("tcp-recv"), QString::number(bytes)});
    if (!peer.waitFor("port", 5000)) {
        QFile::remove(file);
        std::printf("error the peer did not start\n");
        return 1;
    }
    QProcess socat;
    socat.setProcessChannelMode(QProcess::ForwardedChannels);
    const long long tStart = nowNs();
    socat.start(
        QStringLiteral("socat"),
        {QStringLiteral("-u"), QStringLiteral("OPEN:") + file,
         QStringLiteral("TCP:127.0.0.1:%1").arg(QString::fromStdString(peer.value("port")))});
    const bool done = socat.waitForFinished(60000);
    const bool got = peer.waitFor("received", 10000);
    QFile::remove(file);
    if (!done || socat.exitCode() != 0 || !got) {
        std::printf("error socat did not finish cleanly\n");
        socat.kill();
        socat.waitForFinished(2000);
        return 1;
    }
    out("first_byte_ms", ms(peer.number("first_ns") - tStart));
    out("delivery_ms", ms(peer.number("last_ns") - tStart));
    outI("received", peer.number("received"));
    outI("check_exact", peer.number("received") == bytes
                            && std::stoull(peer.value("hash"))
                                   == bench::patternHash(bench::Pattern::SendText, 0,
                                                         static_cast<unsigned long long>(bytes)));
    return 0;
}

} // namespace pelorin::driver
