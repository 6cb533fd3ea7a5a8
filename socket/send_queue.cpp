#include "socket/send_queue.h"

#include "socket/posix/native_tcp.h"

#include <utility>

namespace pelorin {

qint64 SendQueue::waiting()
{
    qint64 bytes = m_piece.size() - m_pieceAt;
    for (WireText &text : m_texts)
        bytes += text.remainingBytes();
    return bytes;
}

void SendQueue::append(WireText text)
{
    if (!text.atEnd())
        m_texts.push_back(std::move(text));
}

void SendQueue::clear()
{
    m_texts.clear();
    m_piece.clear();
    m_pieceAt = 0;
}

bool SendQueue::refill()
{
    while (!m_texts.empty() && m_texts.front().atEnd())
        m_texts.pop_front();
    if (m_texts.empty()) {
        m_piece.clear(); // a queue at rest keeps no buffer
        m_pieceAt = 0;
        return false;
    }
    // One buffer for every piece: a fresh one each time would be fresh pages, each a fault.
    if (m_piece.capacity() < PieceBytes)
        m_piece.reserve(PieceBytes);
    m_piece.resize(PieceBytes);
    m_piece.resize(m_texts.front().encodeNext(m_piece.data(), PieceBytes));
    m_pieceAt = 0;
    return true;
}

SystemError SendQueue::sendTo(int descriptor)
{
    qint64 turn = 0;
    for (;;) {
        if (m_pieceAt == m_piece.size() && !refill())
            return {};
        if (turn >= TurnBytes)
            return {SystemError::WouldBlock, SystemError::codeOf(SystemError::WouldBlock)};
        SystemError error;
        const QByteArrayView rest = QByteArrayView(m_piece).sliced(m_pieceAt);
        const qint64 n = NativeTcp::send(descriptor, rest, error);
        if (n > 0) {
            m_pieceAt += n;
            turn += n;
            continue;
        }
        // Nothing taken and nothing said: the connection is gone.
        return error.failed()
                   ? error
                   : SystemError{SystemError::Reset, SystemError::codeOf(SystemError::Reset)};
    }
}

} // namespace pelorin
