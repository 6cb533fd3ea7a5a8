#include "log_view/log_view_scroller.h"

#include "log/message_log.h"
#include "log_view/log_cursor.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_view_painter.h"
#include "log_view/new_lines_bar.h"
#include "text/int_clamp.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelorin {

namespace {

constexpr int LeftMargin = LogRowLayout::LeftMargin;
constexpr int CursorWidth = LogViewPainter::CursorWidth;

} // namespace

LogViewScroller::LogViewScroller(QAbstractScrollArea &area,
                                 View &view,
                                 const MessageLog &log,
                                 const LogRows &rows,
                                 const LogCursor &cursor,
                                 const LogRowLayout &layout,
                                 const LogViewPainter &painter)
    : m_area(area)
    , m_view(view)
    , m_log(log)
    , m_rows(rows)
    , m_cursor(cursor)
    , m_layout(layout)
    , m_painter(painter)
    , m_bar(new NewLinesBar(&area))
{
    m_topLine = m_rows.lineOfRow(0);
    m_follow.shown(m_log.endLine());
}

// --- Rows ----------------------------------------------------------------------------------------

qsizetype LogViewScroller::topRow() const
{
    return std::clamp<qsizetype>(m_rows.rowOfLine(m_topLine), 0, m_rows.rowCount() - 1);
}

int LogViewScroller::visibleRows() const
{
    return std::max(1, m_area.viewport()->height() / m_layout.lineHeight());
}

void LogViewScroller::setTopRow(qsizetype row)
{
    QScrollBar *v = m_area.verticalScrollBar();
    v->setValue(toInt(row));
    m_topLine = m_rows.lineOfRow(std::clamp<qsizetype>(v->value(), 0, m_rows.rowCount() - 1));
    m_area.viewport()->update();
}

// --- Scrolling -----------------------------------------------------------------------------------

void LogViewScroller::updateScrollBars()
{
    m_syncingScrollBars = true;
    const qsizetype top = topRow();
    const int rows = visibleRows();
    QScrollBar *v = m_area.verticalScrollBar();
    v->setRange(0, toInt(m_rows.rowCount() - rows));
    v->setPageStep(rows);
    v->setSingleStep(1);
    v->setValue(toInt(top));

    // With Hex on, the rows are as wide as they were painted.
    const qsizetype longestLine = m_rows.showsHex() ? 0 : m_log.longestLine();
    const qreal longest = qreal(std::max(longestLine, m_rows.header().size()))
                              * m_layout.charWidth()
                          + m_layout.indent();
    const qreal content = std::max(longest, m_widestPainted) + 2 * LeftMargin + CursorWidth;
    const qreal limit = std::numeric_limits<int>::max();
    const int viewportWidth = m_area.viewport()->width();
    QScrollBar *h = m_area.horizontalScrollBar();
    h->setRange(0, int(std::clamp(std::ceil(content) - viewportWidth, 0.0, limit)));
    h->setPageStep(viewportWidth);
    h->setSingleStep(2 * m_layout.charWidth());
    m_syncingScrollBars = false;
    m_topLine = m_rows.lineOfRow(std::clamp<qsizetype>(v->value(), 0, m_rows.rowCount() - 1));
}

void LogViewScroller::scrolledBy(int dy)
{
    // By the change, not the value: the value lags behind dropped lines until the next refresh.
    if (m_syncingScrollBars || dy == 0)
        return;
    m_topLine = m_rows.lineOfRow(std::clamp<qsizetype>(topRow() - dy, 0, m_rows.rowCount() - 1));
    if (!m_ownScroll)
        userScrolled(dy);
    updateNewLinesBar();
}

void LogViewScroller::ensureVisible(Spot spot)
{
    updateScrollBars();
    spot = m_rows.clampSpot(spot);
    const qsizetype row = m_rows.rowOf(spot);
    const int rows = visibleRows();
    const qsizetype top = topRow();
    if (row < top)
        setTopRow(row);
    else if (row >= top + rows)
        setTopRow(row - rows + 1);

    const qsizetype column = spot - m_rows.rowStart(row);
    const int width = m_area.viewport()->width();
    const int textLeft = m_view.textLeft();
    QScrollBar *h = m_area.horizontalScrollBar();
    const LogRow shown = m_layout.layoutShown(row, h->value(), width);
    if (column >= shown.from && column <= shown.to) {
        const qreal x = shown.x + shown.cursorToX(column - shown.from);
        if (x >= textLeft && x + CursorWidth <= width) {
            updateNewLinesBar();
            return;
        }
    }

    qreal target = 0;
    if (shown.length <= LogRowLayout::ExactLineLength) {
        const LogRow whole = m_layout.layoutRow(row, 0, width);
        const qreal x = whole.x + whole.cursorToX(column) - LeftMargin;
        // Left of the text's left edge, right of the gutter.
        const qreal left = x - m_layout.indent();
        target = left < h->value() ? left - (width - textLeft) / 4.0 : x - width * 0.75;
        m_widestPainted = std::max(m_widestPainted, m_painter.widthToShowEnd(whole, 0, width));
    } else {
        // A slice is placed by its first column, so find the column from which the characters
        // up to the caret fill half the viewport, and scroll to where that column starts.
        const qsizetype back = std::min<qsizetype>(column, width + 16);
        const LogRow before = m_layout.layoutSlice(row, column - back, column, 0);
        const qreal caret = before.cursorToX(back);
        qsizetype first = back;
        while (first > 0 && caret - before.cursorToX(first - 1) <= width / 2.0)
            --first;
        target = qreal(column - back + first) * m_layout.charWidth();
        m_widestPainted = std::max(m_widestPainted, target + width);
    }
    updateScrollBars();
    h->setValue(int(std::clamp<qreal>(target, 0, std::numeric_limits<int>::max())));
    updateNewLinesBar();
}

