#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <deque>

namespace pelorin {

// Where each line of the log starts, in order: absolute positions, appended at the back and
// dropped at the front. Four bytes a line instead of eight: positions are kept as 32-bit offsets
// from the first position of their block, so a peer that sends nothing but line breaks costs
// the log five bytes a character, not nine.
class LineIndex
{
public:
    static constexpr std::size_t BytesPerLine = sizeof(std::uint32_t);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    qsizetype operator[](qsizetype i) const;
    qsizetype front() const { return (*this)[0]; }
    qsizetype back() const { return (*this)[m_size - 1]; }

    // `position` is not below back().
    void push_back(qsizetype position);
    void pop_front();
    // Moves the only line's start forward (the head of a line that alone passes the capacity).
    void setOnlyStart(qsizetype position);
    // The index of the first line start greater than `position`, as std::upper_bound.
    qsizetype upperBound(qsizetype position) const;

    qsizetype bytes() const { return qsizetype(m_blocks.size()) * qsizetype(sizeof(Block)); }

private:
    static constexpr std::size_t BlockLines = 4096;
    struct Block
    {
        qsizetype base = 0;
        std::array<std::uint32_t, BlockLines> offsets;
    };

    std::deque<Block> m_blocks;
    qsizetype m_head = 0; // lines of m_blocks.front() already dropped
    qsizetype m_size = 0;
    qsizetype m_lastCount = 0; // lines in m_blocks.back()
};

} // namespace pelorin
