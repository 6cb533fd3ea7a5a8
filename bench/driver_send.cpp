// The driver's send mode: a large text set into the send box and pasted there, then sent to a
// peer that checks every byte.

#include "driver_modes.h"
#include "driver_support.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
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

    const long long tClick = nowNs();
    w.cmdSend->click();
    const long long tClicked = nowNs();
    out("send_click_ms", ms(tClicked - tClick));
    const bool got = peer.waitFor("received", 60000);
    // The sent entry (one long line) is painted too, before the stall meter stops.
    runUntil([] { return false; }, 100);
    stalls.disarm();
    out("max_gap_ms", stalls.maxGapMs());
    if (!got) {
        std::printf("error the peer did not report\n");
        return 1;
    }
    out("delivery_ms", ms(peer.number("last_ns") - tClick));
    outI("received", peer.number("received"));
    outI("check_exact", peer.number("received") == bytes
                            && std::stoull(peer.value("hash"))
                                   == bench::patternHash(bench::Pattern::SendText, 0,
                                                         static_cast<unsigned long long>(bytes)));
    return 0;
}

} // namespace pelorin::driver
