#pragma once

#include "log_view/log_accessible_window.h"

#include <QAccessible>
#include <QTimer>

class QObject;

namespace pelorin {

class LogCursor;
class MessageLog;

// What the message log's view tells assistive technology: the changes of its accessible window
// (LogAccessibleWindow) as text events, and where the caret and the selection are in that window.
// Appends are told at most once per Interval, and only while assistive technology listens; a
// reader that comes is told of the log as it is then. A move of the caret is told at once, and
// with it a change of the view's description, which names the kind of the entry at the caret.
class LogAccessibleNotifier final : private QAccessible::ActivationObserver
{
public:
    static constexpr int Interval = 100; // ms: appends are told at most this often

    // The events are the view's; the caret is the cursor's.
    LogAccessibleNotifier(QObject &view, const MessageLog &log, const LogCursor &cursor);
    ~LogAccessibleNotifier() override;

    // The window: while no assistive technology listens for events, brought up to date when asked
    // for; else what the events told.
    const LogAccessibleWindow &window();
    // The log changed: told within Interval, while assistive technology listens.
    void logChanged();
    // The log was cleared: what the window held is told as removed, then the caret at its start.
    void logCleared();
    // The caret or the anchor moved, the caret too when caretMoved: the window may go with the
    // caret, and that is told first, then where the caret and the selection are in it.
    void cursorChanged(bool caretMoved);
    // A move that ended where it began (Ctrl+Home at the top, say) still takes the window to the
    // caret.
    void cursorStayed();
    // The window reads other lines of the log (its hex dump, or nullptr for its text): told as
    // one replacement, then the caret.
    void linesChanged(const LogLines *lines);

private:
    // Brings the window up to date and tells assistive technology what changed.
    void update(bool caretMoved);
    void tell(const std::vector<LogAccessibleWindow::Change> &changes);
    void tellCursor(bool moved);
    // Tells a change of the view's accessible description (the kind of the entry at the caret).
    void tellDescription();
    // Assistive technology came or went.
    void accessibilityActiveChanged(bool active) override;

    QObject &m_view;
    const LogCursor &m_cursor;
    LogAccessibleWindow m_window;
    QTimer m_timer;
    QString m_description; // as last told
};

} // namespace pelorin
