// Arbitrary bytes cut into arbitrary pieces decode to exactly what the whole stream decodes to.
#include "utf8_stream.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the cut points; the rest is the stream.
    uint32_t cuts = data[0] * 2654435761u + 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Utf8Stream decoder;
    QString pieces;
    for (qsizetype at = 0; at < stream.size();) {
        cuts = cuts * 1103515245u + 12345u;
        // Mostly short pieces, sometimes ones that span the decoder's 16-byte ASCII steps.
        const qsizetype most = (cuts >> 28) == 0 ? 70 : 7;
        const qsizetype n = std::min<qsizetype>(1 + (cuts >> 16) % most, stream.size() - at);
        if (cuts & 0x100)
            decoder.decodeAppend(stream.sliced(at, n), pieces);
        else
            pieces += decoder.decode(stream.sliced(at, n));
        at += n;
    }
    pieces += decoder.finish();
    if (pieces != QString::fromUtf8(stream))
        std::abort();
    return 0;
}
