#pragma once

#include <QObject>
#include <QString>

namespace pelorin {

// The outcome of a call the socket component either accepts or refuses on the spot. A refused
// call carries an error number from socket_errors.h and a description meant for the message log.
struct [[nodiscard]] CallResult
{
    short number = 0;
    QString description;

    bool ok() const { return number == 0; }
    static CallResult success() { return {}; }
    static CallResult failure(short n, const QString &text) { return {n, text}; }
};

// Values of SocketComponent::State().
enum SocketState : short {
    StateClosed = 0,
    StateOpen = 1, // bound, not connected
    StateListening = 2,
    StateConnectionPending = 3,
    StateResolvingHost = 4,
    StateHostResolved = 5,
    StateConnecting = 6,
    StateConnected = 7,
    StateClosing = 8, // the peer has closed
    StateError = 9,
};

enum SocketProtocol : int {
    ProtocolTcp = 0,
    ProtocolUdp = 1,
};

QString stateString(short state);

// What SendData puts on the wire: `text`, with its escapes read as it goes out when `escapes` is
// set (text/escape_text.h; a malformed one refuses the whole send), then `ending` as it is. A
// large text is not copied: the component keeps it and encodes it in pieces as the peer takes it.
struct TextToSend
{
    QString text;
    bool escapes = false;
    QString ending;
};

// One event-driven socket endpoint. The window's logic drives it through this interface only,
// so that tests can put a fake in its place.
//
// Events are never emitted from inside one of the methods below: a call whose outcome is known at
// once posts its event, which then arrives from the event loop like any other.
class SocketComponent : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Properties
    virtual QString LocalHostName() const = 0;
    virtual QString LocalIP() const = 0;
    virtual int LocalPort() const = 0;
    virtual CallResult SetLocalPort(int port) = 0;
    virtual int SocketHandle() const = 0;
    virtual short State() const = 0;
    virtual QString RemoteHost() const = 0;
    virtual CallResult SetRemoteHost(const QString &host) = 0;
    virtual int RemotePort() const = 0;
    virtual CallResult SetRemotePort(int port) = 0;
    virtual QString RemoteHostIP() const = 0;
    virtual int Protocol() const = 0;
    virtual CallResult SetProtocol(int protocol) = 0;

    // Methods
    virtual CallResult Bind(int localPort, const QString &localIP) = 0;
    virtual CallResult Connect(const QString &remoteHost, int remotePort) = 0;
    virtual CallResult Listen() = 0;
    virtual CallResult Accept(int &requestId) = 0;
    virtual CallResult Close() = 0;
    virtual CallResult SendData(const TextToSend &text) = 0;
    CallResult SendData(const QString &data) { return SendData(TextToSend{data, false, {}}); }
    virtual CallResult GetData(QString &data) = 0;

Q_SIGNALS:
    // Events. `Connect` shares its name with the method; connect to it with qOverload<>().
    void Connect();
    void ConnectionRequest(int requestId);
    void DataArrival(int bytesTotal);
    // The component sets *cancelDisplay to true before emitting and ignores it afterwards: it never
    // reports anything on its own.
    void Error(short number,
               const QString &description,
               int scode,
               const QString &source,
               const QString &helpFile,
               int helpContext,
               bool *cancelDisplay);
    // Something to log that is no failure of what the endpoint carries and changes nothing
    // (a peer turned away while another one is connected; a connection closed while it still
    // sent, whose peer then reset it or took nothing more): a number from the error table and
    // its description.
    void Notice(short number, const QString &description);
};

} // namespace pelorin
