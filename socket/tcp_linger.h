#pragma once

#include "socket/send_queue.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace pelorin {

// A TCP connection on its way out, waiting for the peer's end so that nothing sent is cut off by
// a reset. Closed by the user while some of what was sent had not gone out, it finishes sending
// to a peer that still reads, ends our side, and waits for the peer's end before it closes. A
// peer turned away gets our end at once and what it sends is read and dropped until it ends too.
// Either gives up after a while, and goes with its parent.
class TcpLinger final : public QObject
{
    Q_OBJECT

public:
    static constexpr int GiveUpMs = 30000;
    // How long a peer turned away may go on sending before it is reset.
    static constexpr int TurnAwayMs = 2000;

    // What ended a lingering connection before all of it went out, and how many bytes did not.
    using Lost = std::function<void(const SystemError &error, qint64 unsent)>;

    // Closes `descriptor` now when nothing is left to send, else lingers (owned by `parent`);
    // `lost` is called when the peer resets it or stops taking it before the rest went out.
    static void close(int descriptor, SendQueue unsent, QObject *parent, Lost lost = {});
    // Ends the connection on `descriptor` that nobody will carry; `done` is called with the
    // count of bytes the peer sent that were dropped, once it is closed.
    static void turnAway(int descriptor, std::function<void(qint64)> done, QObject *parent);
    ~TcpLinger() override;

private:
    TcpLinger(int descriptor, SendQueue unsent, int giveUpMs, QObject *parent);
    void flush();
    void drain();
    void finish();
    void giveUp();
    void lose(const SystemError &error);

    int m_fd = -1;
    SendQueue m_queue;
    bool m_peerEnded = false;
    bool m_resetOnGiveUp = false;
    qint64 m_dropped = 0;
    std::function<void(qint64)> m_done;
    Lost m_lost;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
};

} // namespace pelorin
