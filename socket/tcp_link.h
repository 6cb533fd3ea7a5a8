#pragma once

#include "socket/send_queue.h"

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pelorin {

class ReceiveBuffer;

// One established TCP connection on a kernel socket of its own: it reads into a receive buffer
// (stopping while the buffer is full), and sends through a queue that the kernel empties as the
// peer takes it. After the peer ends its side the connection can still carry what we send, until
// it is closed or the peer resets it.
class TcpLink final : public QObject
{
    Q_OBJECT

public:
    TcpLink(int descriptor, ReceiveBuffer &buffer, QObject *parent = nullptr);
    ~TcpLink() override;

    int descriptor() const { return m_fd; }
    // The peer ended its side and everything it sent has been read.
    bool peerEnded() const { return m_peerEnded; }
    bool canSend() const { return m_fd >= 0; }
    // Nothing of what was sent waits for the kernel.
    bool idle() const { return m_queue.isEmpty(); }
    // The bytes still waiting for the kernel (a pass over a text the first time it is counted).
    qint64 waiting() { return m_queue.waiting(); }
    // What was still waiting when the connection failed, in bytes: it never went out.
    qint64 unsent() const { return m_unsent; }

    // Reads what the kernel holds, as far as the buffer takes it; reading goes on by itself
    // until the buffer is full. Call it again once the buffer has room.
    void read();
    // Queues `text` behind what is still waiting and hands the kernel what it takes now; the
    // rest goes as the peer takes it. A failure when the connection can no longer send (it has
    // ended).
    SystemError send(WireText text);

    // Hands the descriptor and what is still to send over for a lingering close; the link is
    // then empty and quiet.
    int releaseDescriptor(SendQueue &unsent);

Q_SIGNALS:
    void received();
    // The connection is over for receiving: no failure in `error` when the peer ended it in
    // order, else what ended it (a reset). After a failure nothing more can be sent either.
    void ended(const SystemError &error);

private:
    SystemError flush();
    void fail(const SystemError &error);
    void watchForReset();

    int m_fd = -1;
    ReceiveBuffer &m_buffer;
    SendQueue m_queue;
    QByteArray m_readChunk;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
    qint64 m_unsent = 0;
    bool m_peerEnded = false;
    bool m_reported = false;
};

} // namespace pelorin
