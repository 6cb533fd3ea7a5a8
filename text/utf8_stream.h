#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace pelorin {

// UTF-8 arriving in pieces cut anywhere, decoded so that every byte is kept.
//
// A valid sequence becomes its code point (one outside the BMP as a surrogate pair). A byte that
// is not part of a valid sequence keeps its value as the kept-byte unit U+DC00 + byte (see
// kept_bytes.h): overlong forms (C0, C1, E0 80..9F, F0 80..8F), surrogates (ED A0..BF), code
// points past U+10FFFF (F4 90..BF, F5..FF), stray continuation bytes and the bytes of a sequence
// cut short by anything but its continuation. 00..7F are always themselves, and a BOM is a
// character like any other, wherever it comes.
//
// A character split across two pieces comes out whole, and the pieces together give exactly what
// decoding all the bytes at once gives. encode() writes it all back: encode(decoded) is the bytes
// that came in, whatever they were.
class Utf8Stream
{
public:
    // Decodes `bytes`, holding back the start of a character they leave unfinished.
    QString decode(QByteArrayView bytes);
    // The same as out += decode(bytes), written straight onto the end of `out`.
    void decodeAppend(QByteArrayView bytes, QString &out);
    // The stream has ended: whatever is held back comes out as kept bytes, one per byte.
    QString finish();
    void reset() { m_heldSize = 0; }

    // UTF-8 for `text`, except that a lone kept-byte unit (U+DC80 to U+DCFF) becomes that one
    // byte and any other lone surrogate becomes U+FFFD (EF BF BD). A high surrogate followed by
    // a low one is a pair, whatever the low one is.
    static QByteArray encode(QStringView text);

private:
    // The start of a character the next piece may complete: a lead byte and the continuation
    // bytes that followed it, all valid so far.
    uchar m_held[3] = {};
    int m_heldSize = 0;
};

} // namespace pelorin
