#pragma once

#include <QHostAddress>

#include <sys/socket.h>

// Addresses between Qt's form and the kernel's, for the calls in this folder only.
namespace pelorin::SocketAddress {

// `address` and `port` as the kernel takes them; the length of what was written.
socklen_t toNative(const QHostAddress &address, quint16 port, sockaddr_storage &out);
// The kernel's address as Qt's, and its port into `port` when given.
QHostAddress fromNative(const sockaddr_storage &in, quint16 *port = nullptr);

} // namespace pelorin::SocketAddress
