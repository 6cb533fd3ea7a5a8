#include "socket/tcp_listener.h"

#include "socket/posix/native_tcp.h"

namespace pelorin {

void TcpListener::incomingConnection(qintptr descriptor)
{
    NativeTcp::prepareAccepted(int(descriptor));
    emit incoming(int(descriptor));
}

} // namespace pelorin
