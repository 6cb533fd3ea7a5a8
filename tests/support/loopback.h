#pragma once

// What the tests that talk to real sockets on loopback share: a plain POSIX peer, a free port,
// and counts of this process's sockets.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A port on `address` nobody listens on: the system picks it, then it is given back.
inline quint16 freePort(const QHostAddress &address = QHostAddress::LocalHost)
{
    QTcpServer server;
    if (!server.listen(address, 0))
        return 0;
    return server.serverPort();
}

// A plain IPv4 TCP client to 127.0.0.1, for what Qt's sockets cannot do: a reset, a half-close,
// raw writes and reads.
struct RawPeer
{
    int fd = -1;

    // Blocking unless `inProgress`: then the connection completes (or fails) in the background.
    explicit RawPeer(quint16 port, bool inProgress = false)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (inProgress ? SOCK_NONBLOCK : 0), 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            && !(inProgress && errno == EINPROGRESS)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawPeer() { close(); }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool ok() const { return fd >= 0; }
    bool send(const QByteArray &bytes) const
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Stops sending, keeps reading.
    void shutdownSending() const { ::shutdown(fd, SHUT_WR); }
    // What has arrived so far, without waiting.
    QByteArray readAvailable() const
    {
        QByteArray all;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return all;
            all.append(buffer, n);
        }
    }
    // What has arrived, waiting at most `ms` for the first byte.
    QByteArray receive(int ms) const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return {};
        return readAvailable();
    }
    // True once the other side closed (end of stream or reset).
    bool closedByOtherSide() const
    {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // True once the other side has ended its sending in order, within `ms`.
    bool seesEnd(int ms) const
    {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, ms) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    void reset()
    {
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Sockets open in this process. Only sockets: Qt's worker threads come and go with an event
// descriptor each.
inline int openSockets()
{
    const QDir dir(QStringLiteral("/proc/self/fd"));
    int sockets = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        sockets += QFile::symLinkTarget(dir.filePath(name)).contains(QStringLiteral("socket:"));
    return sockets;
}

// How many of this process's descriptors under /proc/self/fd are TCP sockets. Only TCP: a host
// lookup still running in Qt's resolver thread holds UDP sockets of its own for a while.
inline int openTcpDescriptorCount()
{
    QSet<QString> tcpInodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() > 9)
                tcpInodes.insert(QString::fromLatin1(fields.at(9)));
        }
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd :
         fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:["))
            && tcpInodes.contains(target.mid(8).chopped(1)))
            ++count;
    }
    return count;
}
