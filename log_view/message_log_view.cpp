#include "log_view/message_log_view.h"

#include "log/message_log.h"
#include "log_view/log_saver.h"
#include "log_view/log_view_keys.h"
#include "log_view/log_view_menu.h"
#include "log_view/new_lines_bar.h"
#include "text/int_clamp.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelorin {

namespace {

constexpr int LeftMargin = LogRowLayout::LeftMargin;
constexpr int CursorWidth = LogViewPainter::CursorWidth;

} // namespace

MessageLogView::MessageLogView(MessageLog *log, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_log(log)
    , m_rows(*log)
    , m_cursor(m_rows)
    , m_accessible(*this, *log, m_cursor)
    , m_layout(m_rows, *this)
    , m_gutter(*this)
    , m_painter(*log, m_rows, m_layout, m_gutter, m_kinds, *this)
    , m_newLinesBar(new NewLinesBar(this))
    , m_saver(new LogSaver(*log, this))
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
    connect(m_log, &MessageLog::cleared, this, [this] { onCleared(); });

    m_saveAction = addWindowAction(tr("&Save Log..."), QStringLiteral("saveLog"),
                                   LogMenuKeys::SaveLog);
    connect(m_saveAction, &QAction::triggered, m_saver, [this] { m_saver->save(); });
    connect(m_saver, &LogSaver::busyChanged, m_saveAction,
            [this](bool busy) { m_saveAction->setEnabled(!busy); });
    m_clearAction = addWindowAction(tr("C&lear Log"), QStringLiteral("clearLog"),
                                    LogMenuKeys::ClearLog);
    connect(m_clearAction, &QAction::triggered, this, [this] { m_log->clear(); });

    m_topLine = m_rows.lineOfRow(0);
    m_rowsAtRefresh = rowCount();
    m_follow.shown(m_log->endLine());
    connect(m_newLinesBar, &NewLinesBar::clicked, this, [this] { goToEnd(); });

    m_followAction = addWindowAction(tr("&Follow new entries"), QStringLiteral("follow"),
                                     LogMenuKeys::Follow);
    m_followAction->setCheckable(true);
    connect(m_followAction, &QAction::toggled, this, [this](bool on) { setFollowNewEntries(on); });
    m_timesAction = addWindowAction(tr("&Times"), QStringLiteral("times"), LogMenuKeys::Times);
    m_timesAction->setCheckable(true);
    connect(m_timesAction, &QAction::toggled, this, [this](bool on) { setShowTimes(on); });
    m_hexAction = addWindowAction(tr("&Hex"), QStringLiteral("hex"), LogMenuKeys::Hex);
    m_hexAction->setCheckable(true);
    connect(m_hexAction, &QAction::toggled, this, [this](bool on) { setShowHex(on); });
    updateMetrics();
}

MessageLogView::~MessageLogView() = default;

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
    const qreal x = std::max(point.x(), textLeft()) - r.x;
    qsizetype column;
    if (x < 0 && r.from > 0)
        column = std::max<qsizetype>(0, r.from + qsizetype(std::floor(x / m_layout.charWidth())));
    else
        column = r.from + r.xToCursor(x);
    // Nor one half under it, which would scroll the view to bring it out.
    while (column >= r.from && column < r.to && r.x + r.cursorToX(column - r.from) < textLeft())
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
    LogViewPainter::Frame frame;
    frame.scrollX = horizontalScrollBar()->value();
    frame.top = topRow();
    frame.viewport = viewport()->size();
    frame.textLeft = textLeft();
    frame.times = showsTimes();
    frame.focus = hasFocus();
    frame.anchor = m_cursor.anchor();
    frame.cursor = m_cursor.cursor();
    const qreal widest = m_painter.paint(&painter, frame);
    // Synchronously, so that the scroll bar can reach the end as soon as it has been seen.
    if (widest > m_widestPainted) {
        m_widestPainted = widest;
        updateScrollBars();
    }
}

// --- Scrolling -----------------------------------------------------------------------------------

