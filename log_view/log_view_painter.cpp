#include "log_view/log_view_painter.h"

#include "log/message_log.h"
#include "log_view/hex_lines.h"
#include "log_view/log_kind_gutter.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_time_gutter.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace pelorin {

namespace {
constexpr int LeftMargin = LogRowLayout::LeftMargin;
constexpr qsizetype ExactLineLength = LogRowLayout::ExactLineLength;
} // namespace

LogViewPainter::LogViewPainter(const MessageLog &log,
                               const LogRows &rows,
                               const LogRowLayout &layout,
                               const LogTimeGutter &gutter,
                               const LogKindGutter &kinds,
                               const QWidget &widget)
    : m_log(log)
    , m_rows(rows)
    , m_layout(layout)
    , m_gutter(gutter)
    , m_kinds(kinds)
    , m_widget(widget)
    , m_rowPainter(layout, widget)
    , m_shownRows(rows, layout)
{}

qreal LogViewPainter::paint(QPainter *painter, const Frame &frame)
{
    using Spot = LogRows::Spot;
    painter->setFont(m_widget.font());
    const int scrollX = frame.scrollX;
    const int width = frame.viewport.width();
    const qsizetype top = frame.top;
    const qsizetype rowCount = m_rows.rowCount();
    const qsizetype last = std::min(rowCount,
                                    top + frame.viewport.height() / m_layout.lineHeight() + 2);
    const Spot selFrom = m_rows.clampSpot(std::min(frame.anchor, frame.cursor));
    const Spot selTo = m_rows.clampSpot(std::max(frame.anchor, frame.cursor));
    const Spot cursor = m_rows.clampSpot(frame.cursor);
    const QPalette &palette = m_widget.palette();

    qreal widest = 0;
    m_shownRows.begin(scrollX, width);
    for (qsizetype row = top; row < last; ++row) {
        const qreal y = qreal(row - top) * m_layout.lineHeight();
        const LogRow &r = m_shownRows.row(row);
        const Spot start = m_rows.rowStart(row);
        const Spot sliceFrom = start + r.from;
        const Spot sliceTo = start + r.to;

        const Spot a = std::max(selFrom, sliceFrom);
        const Spot b = std::min(selTo, sliceTo);
        // Each row in its own band: stacked combining marks must not paint over the neighbours.
        painter->setClipRect(QRectF(frame.textLeft, y, width, m_layout.lineHeight()));
        m_rowPainter.draw(painter, r, y, a - sliceFrom, b - sliceFrom);

        if (r.to == r.length) {
            const qreal right = r.x + r.width();
            // The line break is selected too: show it as a character-wide block.
            const Spot lineEnd = start + r.length;
            if (row + 1 < rowCount && selFrom <= lineEnd && selTo > lineEnd) {
                painter->fillRect(QRectF(right, y, m_layout.charWidth(), m_layout.lineHeight()),
                                  palette.brush(QPalette::Highlight));
            }
            widest = std::max(widest, widthToShowEnd(r, scrollX, width));
        } else if (r.length <= ExactLineLength) {
            // Laid out only as far as it shows: it reaches at least that far, so the scroll bar
            // can go on towards its end.
            widest = std::max(widest, r.x + r.width() + scrollX - LeftMargin);
        }

        if (frame.focus && cursor >= start && cursor <= start + r.length
            && m_rows.rowOf(cursor) == row) {
            const qsizetype column = cursor - start;
            if (column >= r.from && column <= r.to) {
                const qreal x = r.x + r.cursorToX(column - r.from);
                painter->fillRect(QRectF(x, y, CursorWidth, m_layout.lineHeight()),
                                  palette.brush(QPalette::Text));
            }
        }
    }
    m_shownRows.finish();
    painter->setClipping(false);
    if (frame.times)
        drawTimes(painter, top, last);
    drawKinds(painter, top, last, LeftMargin);
    if (frame.focus)
        drawFocusFrame(painter, frame.viewport);
    return widest;
}

qreal LogViewPainter::widthToShowEnd(const LogRow &row, int scrollX, int viewportWidth) const
{
    const qreal right = row.x + row.width();
    if (row.length <= ExactLineLength)
        return right + scrollX - LeftMargin;
    // A long line is placed by the average width; where its characters are wider, the end falls
    // further right and scrolling must go on by as many columns as it takes to bring it back.
    const qreal excess = right - (viewportWidth - LeftMargin - CursorWidth);
    if (excess <= 0)
        return 0;
    const int count = int(row.to - row.from);
    int columns = 0;
    while (columns < count && row.cursorToX(columns) < excess)
        ++columns;
    return qreal(scrollX) + qreal(columns + 1) * m_layout.charWidth() + viewportWidth;
}

// The gutter stays at the left while the rows scroll across under it, as a line-number gutter.
void LogViewPainter::drawTimes(QPainter *painter, qsizetype top, qsizetype last) const
{
    for (qsizetype row = top; row < last; ++row) {
        const int msecs = m_rows.lines().entryTime(m_rows.lineOfRow(row));
        if (msecs >= 0) {
            m_gutter.draw(painter, msecs, LeftMargin + m_kinds.width(),
                          qreal(row - top) * m_layout.lineHeight() + m_layout.baseline());
        }
    }
}

// Who each row's entry is from, so that a peer's data cannot pass for a status line or a sent
// entry: the mark of its kind on its first row, the line of its kind on the others.
void LogViewPainter::drawKinds(QPainter *painter, qsizetype top, qsizetype last, qreal x) const
{
    const int height = m_layout.lineHeight();
    qsizetype previous = top > 0 ? m_rows.lineOfRow(top - 1) : LogRows::HeaderLine - 1;
    for (qsizetype row = top; row < last; ++row) {
        const qsizetype line = m_rows.lineOfRow(row);
        const bool lineStarts = line != previous; // a line can take more than one row
        previous = line;
        EntryKind kind = EntryKind::Status; // the dropped-characters line is the program's own
        bool first = lineStarts;
        if (line != LogRows::HeaderLine && m_rows.showsHex()) {
            // The dump's lines: an entry's label row and its hex rows, or its lines of text.
            const HexLines &hex = m_rows.hexLines();
            const qsizetype number = hex.entryOfLine(line);
            if (number < 0)
                continue; // the empty line before an entry that began the log
            const MessageLog::Entry entry = m_log.entry(number);
            kind = entry.kind;
            first = lineStarts && line == hex.entryLine(number) && entry.line >= m_log.firstLine();
        } else if (line != LogRows::HeaderLine) {
            const MessageLog::LineEntry entry = m_log.lineEntry(line);
            if (entry.entry < 0)
                continue; // the empty line before an entry that began the log
            kind = entry.kind;
            first = entry.first && lineStarts;
        }
        const LogKindGutter::Part part = first        ? LogKindGutter::Part::First
                                         : row == top ? LogKindGutter::Part::ContinuedAtTop
                                                      : LogKindGutter::Part::Continued;
        m_kinds.draw(painter, kind, part, x, qreal(row - top) * height, height,
                     m_layout.baseline());
    }
}

// An outline in the highlight colour, as the line edits show theirs. Not the style's focus
// rectangle: that is meant for buttons and items, and some styles fill it, which would tint the
// whole log; and some draw it only after the focus came by the keyboard.
void LogViewPainter::drawFocusFrame(QPainter *painter, const QSize &viewport) const
{
    painter->save();
    painter->setPen(QPen(m_widget.palette().color(QPalette::Highlight), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(QPointF(0, 0), QSizeF(viewport)).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

} // namespace pelorin
