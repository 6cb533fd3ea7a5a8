/*
 * Keeps unsent bytes in the pieces they were appended in; m_offset marks how far the front piece
 * has gone. A sender reads front(), then reports to consume() what was taken.
 */
#include "socket/send_queue.h"

#include <utility>

namespace pelorin {

void SendQueue::append(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    m_bytes += bytes.size();
    m_pieces.push_back(std::move(bytes));
}

QByteArrayView SendQueue::front() const
{
    if (m_pieces.empty())
        return {};
    return QByteArrayView(m_pieces.front()).sliced(m_offset);
}

void SendQueue::consume(qint64 count)
{
    m_bytes -= count;
    // With pieces of 3 and 5 bytes, consume(4) drops the first and leaves m_offset at 1.
    while (count > 0 && !m_pieces.empty()) {
        const qint64 left = m_pieces.front().size() - m_offset;
        if (count < left) {
            m_offset += count;
            return;
        }
        count -= left;
        m_pieces.pop_front();
        m_offset = 0;
    }
}

void SendQueue::clear()
{
    m_pieces.clear();
    m_offset = 0;
    m_bytes = 0;
}

} // namespace pelorin
