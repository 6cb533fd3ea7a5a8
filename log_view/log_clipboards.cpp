#include "log_view/log_clipboards.h"

#include "log_view/log_clipboard_data.h"
#include "log_view/log_cursor.h"
#include "text/escape_text.h"
#include "text/shown_characters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelorin {

LogClipboards::LogClipboards(const LogCursor &cursor)
    : m_cursor(cursor)
{}

namespace {

// The dump's text is made as it is read, not held: a copy of it is built whole.
QMimeData *hexData(const LogCursor &cursor)
{
    auto *data = new QMimeData;
    data->setText(ShownCharacters::forTheOutside(cursor.selectedText()));
    return data;
}

QString bytesAsEscapes(const QByteArray &bytes)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    QString out(bytes.size() * 4, Qt::Uninitialized);
    QChar *to = out.data();
    for (const char c : bytes) {
        const auto b = uchar(c);
        *to++ = u'\\';
        *to++ = u'x';
        *to++ = QLatin1Char(Digits[b >> 4]);
        *to++ = QLatin1Char(Digits[b & 0xF]);
    }
    return out;
}

} // namespace

void LogClipboards::copy() const
{
    if (m_cursor.hasSelection() && m_cursor.rows().showsHex()) {
        QGuiApplication::clipboard()->setMimeData(hexData(m_cursor));
        return;
    }
    if (m_cursor.hasSelection()) {
        QGuiApplication::clipboard()->setMimeData(new LogClipboardData(
            m_cursor.rows(), m_cursor.selectionStart(), m_cursor.selectionEnd()));
    }
}

// Unlike copy(), the text is built here, in full: escaping rewrites it, so it cannot share the
// log's storage, and a large selection costs its size twice over (and up to four times, where
// every character is written as \xHH) for as long as it is on the clipboard.
void LogClipboards::copyAsEscapes() const
{
    if (!m_cursor.hasSelection())
        return;
    auto *escaped = new QMimeData;
    escaped->setText(selectionAsEscapes());
    QGuiApplication::clipboard()->setMimeData(escaped);
}

QString LogClipboards::selectionAsEscapes() const
{
    const LogRows &rows = m_cursor.rows();
    if (!rows.showsHex())
        return toEscapes(m_cursor.selectedText());
    if (!m_cursor.hasSelection())
        return {};
    const HexLines &hex = rows.hexLines();
    const MessageLog &log = rows.log();
    const LogRows::Spot from = std::max(std::min(m_cursor.anchor(), m_cursor.cursor()),
                                        hex.beginPosition());
    const LogRows::Spot to = std::max(m_cursor.anchor(), m_cursor.cursor());
    if (to <= from)
        return {};
    const qsizetype firstLine = hex.lineOf(from);
    qsizetype lastLine = hex.lineOf(to);
    if (lastLine > firstLine && hex.lineStart(lastLine) == to)
        --lastLine; // nothing of it is selected but the line break before it
    const HexLines::LineBytes first = hex.lineBytes(firstLine);
    const HexLines::LineBytes last = hex.lineBytes(lastLine);
    const qsizetype firstEntry = std::max<qsizetype>(hex.entryOfLine(firstLine), 0);
    const qsizetype lastEntry = hex.entryOfLine(lastLine);
    QString escaped;
    for (qsizetype n = firstEntry; n >= 0 && n <= lastEntry; ++n) {
        const qint64 count = log.entry(n).byteCount;
        const qint64 a = first.entry == n ? first.from : 0;
        const qint64 b = last.entry == n ? last.to : count;
        escaped += bytesAsEscapes(hex.bytes(n, a, b));
    }
    return escaped;
}

void LogClipboards::updateSelection()
{
    m_selectionBehind = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_cursor.hasSelection() && clipboard->supportsSelection() && m_cursor.rows().showsHex()) {
        clipboard->setMimeData(hexData(m_cursor), QClipboard::Selection);
        return;
    }
    if (m_cursor.hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(new LogClipboardData(m_cursor.rows(), m_cursor.selectionStart(),
                                                    m_cursor.selectionEnd()),
                               QClipboard::Selection);
    }
}

} // namespace pelorin
