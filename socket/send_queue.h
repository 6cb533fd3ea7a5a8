#pragma once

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

private:
    std::deque<QByteArray> m_pieces;
    qint64 m_offset = 0; // sent of m_pieces.front()
    qint64 m_bytes = 0;
};

} // namespace pelorin
