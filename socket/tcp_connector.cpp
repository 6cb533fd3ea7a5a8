/*
 * Works through a list of addresses with one socket at a time. Each attempt waits for its socket
 * to become writable, then reads the result and either hands the descriptor over or moves on. The
 * list holds only untried addresses, and emptying it is also what stops a start that is still
 * queued.
 */
#include "socket/tcp_connector.h"

#include "socket/posix/native_socket.h"
#include "socket/posix/native_tcp.h"

#include <QSocketNotifier>
#include <QTimer>

#include <utility>

namespace pelorin {

namespace {

bool worthTheNextAddress(const SystemError &error)
{
    // Other failures, such as AccessDenied, end the search even with addresses left.
    switch (error.kind) {
    case SystemError::Refused:
    case SystemError::TimedOut:
    case SystemError::NetworkUnreachable:
    case SystemError::HostUnreachable:
    case SystemError::AddressNotAvailable:
    case SystemError::FamilyNotSupported: return true;
    default: return false;
    }
}

} // namespace

TcpConnector::TcpConnector(QList<QHostAddress> addresses, quint16 port, QObject *parent)
    : QObject(parent)
    , m_addresses(std::move(addresses))
    , m_port(port)
{}

TcpConnector::~TcpConnector() { abort(); }

void TcpConnector::abort()
{
    m_addresses.clear();
    // The notifier goes first, as it must not watch a closed descriptor.
    m_writable.reset();
    NativeSocket::close(m_fd);
}

void TcpConnector::start() { QTimer::singleShot(0, this, &TcpConnector::tryNext); }

void TcpConnector::tryNext()
{
    if (m_addresses.isEmpty())
        return; // aborted
    m_current = m_addresses.takeFirst();
    const NativeTcp::Opened opened = NativeTcp::startConnect(m_current, m_port);
    if (opened.descriptor < 0) {
        attemptFailed(opened.error);
        return;
    }
    m_fd = opened.descriptor;
    // Writable once the connection is made or has failed.
    m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &TcpConnector::finishAttempt);
}

void TcpConnector::finishAttempt()
{
    m_writable.reset();
    const SystemError error = NativeTcp::connectResult(m_fd);
    if (!error.failed()) {
        // m_fd is emptied before the signal, so a later abort() cannot close the receiver's
        // socket.
        emit connected(std::exchange(m_fd, -1), m_current);
        return;
    }
    NativeSocket::close(m_fd);
    attemptFailed(error);
}

void TcpConnector::attemptFailed(const SystemError &error)
{
    if (!m_addresses.isEmpty() && worthTheNextAddress(error)) {
        // Each round removes one address, so this recursion ends.
        tryNext();
        return;
    }
    emit failed(error, m_current);
}

} // namespace pelorin
