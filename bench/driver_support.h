#pragma once

// What every mode of the benchmark driver (pelorin_bench.cpp) is built from: the program's window
// as app/main.cpp builds it, peer processes that report "key value" lines, the event-loop stall
// meter, and the "key value" output bench/run parses.

#include "app/program.h"
#include "log/message_log.h"
#include "main_window/frm_main.h"
#include "measure.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace pelorin::driver {

inline double ms(long long ns) { return double(ns) / 1e6; }

// One "key value" line of the run's figures.
void out(const char *key, double v);
void outI(const char *key, long long v);
void outS(const char *key, const QString &v);

// Runs the event loop until pred() holds or timeoutMs passed; true when pred() held.
bool runUntil(const std::function<bool()> &pred, int timeoutMs);

// Runs the event loop until the file named by the environment variable exists; true at once when
// the variable is not set. Between checks, poke() runs every 50 ms when given.
bool waitForFileIn(const char *variable, int timeoutMs, const std::function<void()> &poke = {});

// The address every peer is on.
inline const QString RemoteHost = QStringLiteral("127.0.0.1");

// A separate process whose stdout is "key value" lines.
class Peer
{
public:
    explicit Peer(const QString &program, const QStringList &args);
    ~Peer() { stop(); }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool started() { return m_proc.waitForStarted(5000); }
    bool has(const std::string &key) const { return m_vals.count(key) > 0; }
    std::string value(const std::string &key) const;
    long long number(const std::string &key) const { return std::atoll(value(key).c_str()); }
    bool waitFor(const std::string &key, int timeoutMs);
    bool finished() const { return m_proc.state() == QProcess::NotRunning; }
    bool waitFinished(int timeoutMs);
    QByteArray rawOutput() const { return m_raw; }
    void keepRaw() { m_keepRaw = true; }
    void stop();
    long long lastOutputNs() const { return m_lastOutput; }

private:
    void read();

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
    StallMeter();
    void arm();
    // Counts the time since the last tick too, so a stall at the very end is not missed.
    void disarm();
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
WindowFonts setUpLikeTheProgram();

// The program as app/main.cpp builds it, shown, a second after its first paint and activation
// and once the log has loaded its fonts ahead.
struct App
{
    Program program{setUpLikeTheProgram()};
    frmMain &window = program.window();
    NetSocket *socket = &program.socket();

    App();
    MessageLog &log() { return *window.messageLog; }
};

// Moves the view to the log's far end and paints it: the time of that, of painting again
// (*repaintAgainMs) and of grabbing the view (*grabMs); -1 where the view cannot do it.
template<class View>
long long scrollToEndAndPaint(View *view, double *repaintAgainMs, double *grabMs)
{
    if constexpr (requires(View * v) {
                      v->scrollToPosition(qsizetype(0));
                      v->characterCount();
                  }) {
        const long long t0 = bench::nowNs();
        view->scrollToPosition(view->characterCount());
        view->viewport()->repaint();
        const long long t1 = bench::nowNs();
        view->viewport()->repaint();
        const long long t2 = bench::nowNs();
        (void)view->grab();
        const long long t3 = bench::nowNs();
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

} // namespace pelorin::driver
