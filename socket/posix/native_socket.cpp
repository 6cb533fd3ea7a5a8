/*
 * Creates, binds, queries and closes kernel sockets for both transports. bound() is the way in: it
 * has open() pick the family and create the socket, then sets the options that must precede
 * bind(). A failure at either step returns descriptor -1 with the system's error, and no socket is
 * left open.
 */
#include "socket/posix/native_socket.h"

#include "socket/posix/socket_address.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelorin::NativeSocket {

namespace {

// Matches only Qt's dual-stack Any; AnyIPv4 does not match and gets a plain IPv4 socket.
bool isAny(const QHostAddress &address) { return address == QHostAddress(QHostAddress::Any); }

// A socket of the family `address` needs; for every address, a dual-stack IPv6 one where the
// machine has IPv6, else an IPv4 one.
Opened open(Transport transport, QHostAddress &address)
{
    const int type = (transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK
                     | SOCK_CLOEXEC;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol || isAny(address);
    int fd = ::socket(v6 ? AF_INET6 : AF_INET, type, 0);
    // Rewriting `address` matters as much as the new socket: bound() then builds an IPv4 address
    // to match, and the IPv6 option below is skipped.
    if (fd < 0 && isAny(address) && errno == EAFNOSUPPORT) {
        address = QHostAddress(QHostAddress::AnyIPv4);
        fd = ::socket(AF_INET, type, 0);
    }
    if (fd < 0)
        return {-1, SystemError::fromCode(errno)};
    // Must be set before bind(). With it off, IPv4 peers reach the IPv6 socket as mapped
    // addresses.
    if (isAny(address)) {
        const int no = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    return {fd, {}};
}

} // namespace

Opened bound(Transport transport, const QHostAddress &address, quint16 port)
{
    QHostAddress where = address;
    Opened opened = open(transport, where);
    if (opened.descriptor < 0)
        return opened;
    if (transport == Transport::Tcp) {
        const int one = 1;
        ::setsockopt(opened.descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_storage native;
    const socklen_t length = SocketAddress::toNative(where, port, native);
    if (::bind(opened.descriptor, reinterpret_cast<const sockaddr *>(&native), length) != 0) {
        // errno is saved first because closing may overwrite it.
        const SystemError error = SystemError::fromCode(errno);
        close(opened.descriptor);
        return {-1, error};
    }
    return opened;
}

// A negative descriptor is skipped, so a second call does nothing and cannot hit a number the
// kernel has since given to another socket.
void close(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

quint16 localPort(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    quint16 port = 0;
    SocketAddress::fromNative(address, &port);
    return port;
}

QHostAddress peerAddress(int descriptor, quint16 *port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (port)
            *port = 0;
        return {};
    }
    return SocketAddress::fromNative(address, port);
}

} // namespace pelorin::NativeSocket
