#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

#include <cstdint>
#include <deque>

namespace pelorin {

// When each entry of the message log arrived, by the line it starts on: local time of day in
// milliseconds. Recorded on every append, so it costs one clock reading and eight bytes an entry;
// the log drops the times of the lines that gave way, so there are never more than its lines.
//
// The clock is the monotonic one, set against the local time when the table is made and again
// once a minute: asking for the local time on every entry of a flood would cost more than the
// entry itself, and a change of the local time shows at most a minute late.
class EntryTimes final
{
public:
    static constexpr int MsecsPerDay = 24 * 60 * 60 * 1000;
    static constexpr qsizetype BytesPerEntry = sizeof(std::uint64_t);

    EntryTimes();

    // The entry starting on `line` arrived now; lines come in increasing order, or the same
    // again when the entry before left the line empty, which then takes the later time.
    void record(qsizetype line);
    // The lines before firstLine gave way.
    void dropBefore(qsizetype firstLine);
    // Milliseconds since midnight at which the entry starting on `line` arrived, or -1 when no
    // entry starts there.
    int timeOf(qsizetype line) const;

    qsizetype size() const { return qsizetype(m_entries.size()); }
    qsizetype bytes() const { return size() * BytesPerEntry; }

private:
    static constexpr int TimeBits = 27; // a day has fewer than 2^27 milliseconds
    static constexpr qint64 ResyncInterval = 60 * 1000;

    int now();
    void resync();

    // The line above TimeBits, the time below.
    std::deque<std::uint64_t> m_entries;
    QElapsedTimer m_clock;
    qint64 m_syncedAt = 0; // m_clock's reading at the last resync
    int m_syncedTime = 0;  // the local time then
};

} // namespace pelorin
