#pragma once

// Watches a top-level window: when its first paint has been handled and the pixels are on the
// display, prints how long after PELORIN_BENCH_T0_NS (CLOCK_MONOTONIC ns) that was, waits a second
// of idle event loop, prints VmRSS and VmHWM, and quits. Gives up after 30 s.
//
// On an X server the frame is on the server once a request sent after it has been answered (a
// connection's requests are handled in order): the probe reads one pixel of the window back, the
// same round trip for both programs.

#include "measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <utility>
#include <vector>

// Phase marks: the time since PELORIN_BENCH_T0_NS at which each phase ended, printed by the probe
// as "phase_<name>_ms" with its figure, so that both programs show where their time went.
inline std::vector<std::pair<const char *, long long>> &startupMarks()
{
    static std::vector<std::pair<const char *, long long>> marks;
    return marks;
}

inline void startupMark(const char *name) { startupMarks().emplace_back(name, bench::nowNs()); }

class StartupProbe final : public QObject
{
public:
    explicit StartupProbe(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
        QTimer::singleShot(30000, qApp, [] {
            std::printf("error timeout\n");
            std::fflush(stdout);
            QCoreApplication::exit(2);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            startupMark("paint_begins");
            // Runs once this paint is done and the event loop is back.
            QTimer::singleShot(0, this, [this] {
                startupMark("painted");
                if (QScreen *screen = m_window->screen())
                    (void)screen->grabWindow(m_window->winId(), 0, 0, 1, 1);
                const long long t = bench::nowNs();
                const long long t0 = qEnvironmentVariable("PELORIN_BENCH_T0_NS").toLongLong();
                std::printf("shown_ms %.3f\n", t0 > 0 ? double(t - t0) / 1e6 : -1.0);
                for (const auto &[name, at] : startupMarks())
                    std::printf("phase_%s_ms %.3f\n", name, t0 > 0 ? double(at - t0) / 1e6 : -1.0);
                QTimer::singleShot(1000, qApp, [] {
                    std::printf("idle_rss_kb %lld\nhwm_kb %lld\n", bench::statusKb("VmRSS:"),
                                bench::statusKb("VmHWM:"));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};
