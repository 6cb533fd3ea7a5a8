#pragma once

#include "log_view/log_rows.h"

#include <QPoint>
#include <QTimer>

#include <functional>

class QAbstractScrollArea;
class QMouseEvent;

namespace pelorin {

class LogClipboards;
class LogCursor;
class LogViewScroller;

// The message log view's mouse input: a press of the left button puts the caret (Shift extends
// the selection), a drag selects, and while the drag holds the mouse outside the viewport the
// view scrolls on towards it; a double click selects a word. The selection made is offered to
// the selection clipboard when the button is released.
class LogViewMouse final
{
public:
    using Spot = LogRows::Spot;
    static constexpr int DragScrollInterval = 50; // ms

    // What the mouse asks of the view it works in.
    class View
    {
    public:
        // The spot at a point of the viewport.
        virtual Spot spotAt(const QPoint &point) const = 0;
        // Runs a change of the cursor and tells what changed, if anything did.
        virtual void changeCursor(const std::function<void()> &change) = 0;

    protected:
        ~View() = default;
    };

    LogViewMouse(QAbstractScrollArea &area,
                 View &view,
                 LogCursor &cursor,
                 LogViewScroller &scroller,
                 LogClipboards &clipboards);

    // Whether the left button is held since a press in the viewport.
    bool dragging() const { return m_dragging; }
    // The drag ends without a release: the log was cleared.
    void cancel();

    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);
    void doubleClick(QMouseEvent *event);

private:
    void dragScroll();

    QAbstractScrollArea &m_area;
    View &m_view;
    LogCursor &m_cursor;
    LogViewScroller &m_scroller;
    LogClipboards &m_clipboards;
    QTimer m_dragScrollTimer; // scrolls on while a drag holds the mouse outside the viewport
    QPoint m_dragPoint;
    bool m_dragging = false;
};

} // namespace pelorin
