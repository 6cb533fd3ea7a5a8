#include "text/utf8_stream.h"

#include "text/kept_bytes.h"
#include "text/utf8_blocks.h"
#include "text/utf8_encoder.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

static_assert(Utf8Blocks::KeptBase == KeptByteBase);

// Our own decoder (the blocks in utf8_blocks*, the rest here), not QString::fromUtf8 or
// QStringDecoder: those turn invalid bytes into U+FFFD, so the bytes are lost, fromUtf8 drops a BOM
// at the start of every piece, and in Qt 6.4 a stateful QStringDecoder cannot be flushed at the end
// of a stream.

namespace {

// What a lead byte starts: the length of its sequence (1 for ASCII, 0 for a byte that starts
// none), and the range its second byte must be in. The range is what tells overlong forms,
// surrogates and code points past U+10FFFF from valid sequences; every later byte is 80..BF.
struct Lead
{
    uchar length = 0;
    uchar low = 0;
    uchar high = 0;
};

constexpr Lead leadOf(int byte)
{
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte < 0xC2) // a continuation byte, or C0 and C1, which only start overlong forms
        return {};
    if (byte < 0xE0)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED) // ED A0..BF would be a surrogate
        return {3, 0x80, 0x9F};
    if (byte < 0xF0)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte < 0xF4)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4) // F4 90.. is past U+10FFFF
        return {4, 0x80, 0x8F};
    return {};
}

struct LeadTable
{
    Lead of[256];
};

constexpr LeadTable makeLeadTable()
{
    LeadTable table;
    for (int byte = 0; byte < 256; ++byte)
        table.of[byte] = leadOf(byte);
    return table;
}

constexpr LeadTable Leads = makeLeadTable();

constexpr bool isContinuation(uchar byte) { return (byte & 0xC0) == 0x80; }

// A byte that starts no valid sequence. Only that byte is kept: the bytes after it are looked at
// afresh, and a continuation byte among them is kept in its turn, being the start of nothing.
inline qsizetype keep(uchar byte, char16_t *&d)
{
    *d++ = keptByteUnit(byte);
    return 1;
}

// Decodes what starts at p, a valid sequence or one kept byte, onto d. `available` (at least 1)
// is how many bytes there are from p on. Returns how many bytes it took, or 0 when p starts a
// sequence that is valid as far as the bytes go but unfinished.
inline qsizetype decodeOne(const uchar *p, qsizetype available, char16_t *&d)
{
    const uchar b0 = p[0];
    if (b0 < 0x80) {
        *d++ = b0;
        return 1;
    }
    const Lead lead = Leads.of[b0];
    if (lead.length == 0)
        return keep(b0, d);
    if (available < 2)
        return 0;
    if (p[1] < lead.low || p[1] > lead.high)
        return keep(b0, d);
    if (lead.length == 2) {
        *d++ = char16_t((b0 & 0x1F) << 6 | (p[1] & 0x3F));
        return 2;
    }
    if (available < 3)
        return 0;
    if (!isContinuation(p[2]))
        return keep(b0, d);
    if (lead.length == 3) {
        *d++ = char16_t((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        return 3;
    }
    if (available < 4)
        return 0;
    if (!isContinuation(p[3]))
        return keep(b0, d);
    const char32_t code = char32_t((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6
                                   | (p[3] & 0x3F));
    d[0] = QChar::highSurrogate(code);
    d[1] = QChar::lowSurrogate(code);
    d += 2;
    return 4;
}

// Decodes [s, end) onto d, where there is room for one unit a byte. Stops short of the end only
// at a sequence that the end leaves unfinished (at most three bytes). Returns where it stopped.
const uchar *decodeRun(const uchar *s, const uchar *end, char16_t *&d)
{
    s = Utf8Blocks::streamDecoder()(s, end, d);
    while (s < end) {
        const qsizetype n = decodeOne(s, end - s, d);
        if (n == 0)
            break;
        s += n;
    }
    return s;
}

// Decodes the bytes held back from the last piece with what they need from [s, end). Returns
// where the rest of the piece starts; when even the whole piece leaves the character unfinished,
// it is all held back and the end is returned.
const uchar *
completeHeld(uchar (&held)[3], int &heldSize, const uchar *s, const uchar *end, char16_t *&d)
{
    // Three more bytes finish or break whatever the held bytes start.
    uchar joined[6];
    const qsizetype taken = std::min<qsizetype>(end - s, 3);
    std::memcpy(joined, held, size_t(heldSize));
    std::memcpy(joined + heldSize, s, size_t(taken));
    const qsizetype size = heldSize + taken;
    qsizetype at = 0;
    while (at < heldSize) {
        const qsizetype n = decodeOne(joined + at, size - at, d);
        if (n == 0) { // then fewer than three bytes came, so all of them are in `joined`
            heldSize = int(size - at);
            std::memmove(held, joined + at, size_t(heldSize));
            return end;
        }
        at += n;
    }
    const qsizetype used = at - heldSize;
    heldSize = 0;
    return s + used;
}

} // namespace

QString Utf8Stream::decode(QByteArrayView bytes)
{
    QString text;
    decodeAppend(bytes, text);
    return text;
}

void Utf8Stream::decodeAppend(QByteArrayView bytes, QString &out)
{
    const qsizetype old = out.size();
    // No byte gives more than one UTF-16 unit (four give two), held ones included.
    out.resize(old + m_heldSize + bytes.size());
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *d = begin + old;
    const auto *s = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = s + bytes.size();
    if (m_heldSize > 0)
        s = completeHeld(m_held, m_heldSize, s, end, d);
    s = decodeRun(s, end, d);
    if (s < end) {
        m_heldSize = int(end - s);
        std::memcpy(m_held, s, size_t(m_heldSize));
    }
    out.resize(d - begin);
}

QString Utf8Stream::finish()
{
    // Each held byte is kept, just as it would be had anything but its continuation followed.
    QString text(m_heldSize, Qt::Uninitialized);
    for (int i = 0; i < m_heldSize; ++i)
        text[i] = QChar(keptByteUnit(m_held[i]));
    m_heldSize = 0;
    return text;
}

QByteArray Utf8Stream::encode(QStringView text)
{
    QByteArray bytes(Utf8Encoder::maxBytes(text.size()), Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(bytes.data());
    Utf8Encoder encoder;
    const uchar *const end = encoder.finish(encoder.encode(text, begin));
    bytes.truncate(end - begin);
    return bytes;
}

} // namespace pelorin
