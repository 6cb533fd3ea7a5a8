#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <memory>

namespace pelorin {

// A datagram socket bound to the local port, waiting for a peer: the first datagram from anyone
// is that peer's connection request. One request per listen; later datagrams wait in the kernel
// for whoever takes the socket over.
class UdpListener final : public QObject
{
    Q_OBJECT

public:
    explicit UdpListener(std::unique_ptr<QUdpSocket> socket, QObject *parent = nullptr);
    ~UdpListener() override;

    int descriptor() const { return m_socket ? int(m_socket->socketDescriptor()) : -1; }
    quint16 localPort() const { return m_socket ? m_socket->localPort() : 0; }
    // The socket, for the request it raised; the listener is spent.
    std::unique_ptr<QUdpSocket> takeSocket();
    // Closes the socket at once (its port is free again).
    void close();

Q_SIGNALS:
    void request(const QHostAddress &peer, quint16 peerPort, const QByteArray &firstDatagram);

private:
    void firstDatagram();

    std::unique_ptr<QUdpSocket> m_socket;
    bool m_requested = false;
};

} // namespace pelorin
