// The benchmark driver: the real window, connection logic and socket component in this process,
// shown on the offscreen platform so that painting happens, driven as a user would (fields set,
// buttons clicked). Peers are separate processes on 127.0.0.1 (bench_peer, socat).
//
//   pelorin_bench ingest BYTES PATTERN [--stop-after BYTES]
//   pelorin_bench ingest-socat BYTES PATTERN [--tmpfs]
//   pelorin_bench entries COUNT
//   pelorin_bench udp COUNT SIZE INTERVAL_US
//   pelorin_bench udp-socat COUNT SIZE INTERVAL_US
//   pelorin_bench send BYTES
//
// Two variables make ingest wait for assistive technology (bench/run's ingest-a11y):
// PELORIN_BENCH_GO_FILE: before Start, wait until this file exists, changing the remote-host field
// meanwhile (each change is a text-changed event, so a listener can tell that Qt's accessibility
// bridge sends it events before the flood starts). PELORIN_BENCH_HOLD_FILE: after the figures,
// keep the window and its event loop until this file exists, so that the listener can read the
// log's accessible text at the end.
//
// PATTERN names the content the peer sends (stream_pattern.h): lines, long, utf8-3, utf8-4,
// random, lf, controls.
//
// Each run prints "key value" lines; bench/run collects them. A line "error ..." means the run
// could not measure what it should; "check_* 0" means a measured property did not hold.

#include "app/program.h"
#include "app/program_fonts.h"
#include "main_window/frm_main.h"
#include "main_window/message_log.h"
#include "main_window/message_log_view.h"
#include "measure.h"
#include "socket/utf8_stream.h"
#include "stream_pattern.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace pelorin;

namespace {

using bench::nowNs;
using bench::statusKb;

double ms(long long ns) { return double(ns) / 1e6; }

void out(const char *key, double v) { std::printf("%s %.6g\n", key, v); }
void outI(const char *key, long long v) { std::printf("%s %lld\n", key, v); }
void outS(const char *key, const QString &v)
{
    std::printf("%s %s\n", key, qPrintable(QString(v).replace(u'\n', u' ')));
}

// Runs the event loop until pred() holds or timeoutMs passed; true when pred() held.
bool runUntil(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return pred();
}

// A separate process whose stdout is "key value" lines.
class Peer
{
public:
    explicit Peer(const QString &program, const QStringList &args)
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(program, args);
    }
    ~Peer() { stop(); }

    bool started() { return m_proc.waitForStarted(5000); }
    bool has(const std::string &key) const { return m_vals.count(key) > 0; }
    std::string value(const std::string &key) const
    {
        auto it = m_vals.find(key);
        return it == m_vals.end() ? std::string() : it->second;
    }
    long long number(const std::string &key) const { return std::atoll(value(key).c_str()); }
    bool waitFor(const std::string &key, int timeoutMs)
    {
        return runUntil(
                   [&] {
                       return has(key) || has("error") || m_proc.state() == QProcess::NotRunning;
                   },
                   timeoutMs)
               && has(key);
    }
    bool finished() const { return m_proc.state() == QProcess::NotRunning; }
    bool waitFinished(int timeoutMs)
    {
        const bool done = runUntil([&] { return finished(); }, timeoutMs);
        read();
        return done;
    }
    QByteArray rawOutput() const { return m_raw; }
    void keepRaw() { m_keepRaw = true; }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(2000)) {
                m_proc.kill();
                m_proc.waitForFinished(2000);
            }
        }
    }
    long long lastOutputNs() const { return m_lastOutput; }

