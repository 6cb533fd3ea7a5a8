#pragma once

// Watches a top-level window: when its first paint has been handled, prints how long after
// PELORIN_BENCH_T0_NS (CLOCK_MONOTONIC ns) that was, waits a second of idle event loop, prints
// VmRSS and VmHWM, and quits. Gives up after 30 s.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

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

    static long long nowNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }

    static long long statusKb(const char *key)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray k(key);
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith(k))
                return line.mid(k.size()).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Runs once this paint is done and the event loop is back.
            QTimer::singleShot(0, this, [] {
                const long long t = nowNs();
                const long long t0 = qEnvironmentVariable("PELORIN_BENCH_T0_NS").toLongLong();
                std::printf("shown_ms %.3f\n", t0 > 0 ? double(t - t0) / 1e6 : -1.0);
                QTimer::singleShot(1000, qApp, [] {
                    std::printf("idle_rss_kb %lld\nhwm_kb %lld\n", statusKb("VmRSS:"),
                                statusKb("VmHWM:"));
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
