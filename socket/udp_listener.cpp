/*
 * Waits on a datagram socket until one datagram can be read and raises it as a request, after
 * which it reads no more and the socket is taken over or aborted.
 */
#include "socket/udp_listener.h"

namespace pelorin {

UdpListener::UdpListener(std::unique_ptr<QUdpSocket> socket, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
{
    connect(m_socket.get(), &QIODevice::readyRead, this, &UdpListener::firstDatagram);
}

UdpListener::~UdpListener() { close(); }

void UdpListener::close()
{
    if (m_socket) {
        m_socket->disconnect();
        m_socket->abort();
        m_socket.reset();
    }
}

std::unique_ptr<QUdpSocket> UdpListener::takeSocket()
{
    if (m_socket)
        m_socket->disconnect();
    // Moving out leaves m_socket null, so close() and the destructor then do nothing to the socket
    // handed over.
    return std::move(m_socket);
}

void UdpListener::firstDatagram()
{
    if (!m_socket || m_requested)
        return;
    QByteArray datagram(65536, Qt::Uninitialized);
    QHostAddress from;
    quint16 fromPort = 0;
    const qint64 size = m_socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
    if (size < 0)
        return;
    datagram.truncate(size);
    m_requested = true;
    emit request(from, fromPort, datagram);
}

} // namespace pelorin
