#pragma once

#include "socket/posix/system_error.h"
#include "socket/wire_text.h"

#include <QByteArray>

#include <deque>

namespace pelorin {

// Texts accepted for sending that the kernel has not taken yet, in order. Each is encoded a piece
// at a time as the kernel takes it, so a text larger than any buffer goes out from the text
// itself; what waits is counted in the bytes it gives.
class SendQueue
{
public:
    // One piece, encoded at a time.
    static constexpr qsizetype PieceBytes = qsizetype(256) << 10;
    // The most one sendTo() hands the kernel before it lets the event loop turn.
    static constexpr qint64 TurnBytes = qint64(4) << 20;

    bool isEmpty() const { return m_texts.empty() && m_pieceAt == m_piece.size(); }
    // The bytes still to go. Measured when first asked: a text's first count is a pass over it.
    qint64 waiting();
    void append(WireText text);
    void clear();
    // Hands the kernel what it takes now, from the front, on the TCP socket `descriptor`: no
    // failure once all went out; WouldBlock when the kernel has no room for the rest now, or
    // when this turn's TurnBytes went out (the socket is then still writable).
    SystemError sendTo(int descriptor);

private:
    // Encodes the next piece of the front text; false when nothing is left.
    bool refill();

    std::deque<WireText> m_texts;
    QByteArray m_piece; // encoded, from m_pieceAt on still to go
    qsizetype m_pieceAt = 0;
};

} // namespace pelorin
