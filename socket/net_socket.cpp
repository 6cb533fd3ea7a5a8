#include "socket/net_socket.h"

#include "socket/host_resolver.h"
#include "socket/local_machine.h"
#include "socket/native_tcp.h"
#include "socket/receive_buffer.h"
#include "socket/socket_errors.h"
#include "socket/tcp_connector.h"
#include "socket/tcp_linger.h"
#include "socket/tcp_link.h"
#include "socket/tcp_listener.h"
#include "socket/udp_link.h"
#include "socket/udp_listener.h"
#include "socket/utf8_stream.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace pelorin {

namespace {

constexpr qsizetype MaxDatagram = 65507; // the most one IPv4 UDP datagram can carry
constexpr int MaxArrivalsPerTurn = 256;
constexpr qint64 MaxBytesPerTurn = 1 << 20;

const QString &errorSource()
{
    static const QString source = QStringLiteral("Pelorin socket");
    return source;
}

bool validPort(int port) { return port >= 0 && port <= 65535; }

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

std::unique_ptr<QUdpSocket> newUdpSocket()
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

} // namespace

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

NetSocket::NetSocket(QObject *parent)
    : NetSocket(std::make_unique<SystemResolver>(), parent)
{}

NetSocket::NetSocket(std::unique_ptr<HostResolver> resolver, QObject *parent)
    : SocketComponent(parent)
    , d(std::make_unique<Private>(this, std::move(resolver)))
{}

NetSocket::~NetSocket()
{
    // At exit nothing lingers: what is still unsent goes with the program.
    d->closeEndpoint();
    d->parked.clear();
}

QString NetSocket::LocalHostName() const { return LocalMachine::hostName(); }
QString NetSocket::LocalIP() const { return LocalMachine::firstIPv4Address(); }

int NetSocket::LocalPort() const
{
    if (d->tcpListener)
        return d->tcpListener->serverPort();
    if (d->tcp && d->tcp->descriptor() >= 0)
        return NativeTcp::localPort(d->tcp->descriptor());
    if (d->udp)
        return d->udp->localPort();
    if (d->udpListener)
        return d->udpListener->localPort();
    if (d->bound)
        return d->bound->localPort();
    return d->localPort;
}

CallResult NetSocket::SetLocalPort(int port)
{
    if (!validPort(port))
        return portOutOfRange(port);
    d->localPort = port;
    return CallResult::success();
}

int NetSocket::SocketHandle() const
{
    if (d->tcpListener)
        return int(d->tcpListener->socketDescriptor());
    if (d->tcp && d->tcp->descriptor() >= 0)
        return d->tcp->descriptor();
    if (d->connector && d->connector->descriptor() >= 0)
        return d->connector->descriptor();
    if (d->udp)
        return d->udp->descriptor();
    if (d->udpListener && d->udpListener->descriptor() >= 0)
        return d->udpListener->descriptor();
    if (d->bound)
        return int(d->bound->socketDescriptor());
    return -1;
}

short NetSocket::State() const { return d->state; }
QString NetSocket::RemoteHost() const { return d->remoteHost; }

CallResult NetSocket::SetRemoteHost(const QString &host)
{
    d->remoteHost = host;
    return CallResult::success();
}

int NetSocket::RemotePort() const { return d->remotePort; }

CallResult NetSocket::SetRemotePort(int port)
{
    if (!validPort(port))
        return portOutOfRange(port);
    d->remotePort = port;
    return CallResult::success();
}

QString NetSocket::RemoteHostIP() const { return d->remoteHostIP; }
int NetSocket::Protocol() const { return d->protocol; }

CallResult NetSocket::SetProtocol(int protocol)
{
    if (protocol != ProtocolTcp && protocol != ProtocolUdp)
        return CallResult::failure(
            SocketError::InvalidProtocol,
            QStringLiteral("Protocol %1 is neither 0 (TCP) nor 1 (UDP)").arg(protocol));
    d->protocol = protocol;
    return CallResult::success();
}

CallResult NetSocket::Bind(int localPort, const QString &localIP)
{
    if (!validPort(localPort))
        return portOutOfRange(localPort);
    if (CallResult closed = d->mustBeClosed(); !closed.ok())
        return closed;
    const QString text = localIP.trimmed();
    const QHostAddress address = text.isEmpty() ? QHostAddress(QHostAddress::Any)
                                                : QHostAddress(text);
    if (address.isNull())
        return CallResult::failure(SocketError::InvalidAddress,
                                   QStringLiteral("\"%1\" is not an IP address").arg(localIP));
    d->parked.clear();
    std::unique_ptr<QAbstractSocket> socket;
    if (d->protocol == ProtocolTcp)
        socket = std::make_unique<QTcpSocket>();
    else
        socket = newUdpSocket();
    socket->setProxy(QNetworkProxy::NoProxy);
    const auto mode = d->protocol == ProtocolUdp ? QAbstractSocket::DontShareAddress
                                                 : QAbstractSocket::DefaultForPlatform;
    if (!socket->bind(address, quint16(localPort), mode))
        return bindFailure(systemCode(socket->error(), socket->errorString()), address.toString(),
                           localPort)
            .result();
    ++d->generation;
    d->localPort = localPort;
    d->bound = std::move(socket);
    d->setState(StateOpen);
    return CallResult::success();
}

