#pragma once

#include <QTcpServer>

namespace pelorin {

// Listens on every address, IPv4 and IPv6 both, and hands each incoming connection over at once
// as a bare descriptor: closing the listener then leaves the connections waiting for Accept.
class TcpListener final : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

Q_SIGNALS:
    // The descriptor is the receiver's from here on.
    void incoming(int descriptor);

protected:
    void incomingConnection(qintptr descriptor) override;
};

} // namespace pelorin
