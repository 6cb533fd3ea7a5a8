#pragma once

#include "socket/posix/system_error.h"

#include <QHostAddress>

// What every kernel socket of the component does, TCP or UDP: opened bound to a local address,
// asked where it is, closed. Every socket is non-blocking and close-on-exec; failures come back
// as a SystemError.
namespace pelorin::NativeSocket {

enum class Transport { Tcp, Udp };

struct Opened
{
    int descriptor = -1;
    SystemError error;
};

// A socket bound to `address` (QHostAddress::Any: every address, IPv4 and IPv6 both) and `port`
// (0: one the system picks). A TCP socket may take a port whose last connection is still in
// TIME_WAIT; a UDP socket shares its port with nobody.
Opened bound(Transport transport, const QHostAddress &address, quint16 port);

// Closes the descriptor at once and sets it to -1; a TCP peer still sending then gets a reset.
void close(int &descriptor);

quint16 localPort(int descriptor);
// The peer of a connected socket, and its port into `port` when given; null if there is none.
QHostAddress peerAddress(int descriptor, quint16 *port = nullptr);

} // namespace pelorin::NativeSocket
