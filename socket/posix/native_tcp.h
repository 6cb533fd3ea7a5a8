#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <sys/types.h>

// The few things done on a kernel TCP socket directly rather than through Qt's sockets: Qt closes
// its descriptor when the peer ends its side and drops what it still had to send, and it reports a
// reset like an orderly close. Every call is non-blocking; failures come back as the system's
// error code (errno), 0 meaning none.
namespace pelorin::NativeTcp {

struct Opened
{
    int descriptor = -1;
    int error = 0;
};

// A non-blocking socket whose connection to `address` is under way (or already made).
Opened startConnect(const QHostAddress &address, quint16 port);
// The outcome of a connection under way, once its descriptor is writable: 0 when it is made.
int connectResult(int descriptor);

// Makes a descriptor handed over by a listener non-blocking and close-on-exec.
void prepareAccepted(int descriptor);

// At most `size` bytes received: > 0 read, 0 the peer ended its side, -1 nothing now (error 0) or
// a failure (`error` set).
qint64 receive(int descriptor, char *buffer, qint64 size, int &error);
// Sends what the kernel takes now: the count taken, or -1 with `error` set (EAGAIN: no room now).
qint64 send(int descriptor, QByteArrayView bytes, int &error);
// A reset or other failure the kernel holds for the socket, without reading anything: 0 if none.
int pendingError(int descriptor);
// Ends our sending side once everything queued went out; the peer reads end-of-stream.
void shutdownSending(int descriptor);
// Closes the descriptor at once; a peer still sending then gets a reset.
void closeNow(int &descriptor);

QHostAddress peerAddress(int descriptor, quint16 *port = nullptr);
quint16 localPort(int descriptor);

} // namespace pelorin::NativeTcp
