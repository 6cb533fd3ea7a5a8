#include "log_view/message_log_view.h"

#include "log/message_log.h"
#include "log_view/new_lines_bar.h"
#include "text/int_clamp.h"

#include <QAccessible>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {

namespace {

constexpr int LeftMargin = LogRowLayout::LeftMargin;
constexpr int CursorWidth = 1;

} // namespace

MessageLogView::MessageLogView(MessageLog *log, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_log(log)
    , m_rows(*log)
    , m_cursor(m_rows)
    , m_accessibleWindow(*log)
    , m_layout(m_rows, *this)
    , m_gutter(*this)
    , m_newLinesBar(new NewLinesBar(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(RefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    m_dragScrollTimer.setInterval(50);
    connect(&m_dragScrollTimer, &QTimer::timeout, this, [this] { dragScroll(); });
    connect(m_log, &MessageLog::appended, this, [this] { onAppended(); });
    connect(m_log, &MessageLog::dropped, this, [this] { onDropped(); });

    m_topLine = m_rows.lineOfRow(0);
    m_rowsAtRefresh = rowCount();
    m_accessibleTimer.setSingleShot(true);
    m_accessibleTimer.setInterval(AccessibleInterval);
    connect(&m_accessibleTimer, &QTimer::timeout, this, [this] { updateAccessibleWindow(false); });
    (void)m_accessibleWindow.update(m_cursor.cursor(), false);
    QAccessible::installActivationObserver(this);
    m_seenEndLine = m_log->endLine();
    m_endLineAtRefresh = m_log->endLine();
    connect(m_newLinesBar, &NewLinesBar::clicked, this, [this] { goToEnd(); });
    updateMetrics();
}

MessageLogView::~MessageLogView() { QAccessible::removeActivationObserver(this); }

// --- Rows ----------------------------------------------------------------------------------------

qsizetype MessageLogView::topRow() const
{
    return std::clamp<qsizetype>(m_rows.rowOfLine(m_topLine), 0, rowCount() - 1);
}

qsizetype MessageLogView::firstVisibleLine() const { return topRow(); }

int MessageLogView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_layout.lineHeight());
}

void MessageLogView::setTopRow(qsizetype row)
{
    verticalScrollBar()->setValue(toInt(row));
    m_topLine = m_rows.lineOfRow(
        std::clamp<qsizetype>(verticalScrollBar()->value(), 0, rowCount() - 1));
    viewport()->update();
}

// --- Display -------------------------------------------------------------------------------------

qreal MessageLogView::cursorX(qsizetype row, qsizetype column, int scrollX) const
{
    const LogRow r = m_layout.layoutRow(row, scrollX, viewport()->width());
    if (column < r.from || column > r.to)
        return LeftMargin + m_layout.indent() + qreal(column) * m_layout.charWidth() - scrollX;
    return r.x + r.cursorToX(column - r.from);
}

MessageLogView::Spot MessageLogView::spotAt(const QPoint &point) const
{
    const qsizetype rowOffset = qsizetype(std::floor(qreal(point.y()) / m_layout.lineHeight()));
    const qsizetype row = std::clamp<qsizetype>(topRow() + rowOffset, 0, rowCount() - 1);
    const LogRow r = m_layout.layoutRow(row, horizontalScrollBar()->value(), viewport()->width());
    // The characters under the gutter do not show: a point on it is at the first that does.
    const qreal x = (showsTimes() ? std::max(point.x(), textLeft()) : point.x()) - r.x;
    qsizetype column;
    if (x < 0 && r.from > 0)
        column = std::max<qsizetype>(0, r.from + qsizetype(std::floor(x / m_layout.charWidth())));
    else
        column = r.from + r.xToCursor(x);
    // Nor one half under it, which would scroll the view to bring it out.
    while (showsTimes() && column >= r.from && column < r.to
           && r.x + r.cursorToX(column - r.from) < textLeft())
        ++column;
    return m_rows.rowStart(row) + std::clamp<qsizetype>(column, 0, r.length);
}

qsizetype MessageLogView::positionAt(const QPoint &point) const
{
    return m_rows.textOffset(spotAt(point));
}

QRect MessageLogView::cursorRect(qsizetype position) const
{
    const Spot spot = m_rows.spotAtOffset(position);
    const qsizetype row = m_rows.rowOf(spot);
    const qreal x = cursorX(row, spot - m_rows.rowStart(row), horizontalScrollBar()->value());
    // Rows far above or below the viewport land at the edge of what an int holds.
    const qsizetype y = std::clamp<qsizetype>((row - topRow()) * m_layout.lineHeight(),
                                              std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max());
    const qreal left = std::clamp<qreal>(std::floor(x), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max());
    return QRect(int(left), int(y), CursorWidth, m_layout.lineHeight());
}

void MessageLogView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(viewport());
    painter.setFont(font());

    const int scrollX = horizontalScrollBar()->value();
    const qsizetype top = topRow();
    const qsizetype last = std::min(rowCount(),
                                    top + viewport()->height() / m_layout.lineHeight() + 2);
    const Spot selFrom = m_rows.clampSpot(std::min(m_cursor.anchor(), m_cursor.cursor()));
    const Spot selTo = m_rows.clampSpot(std::max(m_cursor.anchor(), m_cursor.cursor()));
    const Spot cursor = m_rows.clampSpot(m_cursor.cursor());

    bool widened = false;
    m_shownRows.begin(scrollX, viewport()->width());
    for (qsizetype row = top; row < last; ++row) {
        const qreal y = qreal(row - top) * m_layout.lineHeight();
        const LogRow &r = m_shownRows.row(row);
        const Spot start = m_rows.rowStart(row);
        const Spot sliceFrom = start + r.from;
        const Spot sliceTo = start + r.to;

        const Spot a = std::max(selFrom, sliceFrom);
        const Spot b = std::min(selTo, sliceTo);
        // Each row in its own band: stacked combining marks must not paint over the neighbours.
        painter.setClipRect(QRectF(textLeft(), y, viewport()->width(), m_layout.lineHeight()));
        m_rowPainter.draw(&painter, r, y, a - sliceFrom, b - sliceFrom);

        if (r.to == r.length) {
            const qreal right = r.x + r.width();
            // The line break is selected too: show it as a character-wide block.
            const Spot lineEnd = start + r.length;
            if (row + 1 < rowCount() && selFrom <= lineEnd && selTo > lineEnd) {
                painter.fillRect(QRectF(right, y, m_layout.charWidth(), m_layout.lineHeight()),
                                 palette().brush(QPalette::Highlight));
            }
            const qreal needed = widthToShowEnd(r, scrollX);
            if (needed > m_widestPainted) {
                m_widestPainted = needed;
                widened = true;
            }
        } else if (r.length <= ExactLineLength) {
            // Laid out only as far as it shows: it reaches at least that far, so the scroll bar
            // can go on towards its end.
            const qreal reached = r.x + r.width() + scrollX - LeftMargin;
            if (reached > m_widestPainted) {
                m_widestPainted = reached;
                widened = true;
            }
        }

        if (hasFocus() && cursor >= start && cursor <= start + r.length
            && m_rows.rowOf(cursor) == row) {
            const qsizetype column = cursor - start;
            if (column >= r.from && column <= r.to) {
                const qreal x = r.x + r.cursorToX(column - r.from);
                painter.fillRect(QRectF(x, y, CursorWidth, m_layout.lineHeight()),
                                 palette().brush(QPalette::Text));
            }
        }
    }
    m_shownRows.finish();
    painter.setClipping(false);
    if (showsTimes())
        drawTimes(&painter, top, last);
    if (hasFocus())
        drawFocusFrame(&painter);
    // Synchronously, so that the scroll bar can reach the end as soon as it has been seen.
    if (widened)
        updateScrollBars();
}

