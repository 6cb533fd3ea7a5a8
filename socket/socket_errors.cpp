/*
 * Builds the failures the component reports: a stable number, a description and the system's code.
 * connectionFailure() is the main table from errno. bindFailure() words a few codes in its own way
 * and leaves the rest to that table, while qtFailure() reaches it through systemCode(), which
 * first turns Qt's error into an errno. Where the component itself finds the fault, as in
 * peerClosed() or notConnected(), the code is 0 or a fitting errno. Nothing here keeps state or
 * emits anything; that is up to the caller.
 */
#include "socket/socket_errors.h"

#include <cerrno>
#include <cstring>

namespace pelorin {

namespace {

// strerror() answers in the locale's encoding and may reuse its buffer; the QString is a copy that
// outlasts the next call.
QString systemText(int code) { return QString::fromLocal8Bit(::strerror(code)); }

// `code` ends up as the Failure's scode, with 0 meaning that no system error lies behind it.
Failure make(short number, const QString &description, int code)
{
    return {number, description, code};
}

} // namespace

QString hostPort(const QString &host, int port)
{
    // One arg() for both: a host's own text (a scoped address, say) is never read as a marker.
    return QStringLiteral("%1 port %2").arg(host, QString::number(port));
}

Failure connectionFailure(int code, const QString &where)
{
    using namespace SocketError;
    switch (code) {
    case ECONNREFUSED:
        return make(ConnectionRefused, QStringLiteral("Connection to %1 was refused").arg(where),
                    code);
    // Writing to a connection the peer has dropped gives EPIPE, reading from it ECONNRESET. Both
    // are reported with ECONNRESET as the code, so that the same event looks the same whichever
    // call met it.
    case ECONNRESET:
    case EPIPE:
        return make(ConnectionReset,
                    QStringLiteral("Connection to %1 was reset by the peer").arg(where),
                    ECONNRESET);
    case ETIMEDOUT:
        return make(TimedOut, QStringLiteral("Connection to %1 timed out").arg(where), code);
    case ENETUNREACH:
    case ENETDOWN:
        return make(NetworkUnreachable,
                    QStringLiteral("The network of %1 is unreachable").arg(where), code);
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return make(HostUnreachable, QStringLiteral("%1 is unreachable").arg(where), code);
    case EACCES:
    case EPERM:
        return make(AccessDenied,
                    QStringLiteral("Access to %1 was denied: %2").arg(where, systemText(code)),
                    code);
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return make(ResourceExhausted,
                    QStringLiteral("Out of resources for %1: %2").arg(where, systemText(code)),
                    code);
    case EADDRINUSE:
        return make(AddressInUse, QStringLiteral("The address %1 is already in use").arg(where),
                    code);
    case EADDRNOTAVAIL:
        return make(AddressNotAvailable,
                    QStringLiteral("The address %1 is not available on this machine").arg(where),
                    code);
    case EMSGSIZE:
        return make(DatagramTooLarge, QStringLiteral("The datagram is too large for %1").arg(where),
                    code);
    default: break;
    }
    // A code without a case of its own keeps its errno in scode and the system's wording in the
    // description, so nothing is lost by the general number.
    return make(NetworkError,
                QStringLiteral("Network error on %1: %2").arg(where, systemText(code)), code);
}

Failure bindFailure(int code, const QString &address, int port)
{
    using namespace SocketError;
    // The same errno means something else for a bind: EACCES is about the privileges a port needs,
    // not about a peer that denies access, so these texts name the local port or address.
    switch (code) {
    case EADDRINUSE:
        return make(AddressInUse, QStringLiteral("Port %1 is already in use").arg(port), code);
    case EACCES:
    case EPERM:
        return make(AccessDenied,
                    QStringLiteral("Port %1 needs privileges this program does not have").arg(port),
                    code);
    case EADDRNOTAVAIL:
        return make(AddressNotAvailable,
                    QStringLiteral("%1 is not an address of this machine").arg(address), code);
    default: return connectionFailure(code, hostPort(address, port));
    }
}

Failure peerClosed(const QString &where)
{
    return make(SocketError::PeerClosed, QStringLiteral("%1 closed the connection").arg(where), 0);
}

Failure lookupFailed(const QString &host)
{
    return make(SocketError::HostNotFound, QStringLiteral("Host \"%1\" was not found").arg(host),
                0);
}

// `seconds` is for display only; the caller rounds its limit up, so 1500 ms reads as 2 s.
Failure lookupTimedOut(const QString &host, int seconds)
{
    // Both values go into one arg() call, so that a "%2" inside the host's text is not taken for
    // the place of the seconds.
    return make(SocketError::LookupTimedOut,
                QStringLiteral("Looking up host \"%1\" got no answer within %2 s")
                    .arg(host, QString::number(seconds)),
                ETIMEDOUT);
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
    switch (state) {
    case StateClosed: why = QStringLiteral("nothing is open"); break;
    case StateOpen: why = QStringLiteral("the socket is only bound"); break;
    case StateListening: why = QStringLiteral("it is still listening for a peer"); break;
    case StateResolvingHost:
    case StateHostResolved:
    case StateConnecting: why = QStringLiteral("the connection is not yet established"); break;
    case StateClosing: why = QStringLiteral("the connection has ended"); break;
    // StateError lands here, and so does any state not named above.
    default: why = QStringLiteral("the connection failed"); break;
    }
    return make(SocketError::NotConnected,
                QStringLiteral("Not connected (%1); nothing was sent").arg(why), ENOTCONN);
}

Failure sendQueueFull(qint64 queued, qint64 adding, qint64 bound)
{
    // `bound` is in bytes and the shift turns it into whole MiB, rounding down: 67108864 reads as
    // 64.
    return make(
        SocketError::SendQueueFull,
        QStringLiteral("The peer is not taking what was sent: %1 bytes are still waiting, "
                       "and %2 more would pass the %3 MiB that may wait; nothing was sent")
            .arg(QString::number(queued), QString::number(adding), QString::number(bound >> 20)),
        ENOBUFS);
}

Failure datagramTooLarge(qint64 size, qint64 bound)
{
    return make(SocketError::DatagramTooLarge,
                QStringLiteral("%1 bytes do not fit in one datagram (at most %2); nothing was sent")
                    .arg(QString::number(size), QString::number(bound)),
                EMSGSIZE);
}

CallResult portOutOfRange(int port)
{
    return CallResult::failure(SocketError::PortOutOfRange,
                               QStringLiteral("Port %1 is outside 0 to 65535").arg(port));
}

// Maps Qt's errors onto errno values so that connectionFailure() can serve both kinds of socket.
// SocketTimeoutError, for one, becomes ETIMEDOUT and ends as number 1206. EIO stands for "no
// closer match".
int systemCode(QAbstractSocket::SocketError error, const QString &qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return ENOBUFS;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::DatagramTooLargeError: return EMSGSIZE;
    // Qt puts several system errors under this one value, so its text has to tell them apart. The
    // match is on the English wording, and a text in other words falls through to EIO.
    case QAbstractSocket::NetworkError:
        if (qtText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return ENETUNREACH;
        if (qtText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return EHOSTUNREACH;
        return EIO;
    default: return EIO;
    }
}

Failure qtFailure(QAbstractSocket::SocketError error, const QString &qtText, const QString &where)
{
    const int code = systemCode(error, qtText);
    // EIO here is only systemCode()'s mark for an error it could not place, not something the
    // system reported. So scode is 0, and Qt's own text is used instead of strerror()'s words for
    // EIO, which would mislead.
    if (code == EIO)
        return make(SocketError::NetworkError,
                    QStringLiteral("Network error on %1: %2").arg(where, qtText), 0);
    return connectionFailure(code, where);
}

} // namespace pelorin
