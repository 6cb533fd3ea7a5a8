#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <memory>

namespace pelorin {

class ReceiveBuffer;

// A datagram socket connected to one peer: each datagram sent is one call, each one received is
// one arrival. A peer whose port is closed answers with ICMP, which comes as a failure that
// leaves the socket as it is.
class UdpLink final : public QObject
{
    Q_OBJECT

public:
    // Takes `socket` over; it must be connected already. Datagrams from anyone but `peer` that
    // are still queued on it are dropped.
    UdpLink(std::unique_ptr<QUdpSocket> socket, ReceiveBuffer &buffer, QObject *parent = nullptr);
    ~UdpLink() override;

    int descriptor() const { return int(m_socket->socketDescriptor()); }
    quint16 localPort() const { return m_socket->localPort(); }
    QHostAddress peerAddress() const { return m_socket->peerAddress(); }

    // Reads queued datagrams as far as the buffer takes them. Call it again once it has room.
    void read();
    // Closes the socket at once (its port is free again); the link is quiet from here on.
    void close();
    // -1 when the socket refused it, with the socket's error.
    qint64 send(const QByteArray &datagram);
    QAbstractSocket::SocketError error() const { return m_socket->error(); }
    QString errorString() const { return m_socket->errorString(); }

Q_SIGNALS:
    void received();
    void failed(QAbstractSocket::SocketError error, const QString &text);

private:
    std::unique_ptr<QUdpSocket> m_socket;
    ReceiveBuffer &m_buffer;
    QByteArray m_datagram;
    bool m_readScheduled = false;
};

} // namespace pelorin
