#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace pelorin {

// Looks host names up. The component hands it names only, never address literals, and gives a
// lookup up once its time limit has passed.
class HostResolver
{
public:
    // Called from the event loop, at most once; an empty list means the name was not found.
    using Done = std::function<void(const QList<QHostAddress> &)>;

    virtual ~HostResolver() = default;

    // Starts a lookup and returns its id; `done` comes later, never from inside this call.
    virtual int lookup(const QString &host, Done done) = 0;
    // The lookup's answer is no longer wanted: `done` is not called.
    virtual void cancel(int id) = 0;
    // Lookups, given up or not, that are still waiting for an answer.
    virtual int waiting() const = 0;

    // How long a lookup may take before the component gives up on it.
    int timeLimitMs = 10000;
    // How many lookups may wait at once before the next one is refused.
    int maxWaiting = 8;
};

// The system's resolver, each lookup on a thread of its own. A blocking lookup cannot be
// cancelled, so a thread whose answer never comes is left behind: it owns its data, touches no
// object of ours once given up, and keeps neither a later lookup nor the program's exit waiting.
class SystemResolver final : public QObject, public HostResolver
{
    Q_OBJECT

public:
    explicit SystemResolver(QObject *parent = nullptr);
    ~SystemResolver() override;

    int lookup(const QString &host, Done done) override;
    void cancel(int id) override;
    int waiting() const override;

    struct Job;

private:
    void answered(int id, const QList<QHostAddress> &addresses);

    std::map<int, std::pair<std::shared_ptr<Job>, Done>> m_jobs;
    int m_nextId = 1;
};

} // namespace pelorin
