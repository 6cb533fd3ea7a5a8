/*
 * Wraps the TCP calls of a connection's life, from connecting or accepting to sending, receiving
 * and ending it. An outgoing socket comes from startConnect(), and connectResult() tells how it
 * went once it is writable; an incoming one comes from listen() and then accept(). The functions
 * keep no state beyond the kernel's. Transfers and accept() retry when a signal interrupts them
 * and hand other errors to the caller.
 */
#include "socket/posix/native_tcp.h"

#include "socket/posix/native_socket.h"
#include "socket/posix/socket_address.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelorin::NativeTcp {

namespace {

// What waits for accept beyond the connection being handed over.
constexpr int ListenBacklog = 50;

void noDelay(int descriptor)
{
    // Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
    // acknowledged.
    const int one = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

Opened startConnect(const QHostAddress &address, quint16 port)
{
    sockaddr_storage target;
    const socklen_t length = SocketAddress::toNative(address, port, target);
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, SystemError::fromCode(errno)};
    noDelay(fd);
    // EINPROGRESS is the usual answer of a non-blocking connect, not a failure; the outcome is
    // read later with connectResult().
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), length) == 0
        || errno == EINPROGRESS)
        return {fd, {}};
    const SystemError error = SystemError::fromCode(errno);
    ::close(fd);
    return {-1, error};
}

SystemError connectResult(int descriptor)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Two errors are possible here: getsockopt() itself failing, reported through errno, or the
    // connection's own in `error`, where 0 becomes None. Reading SO_ERROR also clears it.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return SystemError::fromCode(errno);
    return SystemError::fromCode(error);
}

Opened listen(quint16 port)
{
    NativeSocket::Opened opened = NativeSocket::bound(NativeSocket::Transport::Tcp,
                                                      QHostAddress(QHostAddress::Any), port);
    if (opened.descriptor >= 0 && ::listen(opened.descriptor, ListenBacklog) != 0) {
        // Read errno before closing; close() then sets the descriptor to -1, which is what the
        // caller gets with the error.
        opened.error = SystemError::fromCode(errno);
        NativeSocket::close(opened.descriptor);
    }
    return {opened.descriptor, opened.error};
}

Accepted accept(int listening)
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // The flags are given here because on Linux an accepted socket does not inherit
        // non-blocking mode from its listener.
        const int fd = ::accept4(listening, reinterpret_cast<sockaddr *>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            noDelay(fd);
            Accepted accepted;
            accepted.descriptor = fd;
            accepted.peer = SocketAddress::fromNative(peer, &accepted.peerPort);
            return accepted;
        }
        if (errno == EINTR)
            continue;
        Accepted failed;
        failed.error = SystemError::fromCode(errno);
        return failed;
    }
}

qint64 receive(int descriptor, char *buffer, qint64 size, SystemError &error)
{
    error = {};
    for (;;) {
        const ssize_t n = ::recv(descriptor, buffer, size_t(size), MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = SystemError::fromCode(errno);
        return -1;
    }
}

qint64 send(int descriptor, QByteArrayView bytes, SystemError &error)
{
    error = {};
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a broken connection would raise SIGPIPE, which by
        // default ends the process; this way it comes back as EPIPE, sorted as Reset. The count
        // may be short: with room for 600 of 1000 bytes it is 600, and the caller keeps the rest.
        const ssize_t n = ::send(descriptor, bytes.data(), size_t(bytes.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = SystemError::fromCode(errno);
        return -1;
    }
}

SystemError pendingError(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    // TCP_INFO only looks at the connection's state, so unlike SO_ERROR it clears nothing. A
    // socket already in TCP_CLOSE is reported as ECONNRESET.
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
        && info.tcpi_state == TCP_CLOSE)
        return SystemError::fromCode(ECONNRESET);
    return {};
}

void shutdownSending(int descriptor) { ::shutdown(descriptor, SHUT_WR); }

void resetNow(int &descriptor)
{
    if (descriptor >= 0) {
        // Lingering switched on with a time of zero makes close() drop queued data and send a
        // reset, so it has to be set before the close.
        const linger abort{1, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    NativeSocket::close(descriptor);
}

} // namespace pelorin::NativeTcp
