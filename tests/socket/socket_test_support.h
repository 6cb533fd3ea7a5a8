#pragma once

// Helpers for the tests of the real socket component against loopback peers.

#include "socket/net_socket.h"
#include "support/loopback.h"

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

using namespace pelorin;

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
