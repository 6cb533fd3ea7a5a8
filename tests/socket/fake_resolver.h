#pragma once

// A host resolver for tests: it answers from a table, after a delay, or never, so that no test
// sends a query to a name server.

#include "socket/host_resolver.h"

#include <QHash>
#include <QTimer>

#include <map>

using namespace pelorin;

class FakeResolver final : public QObject, public HostResolver
{
public:
    // Names not in the table are not found. A name mapped to an empty list never answers.
    QHash<QString, QList<QHostAddress>> table;
    int delayMs = 0;
    QStringList asked;

    int lookup(const QString &host, Done done) override
    {
        asked.append(host);
        const int id = m_nextId++;
        if (table.contains(host) && table.value(host).isEmpty()) {
            m_hung.emplace(id, std::move(done));
            return id;
        }
        const QList<QHostAddress> answer = table.value(host);
        m_pending.emplace(id, std::move(done));
        QTimer::singleShot(delayMs, this, [this, id, answer] {
            const auto found = m_pending.find(id);
            if (found == m_pending.end())
                return;
            Done d = std::move(found->second);
            m_pending.erase(found);
            d(answer);
        });
        return id;
    }
    void cancel(int id) override
    {
        m_pending.erase(id);
        m_abandoned += int(m_hung.erase(id)); // a hung lookup goes on waiting
    }
    int waiting() const override { return int(m_hung.size()) + m_abandoned; }

private:
    std::map<int, Done> m_pending;
    std::map<int, Done> m_hung;
    int m_abandoned = 0;
    int m_nextId = 1;
};
