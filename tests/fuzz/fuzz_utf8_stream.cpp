// Arbitrary bytes cut into arbitrary pieces: every byte is accounted for (encoding what came out
// gives the bytes back), the pieces give what the whole stream gives at once, and that is what a
// plain byte-at-a-time reading of the rules gives, with each block decoder.
#include "socket/utf8_blocks.h"
#include "socket/utf8_stream.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace pelorin;

namespace {

// The rules from code points, the slow way (as in tst_utf8_stream.cpp): a sequence is valid when
// its continuation bytes are there and it encodes, in its shortest form, a code point that is no
// surrogate and not past U+10FFFF; any other byte from 80 on is kept as DC00 + byte.
QString plainDecode(QByteArrayView bytes)
{
    QString text;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto b0 = uchar(bytes[i]);
        const int length = b0 < 0x80    ? 1
                           : b0 >= 0xF8 ? 0
                           : b0 >= 0xF0 ? 4
                           : b0 >= 0xE0 ? 3
                           : b0 >= 0xC0 ? 2
                                        : 0;
        char32_t code = length == 4 ? b0 & 0x07 : length == 3 ? b0 & 0x0F : b0 & 0x1F;
        bool valid = length > 1 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            const auto b = uchar(bytes[i + k]);
            valid = (b & 0xC0) == 0x80;
            code = code << 6 | (b & 0x3F);
        }
        const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && code >= shortest[length] && code <= 0x10FFFF
            && !(code >= 0xD800 && code <= 0xDFFF)) {
            if (QChar::requiresSurrogates(code)) {
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            } else {
                text += QChar(char16_t(code));
            }
            i += length;
            continue;
        }
        text += length == 1 ? QChar(b0) : QChar(char16_t(0xDC00 + b0));
        ++i;
    }
    return text;
}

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
