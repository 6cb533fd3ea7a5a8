/*
 * Translates between three kinds of position: offsets in the whole text, spots of the rows, and
 * offsets in the accessible window, the stretch of text that assistive technology sees. Changes of
 * the window go out as insert, remove or update events, and the caret and selection follow as
 * offsets in it.
 */
#include "log_view/message_log_view.h"

#include "text/int_clamp.h"

#include <QAccessible>

#include <algorithm>

// What the log view tells assistive technology: its accessible window's changes, and where the
// caret and the selection are in that window.

namespace pelorin {

const LogAccessibleWindow &MessageLogView::accessibleWindow()
{
    // Listened to, the window is what the events told; else a reader asking gets the present.
    if (!QAccessible::isActive())
        (void)m_accessibleWindow.update(m_cursor.cursor(), false);
    return m_accessibleWindow;
}

qsizetype MessageLogView::accessibleOffset(qsizetype textOffset)
{
    return accessibleWindow().offsetOf(m_rows.spotAtOffset(textOffset));
}

qsizetype MessageLogView::textOffsetOf(qsizetype accessibleOffset)
{
    const LogAccessibleWindow &window = accessibleWindow();
    // An offset past the window's text is held to its end: with 300 characters, 500 becomes 300.
    // Added to the window's begin it is a spot, which the rows turn into a text offset.
    const qsizetype inWindow = std::clamp<qsizetype>(accessibleOffset, 0, window.text().size());
    return m_rows.textOffset(window.begin() + inWindow);
}

void MessageLogView::updateAccessibleWindow(bool caretMoved)
{
    // This update covers whatever the pending one was for.
    m_accessibleTimer.stop();
    for (const LogAccessibleWindow::Change &change :
         m_accessibleWindow.update(m_cursor.cursor(), caretMoved)) {
        const int at = toInt(change.position);
        if (change.removed.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, at, change.inserted);
            QAccessible::updateAccessibility(&inserted);
        } else if (change.inserted.isEmpty()) {
            QAccessibleTextRemoveEvent removed(this, at, change.removed);
            QAccessible::updateAccessibility(&removed);
        } else {
            QAccessibleTextUpdateEvent replaced(this, at, change.removed, change.inserted);
            QAccessible::updateAccessibility(&replaced);
        }
    }
}

void MessageLogView::accessibilityActiveChanged(bool active)
{
    // A timer already running is left alone, since starting it again would put the update off.
    if (active && !m_accessibleTimer.isActive())
        m_accessibleTimer.start();
}

void MessageLogView::tellCursor(bool moved)
{
    auto *self = this;
    if (moved) {
        QAccessibleTextCursorEvent event(self,
                                         toInt(m_accessibleWindow.offsetOf(m_cursor.cursor())));
        QAccessible::updateAccessibility(&event);
    }
    // Read from the window as last told, without refreshing it, so that the offsets fit the text
    // the listener knows. The anchor may lie after the caret: anchor 40 and caret 25 are sent as
    // 25 to 40.
    const qsizetype a = m_accessibleWindow.offsetOf(m_cursor.anchor());
    const qsizetype b = m_accessibleWindow.offsetOf(m_cursor.cursor());
    QAccessibleTextSelectionEvent selection(self, toInt(std::min(a, b)), toInt(std::max(a, b)));
    QAccessible::updateAccessibility(&selection);
}

} // namespace pelorin
