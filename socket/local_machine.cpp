/*
 * Answers from Qt Network what this machine is called and which address to show; it keeps no
 * state, so each call asks again.
 */
#include "socket/local_machine.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace pelorin::LocalMachine {

QString hostName() { return QHostInfo::localHostName(); }

QString firstIPv4Address()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // The first match in the system's order wins; an interface with no IPv4 address is passed
        // over.
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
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
