#include "socket/wire_text.h"

#include "text/escape_text.h"
#include "text/kept_bytes.h"

#include <QChar>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

// Sixteen units at a time while they are ASCII, packed to their bytes; returns where that
// stopped.
inline const char16_t *asciiRun(const char16_t *s, const char16_t *end, uchar *&d)
{
#ifdef __SSE2__
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (end - s >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(a, b));
        s += 16;
        d += 16;
    }
#else
    Q_UNUSED(end);
    Q_UNUSED(d);
#endif
    return s;
}

// One character from s (s < end) onto d; returns the units it took. The same bytes as
// Utf8Stream::encode() gives, pair by pair.
inline int encodeOne(const char16_t *s, const char16_t *end, uchar *&d)
{
    char32_t code = s[0];
    int units = 1;
    if (code < 0x80) {
        *d++ = uchar(code);
        return 1;
    }
    if (code < 0x800) {
        *d++ = uchar(0xC0 | code >> 6);
        *d++ = uchar(0x80 | (code & 0x3F));
        return 1;
    }
    if (QChar::isSurrogate(code)) {
        if (QChar::isHighSurrogate(code) && s + 1 < end && QChar::isLowSurrogate(s[1])) {
            code = QChar::surrogateToUcs4(s[0], s[1]);
            *d++ = uchar(0xF0 | code >> 18);
            *d++ = uchar(0x80 | (code >> 12 & 0x3F));
            *d++ = uchar(0x80 | (code >> 6 & 0x3F));
            *d++ = uchar(0x80 | (code & 0x3F));
            return 2;
        }
        if (isKeptByte(char16_t(code))) {
            *d++ = keptByteValue(char16_t(code));
            return 1;
        }
        code = QChar::ReplacementCharacter;
    }
    *d++ = uchar(0xE0 | code >> 12);
    *d++ = uchar(0x80 | (code >> 6 & 0x3F));
    *d++ = uchar(0x80 | (code & 0x3F));
    return units;
}

// [s, end) onto d, which has room for three bytes a unit. The run ends where its text ends or
// before a unit that is not the second half of a pair.
uchar *encodeRun(const char16_t *s, const char16_t *end, uchar *d)
{
    while (s < end) {
        s = asciiRun(s, end, d);
        // Past something that is not ASCII, a few characters one at a time before the next try.
        for (const char16_t *stop = std::min(end, s + 16); s < stop;)
            s += encodeOne(s, end, d);
    }
    return d;
}

constexpr qsizetype PieceRoom = 4096;

} // namespace

WireText::WireText(TextToSend text)
    : m_text(std::move(text.text))
    , m_escapes(text.escapes)
    , m_ending(std::move(text.ending))
{
    if (m_text.isEmpty())
        m_part = m_ending.isEmpty() ? Done : Ending;
}

qsizetype WireText::encodeNext(char *out, qsizetype room)
{
    auto *const begin = reinterpret_cast<uchar *>(out);
    uchar *d = begin;
    while (m_part != Done && (begin + room) - d >= MinRoom) {
        const QString &part = m_part == Text ? m_text : m_ending;
        const auto *units = reinterpret_cast<const char16_t *>(part.utf16());
        const qsizetype size = part.size();
        // As many units as surely fit (three bytes each at most), never half a pair.
        qsizetype end = std::min(size, m_at + ((begin + room) - d) / 3);
        if (end < size && QChar::isHighSurrogate(units[end - 1])
            && QChar::isLowSurrogate(units[end])) {
            end += end - 1 == m_at ? 1 : -1; // a lone pair's four bytes fit in MinRoom
        }
        if (m_part == Text && m_escapes) {
            const qsizetype slash = QStringView(part).sliced(m_at, end - m_at).indexOf(u'\\');
            if (slash == 0) {
                const Escape escape = escapeAt(part, m_at);
                if (escape.length > 0) {
                    *d++ = escape.byte;
                    m_at += escape.length;
                } else { // never checked: the backslash is itself
                    *d++ = '\\';
                    ++m_at;
                }
                end = m_at;
            } else if (slash > 0) {
                end = m_at + slash;
            }
        }
        d = encodeRun(units + m_at, units + end, d);
        m_at = end;
        while (m_part != Done && m_at == (m_part == Text ? m_text : m_ending).size()) {
            m_part = m_part == Text && !m_ending.isEmpty() ? Ending : Done;
            m_at = 0;
        }
    }
    m_encoded += d - begin;
    return d - begin;
}

qint64 WireText::remainingBytes()
{
    if (m_total < 0)
        m_total = measure(TextToSend{m_text, m_escapes, m_ending});
    return m_total - m_encoded;
}

qint64 WireText::measure(const TextToSend &text)
{
    WireText all(text);
    char scratch[1 << 16];
    qint64 total = 0;
    while (!all.atEnd())
        total += all.encodeNext(scratch, sizeof scratch);
    return total;
}

QByteArray WireText::encode(const TextToSend &text)
{
    WireText all(text);
    QByteArray bytes;
    qsizetype size = 0;
    while (!all.atEnd()) {
        bytes.resize(std::max<qsizetype>(2 * bytes.size(), size + PieceRoom));
        size += all.encodeNext(bytes.data() + size, bytes.size() - size);
    }
    bytes.resize(size);
    return bytes;
}

} // namespace pelorin
