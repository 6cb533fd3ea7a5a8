/*
 * Holds connection requests in a map by id until they are taken, turned away or closed. A Request
 * owns its TCP descriptor, and ownership moves by leaving -1 behind, so exactly one holder closes
 * it. take() passes that ownership to the caller, turnAway() passes it to TcpLinger, and whatever
 * is still in the map is closed by the Request destructor when the entry goes.
 */
#include "socket/parked_requests.h"

#include "socket/local_machine.h"
#include "socket/posix/native_socket.h"
#include "socket/tcp_linger.h"

#include <QPointer>

#include <utility>

namespace pelorin {

// The descriptor is a plain int, which a defaulted move would copy: with 12 in both objects, the
// destructor of the emptied one would close the socket under the new owner.
ParkedRequests::Request::Request(Request &&other) noexcept
    : udp(other.udp)
    , descriptor(std::exchange(other.descriptor, -1))
    , udpSocket(std::move(other.udpSocket))
    , peer(other.peer)
    , peerPort(other.peerPort)
    , firstDatagram(std::move(other.firstDatagram))
{}

ParkedRequests::Request
ParkedRequests::Request::tcp(int descriptor, const QHostAddress &peer, quint16 peerPort)
{
    Request request;
    request.descriptor = descriptor;
    request.peer = peer;
    request.peerPort = peerPort;
    return request;
}

ParkedRequests::Request
ParkedRequests::Request::datagram(const QHostAddress &peer, quint16 peerPort, QByteArray first)
{
    Request request;
    request.udp = true;
    request.peer = peer;
    request.peerPort = peerPort;
    request.firstDatagram = std::move(first);
    return request;
}

ParkedRequests::Request::~Request() { NativeSocket::close(descriptor); }

ParkedRequests::ParkedRequests(QObject *owner, TurnedAway turnedAway)
    : m_owner(owner)
    , m_turnedAway(std::move(turnedAway))
{}

int ParkedRequests::park(Request request)
{
    // Ids only count up and are not reused, so an old id cannot reach a newer request.
    const int id = m_nextId++;
    m_requests.emplace(id, std::move(request));
    return id;
}

// The pointer stays good while other requests come and go, as map entries do not move, but ends
// when this one is taken or the map is cleared.
ParkedRequests::Request *ParkedRequests::find(int id)
{
    const auto found = m_requests.find(id);
    return found == m_requests.end() ? nullptr : &found->second;
}

// Fields are moved one by one because move assignment is deleted. Pass an `out` that owns no
// descriptor: its old value is overwritten, not closed.
bool ParkedRequests::take(int id, Request &out)
{
    const auto found = m_requests.find(id);
    if (found == m_requests.end())
        return false;
    out.udp = found->second.udp;
    out.descriptor = std::exchange(found->second.descriptor, -1);
    out.udpSocket = std::move(found->second.udpSocket);
    out.peer = found->second.peer;
    out.peerPort = found->second.peerPort;
    out.firstDatagram = std::move(found->second.firstDatagram);
    m_requests.erase(found);
    return true;
}

void ParkedRequests::turnAwayAll()
{
    for (auto &[id, request] : m_requests) {
        if (!request.udp) {
            NativeTcp::Accepted connection;
            // Taken out of the entry first, otherwise clear() below would close the socket while
            // it is still being turned away.
            connection.descriptor = std::exchange(request.descriptor, -1);
            connection.peer = request.peer;
            connection.peerPort = request.peerPort;
            turnAway(connection);
        }
    }
    m_requests.clear();
}

void ParkedRequests::turnAway(const NativeTcp::Accepted &connection)
{
    const QHostAddress peer = LocalMachine::plainAddress(connection.peer);
    const quint16 port = connection.peerPort;
    // The callback holds copies and a guarded owner pointer, not `this`, so it can run after this
    // object has gone.
    TcpLinger::turnAway(
        connection.descriptor,
        [owner = QPointer<QObject>(m_owner), told = m_turnedAway, peer, port](qint64 dropped) {
            // Told from the event loop, never from inside the call that turned it away.
            if (owner)
                QMetaObject::invokeMethod(
                    owner, [told, peer, port, dropped] { told(peer, port, dropped); },
                    Qt::QueuedConnection);
        },
        m_owner);
}

void ParkedRequests::closeAll() { m_requests.clear(); }

} // namespace pelorin
