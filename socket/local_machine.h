#pragma once

#include <QHostAddress>
#include <QString>

// What this machine is called and where it can be reached; nothing here fails on a machine
// with no network.
namespace pelorin::LocalMachine {
QString hostName();
// The first IPv4 address of an interface that is up and not loopback, else 127.0.0.1.
QString firstIPv4Address();
// An IPv4 peer of a dual-stack socket shows as ::ffff:a.b.c.d; users know it as a.b.c.d.
QHostAddress plainAddress(const QHostAddress &address);
} // namespace pelorin::LocalMachine
