#pragma once

#include "log/entry_kind.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <cstdint>
#include <deque>

namespace pelorin {

// What the message log knows of each entry besides its text, by the line the entry starts on:
// the local time of day it arrived in milliseconds, its kind, how many characters of its first
// line are its label (the host and ": " before sent or received data), and for sent and received
// entries the count of the data's bytes on the wire. Recorded on every append, so it costs one
// clock reading and BytesPerEntry bytes an entry.
//
// Entries are numbered from 0 in the order they came, for the life of the table (until clear()).
// An entry's record gives way with its first line, so there are never more records than lines
// held; the entry that the first lines held belong to when its own first line gave way (a long
// received piece, say) is kept aside while any of its lines is held, one record whatever the log,
// so that every line held has its entry and kind.
//
// The clock is the monotonic one, set against the local time when the table is made and again
// once a minute: asking for the local time on every entry of a flood would cost more than the
// entry itself, and a change of the local time shows at most a minute late.
class EntryTable final
{
public:
    static constexpr int MsecsPerDay = 24 * 60 * 60 * 1000;
    static constexpr qsizetype BytesPerEntry = 2 * sizeof(std::uint64_t);
    // The most a label can be and the most bytes an entry can count; more is held at the most.
    static constexpr qsizetype MaxLabel = (qsizetype(1) << 24) - 1;
    static constexpr qint64 MaxByteCount = (qint64(1) << 38) - 1;

    struct Entry
    {
        qsizetype number = -1; // -1: no entry
        qsizetype line = -1;   // the line it starts on
        int time = -1;         // milliseconds since midnight
        EntryKind kind = EntryKind::Status;
        qsizetype label = 0;  // characters of its label still held at the start of `line`
        qint64 byteCount = 0; // data bytes on the wire, for sent and received entries
    };

    EntryTable();

    // An entry starting on `line` arrived now. Lines come in increasing order, or the same line
    // again when the entry before left it empty (a status line of no characters on an empty
    // log), which the later entry then takes over.
    void record(qsizetype line, EntryKind kind, qsizetype label, qint64 byteCount);
    // The data of the last entry recorded has `byteCount` bytes on the wire.
    void setLastByteCount(qint64 byteCount);
    // The lines before firstLine gave way: the entries that had no other lines go.
    void dropBefore(qsizetype firstLine);
    // The first `chars` characters of `line`, which alone is held, gave way: of an entry that
    // starts there, its label loses them first.
    void cutHead(qsizetype line, qsizetype chars);
    void clear();

    // Milliseconds since midnight at which the entry starting on `line` arrived, or -1 when no
    // entry starts there.
    int timeOf(qsizetype line) const;
    // The entry `line` belongs to: the last one that starts on it or before it; number -1 when
    // none does (the empty line before a first entry's line break).
    Entry entryOf(qsizetype line) const;
    // Entry `number` (firstNumber() to endNumber() - 1), or number -1 when it is not held.
    Entry entry(qsizetype number) const;
    qsizetype firstNumber() const { return m_hasPartial ? m_dropped - 1 : m_dropped; }
    qsizetype endNumber() const { return m_dropped + size(); }

    // The records of the entries whose first line is held, and what they cost.
    qsizetype size() const { return qsizetype(m_entries.size()); }
    qsizetype bytes() const { return size() * BytesPerEntry; }

private:
    static constexpr int TimeBits = 27; // a day has fewer than 2^27 milliseconds
    static constexpr int ByteCountBits = 38;
    static constexpr int LabelBits = 24;
    static constexpr qint64 ResyncInterval = 60 * 1000;

    struct Record
    {
        std::uint64_t key;  // the line above TimeBits, the time below
        std::uint64_t info; // the kind above the label above the byte count
    };

    int now();
    void resync();
    Entry unpack(const Record &record, qsizetype number) const;
    qsizetype indexAfter(qsizetype line) const; // of the first record starting after `line`

    std::deque<Record> m_entries;
    qsizetype m_dropped = 0; // records that gave way before the first held
    // The entry whose first line gave way while later lines of it are held (number m_dropped - 1).
    Record m_partial{};
    bool m_hasPartial = false;
    QElapsedTimer m_clock;
    qint64 m_syncedAt = 0; // m_clock's reading at the last resync
    int m_syncedTime = 0;  // the local time then
};

} // namespace pelorin