CallResult NetSocket::Connect(const QString &remoteHost, int remotePort)
{
    if (!validPort(remotePort))
        return portOutOfRange(remotePort);
    if (remotePort == 0)
        return CallResult::failure(SocketError::PortOutOfRange,
                                   QStringLiteral("Port 0 cannot be connected to"));
    const QString host = remoteHost.trimmed();
    if (host.isEmpty())
        return CallResult::failure(SocketError::EmptyHost,
                                   QStringLiteral("No remote host was given"));
    if (CallResult closed = d->mustBeClosed(); !closed.ok())
        return closed;

    // A literal never goes to the resolver, which would try a reverse lookup.
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    if (address.isNull() && d->resolver->waiting() >= d->resolver->maxWaiting)
        return tooManyLookups(d->resolver->waiting()).result();

    d->parked.clear();
    ++d->generation;
    d->remoteHost = remoteHost;
    d->remotePort = remotePort;
    d->target = hostPort(host, remotePort);
    d->setState(StateResolvingHost);
    if (!address.isNull())
        d->post([this, address] { d->resolved({address}); });
    else
        d->startLookup(host);
    return CallResult::success();
}

CallResult NetSocket::Listen()
{
    if (CallResult closed = d->mustBeClosed(); !closed.ok())
        return closed;
    d->parked.clear();
    const int port = d->localPort;
    const QString all = QStringLiteral("all addresses");
    if (d->protocol == ProtocolTcp) {
        Piece<TcpListener> listener(new TcpListener(this));
        listener->setProxy(QNetworkProxy::NoProxy);
        if (!listener->listen(QHostAddress::Any, quint16(port)))
            return bindFailure(systemCode(listener->serverError(), listener->errorString()), all,
                               port)
                .result();
        ++d->generation;
        connect(listener.get(), &TcpListener::incoming, this, [this](int descriptor) {
            Parked request;
            request.descriptor = descriptor;
            request.peer = NativeTcp::peerAddress(descriptor, &request.peerPort);
            d->park(std::move(request));
        });
        d->tcpListener = std::move(listener);
    } else {
        std::unique_ptr<QUdpSocket> socket = newUdpSocket();
        if (!socket->bind(QHostAddress::Any, quint16(port), QAbstractSocket::DontShareAddress))
            return bindFailure(systemCode(socket->error(), socket->errorString()), all, port)
                .result();
        ++d->generation;
        d->udpListener.reset(new UdpListener(std::move(socket), this));
        connect(d->udpListener.get(), &UdpListener::request, this,
                [this](const QHostAddress &peer, quint16 peerPort, const QByteArray &datagram) {
                    Parked request;
                    request.udp = true;
                    request.peer = peer;
                    request.peerPort = peerPort;
                    request.firstDatagram = datagram;
                    d->park(std::move(request));
                });
        d->udpRequestId = 0;
    }
    d->setState(StateListening);
    return CallResult::success();
}

CallResult NetSocket::Accept(int &requestId)
{
    auto found = d->parked.find(requestId);
    if (found == d->parked.end())
        return CallResult::failure(
            SocketError::UnknownRequest,
            QStringLiteral("There is no connection request %1").arg(requestId));
    Parked request = std::move(found->second);
    d->parked.erase(found);
    if (request.udp && !request.udpSocket && d->udpListener && d->udpRequestId == requestId)
        request.udpSocket = d->udpListener->takeSocket();
    d->closeEndpoint();
    d->parked.clear(); // the requests not taken: nothing may leak

    const QHostAddress peer = LocalMachine::plainAddress(request.peer);
    d->target = hostPort(peer.toString(), request.peerPort);
    d->remoteHostIP = peer.toString();

    if (request.udp) {
        if (!request.udpSocket)
            return CallResult::failure(
                SocketError::UnknownRequest,
                QStringLiteral("Connection request %1 is gone").arg(requestId));
        std::unique_ptr<QUdpSocket> socket = std::move(request.udpSocket);
        socket->connectToHost(request.peer, request.peerPort);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            const Failure f = qtFailure(socket->error(), socket->errorString(), d->target);
            d->setState(StateError);
            return f.result();
        }
        d->takeUdp(std::move(socket));
        d->setState(StateConnected);
        d->buffer.appendDatagram(request.firstDatagram);
        d->scheduleArrival();
        d->post([this] { d->udp->read(); });
        return CallResult::success();
    }

    d->takeTcp(std::exchange(request.descriptor, -1));
    d->setState(StateConnected);
    // What the peer sent while parked, and its leaving, are handled from the event loop.
    d->post([this] { d->tcp->read(); });
    return CallResult::success();
}

CallResult NetSocket::Close()
{
    d->closeEndpoint();
    return CallResult::success();
}

CallResult NetSocket::SendData(const QString &data)
{
    const bool connected = d->state == StateConnected || d->state == StateClosing;
    if (connected && d->tcp && d->tcp->canSend()) {
        QByteArray bytes = Utf8Stream::encode(data);
        if (d->tcp->queued() + bytes.size() > MaxQueuedBytes)
            return sendQueueFull(d->tcp->queued(), bytes.size(), MaxQueuedBytes).result();
        if (const int error = d->tcp->send(std::move(bytes))) {
            // The connection has ended: reported here, once, as it would have been a moment
            // later.
            d->setState(StateClosing);
            return connectionFailure(error, d->target).result();
        }
        return CallResult::success();
    }
    if (d->state == StateConnected && d->udp) {
        const QByteArray bytes = Utf8Stream::encode(data);
        if (bytes.size() > MaxDatagram)
            return datagramTooLarge(bytes.size(), MaxDatagram).result();
        if (d->udp->send(bytes) < 0)
            return qtFailure(d->udp->error(), d->udp->errorString(), d->target).result();
        return CallResult::success();
    }
    return notConnected(d->state).result();
}

CallResult NetSocket::GetData(QString &data)
{
    d->buffer.take(data);
    // Reading may have stopped while the buffer was full; the kernel held the rest back.
    if (d->tcp && d->state == StateConnected)
        d->tcp->read();
    else if (d->udp && d->state == StateConnected)
        d->udp->read();
    d->scheduleArrival();
    return CallResult::success();
}

} // namespace pelorin
