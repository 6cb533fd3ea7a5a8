#pragma once

#include "socket/send_queue.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pelorin {

// A connection the user closed while some of what was sent had not gone out: it finishes sending
// to a peer that still reads, ends our side, and waits for the peer's end before it closes, so
// that nothing sent is cut off by a reset. It gives up after a while, and goes with its parent.
class TcpLinger final : public QObject
{
    Q_OBJECT

public:
    static constexpr int GiveUpMs = 30000;

    // Closes `descriptor` now when nothing is left to send, else lingers (owned by `parent`).
    static void close(int descriptor, SendQueue unsent, QObject *parent);
    ~TcpLinger() override;

private:
    TcpLinger(int descriptor, SendQueue unsent, QObject *parent);
    void flush();
    void drain();
    void finish();

    int m_fd = -1;
    SendQueue m_queue;
    bool m_peerEnded = false;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
};

} // namespace pelorin
