#include "socket/tcp_listener.h"

#include "socket/native_tcp.h"

void TcpListener::incomingConnection(qintptr descriptor)
{
    NativeTcp::prepareAccepted(int(descriptor));
    emit incoming(int(descriptor));
}
