#pragma once

#include "socket/posix/system_error.h"
#include "socket/socket_component.h"

#include <QAbstractSocket>
#include <QString>

namespace pelorin {

// Every failure the socket component (and the port text conversion in front of it) can report has
// one stable number here, and its description is built here too, so that each kind of failure
// reads the same wherever it is found.
namespace SocketError {
enum Number : short {
    // Refused at the call: bad arguments
    InvalidPortText = 1001, // a port field's text is not a decimal number
    PortOutOfRange = 1002,  // a port number outside 0 to 65535
    InvalidProtocol = 1003,
    EmptyHost = 1004,
    InvalidAddress = 1005, // not an address of this machine, or not an address at all
    UnknownRequest = 1006, // Accept with an id that is not parked
    DatagramTooLarge = 1007,
    SendQueueFull = 1008, // more than the send queue may hold is still waiting to go out
    BadEscape = 1009,     // a malformed escape in the send box while escapes are on

    // Refused at the call: wrong state
    NotConnected = 1101, // SendData while not connected
    WrongState = 1102,   // the endpoint must be closed first
    TooManyLookups = 1103,

    // Reported at the call or later by the operating system
    AddressInUse = 1201,
    AccessDenied = 1202, // e.g. a privileged port
    AddressNotAvailable = 1203,
    HostNotFound = 1204,
    ConnectionRefused = 1205,
    TimedOut = 1206,
    NetworkUnreachable = 1207,
    HostUnreachable = 1208,
    ConnectionReset = 1209,
    ResourceExhausted = 1210, // out of descriptors or memory
    PeerClosed = 1211,        // the peer ended an outgoing connection in order
    LookupTimedOut = 1212,
    PeerTurnedAway = 1213, // a peer that connected while another one was accepted
    NetworkError = 1299,   // anything else the system reports; the description says what
};
} // namespace SocketError

// A failure as the component reports it: in an Error event, or as the result of a refused call.
struct Failure
{
    short number = SocketError::NetworkError;
    QString description;
    int scode = 0; // the system's own error code, where there is one

    CallResult result() const { return CallResult::failure(number, description); }
};

// "127.0.0.1 port 1998", "[fe80::1%eth0] port 1998": where a connection goes or comes from.
QString hostPort(const QString &host, int port);

// What the system's failure `error` means for a connection to or from `where`.
Failure connectionFailure(const SystemError &error, const QString &where);
// A bind or listen on `address` (text for the user) and `port` that the system refused.
Failure bindFailure(const SystemError &error, const QString &address, int port);
// The listener on `port` could not take a connection from its queue; it tries again.
Failure acceptFailure(const SystemError &error, int port);
// A peer connected while another one was accepted: it got our end, and what it sent meanwhile
// (`dropped` bytes) was read and dropped.
Failure peerTurnedAway(const QString &where, qint64 dropped);

Failure peerClosed(const QString &where);
Failure lookupFailed(const QString &host);
Failure lookupTimedOut(const QString &host, int seconds);
Failure tooManyLookups(int hung);
Failure notConnected(short state);
Failure sendQueueFull(qint64 queued, qint64 adding, qint64 bound);
// `f`, a failure that ended a connection, told with the `unsent` bytes of what was sent that
// had not gone out by then (nothing is added when there were none).
Failure withUnsent(Failure f, qint64 unsent);
Failure datagramTooLarge(qint64 size, qint64 bound);
CallResult portOutOfRange(int port);

// What an error a Qt socket reported means for a connection to or from `where`.
Failure qtFailure(QAbstractSocket::SocketError error, const QString &qtText, const QString &where);
} // namespace pelorin
