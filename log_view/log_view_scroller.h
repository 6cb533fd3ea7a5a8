#pragma once

#include "log_view/log_follow.h"
#include "log_view/log_rows.h"

#include <QtGlobal>

class QAbstractScrollArea;

namespace pelorin {

class LogCursor;
class LogRowLayout;
class LogViewPainter;
class MessageLog;
class NewLinesBar;

// Where the message log's view stands: the log line shown at the top, the scroll bars' ranges
// (the vertical one counts rows, the horizontal one pixels), bringing a spot into sight, and the
// new-lines bar at the foot with Follow (LogFollow).
//
// The row at the top is kept as its log line, so that appends and lines that gave way above it
// do not move what shows. The bar takes its own room under the rows while it shows; where the
// foot showed the newest line seen, the rows at the top give that room. A scroll the user made
// pauses or resumes Follow; one the view makes itself (Follow, the end kept in sight) does not.
class LogViewScroller final
{
public:
    using Spot = LogRows::Spot;

    // What the scroller asks of the view it scrolls.
    class View
    {
    public:
        // Where the rows' visible area starts: right of the gutters.
        virtual int textLeft() const = 0;
        // Whether the mouse button is held in the log: the rows then stay under it.
        virtual bool dragging() const = 0;
        // The room under the viewport, its bottom margin.
        virtual int footRoom() const = 0;
        virtual void setFootRoom(int room) = 0;

    protected:
        ~View() = default;
    };

    LogViewScroller(QAbstractScrollArea &area,
                    View &view,
                    const MessageLog &log,
                    const LogRows &rows,
                    const LogCursor &cursor,
                    const LogRowLayout &layout,
                    const LogViewPainter &painter);

    NewLinesBar *newLinesBar() const { return m_bar; }
    const LogFollow &follow() const { return m_follow; }

    qsizetype topRow() const;
    int visibleRows() const;
    void setTopRow(qsizetype row);
    // The log line to show at the top from the next update of the scroll bars.
    void setTopLine(qsizetype line) { m_topLine = line; }
    void updateScrollBars();
    // Scrolls the least that brings the spot into sight, sideways too.
    void ensureVisible(Spot spot);

    // The widest content a paint saw: the horizontal range grows to reach it.
    void painted(qreal widest);
    // The rows' widths changed (font, gutters, Hex): the widths painted are forgotten.
    void widthsChanged();
    // The font changed: the widths painted are forgotten and the end kept in sight with Follow.
    void metricsChanged();
    // Rows came or went at a refresh.
    void rowsChanged();
    // The view or its viewport was resized.
    void resized();
    // The view scrolled by dy rows (QAbstractScrollArea::scrollContentsBy()).
    void scrolledBy(int dy);
    // The log was cleared: the top, the widths and the lines seen start anew.
    void logCleared();

    // On, it shows the end at once, wherever the view is, and is not paused.
    void setFollow(bool on);
    // A selection started while Follow keeps the end: the user is reading.
    void pauseFollow();
    // The view went to the end: Follow resumes and keeps it.
    void resumeFollow();

    // Called on refreshes, scrolls and resizes only, never per append: a flood must not pay for it.
    void updateNewLinesBar();

private:
    // One past the last log line that shows whole.
    qsizetype shownEndLine() const;
    // The viewport's bottom margin as the bar's height, so that the bar covers no row.
    void giveTheBarItsRoom();
    // The last row at the foot of the viewport.
    void keepEndInSight();
    // A scroll that is not the user's: it neither pauses nor resumes Follow.
    void scrollItselfTo(qsizetype row);
    // A scroll the user made: up pauses Follow; down to the end resumes it, unless the user
    // holds a selection.
    void userScrolled(int dy);

    QAbstractScrollArea &m_area;
    View &m_view;
    const MessageLog &m_log;
    const LogRows &m_rows;
    const LogCursor &m_cursor;
    const LogRowLayout &m_layout;
    const LogViewPainter &m_painter;
    NewLinesBar *m_bar;
    qsizetype m_topLine = 0; // the absolute line shown at the top, or LogRows::HeaderLine
    bool m_syncingScrollBars = false;
    qreal m_widestPainted = 0; // the widest content seen while painting
    LogFollow m_follow;
    bool m_ownScroll = false; // the view scrolls itself: Follow, or the end kept in sight
};

} // namespace pelorin