private:
    void read()
    {
        const QByteArray chunk = m_proc.readAllStandardOutput();
        if (chunk.isEmpty())
            return;
        m_lastOutput = nowNs();
        if (m_keepRaw) {
            m_raw += chunk;
            return;
        }
        m_buf += chunk;
        qsizetype nl;
        while ((nl = m_buf.indexOf('\n')) >= 0) {
            const QByteArray line = m_buf.left(nl);
            m_buf.remove(0, nl + 1);
            const qsizetype sp = line.indexOf(' ');
            if (sp > 0)
                m_vals[line.left(sp).toStdString()] = line.mid(sp + 1).toStdString();
            if (line.startsWith("error"))
                std::printf("peer_%s\n", line.constData());
        }
    }

    QProcess m_proc;
    QByteArray m_buf;
    QByteArray m_raw;
    bool m_keepRaw = false;
    long long m_lastOutput = 0;
    std::map<std::string, std::string> m_vals;
};

// Largest gap between ticks of a 10 ms timer while armed: how long the event loop was away.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const long long t = nowNs();
            if (m_armed && m_last > 0) {
                const long long gap = t - m_last;
                m_max = std::max(m_max, gap);
                if (gap > 50'000'000LL)
                    ++m_over50;
                ++m_ticks;
            }
            m_last = t;
        });
        m_timer.start();
    }
    void arm()
    {
        m_armed = true;
        m_last = nowNs();
    }
    // Counts the time since the last tick too, so a stall at the very end is not missed.
    void disarm()
    {
        if (m_armed && m_last > 0)
            m_max = std::max(m_max, nowNs() - m_last);
        m_armed = false;
    }
    double maxGapMs() const { return ms(m_max); }
    long long over50() const { return m_over50; }
    long long ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    bool m_armed = false;
    long long m_last = 0;
    long long m_max = 0;
    long long m_over50 = 0;
    long long m_ticks = 0;
};

// The program's fonts, with the application set up for them as app/main.cpp sets it up.
WindowFonts setUpLikeTheProgram()
{
    WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    return fonts;
}

// The program as app/main.cpp builds it, shown, after its first paint and first activation.
struct App
{
    Program program{setUpLikeTheProgram()};
    frmMain &window = program.window();
    NetSocket *socket = &program.socket();

    App()
    {
        window.move(0, 0);
        window.show();
        runUntil([] { return false; }, 100);
    }
    MessageLog &log() { return *window.messageLog; }
};

template<class View>
long long scrollToEndAndPaint(View *view, double *repaintAgainMs, double *grabMs)
{
    if constexpr (requires(View * v) {
                      v->scrollToPosition(qsizetype(0));
                      v->characterCount();
                  }) {
        const long long t0 = nowNs();
        view->scrollToPosition(view->characterCount());
        view->viewport()->repaint();
        const long long t1 = nowNs();
        view->viewport()->repaint();
        const long long t2 = nowNs();
        (void)view->grab();
        const long long t3 = nowNs();
        *repaintAgainMs = ms(t2 - t1);
        *grabMs = ms(t3 - t2);
        return t1 - t0;
    } else {
        (void)view;
        *repaintAgainMs = -1;
        *grabMs = -1;
        return -1; // the view cannot be told to go to a position yet
    }
}

const QString RemoteHost = QStringLiteral("127.0.0.1");

// Runs the event loop until the file named by the environment variable exists; true at once when
// the variable is not set. Between checks, poke() runs every 50 ms when given.
bool waitForFileIn(const char *variable, int timeoutMs, const std::function<void()> &poke = {})
{
    const QString file = qEnvironmentVariable(variable);
    if (file.isEmpty())
        return true;
    std::printf("waiting_for %s\n", variable);
    std::fflush(stdout);
    QTimer poker;
    if (poke) {
        poker.setInterval(50);
        QObject::connect(&poker, &QTimer::timeout, poke);
        poker.start();
    }
    return runUntil([&] { return QFileInfo::exists(file); }, timeoutMs);
}

// ---- TCP ingest through the whole program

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
    int eighths = 0; // when each eighth of the bytes was in the log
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
    for (size_t k = 0; k < eighthAt.size(); ++k)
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

// ---- Many short entries straight into the model of a shown window

