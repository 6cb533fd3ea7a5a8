#include "text/utf8_encoder.h"

#include "text/kept_bytes.h"

#include <QChar>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

// The bytes of one code point (or kept byte, as its byte) at `out`.
uchar *put(char32_t code, int n, uchar *out)
{
    switch (n) {
    case 1: *out++ = uchar(code); break;
    case 2:
        *out++ = uchar(0xC0 | code >> 6);
        *out++ = uchar(0x80 | (code & 0x3F));
        break;
    case 3:
        *out++ = uchar(0xE0 | code >> 12);
        *out++ = uchar(0x80 | (code >> 6 & 0x3F));
        *out++ = uchar(0x80 | (code & 0x3F));
        break;
    default:
        *out++ = uchar(0xF0 | code >> 18);
        *out++ = uchar(0x80 | (code >> 12 & 0x3F));
        *out++ = uchar(0x80 | (code >> 6 & 0x3F));
        *out++ = uchar(0x80 | (code & 0x3F));
        break;
    }
    return out;
}

// A unit that is not a high surrogate, or a high surrogate standing alone: the code point
// written for it and how many bytes that takes.
inline int single(char16_t u, char32_t &code)
{
    code = u;
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    if (!QChar::isSurrogate(u))
        return 3;
    if (isKeptByte(u)) {
        code = keptByteValue(u);
        return 1;
    }
    code = QChar::ReplacementCharacter;
    return 3;
}

#ifdef __SSE2__
inline __m128i load8(const char16_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

// Bytes for the units of `text` from `i` on, 8 at a time, while a block of 8 holds no high
// surrogate (then every low surrogate is lone: a kept byte is one byte, another is U+FFFD's
// three); stops at the first block that holds one (or where fewer than 8 are left) and returns
// where it stopped. No unit before `i` is a high surrogate waiting for its low half.
qsizetype countSimple(const char16_t *text, qsizetype i, qsizetype size, qsizetype &bytes)
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i above7F = _mm_set1_epi16(short(0xFF80));
    const __m128i above7FF = _mm_set1_epi16(short(0xF800));
    const __m128i top6 = _mm_set1_epi16(short(0xFC00));
    const __m128i highSurrogate = _mm_set1_epi16(short(0xD800));
    const __m128i keptByte = _mm_set1_epi16(short(0xDC80));
    const __m128i ones = _mm_set1_epi16(1);
    // Each unit is 3 bytes, less one when below U+0800, one more when below U+0080, and two
    // when a kept byte; the lanes count the "less" as -1 each, a few thousand steps at most
    // before they are summed.
    while (i + 8 <= size) {
        __m128i less = zero;
        qsizetype steps = 0;
        for (; steps < 4096 && i + 8 <= size; ++steps, i += 8) {
            const __m128i v = load8(text + i);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, top6), highSurrogate)) != 0)
                break;
            const __m128i kept = _mm_cmpeq_epi16(_mm_and_si128(v, above7F), keptByte);
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_and_si128(v, above7F), zero));
            less = _mm_add_epi16(less, _mm_cmpeq_epi16(_mm_and_si128(v, above7FF), zero));
            less = _mm_add_epi16(less, _mm_add_epi16(kept, kept));
        }
        alignas(16) int sums[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), _mm_madd_epi16(less, ones));
        bytes += 24 * steps + sums[0] + sums[1] + sums[2] + sums[3];
        if (steps < 4096)
            break;
    }
#else
    Q_UNUSED(text);
    Q_UNUSED(size);
    Q_UNUSED(bytes);
#endif
    return i;
}

} // namespace

qsizetype Utf8Encoder::encodedSize(QStringView text)
{
    Utf8Encoder encoder;
    const qsizetype bytes = encoder.measure(text);
    return bytes + encoder.measureFinish();
}

qsizetype Utf8Encoder::measure(QStringView piece)
{
    const char16_t *units = piece.utf16();
    const qsizetype size = piece.size();
    qsizetype bytes = 0;
    qsizetype i = 0;
    if (m_high != 0 && size > 0) {
        if (QChar::isLowSurrogate(units[0])) {
            bytes += 4;
            i = 1;
        } else {
            bytes += 3;
        }
        m_high = 0;
    }
    while (i < size) {
        i = countSimple(units, i, size, bytes);
        // A block with a high surrogate, or the last few units: one at a time to the block's end.
        const qsizetype blockEnd = std::min(size, i + 8);
        while (i < blockEnd) {
            const char16_t u = units[i];
            if (QChar::isHighSurrogate(u)) {
                if (i + 1 == size) {
                    m_high = u;
                    return bytes;
                }
                if (QChar::isLowSurrogate(units[i + 1])) {
                    bytes += 4;
                    i += 2;
                    continue;
                }
            }
            char32_t code;
            bytes += single(u, code);
            ++i;
        }
    }
    return bytes;
}

