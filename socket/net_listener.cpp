/*
 * Listens on TCP or UDP and turns what comes in into parked requests, each announced to the
 * handlers by its id. Both kinds meet in park(), and take() later hands a request over by that id.
 * A TCP request brings its own descriptor, while a UDP request relies on the listener's socket,
 * which is passed on when the request is taken or the listener closes.
 */
#include "socket/net_listener.h"

#include "socket/posix/native_tcp.h"
#include "socket/udp_listener.h"
#include "socket/udp_socket.h"

#include <QObject>

namespace pelorin {

// `told` is copied from m_handlers because the parameter has been moved from by then; m_handlers
// must therefore be declared before m_parked.
NetListener::NetListener(QObject *owner, TcpListener::AcceptCall accept, Handlers handlers)
    : m_owner(owner)
    , m_accept(std::move(accept))
    , m_handlers(std::move(handlers))
    , m_parked(
          owner,
          [told = m_handlers.turnedAway](const QHostAddress &peer, quint16 port, qint64 dropped) {
              told(peerTurnedAway(hostPort(peer.toString(), port), dropped));
          })
{}

NetListener::~NetListener() = default;

CallResult NetListener::listenTcp(int port)
{
    // The cast keeps the low 16 bits, so the port must already lie within 0 to 65535.
    const NativeTcp::Opened opened = NativeTcp::listen(quint16(port));
    if (opened.descriptor < 0)
        return bindFailure(opened.error, QStringLiteral("all addresses"), port).result();
    m_tcp.reset(new TcpListener(opened.descriptor, m_accept, m_owner));
    QObject::connect(m_tcp.get(), &TcpListener::incoming, m_owner,
                     [this](int descriptor, const QHostAddress &peer, quint16 peerPort) {
                         park(ParkedRequests::Request::tcp(descriptor, peer, peerPort));
                     });
    QObject::connect(m_tcp.get(), &TcpListener::failed, m_owner, [this](const SystemError &error) {
        m_handlers.acceptFailed(acceptFailure(error, m_tcp->port()));
    });
    return CallResult::success();
}

CallResult NetListener::listenUdp(int port)
{
    SystemError error;
    std::unique_ptr<QUdpSocket> socket = openUdpSocket(QHostAddress::Any, quint16(port), error);
    if (!socket)
        return bindFailure(error, QStringLiteral("all addresses"), port).result();
    m_udp.reset(new UdpListener(std::move(socket), m_owner));
    QObject::connect(m_udp.get(), &UdpListener::request, m_owner,
                     [this](const QHostAddress &peer, quint16 from, const QByteArray &first) {
                         park(ParkedRequests::Request::datagram(peer, from, first));
                     });
    // No request belongs to the new socket yet, and an id left from an earlier listener must not
    // claim it.
    m_udpRequestId = 0;
    return CallResult::success();
}

bool NetListener::isOpen() const { return m_tcp || m_udp; }

int NetListener::descriptor() const
{
    if (m_tcp)
        return m_tcp->descriptor();
    if (m_udp)
        return m_udp->descriptor();
    return -1;
}

int NetListener::localPort() const
{
    if (m_tcp)
        return m_tcp->port();
    if (m_udp)
        return m_udp->localPort();
    return 0;
}

void NetListener::close()
{
    if (m_tcp) {
        // Peers still in the listener's queue are told they are turned away, not reset.
        for (const NativeTcp::Accepted &waiting : m_tcp->close())
            m_parked.turnAway(waiting);
    }
    m_tcp.reset();
    if (m_udp) {
        // A datagram request still parked gets the socket before the listener goes, so it can be
        // taken after the close.
        if (ParkedRequests::Request *request = m_parked.find(m_udpRequestId))
            request->udpSocket = m_udp->takeSocket();
        m_udp->close();
        m_udp.reset();
    }
    m_udpRequestId = 0;
}

bool NetListener::take(int id, ParkedRequests::Request &out)
{
    if (!m_parked.take(id, out))
        return false;
    // A request that received its socket in close() keeps it. The id must match so that an older
    // request does not walk off with the socket of a newer listener.
    if (out.udp && !out.udpSocket && m_udp && m_udpRequestId == id)
        out.udpSocket = m_udp->takeSocket();
    return true;
}

void NetListener::turnAwayAll() { m_parked.turnAwayAll(); }

void NetListener::closeAll() { m_parked.closeAll(); }

void NetListener::park(ParkedRequests::Request request)
{
    // Read before the move below, after which the request's contents can no longer be relied on.
    const bool isUdp = request.udp;
    const int id = m_parked.park(std::move(request));
    // The id is stored before the handler is told, since a handler that calls take() at once needs
    // it to get the socket.
    if (isUdp)
        m_udpRequestId = id;
    m_handlers.requested(id);
}

} // namespace pelorin
