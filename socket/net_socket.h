#pragma once

#include "socket/socket_component.h"
#include "socket/tcp_listener.h"

#include <memory>

namespace pelorin {

class HostResolver;

// The real socket component, on Qt Network and the system's TCP sockets. It holds the settings
// and the state, posts the events, and keeps the connection requests waiting for Accept; the
// links, listeners and the receive buffer behind it do the work.
class NetSocket final : public SocketComponent
{
    Q_OBJECT

public:
    explicit NetSocket(QObject *parent = nullptr);
    // Looks host names up with `resolver` instead of the system's, and takes the connections a
    // TCP listener gets with `accept` instead of the system's call (for tests that make it fail).
    explicit NetSocket(std::unique_ptr<HostResolver> resolver,
                       TcpListener::AcceptCall accept = NativeTcp::accept,
                       QObject *parent = nullptr);
    ~NetSocket() override;

    // What may wait to be sent on one TCP connection: a send is refused while earlier text still
    // waits and the two together would pass it. A larger text, sent when nothing waits, goes out
    // from the text itself as the peer takes it.
    static constexpr qint64 MaxQueuedBytes = qint64(64) << 20;

    QString LocalHostName() const override;
    QString LocalIP() const override;
    int LocalPort() const override;
    CallResult SetLocalPort(int port) override;
    int SocketHandle() const override;
    short State() const override;
    QString RemoteHost() const override;
    CallResult SetRemoteHost(const QString &host) override;
    int RemotePort() const override;
    CallResult SetRemotePort(int port) override;
    QString RemoteHostIP() const override;
    int Protocol() const override;
    CallResult SetProtocol(int protocol) override;

    CallResult Bind(int localPort, const QString &localIP) override;
    CallResult Connect(const QString &remoteHost, int remotePort) override;
    CallResult Listen() override;
    CallResult Accept(int &requestId) override;
    CallResult Close() override;
    using SocketComponent::SendData;
    CallResult SendData(const TextToSend &text) override;
    CallResult GetData(QString &data) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pelorin
