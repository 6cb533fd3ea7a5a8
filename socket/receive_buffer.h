#pragma once

#include "text/utf8_stream.h"

#include <QByteArrayView>
#include <QString>

#include <deque>

namespace pelorin {

// What a connection received and the logic has not taken yet, with no socket in it: it decodes,
// caps the untaken text so that reading can stop, and says when a DataArrival is due, at most one
// pending at a time.
//
// A stream (TCP) is one text that grows; each GetData takes all of it. Datagrams (UDP) are kept
// apart: each is decoded on its own and is one arrival, the empty one too.
class ReceiveBuffer
{
public:
    // Decoded text not yet taken above which reading stops. It bounds what one DataArrival
    // hands over, and so how long the event loop spends on it.
    static constexpr qsizetype MaxPendingChars = 1 << 20;
    // The most bytes one appendStream() brings for which the pending text has room reserved: a
    // reader reads at most this much at a time.
    static constexpr qsizetype MaxStreamAppend = 1 << 20;
    // Datagrams not yet taken above which reading stops (empty ones hold no text).
    static constexpr std::size_t MaxPendingDatagrams = 1 << 16;

    void appendStream(QByteArrayView bytes);
    // The stream has ended: a character it left unfinished comes out as it is.
    void endStream();
    void appendDatagram(QByteArrayView bytes);

    bool full() const
    {
        return m_pendingChars >= MaxPendingChars || m_datagrams.size() >= MaxPendingDatagrams;
    }
    bool hasData() const;
    // The bytes the next GetData takes.
    qint64 nextBytes() const;

    // True once for each arrival to announce: the caller posts a DataArrival. Nothing more is
    // announced until that one is taken.
    bool announce();
    // The announced arrival was not delivered after all (the endpoint closed meanwhile).
    void cancelAnnouncement() { m_announced = false; }
    // GetData: hands over the next arrival's text. `out`'s old storage comes back as the next
    // buffer, so two buffers take turns.
    void take(QString &out);

    void clear();

private:
    struct Datagram
    {
        QString text;
        qint64 bytes = 0;
    };

    Utf8Stream m_decoder;
    QString m_stream;
    qint64 m_streamBytes = 0;
    std::deque<Datagram> m_datagrams;
    qsizetype m_pendingChars = 0;
    bool m_announced = false;
};

} // namespace pelorin
