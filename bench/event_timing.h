#pragma once

// The application for the driver. With PELORIN_BENCH_EVENTS set it times every event the loop
// delivers at the outermost level and, at the end, prints the slowest ones: which receiver and
// which kind of event made the event loop's largest gaps.

#include "measure.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin::driver {

class TimedApplication final : public QApplication
{
public:
    TimedApplication(int &argc, char **argv)
        : QApplication(argc, argv)
        , m_timing(!qEnvironmentVariableIsEmpty("PELORIN_BENCH_EVENTS"))
    {}

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Within the outermost event, each widget's paint is timed as well.
        if (!m_timing || (m_depth > 0 && event->type() != QEvent::Paint))
            return QApplication::notify(receiver, event);
        const int type = int(event->type());
        ++m_depth;
        const long long t = bench::nowNs();
        const bool r = QApplication::notify(receiver, event);
        const long long took = bench::nowNs() - t;
        --m_depth;
        note(took, type, receiver);
        return r;
    }

    void printSlowest(size_t count) const
    {
        std::vector<Slow> s = m_slow;
        std::sort(s.begin(), s.end(), [](const Slow &a, const Slow &b) { return a.ns > b.ns; });
        for (size_t i = 0; i < std::min(count, s.size()); ++i)
            std::printf("slow_event %.3f ms type %d %s\n", double(s[i].ns) / 1e6, s[i].type,
                        s[i].receiver.c_str());
        std::printf("slow_events_over_5ms %zu\n", s.size());
    }

private:
    void note(long long took, int type, const QObject *receiver)
    {
        if (took <= 5'000'000LL)
            return;
        std::string who = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            who += " " + receiver->objectName().toStdString();
        m_slow.push_back({took, type, who});
    }

    struct Slow
    {
        long long ns;
        int type;
        std::string receiver;
    };
    bool m_timing;
    int m_depth = 0;
    std::vector<Slow> m_slow;
};

} // namespace pelorin::driver
