/*
 * Mouse points become spots through the view, and each caret or selection change runs inside its
 * changeCursor(), which sees the state before and after. A press starts the drag, moves extend it,
 * and outside the viewport a timer repeats the last move's point until release() or cancel() ends
 * it.
 */
#include "log_view/log_view_mouse.h"

#include "log_view/log_clipboards.h"
#include "log_view/log_cursor.h"
#include "log_view/log_view_scroller.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>

namespace pelorin {

LogViewMouse::LogViewMouse(QAbstractScrollArea &area,
                           View &view,
                           LogCursor &cursor,
                           LogViewScroller &scroller,
                           LogClipboards &clipboards)
    : m_area(area)
    , m_view(view)
    , m_cursor(cursor)
    , m_scroller(scroller)
    , m_clipboards(clipboards)
{
    m_dragScrollTimer.setInterval(DragScrollInterval);
    QObject::connect(&m_dragScrollTimer, &QTimer::timeout, &m_dragScrollTimer,
                     [this] { dragScroll(); });
}

void LogViewMouse::cancel()
{
    m_dragging = false;
    m_dragScrollTimer.stop();
}

void LogViewMouse::press(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    const Spot spot = m_view.spotAt(event->position().toPoint());
    m_view.changeCursor([&] { m_cursor.moveTo(spot, event->modifiers() & Qt::ShiftModifier); });
}

void LogViewMouse::move(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Kept for the timer: a mouse held still outside the viewport sends no more moves.
    m_dragPoint = event->position().toPoint();
    m_view.changeCursor([&] { m_cursor.dragTo(m_view.spotAt(m_dragPoint)); });
    if (m_area.viewport()->rect().contains(m_dragPoint)) {
        m_dragScrollTimer.stop();
    } else if (!m_dragScrollTimer.isActive()) {
        // Started only once, so further moves outside neither restart the interval nor add scroll
        // steps.
        m_dragScrollTimer.start();
        dragScroll();
    }
}

void LogViewMouse::dragScroll()
{
    if (!m_dragging) {
        m_dragScrollTimer.stop();
        return;
    }
    const QRect area = m_area.viewport()->rect();
    // One row a tick, about 20 a second at 50 ms. bottom() is inclusive: in a viewport 100 pixels
    // high it is 99, so y = 100 already scrolls.
    if (m_dragPoint.y() < area.top())
        m_scroller.setTopRow(m_scroller.topRow() - 1);
    else if (m_dragPoint.y() > area.bottom())
        m_scroller.setTopRow(m_scroller.topRow() + 1);
    QScrollBar *h = m_area.horizontalScrollBar();
    if (m_dragPoint.x() < area.left())
        h->setValue(h->value() - h->singleStep());
    else if (m_dragPoint.x() > area.right())
        h->setValue(h->value() + h->singleStep());
    // After the scroll the same point lies over another spot, so the selection must be extended
    // again.
    m_view.changeCursor([&] { m_cursor.dragTo(m_view.spotAt(m_dragPoint)); });
}

void LogViewMouse::release(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    cancel();
    if (m_cursor.hasSelection())
        m_clipboards.updateSelection();
}

void LogViewMouse::doubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Spot from = 0;
    Spot to = 0;
    m_cursor.wordBounds(m_view.spotAt(event->position().toPoint()), &from, &to);
    // Otherwise a slight move before the release would drag the word's selection away. release()
    // doesn't check this flag, so the word still reaches the selection clipboard.
    m_dragging = false;
    m_view.changeCursor([&] { m_cursor.setSpots(from, to); });
}

} // namespace pelorin