// Synchronously, so that the scroll bar can reach the end as soon as it has been seen.
void LogViewScroller::painted(qreal widest)
{
    if (widest > m_widestPainted) {
        m_widestPainted = widest;
        updateScrollBars();
    }
}

void LogViewScroller::widthsChanged()
{
    m_widestPainted = 0;
    updateScrollBars();
}

void LogViewScroller::metricsChanged()
{
    widthsChanged();
    if (m_follow.keepsEnd())
        keepEndInSight();
    updateNewLinesBar();
}

void LogViewScroller::rowsChanged()
{
    updateScrollBars();
    // While the mouse button is held in the log, the rows stay under it.
    if (m_follow.keepsEnd() && !m_view.dragging())
        keepEndInSight();
    updateNewLinesBar();
}

// Both the view's resizes and its viewport's come here, the bar's room among them.
void LogViewScroller::resized()
{
    updateScrollBars();
    if (m_follow.keepsEnd() && !m_view.dragging())
        keepEndInSight();
    m_bar->place();
    updateNewLinesBar();
}

void LogViewScroller::logCleared()
{
    m_widestPainted = 0;
    m_topLine = m_rows.lineOfRow(0);
    m_follow.restart(m_log.endLine());
    updateScrollBars();
    m_area.horizontalScrollBar()->setValue(0);
    updateNewLinesBar();
}

// --- New lines below and Follow ------------------------------------------------------------------

qsizetype LogViewScroller::shownEndLine() const
{
    return m_rows.logLineOfRow(topRow() + visibleRows() - 1) + 1;
}

void LogViewScroller::updateNewLinesBar()
{
    m_follow.shown(shownEndLine());
    m_bar->setState(m_follow.newLines(m_log.firstLine(), m_log.endLine()), m_follow.isPaused());
    giveTheBarItsRoom();
}

// The rows' area shrinks by the bar's height while it shows, and the scroll range with it
// (resized()), so that no row is under the bar. Where the view's foot showed the newest line
// seen (the end, before the lines the bar counts came), that row stays at the foot and the rows
// at the top make the room; elsewhere the top stays.
void LogViewScroller::giveTheBarItsRoom()
{
    const int room = m_bar->room();
    if (room == m_view.footRoom())
        return;
    const bool keepFoot = shownEndLine() >= m_follow.seenEndLine() && !m_view.dragging();
    const qsizetype foot = topRow() + visibleRows();
    m_view.setFootRoom(room);
    updateScrollBars();
    if (keepFoot)
        scrollItselfTo(foot - visibleRows());
    m_bar->place();
}

void LogViewScroller::keepEndInSight() { scrollItselfTo(m_rows.rowCount() - visibleRows()); }

void LogViewScroller::scrollItselfTo(qsizetype row)
{
    const bool own = std::exchange(m_ownScroll, true);
    setTopRow(row);
    m_ownScroll = own;
}

void LogViewScroller::userScrolled(int dy)
{
    if (dy > 0) {
        m_follow.pause();
        return;
    }
    const QScrollBar *v = m_area.verticalScrollBar();
    if (v->value() >= v->maximum() && !m_cursor.hasSelection())
        m_follow.resume();
}

void LogViewScroller::setFollow(bool on)
{
    m_follow.setOn(on);
    if (on) {
        updateScrollBars();
        keepEndInSight();
    }
    updateNewLinesBar();
}

void LogViewScroller::pauseFollow()
{
    m_follow.pause();
    updateNewLinesBar();
}

void LogViewScroller::resumeFollow()
{
    m_follow.resume();
    if (m_follow.keepsEnd())
        keepEndInSight();
    updateNewLinesBar();
}

} // namespace pelorin
