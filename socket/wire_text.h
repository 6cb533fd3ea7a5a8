#pragma once

#include "socket/socket_component.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace pelorin {

// A text on its way to the wire, encoded a piece at a time as the kernel takes it, straight from
// the text (by Utf8Encoder, run by run between escapes): nothing is copied whole. The pieces
// together are exactly Utf8Stream::encode() of the text with its escapes read (when they are on),
// then of the ending: a kept byte is its one byte, a lone surrogate U+FFFD, an escape the one byte
// it stands for. A piece never cuts a character (a surrogate pair included) or an escape.
class WireText
{
public:
    explicit WireText(TextToSend text);

    // The least room encodeNext() needs: one character's bytes.
    static constexpr qsizetype MinRoom = 4;

    bool atEnd() const { return m_part == Done; }
    // Writes the next bytes at `out`, at most `room` of them (MinRoom or more); returns how many.
    qsizetype encodeNext(char *out, qsizetype room);
    // The bytes encodeNext() has still to give. The first call measures the whole text (its
    // bytes counted, not written); later calls only count.
    qint64 remainingBytes();

    // How many bytes `text` gives on the wire.
    static qint64 measure(const TextToSend &text);
    // All of them at once (a datagram).
    static QByteArray encode(const TextToSend &text);

private:
    enum Part { Text, Ending, Done };

    QString m_text;
    bool m_escapes = false;
    QString m_ending;
    Part m_part = Text;
    qsizetype m_at = 0; // the next unit of the part
    qint64 m_encoded = 0;
    qint64 m_total = -1; // unknown until measured
};

} // namespace pelorin
