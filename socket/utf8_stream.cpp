#include "utf8_stream.h"

#include <utility>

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

QString Utf8Stream::finish()
{
    // Its bytes show as U+FFFD, just as they would had anything but their continuation followed.
    return QString::fromUtf8(std::exchange(m_unfinished, QByteArray()));
}
