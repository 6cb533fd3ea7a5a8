#pragma once

#include "log_view/log_lines.h"

#include <QByteArray>

#include <vector>

namespace pelorin {

class MessageLog;

// The message log in Hex: each sent or received entry as its label row (the label and the
// entry's byte count, "127.0.0.1: (4 bytes)") and a hex dump of its bytes on the wire, 16 a row
// (HexDump); status and error entries as their lines of text. Lines are parted by CR LF, as in
// the log, so a copy of them reads as the dump shown.
//
// Nothing of the dump is kept: a row's text is made from the entry's bytes when it is asked for.
// What is kept is a mark every EntriesPerMark entries, where that entry's rows start (line and
// position, counted absolutely so that appends and entries that give way leave them in place);
// from the nearest mark the rows of at most that many entries are counted, from each entry's
// kind, label and byte count. An entry whose head gave way (the first held) shows the bytes of
// what is held, at their offsets within the whole entry.
//
// Offsets of rows past 4 GiB within an entry take more digits, as HexDump writes them.
class HexLines final : public LogLines
{
public:
    static constexpr qsizetype EntriesPerMark = 64;

    explicit HexLines(const MessageLog &log);

    // Takes in the entries appended since the last call: a pass over those alone.
    void catchUp();
    // What the marks take, in bytes.
    qsizetype memoryUsed() const;

    qsizetype beginPosition() const override;
    qsizetype endPosition() const override;
    qsizetype firstLine() const override;
    qsizetype endLine() const override;
    qsizetype lineStart(qsizetype line) const override;
    qsizetype lineEnd(qsizetype line) const override;
    qsizetype lineOf(qsizetype position) const override;
    QChar at(qsizetype position) const override;
    QString textRange(qsizetype from, qsizetype to) const override;
    int entryTime(qsizetype line) const override;

    // What a line shows of an entry's data: entry -1 for a line of text, the whole entry for a
    // label row, the row's bytes (offsets within the whole entry) for a hex row.
    struct LineBytes
    {
        qsizetype entry = -1;
        qint64 from = 0;
        qint64 to = 0;
    };
    LineBytes lineBytes(qsizetype line) const;
    // The data bytes of entry `number` from `from` to `to`, offsets within the whole entry.
    QByteArray bytes(qsizetype number, qint64 from, qint64 to) const;
    // Where entry `number` starts, and which entry a line shows (-1: none).
    qsizetype entryLine(qsizetype number) const;
    qsizetype entryOfLine(qsizetype line) const;
    // Where a position of the log's text is in the dump, and back: the same character of a
    // status or error entry, the label row's start of a sent or received one.
    qsizetype fromLogPosition(qsizetype position) const;
    qsizetype toLogPosition(qsizetype position) const;

    // "(1 byte)", "(4 bytes)": what the label row shows after the label.
    static QString byteCountText(qint64 bytes);

private:
    struct Place
    {
        qsizetype line = 0;
        qsizetype position = 0;
    };
    struct Mark
    {
        qsizetype number = 0;
        Place start;
    };
    // How an entry is shown, as far as it is held.
    struct Shape
    {
        bool data = false;
        // the log position and line its held text (a data entry's label) starts at
        qsizetype logStart = 0;
        qsizetype logLine = 0;
        qsizetype logEnd = 0;
        // data entries
        qsizetype labelLength = -1; // the label row's, -1 without one (its label gave way)
        qsizetype labelChars = 0;
        qint64 byteCount = 0;
        qint64 skipped = 0;           // bytes that gave way
        qint64 firstRow = 0;          // the first hex row held, counted in the whole entry
        qsizetype partialLength = -1; // that row's, when only its tail is held
        bool empty = false;           // nothing held to show: one empty row
        qsizetype lines = 0;
        qsizetype chars = 0; // its lines with a line break each
    };
    struct Found
    {
        qsizetype number = -1; // -1: the empty line before the first entry
        Place start;
    };

    Shape shape(qsizetype number) const;
    qint64 heldBytes(qsizetype number) const;
    qsizetype firstEntry() const;
    bool hasLead() const;
    Place firstStart() const; // where the first entry held starts
    Place startOf(qsizetype number) const;
    Found findLine(qsizetype line) const;
    Found findPosition(qsizetype position) const;
    template<typename Before> Found find(Before before) const;

    // Within an entry of `shape` starting at `start`:
    qsizetype localStart(const Shape &shape, qsizetype line) const; // line from the entry's first
    qsizetype localLength(const Shape &shape, qsizetype line) const;
    qsizetype localLineOf(const Shape &shape, qsizetype offset) const;
    QString localText(qsizetype number, const Shape &shape, qsizetype line) const;
    LineBytes localBytes(qsizetype number, const Shape &shape, qsizetype line) const;

    const MessageLog &m_log;
    std::vector<Mark> m_marks;    // one every EntriesPerMark entries indexed, oldest first
    qsizetype m_marksFirst = 0;   // marks before it belong to entries that gave way
    qsizetype m_indexedBegin = 0; // the first entry indexed
    qsizetype m_indexed = 0;      // one past the last
    Place m_end{1, 2};            // where entry m_indexed would start
    // The held bytes of the first entry, by the log's begin position when measured.
    mutable qsizetype m_heldFor = -1;
    mutable qsizetype m_heldEntry = -1;
    mutable qint64 m_held = 0;
    // The last entry's bytes fetched, for the rows in sight of a large entry.
    mutable qsizetype m_bytesEntry = -1;
    mutable qint64 m_bytesFrom = 0;
    mutable qsizetype m_bytesBegin = -1; // the log's begin position when fetched
    mutable QByteArray m_bytes;
};

} // namespace pelorin
