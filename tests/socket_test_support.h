#pragma once

// Helpers for the tests of the real socket component against loopback peers.

#include "socket/net_socket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Every Error event the component raised, with the arguments the logic does not use.
struct ErrorEvent
{
    short number = 0;
    QString description;
    int scode = 0;
    QString source;
    QString helpFile;
    int helpContext = 0;
    bool cancelDisplay = false;
};

// Records what the component reports, and answers its events the way the window's logic does:
// every DataArrival is taken at once with GetData (unless told not to), and (when asked to) a
// connection request is answered with Close and then Accept.
class EventLog : public QObject
{
public:
    enum Options { TakeData = 1, AcceptRequests = 2 };

    explicit EventLog(NetSocket &socket, int options = TakeData)
        : m_socket(socket)
        , m_acceptRequests(options & AcceptRequests)
        , m_takeData(options & TakeData)
    {
        connect(&socket, qOverload<>(&SocketComponent::Connect), this, [this] { ++connects; });
        connect(&socket, &SocketComponent::ConnectionRequest, this, [this](int id) {
            requests.append(id);
            if (!m_acceptRequests)
                return;
            const int before = eventCount();
            (void)m_socket.Close();
            int requestId = id;
            lastAccept = m_socket.Accept(requestId);
            stateAfterAccept = m_socket.State();
            eventsInsideAccept += eventCount() - before;
        });
        connect(&socket, &SocketComponent::DataArrival, this, [this](int bytes) {
            ++arrivals;
            if (!m_takeData)
                return;
            QString data;
            (void)m_socket.GetData(data);
            if (data.isEmpty() || bytes <= 0)
                ++emptyArrivals;
            received += data;
            pieces.append(data);
        });
        connect(&socket, &SocketComponent::Error, this,
                [this](short number, const QString &description, int scode, const QString &source,
                       const QString &helpFile, int helpContext, bool *cancelDisplay) {
                    errors.append({number, description, scode, source, helpFile, helpContext,
                                   cancelDisplay && *cancelDisplay});
                });
    }

    int eventCount() const
    {
        return connects + int(requests.size()) + arrivals + int(errors.size());
    }

    int connects = 0;
    QList<int> requests;
    int arrivals = 0;
    int emptyArrivals = 0; // DataArrival with nothing to take: must never happen
    QString received;
    QStringList pieces; // what each GetData took
    QList<ErrorEvent> errors;
    CallResult lastAccept;
    short stateAfterAccept = -1;
    int eventsInsideAccept = 0; // raised from inside Close or Accept: must stay 0

private:
    NetSocket &m_socket;
    const bool m_acceptRequests;
    const bool m_takeData;
};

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

// A plain IPv4 TCP client, for what Qt's sockets cannot do (a reset, raw writes).
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient() { close(); }

    bool ok() const { return m_fd >= 0; }
    bool send(const QByteArray &bytes) const
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    int descriptor() const { return m_fd; }
    // Stops sending, keeps reading.
    void shutdownSending() const { ::shutdown(m_fd, SHUT_WR); }
    // Reads what has arrived, waiting at most `ms` for the first byte.
    QByteArray receive(int ms) const
    {
        QByteArray bytes;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0)
                break;
            bytes.append(chunk, n);
        }
        return bytes;
    }
    // True once the other side has ended its sending, within `ms`.
    bool seesEnd(int ms) const
    {
        pollfd p{m_fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&p, 1, ms) > 0 && ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
    void reset()
    {
        linger option{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        close();
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};
