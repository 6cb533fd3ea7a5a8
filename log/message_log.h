#pragma once

#include "log/entry_kind.h"
#include "log/entry_table.h"
#include "log/held_piece.h"
#include "log/line_index.h"
#include "log/log_chunk.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

namespace pelorin {

// The message log's text: every status line, error, sent text and received piece, joined by
// CR LF. It appends in amortised constant time and keeps an index of where each line starts, so
// a view can fetch any line or slice of a line without touching the rest.
//
// Positions are absolute: a character keeps its position for the life of the log, even after the
// oldest lines gave way to stay within the budget. Lines are counted absolutely too. A line ends
// at a LF; a CR right before that LF belongs to the line break, not to the line's text.
//
// Everything the log keeps counts against one memory budget, whatever the content: its text
// storage (one byte a character in a chunk that holds only Latin-1, two in one that holds more),
// the chunks kept for reuse and those made ready ahead, the line index and the entries' records
// (time, kind, label and byte count).
// Before the log would pass it, the oldest whole lines give way and text() begins with a line
// saying how many characters were dropped. Storage comes in chunks of ChunkSize characters, so
// below a few chunks (tests) the budget is kept for what the characters themselves take.
class StorageReserve;

class MessageLog final : public QObject
{
    Q_OBJECT

public:
    // The log keeps its text in chunks of this many characters.
    static constexpr qsizetype ChunkSize = LogChunk::Size;

    // Bytes: 256 MiB of ASCII lines of 64 characters are held whole (256 MiB of storage, the
    // entries' labels and a line index of four bytes a line), so are 256 MiB of bare line breaks;
    // text that takes two bytes a character holds about 140 Mi characters.
    static constexpr qsizetype DefaultBudget = qsizetype(288) * 1024 * 1024;
    // What an entry's record (time, kind, label, byte count) costs, as counted against the budget.
    static constexpr qsizetype BytesPerEntry = EntryTable::BytesPerEntry;
    using Entry = EntryTable::Entry;

    explicit MessageLog(qsizetype budget = DefaultBudget, QObject *parent = nullptr);
    ~MessageLog() override;

    // A status line (kind Status), after a CR LF unless the log is empty.
    void AppendStatus(const QString &s);
    // An entry after a CR LF, even on an empty log. Of a sent or received entry given whole, all
    // of `s` is its data (it has no label).
    void AppendEntry(const QString &s, EntryKind kind = EntryKind::Error);
    // The same as AppendEntry(head + text), without building that string first: received data
    // can be megabytes, and copying it into fresh memory would cost more than the append itself.
    // `head` is the entry's label and `text`, of a sent or received entry, its data, whose bytes
    // on the wire are counted as it goes in: its characters are the kept-byte form of those
    // bytes (Utf8Stream), so that encoding them gives the bytes back.
    void AppendEntry(QStringView head, QStringView text, EntryKind kind = EntryKind::Received);

    // Empties the log: its text, the dropped-characters line, the line index and the entries'
    // records, and lets the storage go, the chunks kept for reuse and those made ready ahead too
    // (storage a HeldPiece holds stays the holder's). The log then appends as a fresh one from
    // position 0, line 0 and entry 0: a status line without a line break before it, any other
    // entry with CR LF before it. aboutToClear() comes first, while the text is still there, and
    // cleared() once the log is empty.
    void clear();

    // The whole text, including the dropped-characters line when there is one.
    QString text() const;
    bool isEmpty() const { return m_end == 0; }

    qsizetype budget() const { return m_budget; }
    qsizetype droppedChars() const { return m_begin; }
    QString droppedLine() const; // empty while nothing was dropped

    qsizetype beginPosition() const { return m_begin; }
    qsizetype endPosition() const { return m_end; }
    qsizetype size() const { return m_end - m_begin; }

    qsizetype firstLine() const { return m_firstLine; }
    qsizetype endLine() const { return m_firstLine + qsizetype(m_lineStarts.size()); }
    qsizetype lineCount() const { return qsizetype(m_lineStarts.size()); }

    qsizetype lineStart(qsizetype line) const;
    // Where the line's text ends: before its CR LF or LF, or at the end of the log.
    qsizetype lineEnd(qsizetype line) const;
    qsizetype lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    qsizetype lineOf(qsizetype position) const;
    // The longest line seen so far, counting a CR before its LF; never shrinks when lines are
    // dropped. An upper bound for sizing views.
    qsizetype longestLine() const { return m_longestLine; }

    QChar at(qsizetype position) const;
    QString textRange(qsizetype from, qsizetype to) const;
    QString lineText(qsizetype line) const { return textRange(lineStart(line), lineEnd(line)); }

    // Characters of the log held outside it, shared, not copied (see HeldPiece).
    using HeldPiece = pelorin::HeldPiece;
    // The characters from `from` to `to` (clamped to what is held), in pieces of at most one
    // chunk each.
    std::vector<HeldPiece> hold(qsizetype from, qsizetype to) const;

    // Milliseconds since midnight, local time, at which the entry starting on `line` was
    // appended, or -1 when no entry starts there.
    int entryTime(qsizetype line) const { return m_entries.timeOf(line); }
    const EntryTable &entryTimes() const { return m_entries; } // the table, times and all