void MessageLogView::updateMetrics()
{
    m_layout.updateMetrics();
    if (!m_log->isEmpty())
        m_layout.measureInk();
    m_painter.clear();
    m_gutter.updateMetrics();
    m_kinds.updateMetrics();
    m_layout.setIndent(gutterWidth());
    m_widestPainted = 0;
    updateScrollBars();
    if (m_follow.keepsEnd())
        keepEndInSight();
    updateNewLinesBar();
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

    // With Hex on, the rows are as wide as they were painted.
    const qsizetype longestLine = showsHex() ? 0 : m_log->longestLine();
    const qreal longest = qreal(std::max(longestLine, m_rows.header().size()))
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
        if (!m_ownScroll)
            userScrolled(dy);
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

void MessageLogView::scrollToPosition(qsizetype position)
{
    ensureVisible(m_rows.spotAtOffset(position));
}

// Both the view's resizes and its viewport's come here, the bar's room among them.
void MessageLogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (m_follow.keepsEnd() && !m_dragging)
        keepEndInSight();
    m_newLinesBar->place();
    updateNewLinesBar();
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

// Every position, line and row the view kept is gone: it starts as on a fresh log, the views
// (Follow, Times) as they were.
void MessageLogView::onCleared()
{
    m_refreshTimer.stop();
    m_dragging = false;
    m_dragScrollTimer.stop();
    m_rows.logDropped();
    m_cursor.setSpots(0, 0);
    m_painter.clear();
    m_widestPainted = 0;
    m_droppedSinceRefresh = false;
    m_topLine = m_rows.lineOfRow(0);
    m_rowsAtRefresh = rowCount();
    m_follow.restart(m_log->endLine());
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    updateNewLinesBar();
    m_accessible.logCleared();
    viewport()->update();
}

void MessageLogView::refresh()
{
    // The first rows to show have the rows measured with every font their letters may need.
    if (m_layout.measureInk()) {
        m_painter.clear();
        viewport()->update();
    }
    m_rows.catchUp();
    // Rows below the viewport change nothing that shows.
    const bool appendShows = m_rowsAtRefresh - 1 <= topRow() + visibleRows();
    const bool droppedShows = m_droppedSinceRefresh
                              && (!m_droppedRepaint.isValid()
                                  || m_droppedRepaint.elapsed() >= DroppedRepaintInterval);
    const bool visibleChange = appendShows || droppedShows;
    updateScrollBars();
    // While the mouse button is held in the log, the rows stay under it.
    if (m_follow.keepsEnd() && !m_dragging)
        keepEndInSight();
    if (visibleChange)
        viewport()->update();
    updateNewLinesBar();
    m_rowsAtRefresh = rowCount();
    if (visibleChange && m_droppedSinceRefresh)
        m_droppedRepaint.start();
    // Lines that gave way and have not shown yet come with a later refresh.
    m_droppedSinceRefresh = m_droppedSinceRefresh && !visibleChange;
    if (m_droppedSinceRefresh)
        scheduleRefresh();

    m_accessible.logChanged();

    if (m_clipboards.selectionBehind())
        m_clipboards.updateSelection();
}

// --- Input ---------------------------------------------------------------------------------------

bool MessageLogView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        if (LogViewKeys::isOwnShortcut(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MessageLogView::keyPressEvent(QKeyEvent *event)
{
    if (LogViewKeys::opensMenu(event)) {
        openMenuFromKeyboard();
        event->accept();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    const std::optional<LogViewKeys::KeyMove> key = LogViewKeys::moveFor(event);
    if (!key) {
        // Read-only: typed text goes nowhere.
        event->ignore();
        return;
    }
    event->accept();
    if (key->move == LogCursor::Move::EndOfDocument && !key->select) {
        goToEnd();
        return;
    }

    const qsizetype page = visibleRows();
    if (key->move == LogCursor::Move::NextPage || key->move == LogCursor::Move::PreviousPage) {
        updateScrollBars();
        setTopRow(topRow() + (key->move == LogCursor::Move::NextPage ? page : -page));
    }
    changeCursor([&] { m_cursor.move(key->move, key->select, page); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    const Spot spot = spotAt(event->position().toPoint());
    changeCursor([&] { m_cursor.moveTo(spot, event->modifiers() & Qt::ShiftModifier); });
}

void MessageLogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = event->position().toPoint();
    changeCursor([&] { m_cursor.dragTo(spotAt(m_dragPoint)); });
    if (viewport()->rect().contains(m_dragPoint)) {
        m_dragScrollTimer.stop();
    } else if (!m_dragScrollTimer.isActive()) {
        m_dragScrollTimer.start();
        dragScroll();
    }
}

void MessageLogView::dragScroll()
{
    if (!m_dragging) {
        m_dragScrollTimer.stop();
        return;
    }
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        setTopRow(topRow() - 1);
    else if (m_dragPoint.y() > area.bottom())
        setTopRow(topRow() + 1);
    QScrollBar *h = horizontalScrollBar();
    if (m_dragPoint.x() < area.left())
        h->setValue(h->value() - h->singleStep());
    else if (m_dragPoint.x() > area.right())
        h->setValue(h->value() + h->singleStep());
    changeCursor([&] { m_cursor.dragTo(spotAt(m_dragPoint)); });
}

void MessageLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_dragScrollTimer.stop();
    if (hasSelection())
        m_clipboards.updateSelection();
}

void MessageLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Spot from = 0;
    Spot to = 0;
    m_cursor.wordBounds(spotAt(event->position().toPoint()), &from, &to);
    m_dragging = false;
    changeCursor([&] { m_cursor.setSpots(from, to); });
}

void MessageLogView::goToEnd()
{
    changeCursor([&] { m_cursor.move(LogCursor::Move::EndOfDocument, false, visibleRows()); });
    ensureVisible(m_cursor.cursor());
    m_follow.resume();
    if (m_follow.keepsEnd())
        keepEndInSight();
    updateNewLinesBar();
}

void MessageLogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void MessageLogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MessageLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
    else if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

// --- The caret, the selection and the clipboards -------------------------------------------------

void MessageLogView::changeCursor(const std::function<void()> &change)
{
    const Spot anchor = m_cursor.anchor();
    const Spot cursor = m_cursor.cursor();
    change();
    if (m_cursor.anchor() == anchor && m_cursor.cursor() == cursor) {
        m_accessible.cursorStayed();
        return;
    }
    // A selection started or changed while Follow is on: the user is reading.
    if (hasSelection() && m_follow.keepsEnd()) {
        m_follow.pause();
        updateNewLinesBar();
    }
    viewport()->update();
    if (hasSelection() && !m_dragging) {
        m_clipboards.selectionChanged();
        scheduleRefresh();
    }
    m_accessible.cursorChanged(m_cursor.cursor() != cursor);
}

void MessageLogView::setCursorPosition(qsizetype position)
{
    changeCursor([&] { m_cursor.moveTo(m_rows.spotAtOffset(position), false); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::setSelection(qsizetype anchor, qsizetype position)
{
    changeCursor(
        [&] { m_cursor.setSpots(m_rows.spotAtOffset(anchor), m_rows.spotAtOffset(position)); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::selectAll()
{
    changeCursor([&] { m_cursor.selectAll(); });
    m_clipboards.updateSelection();
}

void MessageLogView::copy() const { m_clipboards.copy(); }

void MessageLogView::copyAsEscapes() const { m_clipboards.copyAsEscapes(); }

// --- The context menu ----------------------------------------------------------------------------

QMenu *MessageLogView::createContextMenu(QWidget *parent) { return new LogViewMenu(*this, parent); }

void MessageLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect caret = cursorRect(cursorPosition());
        const QPoint local = viewport()->rect().contains(caret.bottomLeft()) ? caret.bottomLeft()
                                                                             : QPoint(0, 0);
        at = viewport()->mapToGlobal(local);
    }
    menu->popup(at);
}

// The menu opens at the caret, or at the viewport's corner when the caret is out of sight.
void MessageLogView::openMenuFromKeyboard()
{
    const QPoint at = viewport()->rect().topLeft();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
    contextMenuEvent(&event);
}

// --- New lines below and Follow ------------------------------------------------------------------

qsizetype MessageLogView::shownEndLine() const
{
    return m_rows.logLineOfRow(topRow() + visibleRows() - 1) + 1;
}

qsizetype MessageLogView::newLinesBelow() const { return m_newLinesBar->count(); }

// Called on refreshes, scrolls and resizes only, never per append: a flood must not pay for it.
void MessageLogView::updateNewLinesBar()
{
    m_follow.shown(shownEndLine());
    m_newLinesBar->setState(m_follow.newLines(m_log->firstLine(), m_log->endLine()),
                            m_follow.isPaused());
    giveTheBarItsRoom();
}

// The rows' area shrinks by the bar's height while it shows, and the scroll range with it
// (resizeEvent()), so that no row is under the bar. Where the view's foot showed the newest line
// seen (the end, before the lines the bar counts came), that row stays at the foot and the rows
// at the top make the room; elsewhere the top stays.
void MessageLogView::giveTheBarItsRoom()
{
    const int room = m_newLinesBar->room();
    if (room == viewportMargins().bottom())
        return;
    const bool keepFoot = shownEndLine() >= m_follow.seenEndLine() && !m_dragging;
    const qsizetype foot = topRow() + visibleRows();
    setViewportMargins(0, 0, 0, room);
    updateScrollBars();
    if (keepFoot)
        scrollItselfTo(foot - visibleRows());
    m_newLinesBar->place();
}

void MessageLogView::keepEndInSight() { scrollItselfTo(rowCount() - visibleRows()); }

void MessageLogView::scrollItselfTo(qsizetype row)
{
    const bool own = std::exchange(m_ownScroll, true);
    setTopRow(row);
    m_ownScroll = own;
}

void MessageLogView::userScrolled(int dy)
{
    if (dy > 0) {
        m_follow.pause();
        return;
    }
    const QScrollBar *v = verticalScrollBar();
    if (v->value() >= v->maximum() && !hasSelection())
        m_follow.resume();
}

void MessageLogView::setFollowNewEntries(bool follow)
{
    m_follow.setOn(follow);
    const QSignalBlocker quiet(m_followAction);
    m_followAction->setChecked(follow);
    if (follow) {
        updateScrollBars();
        keepEndInSight();
    }
    updateNewLinesBar();
}

QAction *
MessageLogView::addWindowAction(const QString &text, const QString &name, const QKeySequence &key)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    addAction(action);
    return action;
}

// --- Times --------------------------------------------------------------------------------------

void MessageLogView::setShowTimes(bool show)
{
    {
        const QSignalBlocker quiet(m_timesAction);
        m_timesAction->setChecked(show);
    }
    if (show == showsTimes())
        return;
    m_times = show;
    m_layout.setIndent(gutterWidth());
    // Rows that were painted wide are as much wider or narrower now.
    m_widestPainted = 0;
    updateScrollBars();
    viewport()->update();
}

int MessageLogView::textLeft() const { return LeftMargin + gutterWidth(); }

int MessageLogView::gutterWidth() const
{
    return m_kinds.width() + (showsTimes() ? m_gutter.width() : 0);
}
// --- Hex ----------------------------------------------------------------------------------------

void MessageLogView::setShowHex(bool show)
{
    if (show == showsHex())
        return;
    const QSignalBlocker quiet(m_hexAction);
    m_hexAction->setChecked(show);
    const Spot anchor = m_cursor.anchor();
    const Spot cursor = m_cursor.cursor();
    const Spot top = m_rows.rowStart(topRow());
    m_rows.setHex(show);
    m_cursor.setSpots(m_rows.spotAfterSwitch(anchor), m_rows.spotAfterSwitch(cursor));
    m_topLine = m_rows.lineOfRow(m_rows.rowOf(m_rows.spotAfterSwitch(top)));
    m_painter.clear();
    m_widestPainted = 0;
    m_accessible.linesChanged(show ? &m_rows.hexLines() : nullptr);
    updateScrollBars();
    viewport()->update();
    if (hasSelection())
        m_clipboards.selectionChanged();
}

// --- Assistive technology ------------------------------------------------------------------------

const LogAccessibleWindow &MessageLogView::accessibleWindow() { return m_accessible.window(); }

qsizetype MessageLogView::accessibleOffset(qsizetype textOffset)
{
    return accessibleWindow().offsetOf(m_rows.spotAtOffset(textOffset));
}

qsizetype MessageLogView::textOffsetOf(qsizetype accessibleOffset)
{
    const LogAccessibleWindow &window = accessibleWindow();
    const qsizetype inWindow = std::clamp<qsizetype>(accessibleOffset, 0, window.text().size());
    return m_rows.textOffset(window.begin() + inWindow);
}

} // namespace pelorin
