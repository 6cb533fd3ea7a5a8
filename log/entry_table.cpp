#include "log/entry_table.h"

#include <QTime>

#include <algorithm>

namespace pelorin {

namespace {

constexpr std::uint64_t mask(int bits) { return (std::uint64_t(1) << bits) - 1; }

} // namespace

EntryTable::EntryTable()
{
    m_clock.start();
    resync();
}

void EntryTable::resync()
{
    m_syncedAt = m_clock.elapsed();
    m_syncedTime = QTime::currentTime().msecsSinceStartOfDay();
}

int EntryTable::now()
{
    qint64 elapsed = m_clock.elapsed();
    if (elapsed - m_syncedAt >= ResyncInterval) {
        resync();
        elapsed = m_syncedAt;
    }
    return int((m_syncedTime + (elapsed - m_syncedAt)) % MsecsPerDay);
}

void EntryTable::record(qsizetype line, EntryKind kind, qsizetype label, qint64 byteCount)
{
    const Record record{
        (std::uint64_t(line) << TimeBits) | std::uint64_t(now()),
        (std::uint64_t(kind) << (LabelBits + ByteCountBits))
            | (std::uint64_t(std::clamp<qsizetype>(label, 0, MaxLabel)) << ByteCountBits)
            | std::uint64_t(std::clamp<qint64>(byteCount, 0, MaxByteCount)),
    };
    // An empty status on an empty log leaves line 0 to the next entry.
    if (!m_entries.empty() && qsizetype(m_entries.back().key >> TimeBits) == line) {
        m_entries.back() = record;
        return;
    }
    Q_ASSERT(m_entries.empty() || qsizetype(m_entries.back().key >> TimeBits) < line);
    m_entries.push_back(record);
}

void EntryTable::setLastByteCount(qint64 byteCount)
{
    Q_ASSERT(!m_entries.empty());
    std::uint64_t &info = m_entries.back().info;
    info = (info & ~mask(ByteCountBits))
           | std::uint64_t(std::clamp<qint64>(byteCount, 0, MaxByteCount));
}

void EntryTable::dropBefore(qsizetype firstLine)
{
    bool dropped = false;
    while (!m_entries.empty() && qsizetype(m_entries.front().key >> TimeBits) < firstLine) {
        m_partial = m_entries.front();
        m_entries.pop_front();
        ++m_dropped;
        dropped = true;
    }
    // The last entry to go still has lines held unless the next one starts on firstLine.
    const bool nextStartsThere = !m_entries.empty()
                                 && qsizetype(m_entries.front().key >> TimeBits) == firstLine;
    if (dropped || m_hasPartial)
        m_hasPartial = !nextStartsThere;
}

void EntryTable::cutHead(qsizetype line, qsizetype chars)
{
    if (m_entries.empty() || qsizetype(m_entries.back().key >> TimeBits) != line)
        return;
    std::uint64_t &info = m_entries.back().info;
    const auto label = qsizetype((info >> ByteCountBits) & mask(LabelBits));
    const qsizetype left = std::max<qsizetype>(0, label - chars);
    info = (info & ~(mask(LabelBits) << ByteCountBits)) | (std::uint64_t(left) << ByteCountBits);
}

void EntryTable::clear()
{
    std::deque<Record>().swap(m_entries); // its blocks go too
    m_dropped = 0;
    m_hasPartial = false;
}

qsizetype EntryTable::indexAfter(qsizetype line) const
{
    if (line < 0)
        return 0;
    const std::uint64_t key = (std::uint64_t(line) << TimeBits) | mask(TimeBits);
    return std::upper_bound(m_entries.begin(), m_entries.end(), key,
                            [](std::uint64_t k, const Record &r) { return k < r.key; })
           - m_entries.begin();
}

int EntryTable::timeOf(qsizetype line) const
{
    const qsizetype after = indexAfter(line);
    if (line < 0 || after == 0)
        return -1;
    const Record &record = m_entries[std::size_t(after - 1)];
    if (qsizetype(record.key >> TimeBits) != line)
        return -1;
    return int(record.key & mask(TimeBits));
}

EntryTable::Entry EntryTable::unpack(const Record &record, qsizetype number) const
{
    Entry entry;
    entry.number = number;
    entry.line = qsizetype(record.key >> TimeBits);
    entry.time = int(record.key & mask(TimeBits));
    entry.kind = EntryKind(record.info >> (LabelBits + ByteCountBits));
    entry.label = qsizetype((record.info >> ByteCountBits) & mask(LabelBits));
    entry.byteCount = qint64(record.info & mask(ByteCountBits));
    return entry;
}

EntryTable::Entry EntryTable::entryOf(qsizetype line) const
{
    const qsizetype after = indexAfter(line);
    if (after > 0)
        return unpack(m_entries[std::size_t(after - 1)], m_dropped + after - 1);
    if (m_hasPartial && line >= 0 && qsizetype(m_partial.key >> TimeBits) <= line)
        return unpack(m_partial, m_dropped - 1);
    return {};
}

EntryTable::Entry EntryTable::entry(qsizetype number) const
{
    const qsizetype index = number - m_dropped;
    if (index >= 0 && index < size())
        return unpack(m_entries[std::size_t(index)], number);
    if (index == -1 && m_hasPartial)
        return unpack(m_partial, number);
    return {};
}

} // namespace pelorin
