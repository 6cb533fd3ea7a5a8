#include "socket/tcp_link.h"

#include "socket/posix/native_socket.h"
#include "socket/posix/native_tcp.h"
#include "socket/receive_buffer.h"

#include <QSocketNotifier>
#include <QTimer>

namespace pelorin {

namespace {
constexpr qint64 ReadChunk = ReceiveBuffer::MaxStreamAppend;
// Read at most this much in one go, then let the event loop turn: the text then goes on to the
// log while it is still in the cache, and the peer keeps sending meanwhile.
constexpr qint64 ReadBurst = 1 << 20;
} // namespace

TcpLink::TcpLink(int descriptor, ReceiveBuffer &buffer, QObject *parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_buffer(buffer)
    , m_reader(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
    , m_writer(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write))
{
    m_writer->setEnabled(false);
    connect(m_reader.get(), &QSocketNotifier::activated, this, &TcpLink::read);
    connect(m_writer.get(), &QSocketNotifier::activated, this, [this] {
        if (const SystemError error = flush(); error.failed())
            fail(error);
    });
}

TcpLink::~TcpLink()
{
    m_reader.reset();
    m_writer.reset();
    NativeSocket::close(m_fd);
}

void TcpLink::read()
{
    if (m_fd < 0 || m_peerEnded)
        return;
    // One buffer for every read: a fresh one each time would be fresh pages, each a fault.
    if (m_readChunk.size() != ReadChunk)
        m_readChunk.resize(ReadChunk);
    bool any = false;
    qint64 burst = 0;
    while (!m_buffer.full() && burst < ReadBurst) {
        SystemError error;
        const qint64 n = NativeTcp::receive(m_fd, m_readChunk.data(), ReadChunk, error);
        if (n > 0) {
            m_buffer.appendStream(QByteArrayView(m_readChunk.constData(), n));
            any = true;
            burst += n;
            continue;
        }
        if (n == 0) {
            m_peerEnded = true;
            m_reader->setEnabled(false);
            m_buffer.endStream();
            if (any)
                emit received();
            emit ended({});
            return;
        }
        if (error.kind != SystemError::WouldBlock) {
            if (any)
                emit received();
            fail(error);
            return;
        }
        break; // nothing more for now
    }
    // While the buffer is full the kernel holds the rest, and its flow control the peer.
    m_reader->setEnabled(!m_buffer.full());
    if (any)
        emit received();
}

SystemError TcpLink::send(WireText text)
{
    if (m_fd < 0)
        return {SystemError::NotConnected, SystemError::codeOf(SystemError::NotConnected)};
    m_queue.append(std::move(text));
    const SystemError error = flush();
    if (error.failed()) {
        // Reported to the caller, not again as an event.
        m_reported = true;
        fail(error);
    } else if (m_peerEnded) {
        watchForReset();
    }
    return error;
}

SystemError TcpLink::flush()
{
    const SystemError error = m_queue.sendTo(m_fd);
    m_writer->setEnabled(error.kind == SystemError::WouldBlock);
    return error.kind == SystemError::WouldBlock ? SystemError() : error;
}

void TcpLink::fail(const SystemError &error)
{
    m_reader.reset();
    m_writer.reset();
    m_unsent += m_queue.waiting(); // 0 when it failed before
    m_queue.clear();
    NativeSocket::close(m_fd);
    if (!m_reported) {
        m_reported = true;
        emit ended(error);
    }
}

// Once the peer has ended its side nothing tells us when it resets what we send it (as a peer
// that closed altogether does): look a moment after each send.
void TcpLink::watchForReset()
{
    for (int ms : {100, 1000, 5000}) {
        QTimer::singleShot(ms, this, [this] {
            if (m_fd >= 0)
                if (const SystemError error = NativeTcp::pendingError(m_fd); error.failed())
                    fail(error);
        });
    }
}

int TcpLink::releaseDescriptor(SendQueue &unsent)
{
    m_reader.reset();
    m_writer.reset();
    unsent = std::move(m_queue);
    m_queue.clear();
    m_reported = true;
    return std::exchange(m_fd, -1);
}

} // namespace pelorin