qreal MessageLogView::widthToShowEnd(const LogRow &row, int scrollX) const
{
    const qreal right = row.x + row.width();
    if (row.length <= ExactLineLength)
        return right + scrollX - LeftMargin;
    // A long line is placed by the average width; where its characters are wider, the end falls
    // further right and scrolling must go on by as many columns as it takes to bring it back.
    const qreal excess = right - (viewport()->width() - LeftMargin - CursorWidth);
    if (excess <= 0)
        return 0;
    const int count = int(row.to - row.from);
    int columns = 0;
    while (columns < count && row.cursorToX(columns) < excess)
        ++columns;
    return qreal(scrollX) + qreal(columns + 1) * m_layout.charWidth() + viewport()->width();
}

// --- Scrolling -----------------------------------------------------------------------------------

void MessageLogView::updateMetrics()
{
    m_layout.updateMetrics();
    m_shownRows.clear();
    m_gutter.updateMetrics();
    if (showsTimes())
        m_layout.setIndent(m_gutter.width());
    m_widestPainted = 0;
    updateScrollBars();
    viewport()->update();
}

void MessageLogView::updateScrollBars()
{
    m_syncingScrollBars = true;
    const qsizetype top = topRow();
    const int rows = visibleRows();
    QScrollBar *v = verticalScrollBar();
    v->setRange(0, toInt(rowCount() - rows));
    v->setPageStep(rows);
    v->setSingleStep(1);
    v->setValue(toInt(top));

    const qreal longest = qreal(std::max(m_log->longestLine(), m_rows.header().size()))
                              * m_layout.charWidth()
                          + m_layout.indent();
    const qreal content = std::max(longest, m_widestPainted) + 2 * LeftMargin + CursorWidth;
    const qreal limit = std::numeric_limits<int>::max();
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, int(std::clamp(std::ceil(content) - viewport()->width(), 0.0, limit)));
    h->setPageStep(viewport()->width());
    h->setSingleStep(2 * m_layout.charWidth());
    m_syncingScrollBars = false;
    m_topLine = m_rows.lineOfRow(std::clamp<qsizetype>(v->value(), 0, rowCount() - 1));
}

