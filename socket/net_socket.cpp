#include "socket/net_socket.h"

#include "socket/net_socket_private.h"

#include "socket/local_machine.h"
#include "socket/posix/native_tcp.h"
#include "socket/socket_errors.h"
#include "socket/tcp_listener.h"
#include "socket/udp_listener.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUdpSocket>

namespace pelorin {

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
