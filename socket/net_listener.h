#pragma once

#include "socket/deferred_delete.h"
#include "socket/parked_requests.h"
#include "socket/socket_component.h"
#include "socket/socket_errors.h"
#include "socket/tcp_listener.h"

#include <functional>
#include <memory>

class QObject;

namespace pelorin {

class UdpListener;

// The listening side of the socket component: the TCP or the UDP listener on the local port, and
// the connection requests they raise, parked under ids 1, 2, 3 ... until Accept takes one over or
// they are turned away. It sets no state and raises no event itself: it tells its owner, which
// posts them. A UDP listener's one request keeps the listener's socket, so that Accept after
// Close still takes the peer over with what it sent after its first datagram.
class NetListener
{
public:
    struct Handlers
    {
        // Request `id` is parked and waits for Accept.
        std::function<void(int id)> requested;
        // Taking a TCP connection failed; the listener goes on and tries again by itself.
        std::function<void(const Failure &failure)> acceptFailed;
        // A TCP request that was never accepted has been closed (from the event loop).
        std::function<void(const Failure &notice)> turnedAway;
    };

    // The listeners and the connections being turned away are children of `owner`; `accept`
    // takes each TCP connection from the listener's queue.
    NetListener(QObject *owner, TcpListener::AcceptCall accept, Handlers handlers);
    ~NetListener();

    // Listens on every address on `port` (0: one the system picks). The caller has closed
    // whatever was open before.
    CallResult listenTcp(int port);
    CallResult listenUdp(int port);

    // A listener is open.
    bool isOpen() const;
    // The open listener's socket, -1 if it has none.
    int descriptor() const;
    // The port the open listener is bound to.
    int localPort() const;

    // Closes the listener, its port free again. Connections that were still in its queue are
    // turned away; a UDP request keeps the listener's socket. Parked requests stay.
    void close();
    // Takes request `id` out, ready for its connection to be taken over; false if there is none.
    bool take(int id, ParkedRequests::Request &out);
    // Turns every parked request away.
    void turnAwayAll();
    // Closes every parked request, turning none away (the component is going).
    void closeAll();

private:
    void park(ParkedRequests::Request request);

    QObject *const m_owner;
    const TcpListener::AcceptCall m_accept;
    Handlers m_handlers;
    Piece<TcpListener> m_tcp;
    Piece<UdpListener> m_udp;
    ParkedRequests m_parked;
    int m_udpRequestId = 0; // the request the open UDP listener raised, 0 if none
};

} // namespace pelorin
