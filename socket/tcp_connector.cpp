#include "socket/tcp_connector.h"

#include "socket/posix/native_tcp.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <utility>

namespace pelorin {

namespace {

bool worthTheNextAddress(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT: return true;
    default: return false;
    }
}

} // namespace

TcpConnector::TcpConnector(QList<QHostAddress> addresses, quint16 port, QObject *parent)
    : QObject(parent)
    , m_addresses(std::move(addresses))
    , m_port(port)
{}

TcpConnector::~TcpConnector()
{
    m_writable.reset();
    NativeTcp::closeNow(m_fd);
}

void TcpConnector::start() { QTimer::singleShot(0, this, &TcpConnector::tryNext); }

void TcpConnector::tryNext()
{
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
    const int error = NativeTcp::connectResult(m_fd);
    if (error == 0) {
        emit connected(std::exchange(m_fd, -1), m_current);
        return;
    }
    NativeTcp::closeNow(m_fd);
    attemptFailed(error);
}

void TcpConnector::attemptFailed(int error)
{
    if (!m_addresses.isEmpty() && worthTheNextAddress(error)) {
        tryNext();
        return;
    }
    emit failed(error, m_current);
}

} // namespace pelorin
