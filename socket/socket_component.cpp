/*
 * Gives each SocketState the word that fits into a description, so that state 2 reads "The socket
 * is listening; close it first". The parameter is a plain short, so a value outside 0 to 9 is
 * possible and comes out as "unknown".
 */
#include "socket/socket_component.h"

namespace pelorin {

QString stateString(short state)
{
    switch (state) {
    case StateClosed: return QStringLiteral("closed");
    case StateOpen: return QStringLiteral("open");
    case StateListening: return QStringLiteral("listening");
    case StateConnectionPending: return QStringLiteral("connection pending");
    case StateResolvingHost: return QStringLiteral("resolving host");
    case StateHostResolved: return QStringLiteral("host resolved");
    case StateConnecting: return QStringLiteral("connecting");
    case StateConnected: return QStringLiteral("connected");
    case StateClosing: return QStringLiteral("closing");
    case StateError: return QStringLiteral("error");
    }
    return QStringLiteral("unknown");
}

} // namespace pelorin
