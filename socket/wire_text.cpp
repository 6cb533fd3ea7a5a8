#include "socket/wire_text.h"

#include "text/escape_text.h"
#include "text/utf8_encoder.h"

#include <QChar>

#include <algorithm>

namespace pelorin {

namespace {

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
        // A run never ends between the halves of a pair, so a high surrogate that ends it is
        // alone: finished here, before an escape's byte or the ending.
        Utf8Encoder encoder;
        d = encoder.finish(encoder.encode(QStringView(units + m_at, end - m_at), d));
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
    const qint64 ending = Utf8Encoder::encodedSize(text.ending);
    const QStringView typed(text.text);
    if (!text.escapes)
        return Utf8Encoder::encodedSize(typed) + ending;
    // Each escape is its one byte (a backslash that starts none is itself), and the runs between
    // them are encoded each on its own, as encodeNext() does.
    qint64 total = ending;
    qsizetype from = 0;
    for (qsizetype at; (at = typed.indexOf(u'\\', from)) >= 0;) {
        total += Utf8Encoder::encodedSize(typed.sliced(from, at - from)) + 1;
        from = at + std::max(escapeAt(typed, at).length, 1);
    }
    return total + Utf8Encoder::encodedSize(typed.sliced(from));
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
