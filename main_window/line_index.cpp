#include "main_window/line_index.h"

#include <algorithm>
#include <limits>

namespace pelorin {

qsizetype LineIndex::operator[](qsizetype i) const
{
    const qsizetype at = i + m_head;
    const Block &block = m_blocks[std::size_t(at) / BlockLines];
    return block.base + qsizetype(block.offsets[std::size_t(at) % BlockLines]);
}

void LineIndex::push_back(qsizetype position)
{
    constexpr qsizetype Widest = std::numeric_limits<std::uint32_t>::max();
    if (m_blocks.empty() || m_lastCount == qsizetype(BlockLines)) {
        m_blocks.emplace_back();
        m_blocks.back().base = position;
        m_lastCount = 0;
    }
    Block &last = m_blocks.back();
    if (position - last.base > Widest) {
        // The lines still held span less than the capacity, far below 4 Gi characters: measure
        // the block's offsets from its first line still held instead.
        const qsizetype first = m_blocks.size() == 1 ? m_head : 0;
        const qsizetype newBase = last.base + qsizetype(last.offsets[std::size_t(first)]);
        for (qsizetype i = first; i < m_lastCount; ++i)
            last.offsets[std::size_t(i)] = std::uint32_t(last.base + last.offsets[std::size_t(i)]
                                                         - newBase);
        last.base = newBase;
    }
    last.offsets[std::size_t(m_lastCount++)] = std::uint32_t(position - last.base);
    ++m_size;
}

void LineIndex::pop_front()
{
    --m_size;
    if (++m_head == qsizetype(BlockLines) || m_size == 0) {
        m_blocks.pop_front();
        m_head = 0;
        if (m_blocks.empty())
            m_lastCount = 0;
    }
}

void LineIndex::setOnlyStart(qsizetype position)
{
    Q_ASSERT(m_size == 1);
    Block &block = m_blocks.front();
    block.base = position;
    block.offsets[std::size_t(m_head)] = 0;
}

qsizetype LineIndex::upperBound(qsizetype position) const
{
    qsizetype low = 0;
    qsizetype high = m_size;
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if ((*this)[mid] <= position)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace pelorin
