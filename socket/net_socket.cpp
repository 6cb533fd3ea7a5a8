#include "socket/net_socket.h"

#include "socket/deferred_delete.h"
#include "socket/event_queue.h"
#include "socket/host_resolver.h"
#include "socket/local_machine.h"
#include "socket/net_listener.h"
#include "socket/outgoing_connection.h"
#include "socket/posix/native_socket.h"
#include "socket/receive_buffer.h"
#include "socket/socket_errors.h"
#include "socket/tcp_linger.h"
#include "socket/tcp_link.h"
#include "socket/udp_link.h"
#include "socket/wire_text.h"
#include "text/escape_text.h"

#include <optional>

namespace pelorin {

namespace {

constexpr qsizetype MaxDatagram = 65507; // the most one IPv4 UDP datagram can carry

const QString &errorSource()
{
    static const QString source = QStringLiteral("Pelorin socket");
    return source;
}

bool validPort(int port) { return port >= 0 && port <= 65535; }

} // namespace

struct NetSocket::Private
{
    Private(NetSocket *owner,
            std::unique_ptr<HostResolver> lookups,
            TcpListener::AcceptCall acceptCall)
        : q(owner)
        , resolver(std::move(lookups))
        , listener(owner, std::move(acceptCall), listenerHandlers())
    {}

    NetSocket *const q;
    std::unique_ptr<HostResolver> resolver;

    // Settings
    int protocol = ProtocolTcp;
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;

    short state = StateClosed;
    QString remoteHostIP;
    QString target; // "host port n", for descriptions

    // At most one of these is open at a time.
    int bound = -1; // Bind's socket
    NetListener listener;
    Piece<OutgoingConnection> opening;
    Piece<TcpLink> tcp;
    Piece<UdpLink> udp;
    bool outgoing = false; // the connection is ours, not an accepted one

    ReceiveBuffer buffer;
    EventQueue events{q, buffer, [this](int bytes) {
                          emit q->DataArrival(bytes);
                      }};

    // The one place the state changes.
    void setState(short next) { state = next; }

    // ---- Events

    void post(std::function<void()> event) { events.post(std::move(event)); }
    void scheduleArrival() { events.scheduleArrival(); }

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

    // ---- Closing

