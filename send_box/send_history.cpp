/*
 * Keeps sent texts in a bounded list, with a position that add() puts past the end and older() and
 * newer() move one step at a time.
 */
#include "send_box/send_history.h"

namespace pelorin {

SendHistory::SendHistory(qsizetype maxTexts, qsizetype maxBytes)
    : m_maxTexts(maxTexts)
    , m_maxBytes(maxBytes)
{}

void SendHistory::add(const QString &text)
{
    // A text over the byte limit must be refused here: once appended, it would make the loop below
    // drop everything, itself included.
    const bool kept = !text.isEmpty() && sizeOf(text) <= m_maxBytes
                      && (m_texts.isEmpty() || m_texts.constLast() != text);
    if (kept) {
        m_texts.append(text);
        m_bytes += sizeOf(text);
        while (m_texts.size() > m_maxTexts || m_bytes > m_maxBytes) {
            m_bytes -= sizeOf(m_texts.constFirst());
            m_texts.removeFirst();
        }
    }
    // This comes after the trimming, which shifts the indexes, and also when the text was not
    // kept.
    m_position = m_texts.size();
    m_typed.clear();
}

QString SendHistory::older(const QString &typed)
{
    // Later steps pass a recalled text as `typed`, which must not replace the one saved here.
    if (m_position == m_texts.size())
        m_typed = typed;
    if (m_texts.isEmpty())
        return typed;
    if (m_position > 0)
        --m_position;
    return m_texts.at(m_position);
}

QString SendHistory::newer(const QString &typed)
{
    if (m_position == m_texts.size())
        return typed;
    ++m_position;
    return m_position == m_texts.size() ? m_typed : m_texts.at(m_position);
}

} // namespace pelorin
