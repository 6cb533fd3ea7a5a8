#include "socket/tcp_linger.h"

#include "socket/posix/native_socket.h"
#include "socket/posix/native_tcp.h"

#include <QSocketNotifier>
#include <QTimer>

namespace pelorin {

namespace {

enum class Peer { Open, Ended, Failed };

// Reads and drops what the peer sent that nobody will read now, counting it into `dropped`:
// unread data at close would make the kernel reset the connection, and what we sent with it.
Peer discardReceived(int descriptor, qint64 &dropped)
{
    char scrap[16384];
    for (;;) {
        SystemError error;
        const qint64 n = NativeTcp::receive(descriptor, scrap, sizeof scrap, error);
        if (n > 0) {
            dropped += n;
            continue;
        }
        if (n == 0)
            return Peer::Ended;
        return error.kind == SystemError::WouldBlock ? Peer::Open : Peer::Failed;
    }
}

} // namespace

void TcpLinger::close(int descriptor, SendQueue unsent, QObject *parent, Lost lost)
{
    if (descriptor < 0)
        return;
    if (unsent.isEmpty()) {
        qint64 dropped = 0;
        (void)discardReceived(descriptor, dropped);
        NativeSocket::close(descriptor);
        return;
    }
    auto *linger = new TcpLinger(descriptor, std::move(unsent), GiveUpMs, parent);
    linger->m_lost = std::move(lost);
}

void TcpLinger::turnAway(int descriptor, std::function<void(qint64)> done, QObject *parent)
{
    if (descriptor < 0)
        return;
    auto *linger = new TcpLinger(descriptor, SendQueue(), TurnAwayMs, parent);
    linger->m_resetOnGiveUp = true;
    linger->m_done = std::move(done);
    linger->drain(); // what came before the turn may already be all there is
}

TcpLinger::TcpLinger(int descriptor, SendQueue unsent, int giveUpMs, QObject *parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_queue(std::move(unsent))
    , m_reader(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
    , m_writer(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write))
{
    connect(m_reader.get(), &QSocketNotifier::activated, this, &TcpLinger::drain);
    connect(m_writer.get(), &QSocketNotifier::activated, this, &TcpLinger::flush);
    QTimer::singleShot(giveUpMs, this, &TcpLinger::giveUp); // a peer that never reads or ends
    flush();
}

TcpLinger::~TcpLinger()
{
    m_reader.reset();
    m_writer.reset();
    NativeSocket::close(m_fd);
}

void TcpLinger::flush()
{
    if (m_fd < 0)
        return;
    const SystemError error = m_queue.sendTo(m_fd);
    if (error.kind == SystemError::WouldBlock)
        return; // the writer says when there is room
    if (error.failed()) {
        lose(error); // the peer is gone: nothing more can reach it
        return;
    }
    m_writer->setEnabled(false);
    NativeTcp::shutdownSending(m_fd);
    if (m_peerEnded)
        finish(); // the kernel delivers the rest after the close
}

void TcpLinger::drain()
{
    if (m_fd < 0)
        return;
    switch (discardReceived(m_fd, m_dropped)) {
    case Peer::Open: return;
    case Peer::Failed: lose({SystemError::Reset, SystemError::codeOf(SystemError::Reset)}); return;
    case Peer::Ended:
        m_peerEnded = true;
        m_reader->setEnabled(false);
        if (m_queue.isEmpty())
            finish(); // both sides have ended
        return;
    }
}

void TcpLinger::lose(const SystemError &error)
{
    if (m_reader != nullptr && !m_queue.isEmpty() && m_lost)
        m_lost(error, m_queue.waiting());
    finish();
}

void TcpLinger::giveUp()
{
    if (!m_resetOnGiveUp) {
        lose({SystemError::TimedOut, SystemError::codeOf(SystemError::TimedOut)});
        return;
    }
    if (m_fd >= 0) {
        (void)discardReceived(m_fd, m_dropped); // counted up to the last byte that came
        NativeTcp::resetNow(m_fd);
    }
    finish();
}

void TcpLinger::finish()
{
    if (m_reader == nullptr)
        return; // finished already
    m_reader.reset();
    m_writer.reset();
    NativeSocket::close(m_fd);
    if (m_done)
        m_done(m_dropped);
    deleteLater();
}

} // namespace pelorin
