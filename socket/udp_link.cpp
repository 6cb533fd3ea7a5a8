#include "socket/udp_link.h"

#include "socket/receive_buffer.h"

#include <QTimer>

namespace pelorin {

namespace {
constexpr qsizetype DatagramRoom = 65536;
constexpr int MaxDatagramsPerRead = 4096; // then the event loop gets a turn

// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d.
bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}
} // namespace

UdpLink::UdpLink(std::unique_ptr<QUdpSocket> socket, ReceiveBuffer &buffer, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_buffer(buffer)
    , m_datagram(DatagramRoom, Qt::Uninitialized)
{
    m_socket->disconnect();
    connect(m_socket.get(), &QIODevice::readyRead, this, &UdpLink::read);
}

UdpLink::~UdpLink() { close(); }

void UdpLink::close()
{
    m_socket->disconnect();
    m_socket->abort();
}

void UdpLink::read()
{
    const QHostAddress peer = m_socket->peerAddress();
    const quint16 peerPort = m_socket->peerPort();
    bool any = false;
    int count = 0;
    for (; count < MaxDatagramsPerRead && !m_buffer.full(); ++count) {
        QHostAddress from;
        quint16 fromPort = 0;
        // Not hasPendingDatagrams() first: its peek would swallow a pending ICMP error.
        const qint64 size = m_socket->readDatagram(m_datagram.data(), m_datagram.size(), &from,
                                                   &fromPort);
        if (size >= 0) {
            if (!sameAddress(from, peer) || fromPort != peerPort)
                continue; // queued before the socket was connected to its peer
            m_buffer.appendDatagram(QByteArrayView(m_datagram.constData(), size));
            any = true;
            continue;
        }
        if (size == -2 || m_socket->error() == QAbstractSocket::TemporaryError)
            break; // nothing more for now
        // The peer's port is closed (ICMP port unreachable); receiving goes on.
        emit failed(m_socket->error(), m_socket->errorString());
        if (!m_socket->isOpen())
            return; // closed by whoever heard it: what was read is theirs already
        if (m_socket->error() != QAbstractSocket::ConnectionRefusedError)
            break;
    }
    if (any)
        emit received();
    if (count == MaxDatagramsPerRead && !m_readScheduled) {
        // More may be queued: read on after the event loop had a turn.
        m_readScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_readScheduled = false;
            read();
        });
    }
}

qint64 UdpLink::send(const QByteArray &datagram) { return m_socket->write(datagram); }

} // namespace pelorin
