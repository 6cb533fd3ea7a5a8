/*
 * Turns what went wrong into a Failure with a stable number, a sentence for the log and, where one
 * applies, a system code. System errors arrive with a Kind and Qt errors are given one by
 * kindOf(), so describe() can word both alike. Refusals the component decides by itself skip that
 * path and build their text directly. Nothing here keeps state, acts on a socket or checks a
 * limit: callers decide that something failed and pass in the figures to be told.
 */
#include "socket/socket_errors.h"

namespace pelorin {

namespace {

using Kind = SystemError::Kind;

Failure make(short number, const QString &description, int code)
{
    return {number, description, code};
}

// The number for a failure of kind `kind`.
short numberOf(Kind kind)
{
    using namespace SocketError;
    // Kinds with no case here, such as WouldBlock, NotConnected or FamilyNotSupported, come out as
    // 1299, so a new kind gets its own number only once it is added to this switch.
    switch (kind) {
    case Kind::Refused: return ConnectionRefused;
    case Kind::Reset: return ConnectionReset;
    case Kind::TimedOut: return TimedOut;
    case Kind::NetworkUnreachable: return NetworkUnreachable;
    case Kind::HostUnreachable: return HostUnreachable;
    case Kind::AccessDenied: return AccessDenied;
    case Kind::OutOfResources: return ResourceExhausted;
    case Kind::AddressInUse: return AddressInUse;
    case Kind::AddressNotAvailable: return AddressNotAvailable;
    case Kind::TooLarge: return DatagramTooLarge;
    default: return NetworkError;
    }
}

// What a failure of kind `kind` means for a connection to or from `where`; `reason` is the
// system's own words for it.
Failure describe(Kind kind, const QString &reason, int code, const QString &where)
{
    // The number and the wording come from two separate switches over the same kind. A kind added
    // to one alone would pair a specific number with the general sentence, or the reverse.
    const short number = numberOf(kind);
    switch (kind) {
    case Kind::Refused:
        return make(number, QStringLiteral("Connection to %1 was refused").arg(where), code);
    case Kind::Reset:
        return make(number, QStringLiteral("Connection to %1 was reset by the peer").arg(where),
                    code);
    case Kind::TimedOut:
        return make(number, QStringLiteral("Connection to %1 timed out").arg(where), code);
    case Kind::NetworkUnreachable:
        return make(number, QStringLiteral("The network of %1 is unreachable").arg(where), code);
    case Kind::HostUnreachable:
        return make(number, QStringLiteral("%1 is unreachable").arg(where), code);
    case Kind::AccessDenied:
        // Both texts go into one arg() call, so a percent sign and digit inside `where` are not
        // replaced by the reason.
        return make(number, QStringLiteral("Access to %1 was denied: %2").arg(where, reason), code);
    case Kind::OutOfResources:
        return make(number, QStringLiteral("Out of resources for %1: %2").arg(where, reason), code);
    case Kind::AddressInUse:
        return make(number, QStringLiteral("The address %1 is already in use").arg(where), code);
    case Kind::AddressNotAvailable:
        return make(number,
                    QStringLiteral("The address %1 is not available on this machine").arg(where),
                    code);
    case Kind::TooLarge:
        return make(number, QStringLiteral("The datagram is too large for %1").arg(where), code);
    default: break;
    }
    // Since 1299 tells nothing by itself, the system's own words have to be part of this sentence.
    return make(number, QStringLiteral("Network error on %1: %2").arg(where, reason), code);
}

// The kind of failure behind an error a Qt socket reported.
Kind kindOf(QAbstractSocket::SocketError error, const QString &qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return Kind::Refused;
    case QAbstractSocket::RemoteHostClosedError: return Kind::Reset;
    case QAbstractSocket::SocketTimeoutError: return Kind::TimedOut;
    case QAbstractSocket::SocketAccessError: return Kind::AccessDenied;
    case QAbstractSocket::SocketResourceError: return Kind::OutOfResources;
    case QAbstractSocket::AddressInUseError: return Kind::AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError: return Kind::AddressNotAvailable;
    case QAbstractSocket::DatagramTooLargeError: return Kind::TooLarge;
    case QAbstractSocket::NetworkError:
        // Qt reports both unreachable cases under the one NetworkError value, so only its text
        // tells them apart. Text with neither phrase gives Other, and the user then sees 1299
        // together with that text.
        if (qtText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return Kind::NetworkUnreachable;
        if (qtText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return Kind::HostUnreachable;
        return Kind::Other;
    default: return Kind::Other;
    }
}

} // namespace

QString hostPort(const QString &host, int port)
{
    // One arg() for both: a host's own text (a scoped address, say) is never read as a marker.
    return QStringLiteral("%1 port %2").arg(host, QString::number(port));
}

Failure connectionFailure(const SystemError &error, const QString &where)
{
    return describe(error.kind, error.text(), error.code, where);
}

Failure bindFailure(const SystemError &error, const QString &address, int port)
{
    using namespace SocketError;
    // These three kinds keep the numbers that numberOf() would give and change only the wording,
    // because a failed bind concerns a local port or address and not a connection. The rest share
    // the general sentences.
    switch (error.kind) {
    case Kind::AddressInUse:
        return make(AddressInUse, QStringLiteral("Port %1 is already in use").arg(port),
                    error.code);
    case Kind::AccessDenied:
        return make(AccessDenied,
                    QStringLiteral("Port %1 needs privileges this program does not have").arg(port),
                    error.code);
    case Kind::AddressNotAvailable:
        return make(AddressNotAvailable,
                    QStringLiteral("%1 is not an address of this machine").arg(address),
                    error.code);
    default: return connectionFailure(error, hostPort(address, port));
    }
}

Failure acceptFailure(const SystemError &error, int port)
{
    // The number still follows the kind, for example 1210 when descriptors run out, but the
    // sentence is its own: the listener survives this failure, which describe() would not say.
    return make(numberOf(error.kind),
                QStringLiteral("A connection to port %1 could not be accepted: %2; the listener "
                               "stays open and tries again")
                    .arg(QString::number(port), error.text()),
                error.code);
}

Failure peerTurnedAway(const QString &where, qint64 dropped)
{
    // The code is 0 because no system call failed; the peer was refused by choice.
    return make(SocketError::PeerTurnedAway,
                QStringLiteral("%1 was turned away, another peer being connected; %2 bytes it "
                               "sent were dropped")
                    .arg(where, QString::number(dropped)),
                0);
}

Failure peerClosed(const QString &where)
{
    // An orderly end has its own number, 1211, which keeps it apart from a reset, 1209.
    return make(SocketError::PeerClosed, QStringLiteral("%1 closed the connection").arg(where), 0);
}

Failure lookupFailed(const QString &host)
{
    return make(SocketError::HostNotFound, QStringLiteral("Host \"%1\" was not found").arg(host),
                0);
}

Failure lookupTimedOut(const QString &host, int seconds)
{
    // The wait ran out by the caller's count of seconds, so no system error exists to pass on; the
    // code for a timeout is filled in to give `scode` a meaningful value.
    return make(SocketError::LookupTimedOut,
                QStringLiteral("Looking up host \"%1\" got no answer within %2 s")
                    .arg(host, QString::number(seconds)),
                SystemError::codeOf(Kind::TimedOut));
}

Failure tooManyLookups(int hung)
{
    return make(SocketError::TooManyLookups,
                QStringLiteral("%1 earlier host lookups are still waiting for an answer; try again "
                               "later or give an IP address")
                    .arg(hung),
                0);
}

Failure notConnected(short state)
{
    QString why;
    // StateError lands in the default branch, but so would StateConnectionPending and
    // StateConnected, so the caller has to test the state before asking for this text.
    switch (state) {
    case StateClosed: why = QStringLiteral("nothing is open"); break;
    case StateOpen: why = QStringLiteral("the socket is only bound"); break;
    case StateListening: why = QStringLiteral("it is still listening for a peer"); break;
    case StateResolvingHost:
    case StateHostResolved:
    case StateConnecting: why = QStringLiteral("the connection is not yet established"); break;
    case StateClosing: why = QStringLiteral("the connection has ended"); break;
    default: why = QStringLiteral("the connection failed"); break;
    }
    return make(SocketError::NotConnected,
                QStringLiteral("Not connected (%1); nothing was sent").arg(why),
                SystemError::codeOf(Kind::NotConnected));
}

Failure sendQueueFull(qint64 queued, qint64 adding, qint64 bound)
{
    // The shift turns bytes into whole MiB, rounding down: 67108864 >> 20 gives 64, while a bound
    // under 1 MiB would read as 0.
    return make(
        SocketError::SendQueueFull,
        QStringLiteral("The peer is not taking what was sent: %1 bytes are still waiting, "
                       "and %2 more would pass the %3 MiB that may wait; nothing was sent")
            .arg(QString::number(queued), QString::number(adding), QString::number(bound >> 20)),
        SystemError::codeOf(Kind::OutOfResources));
}

Failure withUnsent(Failure f, qint64 unsent)
{
    // `f` is a copy, so the caller's failure stays as it was. Number and code are kept and only
    // the text grows: with 512 unsent, "; 512 bytes of what was sent did not go out" is added.
    if (unsent > 0)
        f.description += QStringLiteral("; %1 bytes of what was sent did not go out")
                             .arg(QString::number(unsent));
    return f;
}

Failure datagramTooLarge(qint64 size, qint64 bound)
{
    // Shares number 1007 with the system's own TooLarge failure, but can name both sizes because
    // the caller measured them beforehand.
    return make(SocketError::DatagramTooLarge,
                QStringLiteral("%1 bytes do not fit in one datagram (at most %2); nothing was sent")
                    .arg(QString::number(size), QString::number(bound)),
                SystemError::codeOf(Kind::TooLarge));
}

CallResult portOutOfRange(int port)
{
    // A bad argument is refused at the call and never becomes an Error event, hence a CallResult,
    // which has no system code.
    return CallResult::failure(SocketError::PortOutOfRange,
                               QStringLiteral("Port %1 is outside 0 to 65535").arg(port));
}

Failure qtFailure(QAbstractSocket::SocketError error, const QString &qtText, const QString &where)
{
    // The Qt text serves twice, searched for the kind and then shown as the reason. The code is 0
    // because Qt's error value is not a system code.
    return describe(kindOf(error, qtText), qtText, 0, where);
}

} // namespace pelorin
