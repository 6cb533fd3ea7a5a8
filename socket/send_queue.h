#pragma once

#include "socket/posix/system_error.h"

#include <QByteArray>
#include <QByteArrayView>

#include <deque>

namespace pelorin {

// Bytes accepted for sending that the kernel has not taken yet, in order.
class SendQueue
{
public:
    bool isEmpty() const { return m_bytes == 0; }
    qint64 size() const { return m_bytes; }
    void append(QByteArray bytes);
    // The start of what is still to go.
    QByteArrayView front() const;
    void consume(qint64 count);
    void clear();
    // Hands the kernel what it takes now, from the front, on the TCP socket `descriptor`: no
    // failure once all went out, WouldBlock when the kernel has no room for the rest now.
    SystemError sendTo(int descriptor);

private:
    std::deque<QByteArray> m_pieces;
    qint64 m_offset = 0; // sent of m_pieces.front()
    qint64 m_bytes = 0;
};

} // namespace pelorin
