#include "socket/send_queue.h"

#include "socket/posix/native_tcp.h"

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

SystemError SendQueue::sendTo(int descriptor)
{
    while (!isEmpty()) {
        SystemError error;
        const qint64 n = NativeTcp::send(descriptor, front(), error);
        if (n > 0) {
            consume(n);
            continue;
        }
        // Nothing taken and nothing said: the connection is gone.
        return error.failed()
                   ? error
                   : SystemError{SystemError::Reset, SystemError::codeOf(SystemError::Reset)};
    }
    return {};
}

} // namespace pelorin
