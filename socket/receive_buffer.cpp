#include "socket/receive_buffer.h"

#include <utility>

namespace pelorin {

namespace {
// Room for all that reading lets in before it stops, so that decoding never moves the text.
// A character left unfinished by one read comes out with the next, hence the few units more.
constexpr qsizetype StreamRoom = ReceiveBuffer::MaxPendingChars + ReceiveBuffer::MaxStreamAppend
                                 + 16;
} // namespace

void ReceiveBuffer::appendStream(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_stream.capacity() < StreamRoom)
        m_stream.reserve(StreamRoom); // untouched room costs address space only
    // Text is counted by growth, not by bytes: a two-byte character adds 2 to m_streamBytes but 1
    // to m_pendingChars.
    const qsizetype before = m_stream.size();
    m_decoder.decodeAppend(bytes, m_stream);
    m_pendingChars += m_stream.size() - before;
    m_streamBytes += bytes.size();
}

void ReceiveBuffer::endStream()
{
    // m_streamBytes stays as it is, since these bytes were counted when they came in.
    const QString tail = m_decoder.finish();
    m_stream += tail;
    m_pendingChars += tail.size();
}

void ReceiveBuffer::appendDatagram(QByteArrayView bytes)
{
    // A decoder of its own keeps a character cut off in one datagram from running into the next.
    Utf8Stream decoder;
    Datagram datagram{decoder.decode(bytes), bytes.size()};
    datagram.text += decoder.finish();
    m_pendingChars += datagram.text.size();
    m_datagrams.push_back(std::move(datagram));
}

bool ReceiveBuffer::hasData() const { return !m_stream.isEmpty() || !m_datagrams.empty(); }

qint64 ReceiveBuffer::nextBytes() const
{
    if (!m_stream.isEmpty())
        return m_streamBytes;
    return m_datagrams.empty() ? 0 : m_datagrams.front().bytes;
}

bool ReceiveBuffer::announce()
{
    if (m_announced || !hasData())
        return false;
    m_announced = true;
    return true;
}

void ReceiveBuffer::take(QString &out)
{
    m_announced = false;
    // With nothing waiting at all, this branch leaves `out` empty.
    if (!m_stream.isEmpty() || m_datagrams.empty()) {
        out.swap(m_stream);
        m_stream.resize(0); // keeps the capacity
        m_pendingChars -= out.size();
        m_streamBytes = 0;
        return;
    }
    out = std::move(m_datagrams.front().text);
    m_pendingChars -= out.size();
    m_datagrams.pop_front();
}

void ReceiveBuffer::clear()
{
    m_decoder.reset();
    m_stream.resize(0);
    m_streamBytes = 0;
    m_datagrams.clear();
    m_pendingChars = 0;
    m_announced = false;
}

} // namespace pelorin
