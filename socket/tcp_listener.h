#pragma once

#include "socket/posix/native_tcp.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace pelorin {

// Listens on every address, IPv4 and IPv6 both, and hands each incoming connection over at once
// as a bare descriptor: closing the listener then leaves the connections waiting for Accept.
// When taking a connection fails (out of descriptors, say) it says so once for the run of
// failures of one cause, and tries again by itself a little later, so it never goes deaf.
class TcpListener final : public QObject
{
    Q_OBJECT

public:
    // Takes the next connection from a listening descriptor's queue; NativeTcp::accept, or a
    // stand-in that fails on demand.
    using AcceptCall = std::function<NativeTcp::Accepted(int listening)>;

    // The first wait before trying again after a failure, and the longest; it doubles between.
    static constexpr int FirstRetryMs = 20;
    static constexpr int LongestRetryMs = 400;

    // Takes over `descriptor`, a socket that listens already.
    TcpListener(int descriptor, AcceptCall accept, QObject *parent = nullptr);
    ~TcpListener() override;

    int descriptor() const { return m_fd; }
    quint16 port() const;

    // Closes the listener. The connections that were waiting in its queue are taken first and
    // handed back, so that none of them is reset without a word.
    std::vector<NativeTcp::Accepted> close();

Q_SIGNALS:
    // The descriptor is the receiver's from here on.
    void incoming(int descriptor, const QHostAddress &peer, quint16 peerPort);
    // Taking a connection failed, the first time for this cause since the last one was taken.
    void failed(const SystemError &error);

private:
    void acceptWaiting();
    void acceptFailed(const SystemError &error);

    int m_fd = -1;
    AcceptCall m_accept;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
    int m_retryMs = FirstRetryMs;
    SystemError m_failing; // the cause of the run of failures under way
};

} // namespace pelorin
