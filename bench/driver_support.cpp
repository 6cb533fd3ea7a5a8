#include "driver_support.h"

#include "app/program_fonts.h"
#include "log_view/message_log_view.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace pelorin::driver {

using bench::nowNs;

void out(const char *key, double v) { std::printf("%s %.6g\n", key, v); }
void outI(const char *key, long long v) { std::printf("%s %lld\n", key, v); }
void outS(const char *key, const QString &v)
{
    std::printf("%s %s\n", key, qPrintable(QString(v).replace(u'\n', u' ')));
}

// Checks the predicate at once, then about every 2 ms, and once more after the loop, so a
// condition met just at the timeout still counts. The predicate is called repeatedly and must
// tolerate that.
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
    // With the loop as context, this timer's call is dropped if the loop is destroyed first, so an
    // early success leaves no late quit behind.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return pred();
}

bool waitForFileIn(const char *variable, int timeoutMs, const std::function<void()> &poke)
{
    const QString file = qEnvironmentVariable(variable);
    // An unset or empty variable means there is nothing to wait for, which counts as success.
    if (file.isEmpty())
        return true;
    std::printf("waiting_for %s\n", variable);
    // Into a pipe, stdout is buffered, and a runner waiting for this line would not see it before
    // the wait.
    std::fflush(stdout);
    QTimer poker;
    if (poke) {
        poker.setInterval(50);
        QObject::connect(&poker, &QTimer::timeout, poke);
        poker.start();
    }
    return runUntil([&] { return QFileInfo::exists(file); }, timeoutMs);
}

// ---- Peer

Peer::Peer(const QString &program, const QStringList &args)
{
    QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proc.start(program, args);
}

std::string Peer::value(const std::string &key) const
{
    // Looking up with find() adds no empty entry for a missing key, which has() could otherwise
    // mistake for a reported one.
    auto it = m_vals.find(key);
    return it == m_vals.end() ? std::string() : it->second;
}

bool Peer::waitFor(const std::string &key, int timeoutMs)
{
    // An error line or the process's exit ends the wait early; the result still depends on the key
    // itself.
    return runUntil(
               [&] { return has(key) || has("error") || m_proc.state() == QProcess::NotRunning; },
               timeoutMs)
           && has(key);
}

bool Peer::waitFinished(int timeoutMs)
{
    const bool done = runUntil([&] { return finished(); }, timeoutMs);
    read();
    return done;
}

void Peer::stop()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(2000)) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }
}

void Peer::read()
{
    const QByteArray chunk = m_proc.readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    m_lastOutput = nowNs();
    // Raw output is kept whole and never parsed, so no keys appear from it.
    if (m_keepRaw) {
        m_raw += chunk;
        return;
    }
    m_buf += chunk;
    qsizetype nl;
    // A chunk may end inside a line; the remainder stays in m_buf until its newline comes. "port
    // 4242" stores "4242" under "port", and a repeated key replaces the earlier value.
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

// ---- StallMeter

StallMeter::StallMeter()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // Even an idle loop shows gaps of about 10 ms, the timer's own interval.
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

void StallMeter::arm()
{
    m_armed = true;
    // Starting from now keeps time before arming out of the first gap.
    m_last = nowNs();
}

void StallMeter::disarm()
{
    // Counts the gap still open, since a stall that runs up to this call has had no tick to record
    // it.
    if (m_armed && m_last > 0)
        m_max = std::max(m_max, nowNs() - m_last);
    m_armed = false;
}

// ---- The program

WindowFonts setUpLikeTheProgram()
{
    WindowFonts fonts = programFonts();
    setUpApplication(fonts);
    return fonts;
}

App::App()
{
    window.move(0, 0);
    window.show();
    // As long as a user takes at the least to fill in a host and a port, and until what the
    // window does once it is up and idle is done (the fonts the log loads ahead). A shorter wait
    // made the floods with a screen reader listening start while Qt's bridge was still busy
    // with the listener (1.3 x the time without, against 1.0 x).
    QElapsedTimer shown;
    shown.start();
    runUntil([&] { return window.txtMsgLog->fontsLoadedAhead() && shown.elapsed() >= 1000; }, 5000);
}

} // namespace pelorin::driver