    // The entries held, numbered from 0 for the life of the log (until clear()): every one that
    // has a line held, the one the first line held belongs to even when its own first line gave
    // way.
    qsizetype firstEntry() const { return m_entries.firstNumber(); }
    qsizetype endEntry() const { return m_entries.endNumber(); }
    Entry entry(qsizetype number) const { return m_entries.entry(number); }
    // The entry `line` belongs to (its number is -1 where none does: the empty first line of a
    // log that began with AppendEntry); its line is `line` when `line` is its first.
    Entry entryOfLine(qsizetype line) const { return m_entries.entryOf(line); }
    // Who a line is from and whether an entry starts on it, for the rows of a view.
    struct LineEntry
    {
        qsizetype entry = -1; // -1: none
        EntryKind kind = EntryKind::Status;
        bool first = false;
    };
    LineEntry lineEntry(qsizetype line) const;
    // Where entry `number`'s data begins (past its label; its end for status and error entries)
    // and where the entry ends (before the CR LF of the next), both within what is held.
    qsizetype entryDataBegin(qsizetype number) const;
    qsizetype entryEnd(qsizetype number) const;
    // The bytes of entry `number`'s data that are held, from byte `from` to byte `to` of them
    // (to < 0: to the end): the bytes on the wire, a kept byte as its byte and a character as
    // its UTF-8. Empty for status and error entries. The cost is that of counting the bytes
    // before `from` (a pass over their characters) and encoding those asked for, so a view can
    // take the rows in sight of a large entry. While the entry's first lines are gone (it gave
    // way at the log's start), they are the bytes of what is held; its byteCount stays the
    // whole entry's.
    QByteArray entryBytes(qsizetype number, qint64 from = 0, qint64 to = -1) const;

    // The heap the log keeps, in bytes: its chunks' storage whole (held or not), the chunks kept
    // for reuse, those the storage workers made or are making for it, the line index and the
    // times. At most budget() once the budget has room for a few chunks. Storage that gave way
    // while a copy held it is the copy's, not the log's, and is not counted.
    qsizetype memoryUsed() const;
    // What the text held takes in its chunks (one or two bytes a character), the line index's
    // counted bytes and the entries' records: at most budget() always.
    qsizetype bytesCounted() const
    {
        return m_textBytes + m_lineStarts.countedBytes() + m_entries.bytes();
    }
    // How many chunks the log has taken fresh storage for. Once it is at its budget it writes
    // into the chunks that gave way, and this stops growing.
    qsizetype chunksAllocated() const { return m_chunksAllocated; }

Q_SIGNALS:
    // Emitted after every append. Views coalesce these.
    void appended();
    // Emitted when the oldest lines gave way; positions below beginPosition() are gone.
    void dropped();
    // clear() is about to empty the log: its text, lines and entries are still there, for a view
    // to tell of their removal (to assistive technology, say).
    void aboutToClear();
    // The log is empty and starts afresh: every position, line and entry number a view kept is
    // gone (the caret, the selection, the scroll position, the new-lines count).
    void cleared();

private:
    // Chunks' storage made ready ahead while the log grows: a few chunks, enough for a flood to
    // find its next one ready, and from the moment its first chunk holds ReadyFrom characters
    // (a log that small is not being flooded).
    static constexpr qsizetype ReadyAhead = 8;
    static constexpr qsizetype ReadyFrom = 64 * 1024;
    static constexpr qsizetype NarrowBytes = LogChunk::NarrowBytes;
    static constexpr qsizetype WideBytes = LogChunk::WideBytes;

    // Appends the text of an entry that is already recorded, then keeps the budget; of a data
    // entry, the text's bytes are counted into its record.
    void append(QStringView s, bool data);
    // When `utf8Bytes` is given, adds the bytes Utf8Stream::encode(s) gives.
    void appendRaw(QStringView s, qsizetype *utf8Bytes = nullptr);
    void indexLines(QStringView s, qsizetype start);
    void newChunk();
    void widenLast();
    void keepStorageReady();
    // Lets the oldest lines give way until the storage kept and `extra` bytes more fit the budget,
    // as far as giving way whole chunks can make them fit.
    void makeRoom(qsizetype extra);
    // The oldest chunk's lines give way, and the chunk with them; false when there is only one.
    bool giveWayFirstChunk();
    void trimToBudget();
    // Lines before `newBegin` give way (whole lines; the last line alone loses its head).
    void dropBefore(qsizetype newBegin);
    void releaseChunksBefore();
    qsizetype storageKept() const;
    qsizetype reservesKept() const;

    qsizetype m_budget;
    // Storage made ready for narrow chunks, and for wide ones: once a chunk has had to take two
    // bytes a character, the next is likely to as well, and takes wide storage from the start.
    std::unique_ptr<StorageReserve> m_reserve;
    std::unique_ptr<StorageReserve> m_wideReserve;
    bool m_storageAsked = false;   // the first chunk has had its successor asked for
    std::deque<LogChunk> m_chunks; // every chunk but the last holds exactly ChunkSize characters
    // Chunks that gave way, kept for reuse. A chunk can give way just before or just after the log
    // needs its next one, depending on where the lines fall: with room for two, the one that gave
    // way first is still there when the next one is needed.
    static constexpr std::size_t MaxSpareChunks = 2;
    std::vector<LogChunk> m_spareChunks;
    qsizetype m_chunksBegin = 0; // absolute position of m_chunks.front()[0]
    qsizetype m_begin = 0;       // first character still held
    qsizetype m_end = 0;         // one past the last character
    LineIndex m_lineStarts;
    qsizetype m_firstLine = 0;
    qsizetype m_longestLine = 0;
    qsizetype m_chunksAllocated = 0;
    qsizetype m_storageBytes = 0;  // of m_chunks and m_spareChunks
    qsizetype m_textBytes = 0;     // what the characters held take in their chunks
    bool m_droppedPending = false; // lines gave way during this append
    EntryTable m_entries;          // one an entry, dropped with the entry's last line
};

} // namespace pelorin
