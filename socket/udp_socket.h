#pragma once

#include "socket/posix/system_error.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <memory>

namespace pelorin {

// A Qt datagram socket on a kernel socket bound to `address` and `port` (0: one the system
// picks), shared with nobody and never sent through a proxy; null with `error` set when the
// system refused it.
std::unique_ptr<QUdpSocket>
openUdpSocket(const QHostAddress &address, quint16 port, SystemError &error);

} // namespace pelorin
