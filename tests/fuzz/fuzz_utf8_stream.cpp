// Arbitrary bytes cut into arbitrary pieces: every byte is accounted for (encoding what came out
// gives the bytes back), the pieces give what the whole stream gives at once, and that is what a
// plain byte-at-a-time reading of the rules gives, with each block decoder.
#include "support/plain_utf8.h"
#include "text/utf8_blocks.h"
#include "text/utf8_stream.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace pelorin;

namespace {

QString decodeWhole(QByteArrayView bytes, Utf8Blocks::Decoder blocks)
{
    Utf8Blocks::streamDecoder() = blocks;
    Utf8Stream stream;
    QString text = stream.decode(bytes);
    return text + stream.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte seeds the cut points; the rest is the stream.
    uint32_t cuts = data[0] * 2654435761u + 1;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QString plain = plainDecode(stream);
    if (decodeWhole(stream, Utf8Blocks::decodeBaseline) != plain)
        std::abort();
    if (Utf8Blocks::avx2Available() && decodeWhole(stream, Utf8Blocks::decodeAvx2) != plain)
        std::abort();

    Utf8Stream decoder;
    QString pieces;
    for (qsizetype at = 0; at < stream.size();) {
        cuts = cuts * 1103515245u + 12345u;
        // Mostly short pieces, sometimes ones that span the decoder's 16 and 32-byte blocks.
        const qsizetype most = (cuts >> 28) == 0 ? 120 : 7;
        const qsizetype n = std::min<qsizetype>(1 + (cuts >> 16) % most, stream.size() - at);
        if (cuts & 0x100)
            decoder.decodeAppend(stream.sliced(at, n), pieces);
        else
            pieces += decoder.decode(stream.sliced(at, n));
        at += n;
    }
    pieces += decoder.finish();
    if (pieces != plain)
        std::abort();
    if (Utf8Stream::encode(pieces) != stream)
        std::abort();
    return 0;
}
