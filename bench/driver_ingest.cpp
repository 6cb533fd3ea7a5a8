// The driver's ingest modes: the peer's stream through the whole program into the log, checked
// byte for byte afterwards, and the socat references fed by the same sender.

#include "driver_modes.h"
#include "driver_support.h"
#include "log_view/message_log_view.h"
#include "text/utf8_stream.h"

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace pelorin::driver {

using bench::nowNs;
using bench::statusKb;

int ingest(unsigned long long bytes, bench::Pattern pattern, unsigned long long stopAfter)
{
    App app;
    MessageLog &log = app.log();
    const QString label = QStringLiteral("\r\n") + RemoteHost + QStringLiteral(": ");
    const qsizetype labelLen = label.size();

    struct Range
    {
        qsizetype from, to;
    };
    std::vector<Range> ranges;
    ranges.reserve(1 << 16);
    qsizetype before = 0;
    unsigned long long received = 0;
    long long tFirstArrival = 0, tLastArrival = 0, arrivals = 0, foreign = 0;
    long long rssAtCapacity = -1;
    qsizetype biggestEntry = 0;
    bool stopClicked = false;
    int eighths = 0; // when each eighth of the bytes, counted as characters, was in the log
    std::array<long long, 8> eighthAt{};
    long long tClick = 0, tClickReturned = 0;

    // Where the log's last append began. Connected after the connection logic, the hook on
    // DataArrival finds the event's entry there.
    qsizetype endAfterLastAppend = log.endPosition();
    QObject::connect(&log, &MessageLog::appended, [&] {
        before = endAfterLastAppend;
        endAfterLastAppend = log.endPosition();
    });
    QObject::connect(app.socket, &SocketComponent::DataArrival, [&](int) {
        tLastArrival = nowNs();
        if (tFirstArrival == 0)
            tFirstArrival = tLastArrival;
        ++arrivals;
        const qsizetype end = log.endPosition();
        // The entry's label must be where the hook says it starts (it can only be gone when the
        // entry alone is larger than the capacity).
        const bool labelled = before >= log.beginPosition()
                                  ? log.textRange(before, before + labelLen) == label
                                  : end - before >= labelLen;
        if (!labelled || end - before < labelLen) {
            ++foreign;
            return;
        }
        ranges.push_back({before + labelLen, end});
        biggestEntry = std::max(biggestEntry, end - before - labelLen);
        received += static_cast<unsigned long long>(end - before - labelLen);
        while (eighths < 8 && received >= bytes / 8 * (eighths + 1))
            eighthAt[size_t(eighths++)] = nowNs();
        if (stopAfter > 0 && received >= stopAfter && !stopClicked) {
            stopClicked = true;
            QTimer::singleShot(0, [&] {
                tClick = nowNs();
                app.window.cmdStop->click();
                tClickReturned = nowNs();
            });
        }
    });
    QObject::connect(&log, &MessageLog::dropped, [&] {
        if (rssAtCapacity < 0)
            rssAtCapacity = statusKb("VmRSS:");
    });

    const unsigned long long sendBytes = stopAfter > 0 ? bytes * 16 : bytes;
    Peer peer(QStringLiteral(BENCH_PEER_PATH),
              {QStringLiteral("tcp-serve"), QString::number(sendBytes),
               QString::fromLatin1(bench::patternName(pattern))});
    if (!peer.waitFor("port", 5000)) {
        std::printf("error the peer did not start\n");
        return 1;
    }
    const long long rssBefore = statusKb("VmRSS:");
    StallMeter stalls;
    app.window.optMode[0]->setChecked(true);
    app.window.cboProtocol->setCurrentIndex(0);
    app.window.txtRemoteHost->setText(RemoteHost);
    app.window.txtRemotePort->setText(QString::fromStdString(peer.value("port")));
    const bool go = waitForFileIn("PELORIN_BENCH_GO_FILE", 20000, [&] {
        app.window.txtRemoteHost->clear();
        app.window.txtRemoteHost->setText(RemoteHost);
    });
    if (!go) {
        std::printf("error no go file within 20 s\n");
        return 1;
    }
    stalls.arm();
    app.window.cmdStart->click();

    // Bounded: a few times what even a slow machine needs for the bytes.
    const int timeoutMs = int(std::min<unsigned long long>(20000 + bytes / 20000, 280000));
    if (stopAfter > 0) {
        const bool closed = peer.waitFor("closed_ns", timeoutMs);
        stalls.disarm();
        if (!stopClicked || !closed) {
            std::printf("error stop_not_observed clicked %d peer_closed %d received %llu\n",
                        int(stopClicked), int(closed), received);
            return 1;
        }
        out("stop_ms", ms(peer.number("closed_ns") - tClick));
        out("stop_click_ms", ms(tClickReturned - tClick));
        outS("stop_peer_saw", QString::fromStdString(peer.value("closed_errno")));
        outI("stop_received_before", static_cast<long long>(stopAfter));
        out("max_gap_ms", stalls.maxGapMs());
        return 0;
    }

    const auto refused = [&] {
        return received == 0 && app.window.cmdStart->isEnabled();
    };
    // Done when the peer has sent everything and its close has reached the socket (the socket
    // component delivers the data before the close). Characters are not bytes, so counting them
    // cannot tell when the last byte is in. The time is that of the last DataArrival.
    const auto ended = [&] {
        return peer.has("sent_all_ns") && tLastArrival != 0
               && app.socket->State() != StateConnected;
    };
    const bool all = runUntil([&] { return ended() || peer.has("error") || refused(); }, timeoutMs);
    runUntil([&] { return nowNs() - tLastArrival > 200'000'000LL; }, 2000);
    const long long tLast = tLastArrival;
    stalls.disarm();
    const long long rssEnd = statusKb("VmRSS:");
    const long long hwm = statusKb("VmHWM:");
    if (refused()) {
        outS("error start_refused", log.lineText(log.endLine() - 1));
        return 1;
    }
    if (!all) {
        std::printf("error not_all_bytes received %llu characters for %llu bytes in %d ms\n",
                    received, bytes, timeoutMs);
        return 1;
    }
    const long long tFirstSent = peer.number("first_ns");
    out("seconds", double(tLast - tFirstSent) / 1e9);
    out("seconds_from_first_arrival", double(tLast - tFirstArrival) / 1e9);
    out("ns_per_byte", double(tLast - tFirstSent) / double(bytes));
    out("mb_per_s", double(bytes) / 1e6 / (double(tLast - tFirstSent) / 1e9));
    out("max_gap_ms", stalls.maxGapMs());
    outI("gaps_over_50ms", stalls.over50());
    outI("last_arrival_ns", tLast);
    outI("accessibility_active", QAccessible::isActive());
    // Eighths of the characters: where characters are fewer than bytes the last ones are not
    // reached, and are left out.
    for (size_t k = 0; k < size_t(eighths); ++k)
        std::printf("eighth_%zu_ms %.3f\n", k + 1,
                    ms(eighthAt[k] - (k == 0 ? tFirstSent : eighthAt[k - 1])));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    outI("minor_faults", usage.ru_minflt);
    outI("arrivals", arrivals);
    outI("biggest_entry_chars", biggestEntry);
    outI("foreign_appends", foreign);
    outI("rss_before_kb", rssBefore);
    outI("rss_end_kb", rssEnd);
    outI("hwm_kb", hwm);
    outI("rss_at_capacity_kb", rssAtCapacity);
    outI("log_memory_used", log.memoryUsed());
    outI("log_dropped_chars", log.droppedChars());
    outI("log_budget", log.budget());

    if (qEnvironmentVariableIsSet("PELORIN_BENCH_PROFILE")) {
        std::printf("checks_skipped 1\n"); // profiling the transfer alone
        return 0;
    }

    // Moving the view to the far end and painting it.
    double again = -1, grab = -1;
    const long long paint = scrollToEndAndPaint(app.window.txtMsgLog, &again, &grab);
    out("paint_end_ms", paint < 0 ? -1.0 : ms(paint));
    out("paint_again_ms", again);
    out("grab_ms", grab);

    // What the log holds: the data of every entry, in order, with the labels taken out, encoded
    // back to the bytes it came from. The entries are concatenated before encoding, so a check
    // never depends on where a read ended, and their bounds come from the DataArrival hook, not
    // from CR LF (which random bytes hold too). Entries (or their heads) below beginPosition()
    // gave way to the capacity; the bytes held are then the stream's tail.
    const qsizetype begin = log.beginPosition();
    unsigned long long charsInEntries = 0, droppedData = 0, heldBytes = 0;
    bench::Fnv1a got;
    bool labelsOk = true;
    qsizetype heldLabelsAndData = 0;
    QString carry; // a high surrogate at the end of a piece waits for its low one
    const auto encodePiece = [&](const QString &piece) {
        const QByteArray b = Utf8Stream::encode(piece);
        heldBytes += static_cast<unsigned long long>(b.size());
        for (const char c : b)
            got.add(std::uint8_t(c));
    };
    for (const Range &r : ranges) {
        const qsizetype from = std::max(r.from, begin);
        if (r.to <= begin) {
            droppedData += static_cast<unsigned long long>(r.to - r.from);
        } else {
            droppedData += static_cast<unsigned long long>(from - r.from);
            if (r.from - labelLen >= begin) {
                labelsOk = labelsOk && log.textRange(r.from - labelLen, r.from) == label;
                heldLabelsAndData += labelLen;
            }
            for (qsizetype p = from; p < r.to;) {
                const qsizetype n = std::min<qsizetype>(r.to - p, 1 << 20);
                QString piece = carry + log.textRange(p, p + n);
                carry.clear();
                if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
                    carry = piece.back();
                    piece.chop(1);
                }
                encodePiece(piece);
                p += n;
            }
            heldLabelsAndData += r.to - from;
        }
        charsInEntries += static_cast<unsigned long long>(r.to - r.from);
    }
    if (!carry.isEmpty())
        encodePiece(carry); // a lone high surrogate: encodes as U+FFFD, which fails the hash
    const bool heldFits = heldBytes <= bytes;
    const unsigned long long heldFrom = heldFits ? bytes - heldBytes : 0;
    const std::uint64_t want = bench::patternHash(pattern, heldFrom, bytes);
    // Where nothing gave way, the bytes held are all the bytes. Where some did, ASCII content has
    // one character a byte, so its length is known still.
    const bool lengthOk = droppedData == 0
                              ? heldBytes == bytes
                              : heldFits
                                    && (!bench::patternIsAscii(pattern) || charsInEntries == bytes);
    // Everything else in the log is status lines (with their CR LF); count them.
    const qsizetype other = log.size() - heldLabelsAndData;
    outI("chars_in_entries", static_cast<long long>(charsInEntries));
    outI("bytes_held", static_cast<long long>(heldBytes));
    outI("chars_dropped_by_capacity", static_cast<long long>(droppedData));
    outI("bytes_dropped_by_capacity", static_cast<long long>(bytes - std::min(heldBytes, bytes)));
    outI("other_chars", other);
    outI("check_length", lengthOk);
    outI("check_order_checksum", heldFits && got.h == want && labelsOk);
    outI("check_all_present", droppedData == 0 && heldBytes == bytes && got.h == want);
    if (!waitForFileIn("PELORIN_BENCH_HOLD_FILE", 240000))
        std::printf("error no hold file within 240 s\n");
    return 0;
}

