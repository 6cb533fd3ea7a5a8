#include "socket/tcp_listener.h"

#include "socket/posix/native_socket.h"

#include <QSocketNotifier>

#include <algorithm>

namespace pelorin {

TcpListener::TcpListener(int descriptor, AcceptCall accept, QObject *parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_accept(std::move(accept))
    , m_notifier(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
{
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TcpListener::acceptWaiting);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &TcpListener::acceptWaiting);
}

TcpListener::~TcpListener()
{
    m_notifier.reset();
    NativeSocket::close(m_fd);
}

quint16 TcpListener::port() const { return m_fd >= 0 ? NativeSocket::localPort(m_fd) : 0; }

void TcpListener::acceptWaiting()
{
    if (m_fd < 0)
        return;
    for (;;) {
        const NativeTcp::Accepted accepted = m_accept(m_fd);
        if (accepted.descriptor >= 0) {
            m_failing = {};
            m_retryMs = FirstRetryMs;
            emit incoming(accepted.descriptor, accepted.peer, accepted.peerPort);
            if (m_fd < 0)
                return; // closed by whoever took it
            continue;
        }
        if (accepted.error.kind == SystemError::WouldBlock) {
            m_notifier->setEnabled(true);
            return;
        }
        acceptFailed(accepted.error);
        return;
    }
}

void TcpListener::acceptFailed(const SystemError &error)
{
    // The connection may still wait in the queue (out of descriptors): the notifier would fire
    // again at once, so it rests while a timer brings the next try.
    m_notifier->setEnabled(false);
    m_retry.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, LongestRetryMs);
    if (error == m_failing)
        return; // told already
    m_failing = error;
    emit failed(error);
}

std::vector<NativeTcp::Accepted> TcpListener::close()
{
    std::vector<NativeTcp::Accepted> waiting;
    if (m_fd < 0)
        return waiting;
    m_notifier.reset();
    m_retry.stop();
    for (;;) {
        NativeTcp::Accepted accepted = m_accept(m_fd);
        if (accepted.descriptor < 0)
            break; // the queue is empty, or what is left cannot be taken
        waiting.push_back(std::move(accepted));
    }
    NativeSocket::close(m_fd);
    return waiting;
}

} // namespace pelorin
