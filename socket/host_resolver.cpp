/*
 * Runs each system lookup on a detached thread and brings the answer back through the event loop.
 * The map holds the callbacks and is used on the resolver's side only; the thread shares just a
 * Job, whose mutex guards the pointer back to the resolver. Cancelling or destroying the resolver
 * clears that pointer, and answered() ignores an id no longer in the map.
 */
#include "socket/host_resolver.h"

#include "socket/posix/name_lookup.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>

namespace pelorin {

namespace {

// Threads of every resolver still inside the system's lookup.
std::atomic<int> running{0};

// A name no name server could answer (spaces, say) is not found without asking one.
bool plausibleName(const QByteArray &ace)
{
    if (ace.isEmpty() || ace.size() > 253)
        return false;
    for (const char c : ace) {
        if (!(std::isalnum(uchar(c)) || c == '-' || c == '.' || c == '_'))
            return false;
    }
    // A last label of digits only is a mistyped address (999.1.1.1), never a name.
    const QByteArray last = ace.endsWith('.') ? ace.chopped(1) : ace;
    // Without a dot lastIndexOf() gives -1, so the label is the whole name. An empty label, as in
    // ".", counts as all digits and is refused too.
    const QByteArray label = last.mid(last.lastIndexOf('.') + 1);
    return !std::all_of(label.begin(), label.end(), [](char c) { return std::isdigit(uchar(c)); });
}

} // namespace

// Owned jointly by the map and the thread, so it lasts until both have let go.
struct SystemResolver::Job
{
    std::mutex mutex;
    SystemResolver *owner = nullptr; // null once the answer is no longer wanted
    int id = 0;
};

SystemResolver::SystemResolver(QObject *parent)
    : QObject(parent)
{}

SystemResolver::~SystemResolver()
{
    for (auto &[id, job] : m_jobs) {
        const std::lock_guard lock(job.first->mutex);
        job.first->owner = nullptr;
    }
}

int SystemResolver::lookup(const QString &host, Done done)
{
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->id = m_nextId++;
    m_jobs.emplace(job->id, std::make_pair(job, std::move(done)));
    const QByteArray name = QUrl::toAce(host);
    if (!plausibleName(name)) {
        // Queued even though the answer is known, so that the caller has the id before `done`
        // runs.
        QMetaObject::invokeMethod(
            this, [this, id = job->id] { answered(id, {}); }, Qt::QueuedConnection);
        return job->id;
    }
    ++running;
    std::thread([job, name] {
        const QList<QHostAddress> addresses = NameLookup::addressesOf(name);
        --running;
        // The lock is held until the call is posted; otherwise the resolver could be destroyed
        // between the check and the use of `owner`.
        const std::lock_guard lock(job->mutex);
        if (job->owner) {
            QMetaObject::invokeMethod(
                job->owner,
                [owner = job->owner, id = job->id, addresses] { owner->answered(id, addresses); },
                Qt::QueuedConnection);
        }
    }).detach();
    return job->id;
}

void SystemResolver::cancel(int id)
{
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return;
    {
        const std::lock_guard lock(found->second.first->mutex);
        found->second.first->owner = nullptr;
    }
    m_jobs.erase(found);
}

int SystemResolver::waiting() const { return running.load(); }

void SystemResolver::answered(int id, const QList<QHostAddress> &addresses)
{
    const auto found = m_jobs.find(id);
    // An answer may already be queued when its lookup is cancelled; it ends here.
    if (found == m_jobs.end())
        return;
    // The callback is moved out and its entry erased first, so it may start or cancel lookups
    // itself.
    Done done = std::move(found->second.second);
    m_jobs.erase(found);
    done(addresses);
}

} // namespace pelorin
