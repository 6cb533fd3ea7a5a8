/*
 * Keeps a window of the log for assistive technology and reports its changes as Qt accessibility
 * events. Appends start a timer, and its tick goes through update(), which refreshes the window
 * and passes the differences to tell(). Caret moves call update() directly and then tellCursor(),
 * since offsets are only right once the window has been brought up to date. Both paths end in
 * tellDescription().
 */
#include "log_view/log_accessible_notifier.h"

#include "log_view/log_cursor.h"
#include "text/int_clamp.h"

#include <algorithm>

namespace pelorin {

LogAccessibleNotifier::LogAccessibleNotifier(QObject &view,
                                             const MessageLog &log,
                                             const LogCursor &cursor)
    : m_view(view)
    , m_cursor(cursor)
    , m_window(log)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(Interval);
    // The timer is its own context object, as the notifier is no QObject; the connection ends with
    // the timer.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { update(false); });
    (void)m_window.update(m_cursor.cursor(), false);
    QAccessible::installActivationObserver(this);
}

// Qt keeps a plain pointer to the observer, so it must be taken back before the object goes.
LogAccessibleNotifier::~LogAccessibleNotifier() { QAccessible::removeActivationObserver(this); }

const LogAccessibleWindow &LogAccessibleNotifier::window()
{
    // Listened to, the window is what the events told; else a reader asking gets the present.
    if (!QAccessible::isActive())
        (void)m_window.update(m_cursor.cursor(), false);
    return m_window;
}

void LogAccessibleNotifier::logChanged()
{
    // A running timer is not restarted, or steady appends would put the report off for ever:
    // appends at 0, 30 and 60 ms are told together at about 100 ms.
    if (QAccessible::isActive() && !m_timer.isActive())
        m_timer.start();
}

void LogAccessibleNotifier::cursorChanged(bool caretMoved)
{
    if (!QAccessible::isActive())
        return;
    // The caret may take the window elsewhere: that first, then where the caret is in it.
    update(true);
    tellCursor(caretMoved);
}

void LogAccessibleNotifier::cursorStayed()
{
    if (!QAccessible::isActive())
        return;
    const qsizetype begin = m_window.begin();
    const qsizetype end = m_window.end();
    update(true);
    // The caret itself is where it was, so its offset needs telling again only if the window moved
    // around it.
    if (m_window.begin() != begin || m_window.end() != end)
        tellCursor(true);
}

void LogAccessibleNotifier::linesChanged(const LogLines *lines)
{
    // Done even when nobody listens, so that window() later reads from the right lines.
    m_window.setLines(lines);
    if (!QAccessible::isActive())
        return;
    update(true);
}

void LogAccessibleNotifier::logCleared()
{
    m_timer.stop();
    // The window is emptied whether or not anyone listens; the changes returned are what a
    // listener has to be told.
    const std::vector<LogAccessibleWindow::Change> changes = m_window.clear();
    if (!QAccessible::isActive())
        return;
    tell(changes);
    tellCursor(true);
}

void LogAccessibleNotifier::update(bool caretMoved)
{
    // This update takes in whatever a pending tick would have reported.
    m_timer.stop();
    tell(m_window.update(m_cursor.cursor(), caretMoved));
}

void LogAccessibleNotifier::tell(const std::vector<LogAccessibleWindow::Change> &changes)
{
    for (const LogAccessibleWindow::Change &change : changes) {
        const int at = toInt(change.position);
        // Nothing removed makes it an insertion, nothing inserted a removal, and both together a
        // replacement.
        if (change.removed.isEmpty()) {
            QAccessibleTextInsertEvent inserted(&m_view, at, change.inserted);
            QAccessible::updateAccessibility(&inserted);
        } else if (change.inserted.isEmpty()) {
            QAccessibleTextRemoveEvent removed(&m_view, at, change.removed);
            QAccessible::updateAccessibility(&removed);
        } else {
            QAccessibleTextUpdateEvent replaced(&m_view, at, change.removed, change.inserted);
            QAccessible::updateAccessibility(&replaced);
        }
    }
    tellDescription();
}

void LogAccessibleNotifier::accessibilityActiveChanged(bool active)
{
    // The window may be out of date from the time without listeners; the tick brings it up to the
    // present.
    if (active && !m_timer.isActive())
        m_timer.start();
}

void LogAccessibleNotifier::tellCursor(bool moved)
{
    if (moved) {
        QAccessibleTextCursorEvent event(&m_view, toInt(m_window.offsetOf(m_cursor.cursor())));
        QAccessible::updateAccessibility(&event);
    }
    const qsizetype a = m_window.offsetOf(m_cursor.anchor());
    const qsizetype b = m_window.offsetOf(m_cursor.cursor());
    // The anchor may lie after the caret, so the offsets are ordered: anchor 40 and caret 12 give
    // 12 to 40. Equal offsets tell that nothing is selected.
    QAccessibleTextSelectionEvent selection(&m_view, toInt(std::min(a, b)), toInt(std::max(a, b)));
    QAccessible::updateAccessibility(&selection);
    tellDescription();
}

void LogAccessibleNotifier::tellDescription()
{
    // The view's description tells the kind of the entry at the caret: told when it changed.
    QAccessibleInterface *log = QAccessible::queryAccessibleInterface(&m_view);
    if (!log)
        return;
    const QString description = log->text(QAccessible::Description);
    if (description == m_description)
        return;
    m_description = description;
    QAccessibleEvent changed(&m_view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace pelorin
