#include "log/line_index.h"

#include <algorithm>
#include <limits>

namespace pelorin {

namespace {
constexpr qsizetype Widest = std::numeric_limits<std::uint32_t>::max();
} // namespace

const LineIndex::Segment &LineIndex::segmentOf(qsizetype line) const
{
    // Most lookups are near either end: appends and a view that follows at the back, the first
    // lines held at the front.
    if (line >= m_segments.back().first)
        return m_segments.back();
    if (line < m_segments.front().first + m_segments.front().count)
        return m_segments.front();
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), line,
                                        [](qsizetype l, const Segment &s) { return l < s.first; });
    return *(after - 1);
}

qsizetype LineIndex::operator[](qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    const qsizetype line = m_dropped + i;
    const Segment &segment = segmentOf(line);
    return segment.at(line - segment.first);
}

void LineIndex::startOffsets(qsizetype position)
{
    Segment segment;
    segment.first = m_pushed;
    segment.base = position;
    segment.count = 1;
    segment.offsets.reserve(16);
    segment.offsets.push_back(0);
    m_offsetBytes += qsizetype(segment.offsets.capacity()) * BytesPerLine;
    m_segments.push_back(std::move(segment));
    ++m_offsetLines;
    m_tailStride = 0;
    m_tailSteps = 0;
}

void LineIndex::push_back(qsizetype position)
{
    Q_ASSERT(isEmpty() || position > m_back);
    if (!m_segments.empty()) {
        Segment &last = m_segments.back();
        if (last.stride > 0) {
            if (position == last.base + last.count * last.stride) {
                ++last.count;
                ++m_pushed;
                m_back = position;
                return;
            }
        } else if (last.count < SegmentLines && position - last.base <= Widest) {
            const qsizetype step = position - m_back;
            if (step == m_tailStride) {
                ++m_tailSteps;
            } else {
                m_tailStride = step;
                m_tailSteps = 1;
            }
            const qsizetype capacity = qsizetype(last.offsets.capacity());
            last.offsets.push_back(std::uint32_t(position - last.base));
            m_offsetBytes += (qsizetype(last.offsets.capacity()) - capacity) * BytesPerLine;
            ++last.count;
            ++m_offsetLines;
            ++m_pushed;
            m_back = position;
            if (m_tailSteps >= RunFrom)
                makeRunOfTail();
            return;
        }
    }
    startOffsets(position);
    ++m_pushed;
    m_back = position;
}

void LineIndex::makeRunOfTail()
{
    // The last m_tailSteps + 1 offsets (or all of them) move into a run of their own.
    Segment &last = m_segments.back();
    const qsizetype n = std::min(m_tailSteps + 1, last.count);
    Segment run;
    run.first = last.first + last.count - n;
    run.base = last.at(last.count - n);
    run.stride = m_tailStride;
    run.count = n;
    last.count -= n;
    last.offsets.resize(std::size_t(last.count));
    // Of the lines moved, those dropped already were counted out.
    m_offsetLines -= n - std::clamp(m_dropped - run.first, qsizetype(0), n);
    if (last.count == 0 || last.first + last.count <= m_dropped)
        popBack(); // nothing of it is held any more
    m_segments.push_back(std::move(run));
    m_tailStride = 0;
    m_tailSteps = 0;
}

void LineIndex::popBack()
{
    m_offsetBytes -= qsizetype(m_segments.back().offsets.capacity()) * BytesPerLine;
    m_segments.pop_back();
}

void LineIndex::pushRun(qsizetype first, qsizetype stride, qsizetype count)
{
    Q_ASSERT(stride > 0 && (isEmpty() || first > m_back));
    if (count <= 0)
        return;
    if (!m_segments.empty()) {
        Segment &last = m_segments.back();
        if (last.stride == stride && first == last.base + last.count * stride) {
            last.count += count;
            m_pushed += count;
            m_back = first + (count - 1) * stride;
            return;
        }
    }
    if (count < RunFrom) {
        for (qsizetype k = 0; k < count; ++k)
            push_back(first + k * stride);
        return;
    }
    Segment run;
    run.first = m_pushed;
    run.base = first;
    run.stride = stride;
    run.count = count;
    m_segments.push_back(std::move(run));
    m_pushed += count;
    m_back = first + (count - 1) * stride;
    m_tailStride = 0;
    m_tailSteps = 0;
}

void LineIndex::dropFront(qsizetype n)
{
    Q_ASSERT(n >= 0 && n <= size());
    const qsizetype to = m_dropped + n;
    while (!m_segments.empty() && m_dropped < to) {
        Segment &front = m_segments.front();
        const qsizetype end = front.first + front.count;
        const qsizetype upTo = std::max(m_dropped, std::min(end, to));
        if (front.stride == 0)
            m_offsetLines -= upTo - m_dropped;
        m_dropped = upTo;
        if (upTo == end) {
            m_offsetBytes -= qsizetype(front.offsets.capacity()) * BytesPerLine;
            m_segments.pop_front();
        }
    }
    if (m_segments.empty()) {
        m_tailStride = 0;
        m_tailSteps = 0;
    }
}

void LineIndex::setOnlyStart(qsizetype position)
{
    Q_ASSERT(size() == 1);
    while (!m_segments.empty())
        popBack();
    m_offsetLines = 0;
    --m_pushed;
    startOffsets(position);
    ++m_pushed;
    m_back = position;
}

qsizetype LineIndex::upperBound(qsizetype position) const
{
    if (isEmpty() || position < front())
        return 0;
    // The last segment that starts at or before `position`: every line before it starts before
    // `position` too.
    const auto after = std::upper_bound(m_segments.begin(), m_segments.end(), position,
                                        [](qsizetype p, const Segment &s) { return p < s.base; });
    const Segment &segment = *(after - 1);
    qsizetype within = 0; // lines of the segment that start at or before `position`
    if (segment.stride > 0) {
        within = std::min(segment.count, (position - segment.base) / segment.stride + 1);
    } else {
        const qsizetype offset = position - segment.base;
        const auto end = segment.offsets.begin() + std::ptrdiff_t(segment.count);
        within = offset > Widest ? segment.count
                                 : qsizetype(std::upper_bound(segment.offsets.begin(), end,
                                                              std::uint32_t(offset))
                                             - segment.offsets.begin());
    }
    return std::max<qsizetype>(0, segment.first + within - m_dropped);
}

qsizetype LineIndex::bytes() const
{
    return m_offsetBytes + qsizetype(m_segments.size()) * qsizetype(sizeof(Segment));
}

} // namespace pelorin
