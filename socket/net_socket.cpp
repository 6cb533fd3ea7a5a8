#include "net_socket.h"

#include "socket_errors.h"
#include "utf8_stream.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Qt's buffer in front of the kernel's for one TCP connection.
constexpr qint64 ReadBufferSize = 1 << 20;
// Decoded text not yet taken with GetData above which reading stops, so that the kernel's flow
// control holds the peer back instead of our memory growing.
constexpr qsizetype MaxPendingChars = 4 << 20;
constexpr qint64 ReadChunk = 256 * 1024;
constexpr qsizetype PendingRoom = MaxPendingChars + ReadChunk + 16; // and a held-back character
constexpr qsizetype MaxDatagram = 65507; // the most one IPv4 UDP datagram can carry
constexpr qsizetype DatagramBuffer = 65536;
constexpr int MaxDatagramsPerRead = 4096; // then the event loop gets a turn
constexpr int LingerMs = 30000;           // how long a closed connection may finish sending

const QString &errorSource()
{
    static const QString source = QStringLiteral("Pelorin socket");
    return source;
}

struct Failure
{
    short number = SocketError::NetworkError;
    QString description;
    int scode = 0;

    CallResult result() const { return CallResult::failure(number, description); }
};

int nativeCode(short number)
{
    switch (number) {
    case SocketError::AddressInUse: return EADDRINUSE;
    case SocketError::AccessDenied: return EACCES;
    case SocketError::AddressNotAvailable: return EADDRNOTAVAIL;
    case SocketError::ConnectionRefused: return ECONNREFUSED;
    case SocketError::TimedOut: return ETIMEDOUT;
    case SocketError::NetworkUnreachable: return ENETUNREACH;
    case SocketError::HostUnreachable: return EHOSTUNREACH;
    case SocketError::ConnectionReset: return ECONNRESET;
    case SocketError::DatagramTooLarge: return EMSGSIZE;
    default: return 0;
    }
}

Failure failure(short number, const QString &description)
{
    return {number, description, nativeCode(number)};
}

CallResult portOutOfRange(int port)
{
    return CallResult::failure(SocketError::PortOutOfRange,
                               QStringLiteral("Port %1 is outside 0 to 65535").arg(port));
}

bool validPort(int port) { return port >= 0 && port <= 65535; }

QString hostPort(const QString &host, int port)
{
    return QStringLiteral("%1 port %2").arg(host).arg(port);
}

// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d; users know it as a.b.c.d.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return plainAddress(a) == plainAddress(b);
}

// What went wrong on a connection to or from `where` ("127.0.0.1 port 1998").
Failure describe(QAbstractSocket::SocketError error, const QString &qtText, const QString &where)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return failure(SocketError::ConnectionRefused,
                       QStringLiteral("Connection to %1 was refused").arg(where));
    case QAbstractSocket::RemoteHostClosedError:
        return failure(SocketError::ConnectionReset,
                       QStringLiteral("Connection to %1 was closed by the peer").arg(where));
    case QAbstractSocket::SocketTimeoutError:
        return failure(SocketError::TimedOut,
                       QStringLiteral("Connection to %1 timed out").arg(where));
    case QAbstractSocket::SocketAccessError:
        return failure(SocketError::AccessDenied,
                       QStringLiteral("Access to %1 was denied: %2").arg(where, qtText));
    case QAbstractSocket::SocketResourceError:
        return failure(SocketError::ResourceExhausted,
                       QStringLiteral("Out of resources for %1: %2").arg(where, qtText));
    case QAbstractSocket::AddressInUseError:
        return failure(SocketError::AddressInUse,
                       QStringLiteral("The address %1 is already in use").arg(where));
    case QAbstractSocket::SocketAddressNotAvailableError:
        return failure(
            SocketError::AddressNotAvailable,
            QStringLiteral("The address %1 is not available on this machine").arg(where));
    case QAbstractSocket::DatagramTooLargeError:
        return failure(SocketError::DatagramTooLarge,
                       QStringLiteral("The datagram is too large for %1").arg(where));
    case QAbstractSocket::NetworkError:
        if (qtText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return failure(SocketError::NetworkUnreachable,
                           QStringLiteral("The network of %1 is unreachable").arg(where));
        if (qtText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return failure(SocketError::HostUnreachable,
                           QStringLiteral("%1 is unreachable").arg(where));
        break;
    default: break;
    }
    return failure(SocketError::NetworkError,
                   QStringLiteral("Network error on %1: %2").arg(where, qtText));
}

