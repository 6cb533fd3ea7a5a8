/*
 * Wraps a natively bound UDP descriptor in a Qt socket, reporting a failure of either step through
 * `error`.
 */
#include "socket/udp_socket.h"

#include "socket/posix/native_socket.h"

#include <QNetworkProxy>

namespace pelorin {

std::unique_ptr<QUdpSocket>
openUdpSocket(const QHostAddress &address, quint16 port, SystemError &error)
{
    NativeSocket::Opened opened = NativeSocket::bound(NativeSocket::Transport::Udp, address, port);
    error = opened.error;
    if (opened.descriptor < 0)
        return nullptr;
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    if (!socket->setSocketDescriptor(opened.descriptor, QAbstractSocket::BoundState)) {
        // The Qt socket did not take the descriptor, so it must be closed here or it would leak.
        NativeSocket::close(opened.descriptor);
        error = {SystemError::Other, SystemError::codeOf(SystemError::Other)};
        return nullptr;
    }
    return socket;
}

} // namespace pelorin
