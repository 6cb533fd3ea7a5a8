#pragma once

#include <QLatin1StringView>
#include <QStringView>
#include <QtGlobal>

namespace pelorin {

// Text back to the bytes it stands for, a piece at a time: the pieces together give exactly what
// Utf8Stream::encode() gives for them joined (a kept byte is its byte, a lone surrogate U+FFFD),
// also where a surrogate pair is split between two pieces. The message log keeps its text in
// chunks of one or two bytes a character, so a stretch of it comes as Latin-1 and UTF-16 pieces.
class Utf8Encoder
{
public:
    // How many bytes Utf8Stream::encode(text) gives.
    static qsizetype encodedSize(QStringView text);

    // The most bytes encode() writes for a piece of `units` characters.
    static constexpr qsizetype maxBytes(qsizetype units) { return 3 * (units + 1); }

    // Writes the bytes of `piece` at `out` (room for maxBytes(piece.size())) and returns their
    // end. A high surrogate that ends the piece is held for the next piece.
    uchar *encode(QStringView piece, uchar *out);
    uchar *encode(QLatin1StringView piece, uchar *out);
    // How many bytes encode(piece) would write now, and the state it would leave: the same as
    // encode() without the writing.
    qsizetype measure(QStringView piece);
    qsizetype measure(QLatin1StringView piece);
    // The end of the text: a high surrogate still held is U+FFFD (three bytes). The encoder is
    // then ready for another text.
    uchar *finish(uchar *out);
    qsizetype measureFinish();

private:
    char16_t m_high = 0; // a high surrogate that ended the last piece
};

} // namespace pelorin
