#pragma once

#include "log_view/log_row_cache.h"
#include "log_view/log_row_painter.h"
#include "log_view/log_rows.h"

#include <QSize>

class QPainter;
class QWidget;

namespace pelorin {

class LogKindGutter;
class LogRowLayout;
class LogTimeGutter;
class MessageLog;

// Paints what the message log's view shows: the rows in sight, each in its own band, with the
// selection (a selected line break as a character-wide block) and the caret; at the left the
// gutter of the entries' kinds and, with Times on, right of it the gutter of times, which stay
// at the left while the rows scroll across under them; and the focus frame. The rows it laid
// out are kept for the next paint (LogRowCache), and from the rows it paints it learns how wide the
// content is.
class LogViewPainter final
{
public:
    static constexpr int CursorWidth = 1;

    // What a paint shows: the view scrolled scrollX pixels across, row `top` at the top.
    struct Frame
    {
        int scrollX = 0;
        qsizetype top = 0;
        QSize viewport;
        int textLeft = 0; // where the rows' visible area starts: right of the gutters
        bool times = false;
        bool focus = false;
        LogRows::Spot anchor = 0;
        LogRows::Spot cursor = 0;
    };

    LogViewPainter(const MessageLog &log,
                   const LogRows &rows,
                   const LogRowLayout &layout,
                   const LogTimeGutter &gutter,
                   const LogKindGutter &kinds,
                   const QWidget &widget);

    // Paints the frame; returns how wide the content is that the rows painted showed (0 for
    // none), for the horizontal scroll bar.
    qreal paint(QPainter *painter, const Frame &frame);
    // After the font or what the layout depends on changed.
    void clear() { m_shownRows.clear(); }

    // A row reaching its end: how wide the content is for its end to show.
    qreal widthToShowEnd(const LogRow &row, int scrollX, int viewportWidth) const;

private:
    void drawTimes(QPainter *painter, qsizetype top, qsizetype last) const;
    // The kinds' gutter, with its left edge at x.
    void drawKinds(QPainter *painter, qsizetype top, qsizetype last, qreal x) const;
    void drawFocusFrame(QPainter *painter, const QSize &viewport) const;

    const MessageLog &m_log;
    const LogRows &m_rows;
    const LogRowLayout &m_layout;
    const LogTimeGutter &m_gutter;
    const LogKindGutter &m_kinds;
    const QWidget &m_widget;
    LogRowPainter m_rowPainter;
    LogRowCache m_shownRows; // the rows the last paint laid out
};

} // namespace pelorin
