#include "log_view/log_clipboards.h"

#include "log_view/log_clipboard_data.h"
#include "log_view/log_cursor.h"
#include "text/escape_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelorin {

LogClipboards::LogClipboards(const LogCursor &cursor)
    : m_cursor(cursor)
{}

void LogClipboards::copy() const
{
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
    escaped->setText(toEscapes(m_cursor.selectedText()));
    QGuiApplication::clipboard()->setMimeData(escaped);
}

void LogClipboards::updateSelection()
{
    m_selectionBehind = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_cursor.hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(new LogClipboardData(m_cursor.rows(), m_cursor.selectionStart(),
                                                    m_cursor.selectionEnd()),
                               QClipboard::Selection);
    }
}

} // namespace pelorin
