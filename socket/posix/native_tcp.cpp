#include "socket/posix/native_tcp.h"

#include <QNetworkInterface>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelorin::NativeTcp {

namespace {

socklen_t toSockaddr(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    out = {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        static_assert(sizeof bytes == sizeof in6.sin6_addr);
        memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
        in6.sin6_scope_id = address.scopeId().toUInt();
        if (in6.sin6_scope_id == 0 && !address.scopeId().isEmpty())
            in6.sin6_scope_id = uint(QNetworkInterface::interfaceIndexFromName(address.scopeId()));
        return sizeof in6;
    }
    auto &in4 = reinterpret_cast<sockaddr_in &>(out);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    in4.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof in4;
}

QHostAddress fromSockaddr(const sockaddr_storage &in, quint16 *port)
{
    QHostAddress address;
    quint16 number = 0;
    if (in.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(in);
        address.setAddress(reinterpret_cast<const quint8 *>(&in6.sin6_addr));
        if (in6.sin6_scope_id)
            address.setScopeId(QString::number(in6.sin6_scope_id));
        number = ntohs(in6.sin6_port);
    } else if (in.ss_family == AF_INET) {
        const auto &in4 = reinterpret_cast<const sockaddr_in &>(in);
        address.setAddress(ntohl(in4.sin_addr.s_addr));
        number = ntohs(in4.sin_port);
    }
    if (port)
        *port = number;
    return address;
}

} // namespace

Opened startConnect(const QHostAddress &address, quint16 port)
{
    sockaddr_storage target;
    const socklen_t length = toSockaddr(address, port, target);
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, errno};
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), length) == 0
        || errno == EINPROGRESS)
        return {fd, 0};
    const int error = errno;
    ::close(fd);
    return {-1, error};
}

int connectResult(int descriptor)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

void prepareAccepted(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    const int one = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

qint64 receive(int descriptor, char *buffer, qint64 size, int &error)
{
    error = 0;
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, size_t(size), MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = errno;
        return -1;
    }
}

qint64 send(int descriptor, QByteArrayView bytes, int &error)
{
    error = 0;
    for (;;) {
        const ssize_t n = ::send(descriptor, bytes.data(), size_t(bytes.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return -1;
    }
}

int pendingError(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
        && info.tcpi_state == TCP_CLOSE)
        return ECONNRESET;
    return 0;
}

void shutdownSending(int descriptor) { ::shutdown(descriptor, SHUT_WR); }

void closeNow(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

QHostAddress peerAddress(int descriptor, quint16 *port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return fromSockaddr(address, port);
}

quint16 localPort(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    quint16 port = 0;
    fromSockaddr(address, &port);
    return port;
}

} // namespace pelorin::NativeTcp
