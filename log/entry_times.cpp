#include "log/entry_times.h"

#include <QTime>

#include <algorithm>

namespace pelorin {

EntryTimes::EntryTimes()
{
    m_clock.start();
    resync();
}

void EntryTimes::resync()
{
    m_syncedAt = m_clock.elapsed();
    m_syncedTime = QTime::currentTime().msecsSinceStartOfDay();
}

int EntryTimes::now()
{
    qint64 elapsed = m_clock.elapsed();
    if (elapsed - m_syncedAt >= ResyncInterval) {
        resync();
        elapsed = m_syncedAt;
    }
    return int((m_syncedTime + (elapsed - m_syncedAt)) % MsecsPerDay);
}

void EntryTimes::record(qsizetype line)
{
    const std::uint64_t entry = (std::uint64_t(line) << TimeBits) | std::uint64_t(now());
    // An empty status on an empty log leaves line 0 to the next entry.
    if (!m_entries.empty() && qsizetype(m_entries.back() >> TimeBits) == line) {
        m_entries.back() = entry;
        return;
    }
    Q_ASSERT(m_entries.empty() || qsizetype(m_entries.back() >> TimeBits) < line);
    m_entries.push_back(entry);
}

void EntryTimes::dropBefore(qsizetype firstLine)
{
    while (!m_entries.empty() && qsizetype(m_entries.front() >> TimeBits) < firstLine)
        m_entries.pop_front();
}

int EntryTimes::timeOf(qsizetype line) const
{
    if (line < 0)
        return -1;
    const std::uint64_t key = std::uint64_t(line) << TimeBits;
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key);
    if (found == m_entries.end() || (*found >> TimeBits) != std::uint64_t(line))
        return -1;
    return int(*found & ((std::uint64_t(1) << TimeBits) - 1));
}

} // namespace pelorin
