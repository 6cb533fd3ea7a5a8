#pragma once

#include "socket_component.h"

#include <memory>

// The real socket component, on Qt Network.
class NetSocket final : public SocketComponent
{
    Q_OBJECT

public:
    explicit NetSocket(QObject *parent = nullptr);
    ~NetSocket() override;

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
    CallResult SendData(const QString &data) override;
    CallResult GetData(QString &data) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
