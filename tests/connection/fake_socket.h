#pragma once

#include "socket/socket_component.h"

#include <QHash>
#include <QStringList>

using namespace pelorin;

// A socket component that records every call in order, answers from settable values, refuses
// any method on demand, and fires events when a test says so.
class FakeSocket final : public SocketComponent
{
    Q_OBJECT

public:
    using SocketComponent::SocketComponent;

    // Recorded calls, e.g. "State", "Close", "Connect 10.0.0.1 1998".
    mutable QStringList calls;
    // A call whose name is a key here is refused with that result.
    QHash<QString, CallResult> refuse;

    QString localHostName = QStringLiteral("testhost");
    QString localIP = QStringLiteral("192.0.2.7");
    int localPort = 0;
    int socketHandle = -1;
    short state = StateClosed;
    QString remoteHost;
    int remotePort = 0;
    QString remoteHostIP = QStringLiteral("198.51.100.9");
    int protocol = ProtocolTcp;
    QString pendingData;
    QStringList sent; // what went out, escapes read and the line ending added

    // What the real component would do to State on each method that succeeds.
    short stateAfterBind = StateOpen;
    short stateAfterConnect = StateConnecting;
    short stateAfterListen = StateListening;
    short stateAfterAccept = StateConnected;

    void fireConnect();
    void fireConnectionRequest(int requestId);
    void fireDataArrival(const QString &data);
    // The real component's State is 9 after a failure to open, 8 after an error that ended an
    // established connection, and unchanged after a UDP peer's closed port.
    void fireError(short number, const QString &description, short stateAtError = StateError);
    void fireNotice(short number, const QString &description);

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
    // Refuses a malformed escape as the real component does.
    CallResult SendData(const TextToSend &text) override;
    CallResult GetData(QString &data) override;

private:
    void note(const QString &name, const QString &arguments = {}) const;
    // Records the call; returns the refusal set for `name`, or success.
    CallResult record(const QString &name, const QString &arguments = {}) const;
};
