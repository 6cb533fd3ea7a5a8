#include "net_socket.h"

#include "socket_errors.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

CallResult portOutOfRange(int port)
{
    return CallResult::failure(SocketError::PortOutOfRange,
                               QStringLiteral("Port %1 is outside 0 to 65535").arg(port));
}

CallResult notYet(const char *what)
{
    return CallResult::failure(SocketError::NotImplemented,
                               QStringLiteral("%1 is not available yet").arg(QLatin1String(what)));
}

QString firstIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

struct NetSocket::Private
{
    int protocol = ProtocolTcp;
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;
    std::unique_ptr<QAbstractSocket> bound;
};

NetSocket::NetSocket(QObject *parent)
    : SocketComponent(parent)
    , d(std::make_unique<Private>())
{}

NetSocket::~NetSocket() = default;

QString NetSocket::LocalHostName() const { return QHostInfo::localHostName(); }
QString NetSocket::LocalIP() const { return firstIPv4Address(); }

int NetSocket::LocalPort() const
{
    if (d->bound)
        return d->bound->localPort();
    return d->localPort;
}

CallResult NetSocket::SetLocalPort(int port)
{
    if (port < 0 || port > 65535)
        return portOutOfRange(port);
    d->localPort = port;
    return CallResult::success();
}

int NetSocket::SocketHandle() const
{
    return d->bound ? int(d->bound->socketDescriptor()) : -1;
}

short NetSocket::State() const { return d->bound ? StateOpen : StateClosed; }
QString NetSocket::RemoteHost() const { return d->remoteHost; }

CallResult NetSocket::SetRemoteHost(const QString &host)
{
    d->remoteHost = host;
    return CallResult::success();
}

int NetSocket::RemotePort() const { return d->remotePort; }

CallResult NetSocket::SetRemotePort(int port)
{
    if (port < 0 || port > 65535)
        return portOutOfRange(port);
    d->remotePort = port;
    return CallResult::success();
}

QString NetSocket::RemoteHostIP() const { return {}; }
int NetSocket::Protocol() const { return d->protocol; }

CallResult NetSocket::SetProtocol(int protocol)
{
    if (protocol != ProtocolTcp && protocol != ProtocolUdp)
        return CallResult::failure(SocketError::InvalidProtocol,
                                   QStringLiteral("Protocol %1 is neither 0 (TCP) nor 1 (UDP)")
                                       .arg(protocol));
    d->protocol = protocol;
    return CallResult::success();
}

CallResult NetSocket::Bind(int localPort, const QString &localIP)
{
    if (localPort < 0 || localPort > 65535)
        return portOutOfRange(localPort);
    if (d->bound)
        return CallResult::failure(SocketError::WrongState,
                                   QStringLiteral("The socket is already open; close it first"));
    QHostAddress address(localIP);
    if (address.isNull())
        return CallResult::failure(SocketError::InvalidAddress,
                                   QStringLiteral("\"%1\" is not an IP address").arg(localIP));
    std::unique_ptr<QAbstractSocket> socket;
    if (d->protocol == ProtocolTcp)
        socket = std::make_unique<QTcpSocket>();
    else
        socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(address, quint16(localPort)))
        return CallResult::failure(SocketError::NetworkError,
                                   QStringLiteral("Cannot bind %1 port %2: %3")
                                       .arg(localIP)
                                       .arg(localPort)
                                       .arg(socket->errorString()));
    d->localPort = socket->localPort();
    d->bound = std::move(socket);
    return CallResult::success();
}

CallResult NetSocket::Connect(const QString &, int) { return notYet("Connect"); }
CallResult NetSocket::Listen() { return notYet("Listen"); }
CallResult NetSocket::Accept(int &) { return notYet("Accept"); }

CallResult NetSocket::Close()
{
    d->bound.reset();
    return CallResult::success();
}

CallResult NetSocket::SendData(const QString &) { return notYet("SendData"); }
CallResult NetSocket::GetData(QString &data)
{
    data.clear();
    return CallResult::success();
}
