#pragma once

#include "socket/socket_errors.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace pelorin {

class HostResolver;
class TcpConnector;

// Opens one outgoing connection: looks the host up (a literal needs no lookup; a name gets the
// resolver's time limit), then connects over TCP, trying each address in turn, or connects a
// datagram socket to the first address. Every outcome comes from the event loop, never from
// inside open().
class OutgoingConnection final : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        std::function<void(short state)> progressed; // host resolved (5), connecting (6)
        std::function<void(int descriptor, const QHostAddress &address)> tcpOpened;
        std::function<void(std::unique_ptr<QUdpSocket> socket)> udpOpened;
        std::function<void(const Failure &failure)> failed;
    };

    OutgoingConnection(HostResolver &resolver, Handlers handlers, QObject *parent = nullptr);
    ~OutgoingConnection() override;

    // `host` as typed (for descriptions and the lookup); `literal` its address when it is one.
    void open(bool udp, const QString &host, const QHostAddress &literal, quint16 port);
    // Gives up at once: a lookup is cancelled, an attempt's socket closed, nothing follows.
    void abort();
    // The socket of the TCP attempt under way, -1 if none.
    int descriptor() const;

private:
    void resolved(const QList<QHostAddress> &addresses);
    void connectUdp(const QHostAddress &address);

    HostResolver &m_resolver;
    Handlers m_handlers;
    bool m_udp = false;
    QString m_host;
    quint16 m_port = 0;
    QString m_target; // "host port n"
    int m_lookup = 0;
    QTimer m_lookupTimer;
    std::unique_ptr<TcpConnector> m_connector;
    bool m_aborted = false;
};

} // namespace pelorin
