#pragma once

// Watches a top-level window: when its first paint has been handled, prints how long after
// PELORIN_BENCH_T0_NS (CLOCK_MONOTONIC ns) that was, waits a second of idle event loop, prints
// VmRSS and VmHWM, and quits. Gives up after 30 s.

#include "measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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
            // Runs once this paint is done and the event loop is back.
            QTimer::singleShot(0, this, [] {
                const long long t = bench::nowNs();
                const long long t0 = qEnvironmentVariable("PELORIN_BENCH_T0_NS").toLongLong();
                std::printf("shown_ms %.3f\n", t0 > 0 ? double(t - t0) / 1e6 : -1.0);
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
