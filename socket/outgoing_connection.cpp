/*
 * Takes a connection from host to open socket and reports each step through the Handlers given at
 * construction. open() either queues a literal address or starts a lookup guarded by a timer, and
 * both routes meet in resolved(). From there a TcpConnector tries the addresses for TCP, or
 * connectUdp() sets up a datagram socket. abort() can come at any stage: it sets m_aborted, which
 * is not cleared again, so an object serves one open().
 */
#include "socket/outgoing_connection.h"

#include "socket/host_resolver.h"
#include "socket/tcp_connector.h"
#include "socket/udp_socket.h"

namespace pelorin {

OutgoingConnection::OutgoingConnection(HostResolver &resolver, Handlers handlers, QObject *parent)
    : QObject(parent)
    , m_resolver(resolver)
    , m_handlers(std::move(handlers))
{
    m_lookupTimer.setSingleShot(true);
    // m_lookup is zeroed as it is handed to cancel(), so a later abort() does not cancel the same
    // lookup again. The limit is rounded up to whole seconds for the message: 1500 ms gives 2499 /
    // 1000 = 2.
    connect(&m_lookupTimer, &QTimer::timeout, this, [this] {
        m_resolver.cancel(std::exchange(m_lookup, 0));
        m_handlers.failed(lookupTimedOut(m_host, (m_resolver.timeLimitMs + 999) / 1000));
    });
}

OutgoingConnection::~OutgoingConnection()
{
    abort();
    m_connector.reset(); // never inside its signal here: the connection goes from the event loop
}

void OutgoingConnection::open(bool udp,
                              const QString &host,
                              const QHostAddress &literal,
                              quint16 port)
{
    m_udp = udp;
    m_host = host;
    m_port = port;
    m_target = hostPort(host, port);
    if (!literal.isNull()) {
        // Queued so that no handler runs before open() has returned. If abort() comes first, the
        // call still arrives and resolved() drops it.
        QMetaObject::invokeMethod(
            this, [this, literal] { resolved({literal}); }, Qt::QueuedConnection);
        return;
    }
    m_lookup = m_resolver.lookup(host, [this](const QList<QHostAddress> &addresses) {
        m_lookup = 0;
        resolved(addresses);
    });
    m_lookupTimer.start(m_resolver.timeLimitMs);
}

void OutgoingConnection::abort()
{
    m_aborted = true;
    if (m_lookup)
        m_resolver.cancel(std::exchange(m_lookup, 0));
    m_lookupTimer.stop();
    if (m_connector) {
        m_connector->abort();
        m_connector->disconnect();
        m_connector.release()->deleteLater(); // this may be inside one of its signals
    }
}

int OutgoingConnection::descriptor() const { return m_connector ? m_connector->descriptor() : -1; }

void OutgoingConnection::resolved(const QList<QHostAddress> &addresses)
{
    // Needed for the queued literal, which abort() has no means to withdraw.
    if (m_aborted)
        return;
    m_lookupTimer.stop();
    if (addresses.isEmpty()) {
        m_handlers.failed(lookupFailed(m_host));
        return;
    }
    m_handlers.progressed(StateHostResolved);
    if (m_udp) {
        connectUdp(addresses.constFirst());
        return;
    }
    m_handlers.progressed(StateConnecting);
    m_connector = std::make_unique<TcpConnector>(addresses, m_port);
    // Both signals are connected before start(), so an outcome reported early is not lost.
    connect(m_connector.get(), &TcpConnector::connected, this,
            [this](int descriptor, const QHostAddress &address) {
                m_handlers.tcpOpened(descriptor, address);
            });
    connect(m_connector.get(), &TcpConnector::failed, this, [this](const SystemError &error) {
        m_handlers.failed(connectionFailure(error, m_target));
    });
    m_connector->start();
}

void OutgoingConnection::connectUdp(const QHostAddress &address)
{
    m_handlers.progressed(StateConnecting);
    // The local wildcard must be of the peer's family, as an IPv4 socket cannot connect to an IPv6
    // address.
    const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QHostAddress(QHostAddress::AnyIPv6)
                                 : QHostAddress(QHostAddress::AnyIPv4);
    SystemError error;
    std::unique_ptr<QUdpSocket> socket = openUdpSocket(any, 0, error);
    if (!socket) {
        m_handlers.failed(connectionFailure(error, m_target));
        return;
    }
    socket->connectToHost(address, m_port);
    // Connecting a datagram socket to an address exchanges nothing with the peer, so the state can
    // be checked here without waiting for a signal.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        m_handlers.failed(qtFailure(socket->error(), socket->errorString(), m_target));
        return;
    }
    m_handlers.udpOpened(std::move(socket));
}

} // namespace pelorin
