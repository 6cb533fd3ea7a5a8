#pragma once

#include "socket/posix/system_error.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pelorin {

// Opens an outgoing TCP connection, trying each address a host resolved to in turn until one
// answers: a refused, unreachable or timed-out address makes way for the next.
class TcpConnector final : public QObject
{
    Q_OBJECT

public:
    TcpConnector(QList<QHostAddress> addresses, quint16 port, QObject *parent = nullptr);
    ~TcpConnector() override;

    // Starts with the first address; the outcome comes as a signal, never from inside this call.
    void start();
    // The socket of the attempt under way, -1 between attempts.
    int descriptor() const { return m_fd; }
    // Gives up at once: the attempt's socket is closed, and nothing follows.
    void abort();

Q_SIGNALS:
    // `descriptor` is the caller's from here on.
    void connected(int descriptor, const QHostAddress &address);
    // Every address failed; `error` is the last one's.
    void failed(const SystemError &error, const QHostAddress &address);

private:
    void tryNext();
    void finishAttempt();
    void attemptFailed(const SystemError &error);

    QList<QHostAddress> m_addresses;
    const quint16 m_port;
    QHostAddress m_current;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_writable;
};

} // namespace pelorin
