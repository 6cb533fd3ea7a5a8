#pragma once

#include "socket/posix/system_error.h"

#include <QByteArrayView>
#include <QHostAddress>

// The kernel's TCP sockets, used directly rather than through Qt's: Qt closes its descriptor when
// the peer ends its side and drops what it still had to send, reports a reset like an orderly
// close, and its server folds the reasons an accept fails into one. Every call is non-blocking;
// failures come back as a SystemError (WouldBlock: nothing can be done now).
namespace pelorin::NativeTcp {

struct Opened
{
    int descriptor = -1;
    SystemError error;
};

// A non-blocking socket whose connection to `address` is under way (or already made).
Opened startConnect(const QHostAddress &address, quint16 port);
// The outcome of a connection under way, once its descriptor is writable: no failure when made.
SystemError connectResult(int descriptor);

// A socket listening on every address, IPv4 and IPv6 both, on `port` (0: one the system picks).
Opened listen(quint16 port);

// A connection taken from a listener's queue, with the peer as the kernel gave it then (it stays
// known even if the peer resets the connection at once).
struct Accepted
{
    int descriptor = -1;
    QHostAddress peer;
    quint16 peerPort = 0;
    SystemError error; // WouldBlock: the queue is empty
};
// Takes the next connection waiting on `listening`: non-blocking and close-on-exec.
Accepted accept(int listening);

// At most `size` bytes received: > 0 read, 0 the peer ended its side, -1 nothing now (WouldBlock)
// or a failure.
qint64 receive(int descriptor, char *buffer, qint64 size, SystemError &error);
// Sends what the kernel takes now: the count taken, or -1 with `error` set (WouldBlock: no room).
qint64 send(int descriptor, QByteArrayView bytes, SystemError &error);
// A reset the kernel holds for the socket, without reading anything: no failure if none.
SystemError pendingError(int descriptor);
// Ends our sending side once everything queued went out; the peer reads end-of-stream.
void shutdownSending(int descriptor);
// Closes the descriptor with a reset, whatever is still queued either way; sets it to -1.
void resetNow(int &descriptor);

} // namespace pelorin::NativeTcp
