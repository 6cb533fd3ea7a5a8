/*
 * Sorts errno values into SystemError kinds, and gives a representative code and readable text
 * back. fromCode() keeps the original number beside the kind, so several codes can share a kind
 * without losing detail. text() uses that number when there is one.
 */
#include "socket/posix/system_error.h"

#include <cerrno>
#include <cstring>

namespace pelorin {

SystemError SystemError::fromCode(int code)
{
    Kind kind = Other;
    switch (code) {
    case 0: kind = None; break;
    // The two names are often the same value, as on Linux, and a repeated case label would not
    // compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        kind = WouldBlock;
        break;
    case ENOTCONN: kind = NotConnected; break;
    case ECONNREFUSED: kind = Refused; break;
    case ECONNRESET:
    case EPIPE: kind = Reset; break;
    case ECONNABORTED: kind = Aborted; break;
    case ETIMEDOUT: kind = TimedOut; break;
    case ENETUNREACH:
    case ENETDOWN: kind = NetworkUnreachable; break;
    case EHOSTUNREACH:
    case EHOSTDOWN: kind = HostUnreachable; break;
    case EACCES:
    case EPERM: kind = AccessDenied; break;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: kind = OutOfResources; break;
    case EADDRINUSE: kind = AddressInUse; break;
    case EADDRNOTAVAIL: kind = AddressNotAvailable; break;
    case EMSGSIZE: kind = TooLarge; break;
    case EAFNOSUPPORT: kind = FamilyNotSupported; break;
    // An unlisted code stays Other but is kept, so text() can still describe it.
    default: break;
    }
    return {kind, code};
}

// Not an exact inverse of fromCode(): EPIPE sorts as Reset, and Reset gives ECONNRESET.
int SystemError::codeOf(Kind kind)
{
    switch (kind) {
    case None: return 0;
    case WouldBlock: return EAGAIN;
    case NotConnected: return ENOTCONN;
    case Refused: return ECONNREFUSED;
    case Reset: return ECONNRESET;
    case Aborted: return ECONNABORTED;
    case TimedOut: return ETIMEDOUT;
    case NetworkUnreachable: return ENETUNREACH;
    case HostUnreachable: return EHOSTUNREACH;
    case AccessDenied: return EACCES;
    case OutOfResources: return ENOBUFS;
    case AddressInUse: return EADDRINUSE;
    case AddressNotAvailable: return EADDRNOTAVAIL;
    case TooLarge: return EMSGSIZE;
    case FamilyNotSupported: return EAFNOSUPPORT;
    case Other: return EIO;
    }
    return 0;
}

QString SystemError::text() const
{
    // The stored code wins because it is more exact than its kind; a failure made from a kind
    // alone has code 0 and takes the representative one.
    const int number = code ? code : codeOf(kind);
    return QString::fromLocal8Bit(::strerror(number));
}

} // namespace pelorin
