#pragma once

#include "socket/posix/native_tcp.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <functional>
#include <map>
#include <memory>

class QObject;

namespace pelorin {

// The connection requests a listener raised that wait for Accept, under ids 1, 2, 3 ... for the
// component's life. A TCP request that is not taken is turned away: the peer gets our end, what
// it sent meanwhile is read and dropped, and the owner is told who it was.
class ParkedRequests
{
public:
    struct Request
    {
        bool udp = false;
        int descriptor = -1;                   // TCP
        std::unique_ptr<QUdpSocket> udpSocket; // UDP, once the listener that raised it has closed
        QHostAddress peer;
        quint16 peerPort = 0;
        QByteArray firstDatagram; // UDP

        static Request tcp(int descriptor, const QHostAddress &peer, quint16 peerPort);
        static Request datagram(const QHostAddress &peer, quint16 peerPort, QByteArray first);

        Request() = default;
        Request(Request &&other) noexcept;
        Request &operator=(Request &&) = delete;
        ~Request();
    };

    // Called, from the event loop, with the peer (as the user knows its address) and the bytes
    // it sent that were dropped, once a turned-away connection is closed.
    using TurnedAway = std::function<void(const QHostAddress &peer, quint16 port, qint64 dropped)>;

    // The connections being turned away are children of `owner`.
    ParkedRequests(QObject *owner, TurnedAway turnedAway);

    // Parks `request` under the next id, which is returned.
    int park(Request request);
    // The request `id`, or null.
    Request *find(int id);
    // Takes request `id` out; false if there is none.
    bool take(int id, Request &out);
    // Turns every request away.
    void turnAwayAll();
    // Turns away a TCP connection that was never parked.
    void turnAway(const NativeTcp::Accepted &connection);
    // Closes every request at once, turning none away (the component is going).
    void closeAll();

private:
    QObject *m_owner;
    TurnedAway m_turnedAway;
    std::map<int, Request> m_requests;
    int m_nextId = 1;
};

} // namespace pelorin
