#include "log_view/message_log_view.h"

#include "log_view/log_clipboard.h"
#include "text/escape_text.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// The log view's caret and selection, and what they put on the clipboards.

namespace pelorin {

void MessageLogView::changeCursor(const std::function<void()> &change)
{
    const Spot anchor = m_cursor.anchor();
    const Spot cursor = m_cursor.cursor();
    change();
    if (m_cursor.anchor() == anchor && m_cursor.cursor() == cursor) {
        // A move that ends where it began, Ctrl+Home at the top, say, still takes the accessible
        // window to the caret.
        if (QAccessible::isActive()) {
            const qsizetype begin = m_accessibleWindow.begin();
            const qsizetype end = m_accessibleWindow.end();
            updateAccessibleWindow(true);
            if (m_accessibleWindow.begin() != begin || m_accessibleWindow.end() != end)
                tellCursor(true);
        }
        return;
    }
    viewport()->update();
    if (hasSelection() && !m_dragging) {
        m_selectionClipboardDirty = true;
        scheduleRefresh();
    }
    if (QAccessible::isActive()) {
        // The caret may take the window elsewhere: that first, then where the caret is in it.
        updateAccessibleWindow(true);
        tellCursor(m_cursor.cursor() != cursor);
    }
}

void MessageLogView::setCursorPosition(qsizetype position)
{
    changeCursor([&] { m_cursor.moveTo(m_rows.spotAtOffset(position), false); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::setSelection(qsizetype anchor, qsizetype position)
{
    changeCursor(
        [&] { m_cursor.setSpots(m_rows.spotAtOffset(anchor), m_rows.spotAtOffset(position)); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::selectAll()
{
    changeCursor([&] { m_cursor.selectAll(); });
    updateSelectionClipboard();
}

void MessageLogView::copy() const
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setMimeData(
            new LogClipboardData(m_rows, selectionStart(), selectionEnd()));
    }
}

// Unlike copy(), the text is built here, in full: escaping rewrites it, so it cannot share the
// log's storage, and a large selection costs its size twice over (and up to four times, where
// every character is written as \xHH) for as long as it is on the clipboard.
void MessageLogView::copyAsEscapes() const
{
    if (!hasSelection())
        return;
    auto *escaped = new QMimeData;
    escaped->setText(toEscapes(selectedText()));
    QGuiApplication::clipboard()->setMimeData(escaped);
}

void MessageLogView::updateSelectionClipboard()
{
    m_selectionClipboardDirty = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setMimeData(new LogClipboardData(m_rows, selectionStart(), selectionEnd()),
                               QClipboard::Selection);
    }
}

} // namespace pelorin
