#include "utf8_stream.h"

#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that they do not complete.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = uchar(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const qsizetype needed = (byte & 0xE0) == 0xC0   ? 2
                                 : (byte & 0xF0) == 0xE0 ? 3
                                 : (byte & 0xF8) == 0xF0 ? 4
                                                         : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

// Copies the ASCII that `bytes` starts with to dst, one UTF-16 unit a byte; returns how many.
qsizetype widenAscii(char16_t *dst, QByteArrayView bytes)
{
    const auto *src = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        if (_mm_movemask_epi8(a) != 0)
            break; // a byte with its top bit set; the loop below stops at it
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(a, zero));
    }
#endif
    for (; i < n && src[i] < 0x80; ++i)
        dst[i] = src[i];
    return i;
}

} // namespace

// Not a stateful QStringDecoder: in Qt 6.4 that loses the byte after an unfinished sequence and
// cannot be flushed at the end of a stream.
QString Utf8Stream::decode(QByteArrayView bytes)
{
    if (m_unfinished.isEmpty()) {
        const qsizetype tail = incompleteTail(bytes);
        m_unfinished = bytes.last(tail).toByteArray();
        return QString::fromUtf8(bytes.chopped(tail));
    }
    m_unfinished += bytes;
    const qsizetype tail = incompleteTail(m_unfinished);
    QString text = QString::fromUtf8(QByteArrayView(m_unfinished).chopped(tail));
    m_unfinished = m_unfinished.right(tail);
    return text;
}

void Utf8Stream::decodeAppend(QByteArrayView bytes, QString &out)
{
    if (m_unfinished.isEmpty()) {
        // ASCII bytes decode alone, so the rest decodes the same with or without them before it.
        const qsizetype old = out.size();
        out.resize(old + bytes.size());
        const qsizetype ascii = widenAscii(reinterpret_cast<char16_t *>(out.data()) + old, bytes);
        out.resize(old + ascii);
        bytes = bytes.sliced(ascii);
        if (bytes.isEmpty())
            return;
    }
    out += decode(bytes);
}

QString Utf8Stream::finish()
{
    // Its bytes show as U+FFFD, just as they would had anything but their continuation followed.
    return QString::fromUtf8(std::exchange(m_unfinished, QByteArray()));
}