    // Every socket of the endpoint is closed by the time this returns (a connection still
    // sending lingers on its own), so that its port is free and no descriptor is left behind.
    void closeEndpoint()
    {
        events.renew();
        stopOpening();
        if (tcp) {
            SendQueue unsent;
            const int descriptor = tcp->releaseDescriptor(unsent);
            // What was sent still reaches a peer that reads; what a peer never took is told.
            TcpLinger::close(descriptor, std::move(unsent), q,
                             [q = q, where = target](const SystemError &error, qint64 lost) {
                                 const Failure f = withUnsent(connectionFailure(error, where),
                                                              lost);
                                 emit q->Notice(f.number, f.description);
                             });
            tcp.reset();
        }
        if (udp)
            udp->close();
        udp.reset();
        NativeSocket::close(bound);
        listener.close();
        buffer.clear();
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

    // The connection is over: the peer ended it (no `failure`), reset it, or its port is closed
    // (UDP). The state and any error follow the last data, so that whoever reopens the endpoint
    // once the connection is seen to be over has had all of it.
    void connectionOver(const std::optional<Failure> &failure)
    {
        scheduleArrival();
        post([this, failure] { endConnection(failure); });
    }

    void tcpEnded(const SystemError &error)
    {
        if (error.failed())
            connectionOver(withUnsent(connectionFailure(error, target), tcp->unsent()));
        else if (outgoing)
            connectionOver(peerClosed(target));
        else
            connectionOver(std::nullopt); // the listener opens again, as after any close
    }

    void endConnection(const std::optional<Failure> &failure)
    {
        if (events.arrivalPosted()) { // data still on its way to the logic goes first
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
                         [this](const SystemError &error) { tcpEnded(error); });
    }

    void takeUdp(std::unique_ptr<QUdpSocket> socket)
    {
        udp.reset(new UdpLink(std::move(socket), buffer, q));
        QObject::connect(udp.get(), &UdpLink::received, q, [this] { scheduleArrival(); });
        QObject::connect(udp.get(), &UdpLink::failed, q,
                         [this](QAbstractSocket::SocketError error, const QString &text) {
                             udpFailed(qtFailure(error, text, target));
                         });
    }

    // A datagram we sent was refused (the peer's port is closed). Our own peer may come up
    // later: the socket stays as it is. An accepted peer has gone: its connection ends, and
    // the listener opens again, as after a TCP peer's close.
    void udpFailed(const Failure &f)
    {
        if (outgoing || state != StateConnected) {
            postError(f);
            return;
        }
        udp->close();
        connectionOver(f);
    }

    void stopOpening()
    {
        if (opening)
            opening->abort();
        opening.reset();
    }

    void failToOpen(const Failure &f)
    {
        stopOpening();
        if (udp)
            udp->close();
        udp.reset();
        setState(StateError);
        postError(f);
    }

    void open(const QString &host, const QHostAddress &literal)
    {
        OutgoingConnection::Handlers handlers;
        handlers.progressed = [this](short next) {
            outgoing = true;
            setState(next);
        };
        handlers.tcpOpened = [this](int descriptor, const QHostAddress &address) {
            stopOpening();
            takeTcp(descriptor);
            connected(address);
        };
        handlers.udpOpened = [this](std::unique_ptr<QUdpSocket> socket) {
            stopOpening();
            const QHostAddress address = socket->peerAddress();
            takeUdp(std::move(socket));
            connected(address);
        };
        handlers.failed = [this](const Failure &f) {
            failToOpen(f);
        };
        opening.reset(new OutgoingConnection(*resolver, std::move(handlers), q));
        opening->open(protocol == ProtocolUdp, host, literal, quint16(remotePort));
    }

    void connected(const QHostAddress &address)
    {
        remoteHostIP = LocalMachine::plainAddress(address).toString();
        setState(StateConnected);
        post([this] { emit q->SocketComponent::Connect(); });
    }

    // ---- Listening

    NetListener::Handlers listenerHandlers()
    {
        NetListener::Handlers handlers;
        handlers.requested = [this](int id) {
            post([this, id] { emit q->ConnectionRequest(id); });
        };
        // Told, and the listener goes on: the window stays started.
        handlers.acceptFailed = [this](const Failure &f) {
            postError(f);
        };
        handlers.turnedAway = [this](const Failure &f) {
            emit q->Notice(f.number, f.description);
        };
        return handlers;
    }
};

NetSocket::NetSocket(QObject *parent)
    : NetSocket(std::make_unique<SystemResolver>(), NativeTcp::accept, parent)
{}

NetSocket::NetSocket(std::unique_ptr<HostResolver> resolver,
                     TcpListener::AcceptCall accept,
                     QObject *parent)
    : SocketComponent(parent)
    , d(std::make_unique<Private>(this, std::move(resolver), std::move(accept)))
{}

NetSocket::~NetSocket()
{
    // At exit nothing lingers: what is still unsent goes with the program.
    d->closeEndpoint();
    d->listener.closeAll();
}

QString NetSocket::LocalHostName() const { return LocalMachine::hostName(); }
QString NetSocket::LocalIP() const { return LocalMachine::firstIPv4Address(); }

int NetSocket::LocalPort() const
{
    if (d->listener.isOpen())
        return d->listener.localPort();
    if (d->tcp && d->tcp->descriptor() >= 0)
        return NativeSocket::localPort(d->tcp->descriptor());
    if (d->udp)
        return d->udp->localPort();
    if (d->bound >= 0)
        return NativeSocket::localPort(d->bound);
    return d->localPort;
}

CallResult NetSocket::SetLocalPort(int port)
{
    if (!validPort(port))
        return portOutOfRange(port);
    // Only stored: a listener already open keeps its port, and the next Listen uses the new one.
    d->localPort = port;
    return CallResult::success();
}

int NetSocket::SocketHandle() const
{
    if (d->listener.descriptor() >= 0)
        return d->listener.descriptor();
    if (d->tcp && d->tcp->descriptor() >= 0)
        return d->tcp->descriptor();
    if (d->opening && d->opening->descriptor() >= 0)
        return d->opening->descriptor();
    if (d->udp && d->udp->descriptor() >= 0)
        return d->udp->descriptor();
    return d->bound;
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
    // Read by the next Bind or Listen. An open link is not affected, since SendData goes by the
    // link that exists and not by this setting.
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
    d->listener.turnAwayAll();
    const auto transport = d->protocol == ProtocolTcp ? NativeSocket::Transport::Tcp
                                                      : NativeSocket::Transport::Udp;
    const NativeSocket::Opened opened = NativeSocket::bound(transport, address, quint16(localPort));
    if (opened.descriptor < 0)
        return bindFailure(opened.error, address.toString(), localPort).result();
    d->events.renew();
    d->localPort = localPort;
    d->bound = opened.descriptor;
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

    d->listener.turnAwayAll();
    d->events.renew();
    d->remoteHost = remoteHost;
    d->remotePort = remotePort;
    d->target = hostPort(host, remotePort);
    d->setState(StateResolvingHost);
    d->open(host, address);
    return CallResult::success();
}

CallResult NetSocket::Listen()
{
    if (CallResult closed = d->mustBeClosed(); !closed.ok())
        return closed;
    d->listener.turnAwayAll();
    CallResult listening = d->protocol == ProtocolTcp ? d->listener.listenTcp(d->localPort)
                                                      : d->listener.listenUdp(d->localPort);
    if (listening.ok()) {
        d->events.renew();
        d->setState(StateListening);
    }
    return listening;
}

CallResult NetSocket::Accept(int &requestId)
{
    ParkedRequests::Request request;
    if (!d->listener.take(requestId, request))
        return CallResult::failure(
            SocketError::UnknownRequest,
            QStringLiteral("There is no connection request %1").arg(requestId));
    d->closeEndpoint();
    d->listener.turnAwayAll(); // the requests not taken: nothing may leak, nobody goes unnamed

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

CallResult NetSocket::SendData(const TextToSend &text)
{
    const bool tcp = (d->state == StateConnected || d->state == StateClosing) && d->tcp
                     && d->tcp->canSend();
    const bool udp = d->state == StateConnected && d->udp;
    if (!tcp && !udp)
        return notConnected(d->state).result();
    // A malformed escape anywhere sends nothing: the whole text is checked before any of it goes.
    if (text.escapes) {
        if (const ParsedEscapes checked = checkEscapes(text.text); !checked.ok())
            return CallResult::failure(SocketError::BadEscape, checked.error);
    }
    if (udp) {
        const qint64 size = WireText::measure(text);
        if (size > MaxDatagram)
            return datagramTooLarge(size, MaxDatagram).result();
        const QByteArray bytes = WireText::encode(text);
        if (d->udp->send(bytes) < 0)
            return qtFailure(d->udp->error(), d->udp->errorString(), d->target).result();
        return CallResult::success();
    }
    // The bound is on what waits: a text of any size goes when nothing does.
    if (!d->tcp->idle()) {
        const qint64 waiting = d->tcp->waiting();
        const qint64 adding = WireText::measure(text);
        if (waiting + adding > MaxQueuedBytes)
            return sendQueueFull(waiting, adding, MaxQueuedBytes).result();
    }
    if (const SystemError error = d->tcp->send(WireText(text)); error.failed()) {
        // The connection has ended: reported here, once, as it would have been a moment later.
        // What this send would have added is not counted among what did not go out.
        d->setState(StateClosing);
        const qint64 earlier = d->tcp->unsent() - WireText::measure(text);
        return withUnsent(connectionFailure(error, d->target), earlier).result();
    }
    return CallResult::success();
}

// Hands over what the buffer gives and only then reads on, into the room this made. Bytes read
// here are not added to `data`; they wait for a later call.
CallResult NetSocket::GetData(QString &data)
{
    d->buffer.take(data);
    // Reading may have stopped while the buffer was full; the kernel held the rest back.
    if (d->tcp && d->state == StateConnected)
        d->tcp->read();
    else if (d->udp && d->state == StateConnected)
        d->udp->read();
    // Runs after the read, so that it takes into account what is in the buffer now.
    d->scheduleArrival();
    return CallResult::success();
}

} // namespace pelorin
