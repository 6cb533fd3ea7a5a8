#include "socket/tcp_linger.h"

#include "socket/posix/native_tcp.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

namespace pelorin {

namespace {

enum class Peer { Open, Ended, Failed };

// Reads and drops what the peer sent that nobody will read now: unread data at close would make
// the kernel reset the connection, and what we sent with it.
Peer discardReceived(int descriptor)
{
    char scrap[16384];
    for (;;) {
        int error = 0;
        const qint64 n = NativeTcp::receive(descriptor, scrap, sizeof scrap, error);
        if (n > 0)
            continue;
        if (n == 0)
            return Peer::Ended;
        return error ? Peer::Failed : Peer::Open;
    }
}

} // namespace

void TcpLinger::close(int descriptor, SendQueue unsent, QObject *parent)
{
    if (descriptor < 0)
        return;
    if (unsent.isEmpty()) {
        (void)discardReceived(descriptor);
        NativeTcp::closeNow(descriptor);
        return;
    }
    new TcpLinger(descriptor, std::move(unsent), parent);
}

TcpLinger::TcpLinger(int descriptor, SendQueue unsent, QObject *parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_queue(std::move(unsent))
    , m_reader(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
    , m_writer(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write))
{
    connect(m_reader.get(), &QSocketNotifier::activated, this, &TcpLinger::drain);
    connect(m_writer.get(), &QSocketNotifier::activated, this, &TcpLinger::flush);
    QTimer::singleShot(GiveUpMs, this, &TcpLinger::finish); // a peer that never reads
    flush();
}

TcpLinger::~TcpLinger()
{
    m_reader.reset();
    m_writer.reset();
    NativeTcp::closeNow(m_fd);
}

void TcpLinger::flush()
{
    while (!m_queue.isEmpty()) {
        int error = 0;
        const qint64 n = NativeTcp::send(m_fd, m_queue.front(), error);
        if (n > 0) {
            m_queue.consume(n);
            continue;
        }
        if (error != EAGAIN)
            finish(); // the peer is gone: nothing more can reach it
        return;
    }
    m_writer->setEnabled(false);
    NativeTcp::shutdownSending(m_fd);
    if (m_peerEnded)
        finish(); // the kernel delivers the rest after the close
}

void TcpLinger::drain()
{
    switch (discardReceived(m_fd)) {
    case Peer::Open: return;
    case Peer::Failed: finish(); return;
    case Peer::Ended:
        m_peerEnded = true;
        m_reader->setEnabled(false);
        if (m_queue.isEmpty())
            finish(); // both sides have ended
        return;
    }
}

void TcpLinger::finish()
{
    m_reader.reset();
    m_writer.reset();
    NativeTcp::closeNow(m_fd);
    deleteLater();
}

} // namespace pelorin
