#include "fake_socket.h"

#include "socket/socket_errors.h"
#include "text/escape_text.h"

using namespace pelorin;

void FakeSocket::note(const QString &name, const QString &arguments) const
{
    // Empty arguments leave the bare name, so sending an empty text is recorded as "SendData" with
    // no trailing space.
    calls.append(arguments.isEmpty() ? name : name + u' ' + arguments);
}

CallResult FakeSocket::record(const QString &name, const QString &arguments) const
{
    note(name, arguments);
    // A name without an entry gives a default-constructed CallResult, which counts as success.
    return refuse.value(name);
}

void FakeSocket::fireConnect()
{
    // Set before the signal, so a slot that reads State() already sees the connection.
    state = StateConnected;
    // The qualifier is needed because Connect(host, port) in this class hides the base signal of
    // the same name.
    Q_EMIT SocketComponent::Connect();
}

void FakeSocket::fireConnectionRequest(int requestId) { Q_EMIT ConnectionRequest(requestId); }

void FakeSocket::fireDataArrival(const QString &data)
{
    // Appended, so arrivals that nobody has fetched yet add up until GetData() takes them
    // together.
    pendingData += data;
    // The count is in UTF-8 bytes, not characters: "é" counts as 2.
    Q_EMIT DataArrival(int(data.toUtf8().size()));
}

void FakeSocket::fireError(short number, const QString &description, short stateAtError)
{
    state = stateAtError;
    bool cancelDisplay = true;
    // cancelDisplay is a local, so its address is good only while the emit runs.
    Q_EMIT Error(number, description, 0, QStringLiteral("fake"), QString(), 0, &cancelDisplay);
}

void FakeSocket::fireNotice(short number, const QString &description)
{
    Q_EMIT Notice(number, description);
}

QString FakeSocket::LocalHostName() const
{
    note(QStringLiteral("LocalHostName"));
    return localHostName;
}

QString FakeSocket::LocalIP() const
{
    note(QStringLiteral("LocalIP"));
    return localIP;
}

int FakeSocket::LocalPort() const
{
    note(QStringLiteral("LocalPort"));
    return localPort;
}

CallResult FakeSocket::SetLocalPort(int port)
{
    CallResult r = record(QStringLiteral("SetLocalPort"), QString::number(port));
    if (r.ok())
        localPort = port;
    return r;
}

int FakeSocket::SocketHandle() const
{
    note(QStringLiteral("SocketHandle"));
    return socketHandle;
}

short FakeSocket::State() const
{
    note(QStringLiteral("State"));
    return state;
}

QString FakeSocket::RemoteHost() const
{
    note(QStringLiteral("RemoteHost"));
    return remoteHost;
}

CallResult FakeSocket::SetRemoteHost(const QString &host)
{
    CallResult r = record(QStringLiteral("SetRemoteHost"), host);
    if (r.ok())
        remoteHost = host;
    return r;
}

int FakeSocket::RemotePort() const
{
    note(QStringLiteral("RemotePort"));
    return remotePort;
}

CallResult FakeSocket::SetRemotePort(int port)
{
    CallResult r = record(QStringLiteral("SetRemotePort"), QString::number(port));
    if (r.ok())
        remotePort = port;
    return r;
}

QString FakeSocket::RemoteHostIP() const
{
    note(QStringLiteral("RemoteHostIP"));
    return remoteHostIP;
}

int FakeSocket::Protocol() const
{
    note(QStringLiteral("Protocol"));
    return protocol;
}

CallResult FakeSocket::SetProtocol(int value)
{
    CallResult r = record(QStringLiteral("SetProtocol"), QString::number(value));
    if (r.ok())
        protocol = value;
    return r;
}

CallResult FakeSocket::Bind(int port, const QString &address)
{
    CallResult r = record(QStringLiteral("Bind"), QString::number(port) + u' ' + address);
    if (r.ok())
        state = stateAfterBind;
    return r;
}

CallResult FakeSocket::Connect(const QString &host, int port)
{
    CallResult r = record(QStringLiteral("Connect"), host + u' ' + QString::number(port));
    if (r.ok())
        state = stateAfterConnect;
    return r;
}

CallResult FakeSocket::Listen()
{
    CallResult r = record(QStringLiteral("Listen"));
    if (r.ok())
        state = stateAfterListen;
    return r;
}

CallResult FakeSocket::Accept(int &requestId)
{
    CallResult r = record(QStringLiteral("Accept"), QString::number(requestId));
    if (r.ok())
        state = stateAfterAccept;
    return r;
}

CallResult FakeSocket::Close()
{
    CallResult r = record(QStringLiteral("Close"));
    // Only state is reset; pendingData and sent outlive the close.
    if (r.ok())
        state = StateClosed;
    return r;
}

CallResult FakeSocket::SendData(const TextToSend &text)
{
    const ParsedEscapes read = text.escapes ? parseEscapes(text.text)
                                            : ParsedEscapes{text.text, -1, {}};
    const QString data = read.text + text.ending;
    CallResult r = record(QStringLiteral("SendData"), read.ok() ? data : text.text);
    if (r.ok() && !read.ok())
        r = CallResult::failure(SocketError::BadEscape, read.error);
    if (r.ok())
        sent.append(data);
    return r;
}

CallResult FakeSocket::GetData(QString &data)
{
    CallResult r = record(QStringLiteral("GetData"));
    if (r.ok()) {
        data = pendingData;
        // Emptied so that the next call returns only newer data; a refused call keeps it.
        pendingData.clear();
    }
    return r;
}