// The references: socat drains the same sender into /dev/null, or into a file on tmpfs, which,
// like the log, puts every byte in fresh memory. The file is removed after the run (bench/run
// removes what a killed run left: the name holds this process's id).
int ingestSocat(unsigned long long bytes, bench::Pattern pattern, bool tmpfs)
{
    Peer peer(QStringLiteral(BENCH_PEER_PATH), {QStringLiteral("tcp-serve"), QString::number(bytes),
                                                QString::fromLatin1(bench::patternName(pattern))});
    if (!peer.waitFor("port", 5000)) {
        std::printf("error the peer did not start\n");
        return 1;
    }
    const QString file = tmpfs ? QStringLiteral("/dev/shm/pelorin-bench-%1-socat")
                                     .arg(QCoreApplication::applicationPid())
                               : QString();
    if (tmpfs)
        QFile::remove(file);
    QProcess socat;
    socat.setProcessChannelMode(QProcess::ForwardedChannels);
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-u"),
                 QStringLiteral("TCP:127.0.0.1:%1").arg(QString::fromStdString(peer.value("port"))),
                 tmpfs ? QStringLiteral("CREATE:") + file : QStringLiteral("OPEN:/dev/null")});
    // Blocking wait: nothing else runs in this process meanwhile.
    const int timeoutMs = int(std::min<unsigned long long>(20000 + bytes / 20000, 280000));
    const bool done = socat.waitForFinished(timeoutMs);
    const long long tEnd = nowNs();
    peer.waitFor("sent", 5000);
    const long long written = tmpfs ? QFileInfo(file).size() : -1;
    if (tmpfs)
        QFile::remove(file);
    if (!done || socat.exitCode() != 0 || !peer.has("first_ns")) {
        std::printf("error socat did not finish cleanly\n");
        socat.kill();
        socat.waitForFinished(2000);
        return 1;
    }
    const double s = double(tEnd - peer.number("first_ns")) / 1e9;
    out("seconds", s);
    out("ns_per_byte", s * 1e9 / double(bytes));
    out("mb_per_s", double(bytes) / 1e6 / s);
    outI("check_length", peer.number("sent") == static_cast<long long>(bytes)
                             && (!tmpfs || written == static_cast<long long>(bytes)));
    return 0;
}

} // namespace pelorin::driver
