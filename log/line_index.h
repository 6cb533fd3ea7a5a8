#pragma once

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <vector>

namespace pelorin {

// Where each line of the log starts, in order: absolute positions, appended at the back and
// dropped at the front.
//
// Lines are kept in segments. A run is lines that start at equal distances (bare line breaks one
// character apart, CR LF pairs two apart, lines of one width): its first start, the distance and
// the count, whatever the count. Other lines are 32-bit offsets from their segment's first start,
// four bytes a line. So a peer that sends nothing but line breaks costs the log about one byte a
// character, as text does, and irregular lines four bytes a line besides their text.
class LineIndex
{
public:
    static constexpr qsizetype BytesPerLine = sizeof(std::uint32_t);
    // What a segment costs besides its offsets, as counted by countedBytes().
    static constexpr qsizetype BytesPerSegment = 64;

    qsizetype size() const { return m_pushed - m_dropped; }
    bool isEmpty() const { return size() == 0; }
    qsizetype operator[](qsizetype i) const;
    qsizetype front() const { return (*this)[0]; }
    qsizetype back() const { return m_back; }

    // `position` is greater than back().
    void push_back(qsizetype position);
    // `count` lines starting at first, first + stride, ...; first is greater than back().
    void pushRun(qsizetype first, qsizetype stride, qsizetype count);
    // Drops the first `n` lines (at most size()).
    void dropFront(qsizetype n);
    void pop_front() { dropFront(1); }
    // Moves the only line's start forward (the head of a line that alone passes the budget).
    void setOnlyStart(qsizetype position);
    // The index of the first line start greater than `position`, as std::upper_bound.
    qsizetype upperBound(qsizetype position) const;

    // The heap the index takes: its segments and their offsets' storage.
    qsizetype bytes() const;
    // What the lines held cost: four bytes a line held as an offset, BytesPerSegment a segment.
    // Unlike bytes() it falls with every line dropped, so that a small budget can be kept to the
    // byte.
    qsizetype countedBytes() const
    {
        return m_offsetLines * BytesPerLine + qsizetype(m_segments.size()) * BytesPerSegment;
    }

private:
    // Offsets segments hold at most this many lines, so that dropping lines frees their storage
    // soon.
    static constexpr qsizetype SegmentLines = 4096;
    // Lines at equal distances at the end of an offsets segment become a run once there are this
    // many.
    static constexpr qsizetype RunFrom = 16;

    struct Segment
    {
        qsizetype first = 0;  // lines pushed before it
        qsizetype base = 0;   // its first line's start
        qsizetype stride = 0; // a run's distance between starts; 0: offsets
        qsizetype count = 0;
        std::vector<std::uint32_t> offsets; // from base, when not a run

        qsizetype at(qsizetype j) const
        {
            return stride > 0 ? base + j * stride : base + qsizetype(offsets[std::size_t(j)]);
        }
    };

    const Segment &segmentOf(qsizetype line) const;
    void startOffsets(qsizetype position);
    void makeRunOfTail();
    void popBack();

    std::deque<Segment> m_segments;
    qsizetype m_dropped = 0; // lines dropped from the front, ever
    qsizetype m_pushed = 0;  // lines pushed, ever
    qsizetype m_back = 0;
    qsizetype m_offsetLines = 0; // lines held as offsets (not in runs)
    qsizetype m_offsetBytes = 0; // the offsets' storage
    // The last offsets segment ends in m_tailSteps steps of m_tailStride.
    qsizetype m_tailStride = 0;
    qsizetype m_tailSteps = 0;
};

} // namespace pelorin
