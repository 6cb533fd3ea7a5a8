#include "socket/local_machine.h"

#include <QHostInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace pelorin::LocalMachine {

QString hostName() { return QHostInfo::localHostName(); }

QString firstIPv4Address()
{
    // The C library's list, in the kernel's order, as Qt's interface list has it too, for a
    // tenth of the time: the first activation asks for it before the window's first frame.
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0)
        return QStringLiteral("127.0.0.1");
    QString found = QStringLiteral("127.0.0.1");
    for (const ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        found = QHostAddress(ntohl(v4->sin_addr.s_addr)).toString();
        break;
    }
    ::freeifaddrs(all);
    return found;
}

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    // The flag is also set for an IPv4 address mapped into IPv6; an address with no IPv4 form is
    // returned as it came.
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace pelorin::LocalMachine
