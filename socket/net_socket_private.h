#pragma once

// The inside of NetSocket: its state, its pieces and the events it posts. Only net_socket.cpp
// includes this.

#include "socket/host_resolver.h"
#include "socket/local_machine.h"
#include "socket/net_socket.h"
#include "socket/posix/native_tcp.h"
#include "socket/receive_buffer.h"
#include "socket/socket_errors.h"
#include "socket/tcp_connector.h"
#include "socket/tcp_linger.h"
#include "socket/tcp_link.h"
#include "socket/tcp_listener.h"
#include "socket/udp_link.h"
#include "socket/udp_listener.h"
#include "text/utf8_stream.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace pelorin {

inline constexpr qsizetype MaxDatagram = 65507; // the most one IPv4 UDP datagram can carry
inline constexpr int MaxArrivalsPerTurn = 256;
inline constexpr qint64 MaxBytesPerTurn = 1 << 20;

inline const QString &errorSource()
{
    static const QString source = QStringLiteral("Pelorin socket");
    return source;
}

inline bool validPort(int port) { return port >= 0 && port <= 65535; }

// Pieces are never deleted at once: the component may be inside one of their signals. They are
// the component's children, so that none outlives it.
struct Later
{
    void operator()(QObject *object) const
    {
        object->disconnect();
        object->deleteLater();
    }
};
template<class T> using Piece = std::unique_ptr<T, Later>;

inline std::unique_ptr<QUdpSocket> newUdpSocket()
{
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
}

// A connection request waiting for Accept.
struct Parked
{
    int descriptor = -1;                   // TCP
    std::unique_ptr<QUdpSocket> udpSocket; // UDP, once the listener that raised it has closed
    bool udp = false;
    QHostAddress peer;
    quint16 peerPort = 0;
    QByteArray firstDatagram;

    Parked() = default;
    Parked(Parked &&other) noexcept
        : descriptor(std::exchange(other.descriptor, -1))
        , udpSocket(std::move(other.udpSocket))
        , udp(other.udp)
        , peer(other.peer)
        , peerPort(other.peerPort)
        , firstDatagram(std::move(other.firstDatagram))
    {}
    Parked &operator=(Parked &&) = delete;
    ~Parked() { NativeTcp::closeNow(descriptor); }
};

struct NetSocket::Private
{
    Private(NetSocket *owner, std::unique_ptr<HostResolver> lookups)
        : q(owner)
        , resolver(std::move(lookups))
    {
        lookupTimer.setSingleShot(true);
    }

    NetSocket *const q;
    std::unique_ptr<HostResolver> resolver;

    // Settings
    int protocol = ProtocolTcp;
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;

    short state = StateClosed;
    quint64 generation = 0; // bumped whenever the endpoint closes or opens anew
    QString remoteHostIP;
    QString target; // "host port n", for descriptions

    // At most one of these is open at a time.
    std::unique_ptr<QAbstractSocket> bound;
    Piece<TcpListener> tcpListener;
    Piece<UdpListener> udpListener;
    Piece<TcpConnector> connector;
    Piece<TcpLink> tcp;
    Piece<UdpLink> udp;
    bool outgoing = false; // the connection is ours, not an accepted one
    int lookup = 0;
    QTimer lookupTimer;

    ReceiveBuffer buffer;
    bool delivering = false;    // inside deliverArrivals()
    bool arrivalPosted = false; // a deliverArrivals() is on its way

    std::map<int, Parked> parked;
    int nextRequestId = 1;
    int udpRequestId = 0; // the request the open UDP listener raised, 0 if none

    // The one place the state changes.
    void setState(short next) { state = next; }

    // ---- Events

    // Delivers `event` from the event loop, unless the endpoint was closed or reopened meanwhile.
    void post(std::function<void()> event)
    {
        QMetaObject::invokeMethod(
            q,
            [this, posted = generation, event = std::move(event)] {
                if (posted == generation)
                    event();
            },
            Qt::QueuedConnection);
    }

    void emitError(const Failure &f)
    {
        bool cancelDisplay = true;
        emit q->Error(f.number, f.description, f.scode, errorSource(), QString(), 0,
                      &cancelDisplay);
    }

    void postError(const Failure &f)
    {
        post([this, f] { emitError(f); });
    }

    void scheduleArrival()
    {
        if (delivering || !buffer.announce())
            return;
        postArrivals();
    }

    void postArrivals()
    {
        arrivalPosted = true;
        post([this] { deliverArrivals(); });
    }

    // Arrivals that are ready one after the other (datagrams, or a stream the logic keeps
    // taking) go out in one turn of the event loop, each after the handler of the one before
    // has returned, up to a bound that keeps the loop responsive.
    void deliverArrivals()
    {
        arrivalPosted = false;
        delivering = true;
        int count = 0;
        qint64 delivered = 0;
        do {
            const qint64 bytes = buffer.nextBytes();
            delivered += bytes;
            emit q->DataArrival(int(qMin<qint64>(bytes, std::numeric_limits<int>::max())));
        } while (++count < MaxArrivalsPerTurn && delivered < MaxBytesPerTurn && buffer.announce());
        delivering = false;
        if ((count == MaxArrivalsPerTurn || delivered >= MaxBytesPerTurn) && buffer.announce())
            postArrivals();
    }

    // ---- Closing

