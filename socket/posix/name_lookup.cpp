/*
 * Turns a host name into Qt addresses through getaddrinfo, copying the system's list before
 * freeing it.
 */
#include "socket/posix/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pelorin::NameLookup {

QList<QHostAddress> addressesOf(const QByteArray &name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, each address would come back several times, once for each type it
    // supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    QList<QHostAddress> addresses;
    // On failure there is no list to free.
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull() && !addresses.contains(address))
            addresses.append(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace pelorin::NameLookup
