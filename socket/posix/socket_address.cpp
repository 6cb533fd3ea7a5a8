/*
 * Converts addresses and ports between QHostAddress and the kernel's sockaddr_storage, taking care
 * of byte order and IPv6 scopes. toNative() fills the structure for bind and connect calls, and
 * fromNative() reads back what the kernel reports.
 */
#include "socket/posix/socket_address.h"

#include <QNetworkInterface>

#include <cstring>

#include <netinet/in.h>

namespace pelorin::SocketAddress {

socklen_t toNative(const QHostAddress &address, quint16 port, sockaddr_storage &out)
{
    out = {};
    // Any goes out as the IPv6 wildcard, which fits the dual-stack socket; a caller that fell back
    // to IPv4 must pass AnyIPv4 instead.
    if (address.protocol() == QAbstractSocket::IPv6Protocol
        || address == QHostAddress(QHostAddress::Any)) {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address == QHostAddress(QHostAddress::Any)
                                     ? QHostAddress(QHostAddress::AnyIPv6).toIPv6Address()
                                     : address.toIPv6Address();
        static_assert(sizeof bytes == sizeof in6.sin6_addr);
        memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
        // A scope may be a number or an interface name: "3" is used as 3, while "eth0" converts to
        // 0 and is then looked up by name.
        in6.sin6_scope_id = address.scopeId().toUInt();
        if (in6.sin6_scope_id == 0 && !address.scopeId().isEmpty())
            in6.sin6_scope_id = uint(QNetworkInterface::interfaceIndexFromName(address.scopeId()));
        return sizeof in6;
    }
    auto &in4 = reinterpret_cast<sockaddr_in &>(out);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    in4.sin_addr.s_addr = htonl(address.toIPv4Address());
    return sizeof in4;
}

QHostAddress fromNative(const sockaddr_storage &in, quint16 *port)
{
    // A family other than these two leaves a null address and port 0.
    QHostAddress address;
    quint16 number = 0;
    if (in.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(in);
        address.setAddress(reinterpret_cast<const quint8 *>(&in6.sin6_addr));
        if (in6.sin6_scope_id)
            address.setScopeId(QString::number(in6.sin6_scope_id));
        number = ntohs(in6.sin6_port);
    } else if (in.ss_family == AF_INET) {
        const auto &in4 = reinterpret_cast<const sockaddr_in &>(in);
        address.setAddress(ntohl(in4.sin_addr.s_addr));
        number = ntohs(in4.sin_port);
    }
    if (port)
        *port = number;
    return address;
}

} // namespace pelorin::SocketAddress