void MessageLogView::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx)
    // By the change, not the value: the value lags behind dropped lines until the next refresh.
    if (!m_syncingScrollBars && dy != 0) {
        m_topLine = m_rows.lineOfRow(std::clamp<qsizetype>(topRow() - dy, 0, rowCount() - 1));
        updateNewLinesBar();
    }
    viewport()->update();
}

void MessageLogView::ensureVisible(Spot spot)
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
    const int width = viewport()->width();
    QScrollBar *h = horizontalScrollBar();
    const LogRow shown = m_layout.layoutShown(row, h->value(), viewport()->width());
    if (column >= shown.from && column <= shown.to) {
        const qreal x = shown.x + shown.cursorToX(column - shown.from);
        if (x >= textLeft() && x + CursorWidth <= width) {
            updateNewLinesBar();
            return;
        }
    }

    qreal target = 0;
    if (shown.length <= ExactLineLength) {
        const LogRow whole = m_layout.layoutRow(row, 0, viewport()->width());
        const qreal x = whole.x + whole.cursorToX(column) - LeftMargin;
        // Left of the text's left edge, right of the gutter.
        const qreal left = x - m_layout.indent();
        target = left < h->value() ? left - (width - textLeft()) / 4.0 : x - width * 0.75;
        m_widestPainted = std::max(m_widestPainted, widthToShowEnd(whole, 0));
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

void MessageLogView::scrollToPosition(qsizetype position)
{
    ensureVisible(m_rows.spotAtOffset(position));
}

// An outline in the highlight colour, as the line edits show theirs. Not the style's focus
// rectangle: that is meant for buttons and items, and some styles fill it, which would tint the
// whole log; and some draw it only after the focus came by the keyboard.
void MessageLogView::drawFocusFrame(QPainter *painter) const
{
    painter->save();
    painter->setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void MessageLogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// --- Appends and drops ---------------------------------------------------------------------------

void MessageLogView::scheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void MessageLogView::onAppended() { scheduleRefresh(); }

void MessageLogView::onDropped()
{
    m_rows.logDropped();
    m_cursor.logDropped();
    m_droppedSinceRefresh = true;
    scheduleRefresh();
}

void MessageLogView::refresh()
{
    // Rows below the viewport change nothing that shows.
    const bool appendShows = m_rowsAtRefresh - 1 <= topRow() + visibleRows();
    const bool droppedShows = m_droppedSinceRefresh
                              && (!m_droppedRepaint.isValid()
                                  || m_droppedRepaint.elapsed() >= DroppedRepaintInterval);
    const bool visibleChange = appendShows || droppedShows;
    // Follow only from the end: scrolled away or holding a selection, the user is reading.
    const bool follow = m_follow && !hasSelection() && !m_dragging
                        && shownEndLine() >= m_endLineAtRefresh;
    updateScrollBars();
    if (follow)
        setTopRow(rowCount() - visibleRows());
    if (visibleChange)
        viewport()->update();
    m_endLineAtRefresh = m_log->endLine();
    updateNewLinesBar();
    m_rowsAtRefresh = rowCount();
    if (visibleChange && m_droppedSinceRefresh)
        m_droppedRepaint.start();
    // Lines that gave way and have not shown yet come with a later refresh.
    m_droppedSinceRefresh = m_droppedSinceRefresh && !visibleChange;
    if (m_droppedSinceRefresh)
        scheduleRefresh();

    if (QAccessible::isActive() && !m_accessibleTimer.isActive())
        m_accessibleTimer.start();

    if (m_selectionClipboardDirty)
        updateSelectionClipboard();
}

} // namespace pelorin