qsizetype Utf8Encoder::measure(QLatin1StringView piece)
{
    qsizetype bytes = 0;
    if (m_high != 0 && !piece.isEmpty()) {
        bytes += 3; // a Latin-1 character is no low surrogate
        m_high = 0;
    }
    const auto *chars = reinterpret_cast<const uchar *>(piece.data());
    const qsizetype size = piece.size();
    qsizetype i = 0;
    bytes += size;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        bytes += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, zero))));
    }
#endif
    for (; i < size; ++i)
        bytes += chars[i] >> 7;
    return bytes;
}

uchar *Utf8Encoder::encode(QStringView piece, uchar *out)
{
    const char16_t *units = piece.utf16();
    const qsizetype size = piece.size();
    qsizetype i = 0;
    if (m_high != 0 && size > 0) {
        if (QChar::isLowSurrogate(units[0])) {
            out = put(QChar::surrogateToUcs4(m_high, units[0]), 4, out);
            i = 1;
        } else {
            out = put(QChar::ReplacementCharacter, 3, out);
        }
        m_high = 0;
    }
    while (i < size) {
#ifdef __SSE2__
        // Units of one byte, ASCII or kept bytes (whose low byte is the byte), 8 at a time: the
        // text of a peer that sends binary is mostly those. Nothing before `i` is a high
        // surrogate waiting, so a unit in DC80..DCFF here is a kept byte.
        const __m128i above7F = _mm_set1_epi16(short(0xFF80));
        const __m128i keptByte = _mm_set1_epi16(short(0xDC80));
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= size; i += 8) {
            const __m128i v = load8(units + i);
            const __m128i top = _mm_and_si128(v, above7F);
            const __m128i one = _mm_or_si128(_mm_cmpeq_epi16(top, zero),
                                             _mm_cmpeq_epi16(top, keptByte));
            if (_mm_movemask_epi8(one) != 0xFFFF)
                break;
            const __m128i bytes = _mm_and_si128(v, lowByte);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(bytes, bytes));
            out += 8;
        }
#endif
        const qsizetype blockEnd = std::min(size, i + 8);
        while (i < blockEnd) {
            const char16_t u = units[i];
            if (u < 0x80 || (u & 0xFF80) == 0xDC80) { // ASCII or a kept byte: its low byte
                *out++ = uchar(u);
                ++i;
                continue;
            }
            if (QChar::isHighSurrogate(u)) {
                if (i + 1 == size) {
                    m_high = u;
                    return out;
                }
                if (QChar::isLowSurrogate(units[i + 1])) {
                    out = put(QChar::surrogateToUcs4(u, units[i + 1]), 4, out);
                    i += 2;
                    break;
                }
            }
            char32_t code;
            const int n = single(u, code);
            out = put(code, n, out);
            ++i;
            break; // back to 8 at a time: the next units are likely one byte each again
        }
    }
    return out;
}

uchar *Utf8Encoder::encode(QLatin1StringView piece, uchar *out)
{
    if (m_high != 0 && !piece.isEmpty()) {
        out = put(QChar::ReplacementCharacter, 3, out);
        m_high = 0;
    }
    const auto *chars = reinterpret_cast<const uchar *>(piece.data());
    const qsizetype size = piece.size();
    qsizetype i = 0;
    while (i < size) {
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= size; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
            if (_mm_movemask_epi8(_mm_cmplt_epi8(v, zero)) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
            out += 16;
        }
#endif
        const qsizetype blockEnd = std::min(size, i + 16);
        for (; i < blockEnd; ++i) {
            const uchar c = chars[i];
            if (c < 0x80) {
                *out++ = c;
            } else {
                *out++ = uchar(0xC0 | c >> 6);
                *out++ = uchar(0x80 | (c & 0x3F));
            }
        }
    }
    return out;
}

qsizetype Utf8Encoder::measureFinish()
{
    const qsizetype bytes = m_high != 0 ? 3 : 0;
    m_high = 0;
    return bytes;
}

uchar *Utf8Encoder::finish(uchar *out)
{
    if (m_high != 0) {
        out = put(QChar::ReplacementCharacter, 3, out);
        m_high = 0;
    }
    return out;
}

} // namespace pelorin