    void closeEndpoint()
    {
        ++generation;
        if (lookup)
            resolver->cancel(std::exchange(lookup, 0));
        lookupTimer.stop();
        connector.reset();
        if (tcp) {
            SendQueue unsent;
            const int descriptor = tcp->releaseDescriptor(unsent);
            // What was sent still reaches a peer that reads.
            TcpLinger::close(descriptor, std::move(unsent), q);
            tcp.reset();
        }
        udp.reset();
        bound.reset();
        if (tcpListener)
            tcpListener->close();
        tcpListener.reset();
        if (udpListener) {
            auto request = parked.find(udpRequestId);
            if (request != parked.end())
                request->second.udpSocket = udpListener->takeSocket();
            udpListener.reset();
        }
        udpRequestId = 0;
        buffer.clear();
        arrivalPosted = false;
        outgoing = false;
        setState(StateClosed);
    }

    CallResult mustBeClosed() const
    {
        if (state == StateClosed)
            return CallResult::success();
        return CallResult::failure(
            SocketError::WrongState,
            QStringLiteral("The socket is %1; close it first").arg(stateString(state)));
    }

    // ---- Connections

    // The connection is over: the peer ended it (`error` 0) or reset it. The state and any
    // error follow the last data, so that whoever reopens the endpoint once the connection is
    // seen to be over has had all of it.
    void connectionEnded(int error)
    {
        std::optional<Failure> failure;
        if (error)
            failure = connectionFailure(error, target);
        else if (outgoing)
            failure = peerClosed(target); // else the listener opens again, as after any close
        scheduleArrival();
        post([this, failure] { endConnection(failure); });
    }

    void endConnection(const std::optional<Failure> &failure)
    {
        if (arrivalPosted) { // data still on its way to the logic goes first
            post([this, failure] { endConnection(failure); });
            return;
        }
        setState(StateClosing);
        if (failure)
            emitError(*failure);
    }

    void takeTcp(int descriptor)
    {
        tcp.reset(new TcpLink(descriptor, buffer, q));
        QObject::connect(tcp.get(), &TcpLink::received, q, [this] { scheduleArrival(); });
        QObject::connect(tcp.get(), &TcpLink::ended, q,
                         [this](int error) { connectionEnded(error); });
    }

    void takeUdp(std::unique_ptr<QUdpSocket> socket)
    {
        udp.reset(new UdpLink(std::move(socket), buffer, q));
        QObject::connect(udp.get(), &UdpLink::received, q, [this] { scheduleArrival(); });
        QObject::connect(udp.get(), &UdpLink::failed, q,
                         [this](QAbstractSocket::SocketError error, const QString &text) {
                             postError(qtFailure(error, text, target));
                         });
    }

    void failToOpen(const Failure &f)
    {
        connector.reset();
        udp.reset();
        setState(StateError);
        postError(f);
    }

    void resolved(const QList<QHostAddress> &addresses)
    {
        lookup = 0;
        lookupTimer.stop();
        if (addresses.isEmpty()) {
            failToOpen(lookupFailed(remoteHost.trimmed()));
            return;
        }
        setState(StateHostResolved);
        outgoing = true;
        if (protocol == ProtocolUdp) {
            connectUdp(addresses.constFirst());
            return;
        }
        setState(StateConnecting);
        connector.reset(new TcpConnector(addresses, quint16(remotePort), q));
        QObject::connect(connector.get(), &TcpConnector::connected, q,
                         [this](int descriptor, const QHostAddress &address) {
                             connector.reset();
                             takeTcp(descriptor);
                             remoteHostIP = LocalMachine::plainAddress(address).toString();
                             setState(StateConnected);
                             post([this] { emit q->SocketComponent::Connect(); });
                         });
        QObject::connect(connector.get(), &TcpConnector::failed, q,
                         [this](int error) { failToOpen(connectionFailure(error, target)); });
        connector->start();
    }

    void connectUdp(const QHostAddress &address)
    {
        setState(StateConnecting);
        std::unique_ptr<QUdpSocket> socket = newUdpSocket();
        const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QHostAddress(QHostAddress::AnyIPv6)
                                     : QHostAddress(QHostAddress::AnyIPv4);
        if (socket->bind(any, 0, QAbstractSocket::DontShareAddress))
            socket->connectToHost(address, quint16(remotePort));
        if (socket->state() != QAbstractSocket::ConnectedState) {
            failToOpen(qtFailure(socket->error(), socket->errorString(), target));
            return;
        }
        remoteHostIP = LocalMachine::plainAddress(socket->peerAddress()).toString();
        takeUdp(std::move(socket));
        setState(StateConnected);
        post([this] { emit q->SocketComponent::Connect(); });
    }

    void startLookup(const QString &host)
    {
        lookup = resolver->lookup(host, [this, posted = generation](const QList<QHostAddress> &a) {
            if (posted == generation)
                resolved(a);
        });
        QObject::disconnect(&lookupTimer, nullptr, q, nullptr);
        QObject::connect(&lookupTimer, &QTimer::timeout, q, [this, host] {
            resolver->cancel(std::exchange(lookup, 0));
            setState(StateError);
            emitError(lookupTimedOut(host, (resolver->timeLimitMs + 999) / 1000));
        });
        lookupTimer.start(resolver->timeLimitMs);
    }

    // ---- Listening

    void park(Parked request)
    {
        const int id = nextRequestId++;
        if (request.udp)
            udpRequestId = id;
        parked.emplace(id, std::move(request));
        post([this, id] { emit q->ConnectionRequest(id); });
    }
};

} // namespace pelorin