int entries(long long count)
{
    App app;
    MessageLog &log = app.log();
    const long long rssBefore = statusKb("VmRSS:");
    const qsizetype charsBefore = log.size();
    const qsizetype linesBefore = log.lineCount();
    const QString prefix = RemoteHost + QStringLiteral(": ");
    const long long million = 1000000;
    std::vector<double> perMillionMs;
    long long tBlock = nowNs();
    StallMeter stalls;
    stalls.arm();
    for (long long i = 0; i < count; ++i) {
        app.window.AppendEntry(prefix + QString::number(10000000 + i));
        if ((i + 1) % 10000 == 0)
            QCoreApplication::processEvents(); // the view's refresh and paint get their turn
        if ((i + 1) % million == 0) {
            const long long t = nowNs();
            perMillionMs.push_back(ms(t - tBlock));
            tBlock = t;
        }
    }
    stalls.disarm();
    runUntil([] { return false; }, 50);
    const long long rssEnd = statusKb("VmRSS:");
    const qsizetype chars = log.size() - charsBefore;
    const qsizetype lines = log.lineCount() - linesBefore;
    for (size_t k = 0; k < perMillionMs.size(); ++k)
        std::printf("million_%zu_ms %.3f\n", k + 1, perMillionMs[k]);
    if (perMillionMs.size() >= 2) {
        out("first_million_ns_per_entry", perMillionMs.front() * 1e6 / double(million));
        out("last_million_ns_per_entry", perMillionMs.back() * 1e6 / double(million));
        out("last_over_first", perMillionMs.back() / perMillionMs.front());
    }
    outI("chars", chars);
    outI("lines", lines);
    outI("log_dropped_chars", log.droppedChars());
    const double rssDelta = double(rssEnd - rssBefore) * 1024.0;
    out("rss_delta_bytes", rssDelta);
    out("allowed_bytes", 3.0 * double(chars) + 32.0 * double(lines));
    out("memory_over_allowed", rssDelta / (3.0 * double(chars) + 32.0 * double(lines)));
    out("bytes_per_char_if_lines_cost_32", (rssDelta - 32.0 * double(lines)) / double(chars));
    outI("log_memory_used", log.memoryUsed());
    out("max_gap_ms", stalls.maxGapMs());
    double again = -1, grab = -1;
    const long long paint = scrollToEndAndPaint(app.window.txtMsgLog, &again, &grab);
    out("paint_end_ms", paint < 0 ? -1.0 : ms(paint));
    return 0;
}

// ---- UDP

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

// ---- Sending a large pasted text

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

bool patternArg(const QString &s, bench::Pattern *out)
{
    return bench::patternFromName(s.toStdString(), out);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    const QString mode = a.value(1);
    int rc = 64;
    bench::Pattern pattern = bench::Pattern::Lines;
    if (mode == QLatin1String("ingest") && a.size() >= 4 && patternArg(a[3], &pattern)) {
        unsigned long long stopAfter = 0;
        if (a.size() >= 6 && a[4] == QLatin1String("--stop-after"))
            stopAfter = a[5].toULongLong();
        rc = ingest(a[2].toULongLong(), pattern, stopAfter);
    } else if (mode == QLatin1String("ingest-socat") && (a.size() == 4 || a.size() == 5)
               && patternArg(a[3], &pattern)) {
        const bool tmpfs = a.size() == 5 && a[4] == QLatin1String("--tmpfs");
        if (a.size() == 5 && !tmpfs)
            std::fprintf(stderr, "usage: see the comment at the top of pelorin_bench.cpp\n");
        else
            rc = ingestSocat(a[2].toULongLong(), pattern, tmpfs);
    } else if (mode == QLatin1String("entries") && a.size() == 3) {
        rc = entries(a[2].toLongLong());
    } else if ((mode == QLatin1String("udp") || mode == QLatin1String("udp-socat"))
               && a.size() == 5) {
        rc = udp(a[2].toLongLong(), a[3].toInt(), a[4].toLong(),
                 mode == QLatin1String("udp-socat"));
    } else if (mode == QLatin1String("send") && a.size() == 3) {
        rc = sendText(a[2].toLongLong());
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of pelorin_bench.cpp\n");
    }
    std::fflush(stdout);
    return rc;
}