// A bind or listen refused by the system.
Failure describeBind(QAbstractSocket::SocketError error,
                     const QString &qtText,
                     const QString &address,
                     int port)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return failure(SocketError::AddressInUse,
                       QStringLiteral("Port %1 is already in use").arg(port));
    case QAbstractSocket::SocketAccessError:
        return failure(
            SocketError::AccessDenied,
            QStringLiteral("Port %1 needs privileges this program does not have").arg(port));
    case QAbstractSocket::SocketAddressNotAvailableError:
        return failure(SocketError::AddressNotAvailable,
                       QStringLiteral("%1 is not an address of this machine").arg(address));
    default: return describe(error, qtText, hostPort(address, port));
    }
}

QString firstIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

// Qt reports a reset exactly like an orderly close. A duplicate of the descriptor keeps the
// kernel's socket alive after Qt closes its own, so that its TCP state can tell the two apart:
// CLOSE_WAIT after the peer's FIN, CLOSE after a reset.
int duplicateDescriptor(qintptr descriptor)
{
#ifdef Q_OS_LINUX
    if (descriptor >= 0)
        return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#else
    Q_UNUSED(descriptor)
#endif
    return -1;
}

bool wasReset(int probe)
{
#ifdef Q_OS_LINUX
    if (probe < 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(probe, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
#else
    Q_UNUSED(probe)
    return false;
#endif
}

void closeDescriptor(int &descriptor)
{
#ifdef Q_OS_LINUX
    if (descriptor >= 0)
        ::close(descriptor);
#endif
    descriptor = -1;
}

// Sockets are never deleted directly: the component may be inside one of their signals.
struct SocketDeleter
{
    void operator()(QAbstractSocket *socket) const
    {
        socket->disconnect();
        auto *tcp = qobject_cast<QTcpSocket *>(socket);
        if (tcp && tcp->state() == QAbstractSocket::ConnectedState && tcp->bytesToWrite() > 0) {
            // Let what the user sent go out before the connection closes.
            QObject::connect(tcp, &QAbstractSocket::disconnected, tcp, &QObject::deleteLater);
            QObject::connect(tcp, &QAbstractSocket::errorOccurred, tcp, &QObject::deleteLater);
            // A peer that never reads does not keep it forever.
            QTimer::singleShot(LingerMs, tcp, [tcp] {
                tcp->abort();
                tcp->deleteLater();
            });
            tcp->disconnectFromHost();
            if (tcp->state() == QAbstractSocket::UnconnectedState)
                tcp->deleteLater();
            return;
        }
        socket->abort();
        socket->deleteLater();
    }
};
using SocketPtr = std::unique_ptr<QAbstractSocket, SocketDeleter>;

struct ServerDeleter
{
    void operator()(QTcpServer *server) const
    {
        server->disconnect();
        server->close();
        server->deleteLater();
    }
};
using ServerPtr = std::unique_ptr<QTcpServer, ServerDeleter>;

void prepare(QAbstractSocket &socket)
{
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setReadBufferSize(ReadBufferSize);
}

// A connection request waiting for Accept.
struct Parked
{
    SocketPtr socket; // null for a UDP request whose socket is still the open listener
    bool udp = false;
    QHostAddress peer;
    quint16 peerPort = 0;
    QByteArray firstDatagram;
    int probe = -1;
};

enum class Arrival { Idle, Queued, Delivered };

// Receives one host lookup's answer. A slot by name rather than a lambda: in Qt 6.4 a lookup whose
// lambda's context is destroyed before the answer comes leaks the lambda.
class HostLookup final : public QObject
{
    Q_OBJECT

public:
    HostLookup(QObject *parent, std::function<void(const QHostInfo &)> done)
        : QObject(parent)
        , m_done(std::move(done))
    {}

public Q_SLOTS:
    void finished(const QHostInfo &info)
    {
        m_done(info);
        deleteLater();
    }

private:
    std::function<void(const QHostInfo &)> m_done;
};

} // namespace

struct NetSocket::Private
{
    explicit Private(NetSocket *owner)
        : q(owner)
    {}
    ~Private()
    {
        dropConnection();
        dropParked();
    }

    NetSocket *const q;

    // Settings
    int protocol = ProtocolTcp;
    int localPort = 0;
    QString remoteHost;
    int remotePort = 0;

    short state = StateClosed;
    quint64 generation = 0; // bumped whenever the endpoint closes or opens anew
    QString remoteHostIP;

    // At most one of these is open at a time.
    SocketPtr bound;
    ServerPtr server;
    SocketPtr udpListener;
    SocketPtr link; // the connection, outgoing or accepted
    bool linkUdp = false;

    // Outgoing connection
    QList<QHostAddress> addresses; // still to try
    QString target;                // "host port n" for descriptions
    int targetPort = 0;

    // Accepted UDP peer: datagrams from anyone else still queued at Accept are not ours.
    std::optional<std::pair<QHostAddress, quint16>> udpPeer;

    // Parked connection requests
    std::map<int, Parked> parked;
    int nextRequestId = 1;
    int udpRequestId = 0; // the request the open UDP listener raised, 0 if none

    // Receiving
    Utf8Stream decoder;
    QString pending;
    QByteArray readBuffer; // what each read of a TCP connection goes through
    qint64 pendingBytes = 0;
    Arrival arrival = Arrival::Idle;
    bool peerGone = false;
    std::optional<Failure> lost;
    int probe = -1;

    // Once the peer has shut its side (state 8) the connection may still carry what we send: the
    // probe keeps the kernel's socket open, and writes go to it directly until Close.
    QByteArray halfOpenQueue;
    qsizetype halfOpenSent = 0;
    std::unique_ptr<QSocketNotifier> halfOpenWriter;

    // ---- Events

    // Delivers `event` from the event loop, unless the endpoint was closed or reopened meanwhile.
    void post(std::function<void()> event)
    {
        const quint64 posted = generation;
        QMetaObject::invokeMethod(
            q,
            [this, posted, event = std::move(event)] {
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
        if (arrival != Arrival::Idle || pending.isEmpty())
            return;
        arrival = Arrival::Queued;
        post([this] {
            if (pending.isEmpty()) {
                arrival = Arrival::Idle;
                return;
            }
            arrival = Arrival::Delivered;
            emit q->DataArrival(int(qMin<qint64>(pendingBytes, std::numeric_limits<int>::max())));
        });
    }

    // ---- Closing

    void newGeneration() { ++generation; }

    void dropConnection()
    {
        // A lookup under way is left to finish; its answer is ignored.
        addresses.clear();
        halfOpenWriter.reset();
        halfOpenQueue.clear();
        halfOpenSent = 0;
        closeDescriptor(probe);
        link.reset();
        udpPeer.reset();
        decoder.reset();
        pending.clear();
        readBuffer.clear();
        pendingBytes = 0;
        arrival = Arrival::Idle;
        peerGone = false;
        lost.reset();
    }

    void dropParked()
    {
        for (auto &[id, request] : parked)
            closeDescriptor(request.probe);
        parked.clear();
        udpRequestId = 0;
    }

    // Closes everything open; parked requests stay, and the UDP listener's socket goes with the
    // request it raised.
    void closeEndpoint()
    {
        newGeneration();
        dropConnection();
        bound.reset();
        server.reset();
        if (udpListener) {
            udpListener->disconnect();
            auto request = parked.find(udpRequestId);
            if (request != parked.end() && !request->second.socket)
                request->second.socket = std::move(udpListener);
            udpListener.reset();
        }
        udpRequestId = 0;
        state = StateClosed;
    }

    CallResult mustBeClosed() const
    {
        if (state == StateClosed)
            return CallResult::success();
        return CallResult::failure(
            SocketError::WrongState,
            QStringLiteral("The socket is %1; close it first").arg(stateString(state)));
    }

    // ---- Receiving

    void appendBytes(QByteArrayView bytes)
    {
        pendingBytes += bytes.size();
        // Room for all that reading lets in before it stops, so that decoding never moves the
        // text; untouched room costs address space only.
        if (pending.capacity() < PendingRoom)
            pending.reserve(PendingRoom);
        decoder.decodeAppend(bytes, pending);
        scheduleArrival();
    }

    bool full() const { return pending.size() >= MaxPendingChars; }

    void readTcp()
    {
        QAbstractSocket *socket = link.get();
        // One buffer for every read: a fresh one each time meant fresh pages, each a fault.
        if (socket && readBuffer.size() != ReadChunk)
            readBuffer.resize(ReadChunk);
        while (socket && !full()) {
            const qint64 n = socket->read(readBuffer.data(), ReadChunk);
            if (n <= 0)
                break;
            appendBytes(QByteArrayView(readBuffer.constData(), n));
        }
        if (socket && peerGone && socket->bytesAvailable() == 0)
            finishTcp();
    }

    // All the peer sent has been read: the connection is over.
    void finishTcp()
    {
        // A character still unfinished at the very end never will be.
        pending += decoder.finish();

        std::optional<Failure> failed = std::move(lost);
        lost.reset();
        if (!failed && wasReset(probe))
            failed = failure(SocketError::ConnectionReset,
                             QStringLiteral("Connection to %1 was reset by the peer").arg(target));
        if (failed)
            closeDescriptor(probe); // else kept: the peer may only have shut its sending side
        link.reset();
        scheduleArrival();
        // The state follows the last data from the event loop, so that whoever reopens the
        // endpoint once the connection is seen to be over has had all of it.
        post([this, failed] {
            state = failed ? StateError : StateClosing;
            if (failed)
                emitError(*failed);
        });
    }

    void readUdp()
    {
        auto *socket = static_cast<QUdpSocket *>(link.get());
        if (!socket)
            return;
        QByteArray buffer(DatagramBuffer, Qt::Uninitialized);
        for (int i = 0; i < MaxDatagramsPerRead && !full(); ++i) {
            QHostAddress from;
            quint16 fromPort = 0;
            // Not hasPendingDatagrams() first: its peek would swallow a pending ICMP error.
            const qint64 size = socket->readDatagram(buffer.data(), buffer.size(), &from,
                                                     &fromPort);
            if (size >= 0) {
                if (udpPeer && !(sameAddress(from, udpPeer->first) && fromPort == udpPeer->second))
                    continue;
                appendBytes(QByteArrayView(buffer.constData(), size));
                continue;
            }
            if (size == -2 || socket->error() == QAbstractSocket::TemporaryError)
                return; // nothing more for now
            // The peer's port is closed (ICMP port unreachable); receiving goes on.
            postError(describe(socket->error(), socket->errorString(), target));
            if (socket->error() != QAbstractSocket::ConnectionRefusedError)
                return;
        }
        if (!full()) {
            // More may be queued: read on after the event loop had a turn.
            post([this] { readUdp(); });
        }
    }

    // ---- Sending after the peer shut its side

    bool halfOpen() const
    {
        return probe >= 0 && !link && !linkUdp
               && (state == StateClosing || state == StateConnected);
    }

    // A peer that closed altogether answers what we send with a reset: that ends the connection
    // and is reported, a moment after the send that looked fine.
    void watchForReset()
    {
        const quint64 watched = generation;
        for (int ms : {100, 1000, 5000}) {
            QTimer::singleShot(ms, q, [this, watched] {
                if (watched == generation && probe >= 0 && wasReset(probe))
                    endHalfOpen(ECONNRESET, true);
            });
        }
    }

    // Writes what the kernel takes now and waits for room for the rest. Returns 0, or the errno
    // that ended the connection.
    int flushHalfOpen()
    {
        while (halfOpenSent < halfOpenQueue.size()) {
            const ssize_t n = ::send(probe, halfOpenQueue.constData() + halfOpenSent,
                                     size_t(halfOpenQueue.size() - halfOpenSent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                halfOpenSent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!halfOpenWriter) {
                    halfOpenWriter = std::make_unique<QSocketNotifier>(probe,
                                                                       QSocketNotifier::Write);
                    QObject::connect(halfOpenWriter.get(), &QSocketNotifier::activated, q, [this] {
                        if (const int error = flushHalfOpen())
                            endHalfOpen(error, true);
                    });
                }
                halfOpenWriter->setEnabled(true);
                return 0;
            }
            return n < 0 ? errno : EPIPE;
        }
        halfOpenQueue.clear();
        halfOpenSent = 0;
        if (halfOpenWriter)
            halfOpenWriter->setEnabled(false);
        return 0;
    }

    Failure endHalfOpen(int error, bool report)
    {
        Failure f = failure(SocketError::ConnectionReset,
                            QStringLiteral("Connection to %1 is closed: the peer no longer "
                                           "reads (%2)")
                                .arg(target, QString::fromLocal8Bit(::strerror(error))));
        halfOpenWriter.reset();
        halfOpenQueue.clear();
        halfOpenSent = 0;
        closeDescriptor(probe);
        if (report)
            postError(f);
        return f;
    }

    // ---- Taking a socket over as the connection

    void wireTcp(QTcpSocket *socket)
    {
        QObject::connect(socket, &QIODevice::readyRead, q, [this] { readTcp(); });
        QObject::connect(socket, &QAbstractSocket::disconnected, q, [this] {
            peerGone = true;
            readTcp();
        });
        QObject::connect(
            socket, &QAbstractSocket::errorOccurred, q,
            [this, socket](QAbstractSocket::SocketError error) { tcpError(socket, error); });
    }

    void tcpError(QTcpSocket *socket, QAbstractSocket::SocketError error)
    {
        if (state == StateConnecting) {
            if (!addresses.isEmpty()
                && (error == QAbstractSocket::ConnectionRefusedError
                    || error == QAbstractSocket::SocketTimeoutError
                    || error == QAbstractSocket::NetworkError)) {
                connectNext();
                return;
            }
            const Failure f = describe(error, socket->errorString(), target);
            link.reset();
            state = StateError;
            postError(f);
            return;
        }
        if (state != StateConnected || peerGone)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // disconnected() follows
            return;
        }
        lost = describe(error, socket->errorString(), target);
        peerGone = true;
        readTcp();
    }

    // ---- Connecting

    void resolved(const QList<QHostAddress> &found)
    {
        if (found.isEmpty()) {
            state = StateError;
            postError(failure(SocketError::HostNotFound,
                              QStringLiteral("Host \"%1\" was not found").arg(remoteHost)));
            return;
        }
        state = StateHostResolved;
        addresses = found;
        connectNext();
    }

    void connectNext()
    {
        const QHostAddress address = addresses.takeFirst();
        state = StateConnecting;
        if (protocol == ProtocolUdp) {
            connectUdp(address);
            return;
        }
        auto *socket = new QTcpSocket;
        prepare(*socket);
        link.reset(socket);
        wireTcp(socket);
        QObject::connect(socket, &QAbstractSocket::connected, q, [this, socket] {
            addresses.clear();
            state = StateConnected;
            remoteHostIP = plainAddress(socket->peerAddress()).toString();
            probe = duplicateDescriptor(socket->socketDescriptor());
            post([this] { emit q->SocketComponent::Connect(); });
        });
        socket->connectToHost(address, quint16(targetPort));
    }

    void connectUdp(const QHostAddress &address)
    {
        auto *socket = new QUdpSocket;
        prepare(*socket);
        link.reset(socket);
        linkUdp = true;
        const QHostAddress any = address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? QHostAddress(QHostAddress::AnyIPv6)
                                     : QHostAddress(QHostAddress::AnyIPv4);
        if (socket->bind(any, 0, QAbstractSocket::DontShareAddress))
            socket->connectToHost(address, quint16(targetPort));
        if (socket->state() != QAbstractSocket::ConnectedState) {
            const Failure f = describe(socket->error(), socket->errorString(), target);
            link.reset();
            state = StateError;
            postError(f);
            return;
        }
        QObject::connect(socket, &QIODevice::readyRead, q, [this] { readUdp(); });
        state = StateConnected;
        remoteHostIP = plainAddress(socket->peerAddress()).toString();
        post([this] { emit q->SocketComponent::Connect(); });
    }

    // ---- Listening

    void takeIncoming()
    {
        while (server && server->hasPendingConnections()) {
            QTcpSocket *socket = server->nextPendingConnection();
            socket->setParent(nullptr); // the server deletes its children
            prepare(*socket);
            Parked request;
            request.peer = socket->peerAddress();
            request.peerPort = socket->peerPort();
            request.probe = duplicateDescriptor(socket->socketDescriptor());
            request.socket.reset(socket);
            const int id = nextRequestId++;
            parked.emplace(id, std::move(request));
            post([this, id] { emit q->ConnectionRequest(id); });
        }
    }

    void firstDatagram()
    {
        auto *socket = static_cast<QUdpSocket *>(udpListener.get());
        if (!socket || udpRequestId != 0)
            return; // one request per listen; the rest waits in the kernel
        QByteArray buffer(DatagramBuffer, Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 size = socket->readDatagram(buffer.data(), buffer.size(), &from, &fromPort);
        if (size < 0)
            return;
        buffer.truncate(size);
        Parked request;
        request.udp = true;
        request.peer = from;
        request.peerPort = fromPort;
        request.firstDatagram = buffer;
        const int id = nextRequestId++;
        udpRequestId = id;
        parked.emplace(id, std::move(request));
        post([this, id] { emit q->ConnectionRequest(id); });
    }
};

NetSocket::NetSocket(QObject *parent)
    : SocketComponent(parent)
    , d(std::make_unique<Private>(this))
{}

NetSocket::~NetSocket() = default;

QString NetSocket::LocalHostName() const { return QHostInfo::localHostName(); }
QString NetSocket::LocalIP() const { return firstIPv4Address(); }

int NetSocket::LocalPort() const
{
    if (d->server)
        return d->server->serverPort();
    for (const auto *socket : {d->link.get(), d->udpListener.get(), d->bound.get()}) {
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            return socket->localPort();
    }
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
    if (d->server)
        return int(d->server->socketDescriptor());
    for (const auto *socket : {d->link.get(), d->udpListener.get(), d->bound.get()}) {
        if (socket && socket->socketDescriptor() >= 0)
            return int(socket->socketDescriptor());
    }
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
    d->dropParked();
    SocketPtr socket;
    if (d->protocol == ProtocolTcp)
        socket.reset(new QTcpSocket);
    else
        socket.reset(new QUdpSocket);
    prepare(*socket);
    const auto mode = d->protocol == ProtocolUdp ? QAbstractSocket::DontShareAddress
                                                 : QAbstractSocket::DefaultForPlatform;
    if (!socket->bind(address, quint16(localPort), mode))
        return describeBind(socket->error(), socket->errorString(), address.toString(), localPort)
            .result();
    d->newGeneration();
    d->localPort = localPort;
    d->bound = std::move(socket);
    d->state = StateOpen;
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

    d->dropParked();
    d->newGeneration();
    d->remoteHost = remoteHost;
    d->remotePort = remotePort;
    d->target = hostPort(host, remotePort);
    d->targetPort = remotePort;
    d->linkUdp = false;
    d->state = StateResolvingHost;

    // A literal never goes to the resolver, which would try a reverse lookup.
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    const QHostAddress address(literal);
    if (!address.isNull()) {
        d->post([this, address] { d->resolved({address}); });
        return CallResult::success();
    }
    const quint64 generation = d->generation;
    auto *lookup = new HostLookup(this, [this, generation](const QHostInfo &info) {
        if (generation != d->generation)
            return;
        d->resolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    QHostInfo::lookupHost(host, lookup, SLOT(finished(QHostInfo)));
    return CallResult::success();
}

CallResult NetSocket::Listen()
{
    if (CallResult closed = d->mustBeClosed(); !closed.ok())
        return closed;
    d->dropParked();
    const int port = d->localPort;
    if (d->protocol == ProtocolTcp) {
        ServerPtr server(new QTcpServer);
        server->setProxy(QNetworkProxy::NoProxy);
        if (!server->listen(QHostAddress::Any, quint16(port)))
            return describeBind(server->serverError(), server->errorString(),
                                QStringLiteral("all addresses"), port)
                .result();
        d->newGeneration();
        QObject::connect(server.get(), &QTcpServer::newConnection, this,
                         [this] { d->takeIncoming(); });
        d->server = std::move(server);
    } else {
        auto *raw = new QUdpSocket;
        SocketPtr socket(raw);
        prepare(*socket);
        if (!socket->bind(QHostAddress::Any, quint16(port), QAbstractSocket::DontShareAddress))
            return describeBind(socket->error(), socket->errorString(),
                                QStringLiteral("all addresses"), port)
                .result();
        d->newGeneration();
        QObject::connect(raw, &QIODevice::readyRead, this, [this] { d->firstDatagram(); });
        d->udpListener = std::move(socket);
        d->udpRequestId = 0;
    }
    d->state = StateListening;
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
    if (request.udp && !request.socket && d->udpListener) {
        d->udpListener->disconnect();
        request.socket = std::move(d->udpListener);
    }
    d->closeEndpoint();
    d->dropParked(); // the requests not taken: nothing may leak
    if (!request.socket)
        return CallResult::failure(SocketError::UnknownRequest,
                                   QStringLiteral("Connection request %1 is gone").arg(requestId));

    const QHostAddress peer = plainAddress(request.peer);
    d->target = hostPort(peer.toString(), request.peerPort);
    d->remoteHostIP = peer.toString();
    d->probe = request.probe;
    request.probe = -1;
    d->link = std::move(request.socket);

    if (request.udp) {
        auto *socket = static_cast<QUdpSocket *>(d->link.get());
        d->linkUdp = true;
        d->udpPeer = std::make_pair(request.peer, request.peerPort);
        socket->connectToHost(request.peer, request.peerPort);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            const Failure f = describe(socket->error(), socket->errorString(), d->target);
            d->link.reset();
            d->state = StateError;
            return f.result();
        }
        QObject::connect(socket, &QIODevice::readyRead, this, [this] { d->readUdp(); });
        d->state = StateConnected;
        d->appendBytes(request.firstDatagram);
        d->post([this] { d->readUdp(); });
        return CallResult::success();
    }

    auto *socket = static_cast<QTcpSocket *>(d->link.get());
    d->linkUdp = false;
    d->wireTcp(socket);
    d->state = StateConnected;
    // What the peer sent while parked, and its leaving, are handled from the event loop.
    const bool gone = socket->state() != QAbstractSocket::ConnectedState;
    d->post([this, gone] {
        d->peerGone = d->peerGone || gone;
        d->readTcp();
    });
    return CallResult::success();
}

CallResult NetSocket::Close()
{
    d->closeEndpoint();
    return CallResult::success();
}

CallResult NetSocket::SendData(const QString &data)
{
    if (d->halfOpen()) {
        d->halfOpenQueue += data.toUtf8();
        if (const int error = d->flushHalfOpen())
            return d->endHalfOpen(error, false).result();
        d->watchForReset();
        return CallResult::success();
    }
    if (d->state != StateConnected || !d->link)
        return CallResult::failure(SocketError::NotConnected,
                                   QStringLiteral("Not connected (the socket is %1); nothing was "
                                                  "sent")
                                       .arg(stateString(d->state)));
    const QByteArray bytes = data.toUtf8();
    if (d->linkUdp && bytes.size() > MaxDatagram)
        return CallResult::failure(SocketError::DatagramTooLarge,
                                   QStringLiteral("%1 bytes do not fit in one datagram (at most "
                                                  "%2); nothing was sent")
                                       .arg(bytes.size())
                                       .arg(MaxDatagram));
    if (d->link->write(bytes) < 0)
        return describe(d->link->error(), d->link->errorString(), d->target).result();
    return CallResult::success();
}

CallResult NetSocket::GetData(QString &data)
{
    // The caller's string comes back as the next buffer: after the first few arrivals the two
    // take turns, and decoding writes memory that is already there.
    data.swap(d->pending);
    d->pending.resize(0); // keeps the capacity
    d->pendingBytes = 0;
    if (d->arrival == Arrival::Delivered)
        d->arrival = Arrival::Idle;
    // Reading may have stopped at the cap; the kernel held the rest back until now.
    if (d->link && d->state == StateConnected) {
        if (d->linkUdp)
            d->readUdp();
        else
            d->readTcp();
    }
    return CallResult::success();
}

#include "net_socket.moc"
