#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// UTF-8 arriving in pieces cut anywhere. A character split across two pieces comes out whole,
// and what comes out of the pieces together is what decoding all the bytes at once would give:
// every invalid byte becomes U+FFFD, and so do the bytes of a character the stream never
// finishes.
class Utf8Stream
{
public:
    // Decodes `bytes`, holding back the start of a character they leave unfinished.
    QString decode(QByteArrayView bytes);
    // The same as out += decode(bytes), but the run of ASCII a piece starts with (all of it, in a
    // typical stream) goes straight onto the end of `out`, with no string in between.
    void decodeAppend(QByteArrayView bytes, QString &out);
    // The stream has ended: whatever is held back, as U+FFFD.
    QString finish();
    void reset() { m_unfinished.clear(); }

private:
    QByteArray m_unfinished; // the start of a character the next piece should complete
};
