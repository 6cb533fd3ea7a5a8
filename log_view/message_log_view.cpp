/*
 * Shows a message log as read-only, scrollable text with a caret and a selection, and ties the
 * parts that do the work together. Appends and drops reported by the log are gathered by a timer
 * into refresh(), which brings the rows, scroll bars, repaint, accessible window and selection
 * clipboard up to date in that order. Keys and outside calls move the caret through
 * changeCursor(), which compares before and after and tells the other parts what moved. Public
 * positions are text offsets, while the inside works in spots of m_rows, so most entry points
 * begin or end with a conversion.
 */
#include "log_view/message_log_view.h"

#include "log/message_log.h"
#include "log_view/log_saver.h"
#include "log_view/log_view_keys.h"
#include "log_view/log_view_menu.h"
#include "log_view/new_lines_bar.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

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
    , m_saver(new LogSaver(*log, this))
{
    setFocusPolicy(Qt::StrongFocus);
    // No text can be typed into the log, so input methods are kept off.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Bars that came and went with the content would resize the viewport each time; permanent ones
    // keep its size steady.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);

    // Single shot: scheduleRefresh() starts it again when there is something new, so a quiet log
    // costs no wake-ups.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(RefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    connect(m_log, &MessageLog::appended, this, [this] { onAppended(); });
    connect(m_log, &MessageLog::dropped, this, [this] { onDropped(); });
    connect(m_log, &MessageLog::cleared, this, [this] { onCleared(); });

    m_saveAction = addWindowAction(tr("&Save Log..."), QStringLiteral("saveLog"),
                                   LogMenuKeys::SaveLog);
    connect(m_saveAction, &QAction::triggered, m_saver, [this] { m_saver->save(); });
    // While a save is under way the action is disabled, and its shortcut with it, so a second save
    // cannot be started from here.
    connect(m_saver, &LogSaver::busyChanged, m_saveAction,
            [this](bool busy) { m_saveAction->setEnabled(!busy); });
    m_clearAction = addWindowAction(tr("C&lear Log"), QStringLiteral("clearLog"),
                                    LogMenuKeys::ClearLog);
    connect(m_clearAction, &QAction::triggered, this, [this] { m_log->clear(); });

    // The baseline for the first refresh(), which judges by it whether appended rows fall within
    // sight.
    m_rowsAtRefresh = rowCount();
    connect(m_scroller.newLinesBar(), &NewLinesBar::clicked, this, [this] { goToEnd(); });

    m_followAction = addWindowAction(tr("&Follow new entries"), QStringLiteral("follow"),
                                     LogMenuKeys::Follow);
    m_followAction->setCheckable(true);
    // A click or shortcut toggles the action and arrives at the setter through this signal; the
    // setter in turn sets the action with its signals blocked, so the two agree whichever side
    // starts.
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

// --- Display -------------------------------------------------------------------------------------

qsizetype MessageLogView::firstVisibleLine() const { return m_scroller.topRow(); }

// The x of a column in viewport coordinates. A row is laid out from r.from to r.to, and inside
// that part the layout gives the exact place. Outside it the x is estimated from the character
// width: column 500 at 8 pixels, scrolled by 1000, lies 3000 pixels right of where the text starts
// unscrolled.
qreal MessageLogView::cursorX(qsizetype row, qsizetype column, int scrollX) const
{
    const LogRow r = m_layout.layoutRow(row, scrollX, viewport()->width());
    if (column < r.from || column > r.to)
        return LeftMargin + m_layout.indent() + qreal(column) * m_layout.charWidth() - scrollX;
    return r.x + r.cursorToX(column - r.from);
}

MessageLogView::Spot MessageLogView::spotAt(const QPoint &point) const
{
    // Floor, not truncation, so that points above the viewport count upwards: y = -5 with a line
    // height of 16 gives row offset -1, where truncation would give 0.
    const qsizetype rowOffset = qsizetype(std::floor(qreal(point.y()) / m_layout.lineHeight()));
    // A point above the first row or below the last is taken to that row. There must be at least
    // one row, as std::clamp needs its low bound not above its high one.
    const qsizetype row = std::clamp<qsizetype>(m_scroller.topRow() + rowOffset, 0, rowCount() - 1);
    const LogRow r = m_layout.layoutRow(row, horizontalScrollBar()->value(), viewport()->width());
    // The characters under the gutter do not show: a point on it is at the first that does.
    const qreal x = std::max(point.x(), textLeft()) - r.x;
    qsizetype column;
    // Left of the laid-out part the column is estimated: with r.from 200, x = -20 and a character
    // width of 8, floor(-2.5) is -3 and the column 197. When r.from is 0 there is nothing further
    // left, and the layout answers.
    if (x < 0 && r.from > 0)
        column = std::max<qsizetype>(0, r.from + qsizetype(std::floor(x / m_layout.charWidth())));
    else
        column = r.from + r.xToCursor(x);
    // Nor one half under it, which would scroll the view to bring it out.
    while (column >= r.from && column < r.to && r.x + r.cursorToX(column - r.from) < textLeft())
        ++column;
    // The column is held within the row, so a point past its end gives the row's end and not a
    // spot in the next row.
    return m_rows.rowStart(row) + std::clamp<qsizetype>(column, 0, r.length);
}

qsizetype MessageLogView::positionAt(const QPoint &point) const
{
    return m_rows.textOffset(spotAt(point));
}

// The caret's rectangle in viewport coordinates, also for a position out of sight: callers compare
// it with the viewport's rectangle themselves.
QRect MessageLogView::cursorRect(qsizetype position) const
{
    const Spot spot = m_rows.spotAtOffset(position);
    const qsizetype row = m_rows.rowOf(spot);
    const qreal x = cursorX(row, spot - m_rows.rowStart(row), horizontalScrollBar()->value());
    // Rows far above or below the viewport land at the edge of what an int holds.
    const qsizetype y = std::clamp<qsizetype>((row - m_scroller.topRow()) * m_layout.lineHeight(),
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
    // The frame takes the scroll position, caret and switches once, so that everything in one
    // paint is drawn from the same state.
    LogViewPainter::Frame frame;
    frame.scrollX = horizontalScrollBar()->value();
    frame.top = m_scroller.topRow();
    frame.viewport = viewport()->size();
    frame.textLeft = textLeft();
    frame.times = showsTimes();
    frame.focus = hasFocus();
    frame.anchor = m_cursor.anchor();
    frame.cursor = m_cursor.cursor();
    m_scroller.painted(m_painter.paint(&painter, frame));
}

// --- Metrics and scrolling -----------------------------------------------------------------------

void MessageLogView::updateMetrics()
{
    // The order matters: the gutter and the kinds must have measured themselves for the new font
    // before gutterWidth() adds them up for the indent, and the scroller comes after the layout it
    // depends on.
    m_layout.updateMetrics();
    // An empty log has no letters to measure; refresh() does it when the first rows come.
    if (!m_log->isEmpty())
        m_layout.measureInk();
    m_painter.clear();
    m_gutter.updateMetrics();
    m_kinds.updateMetrics();
    m_layout.setIndent(gutterWidth());
    m_scroller.metricsChanged();
    viewport()->update();
}

void MessageLogView::scrollContentsBy(int dx, int dy)
{
    // The horizontal move needs no handling, since painting reads the scroll bar's value itself.
    Q_UNUSED(dx)
    m_scroller.scrolledBy(dy);
    viewport()->update();
}

void MessageLogView::scrollToPosition(qsizetype position)
{
    m_scroller.ensureVisible(m_rows.spotAtOffset(position));
}

void MessageLogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_scroller.resized();
}

// --- Appends and drops ---------------------------------------------------------------------------

void MessageLogView::scheduleRefresh()
{
    // A running timer is left alone. Restarting it at each append would put the refresh off for as
    // long as entries keep coming.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void MessageLogView::onAppended() { scheduleRefresh(); }

void MessageLogView::onDropped()
{
    // Drops are passed on at once, not with the refresh: a key, click or paint in between would
    // otherwise work with spots of lines that are gone. The rows go before the cursor, which is
    // built on them.
    m_rows.logDropped();
    m_cursor.logDropped();
    m_droppedSinceRefresh = true;
    scheduleRefresh();
}

// Every position, line and row the view kept is gone: it starts as on a fresh log, the views
// (Follow, Times) as they were.
void MessageLogView::onCleared()
{
    // A refresh still waiting was for the old content, and everything it would do is done here.
    m_refreshTimer.stop();
    m_mouse.cancel();
    m_rows.logDropped();
    // Set directly, not through changeCursor(): the accessible side hears of the whole change from
    // logCleared() below.
    m_cursor.setSpots(0, 0);
    m_painter.clear();
    m_droppedSinceRefresh = false;
    m_rowsAtRefresh = rowCount();
    m_scroller.logCleared();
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
    // The rows must have caught up with the log before the scroller and the accessible window are
    // told of changes below.
    m_rows.catchUp();
    // Rows below the viewport change nothing that shows.
    const bool appendShows = m_rowsAtRefresh - 1 <= m_scroller.topRow() + m_scroller.visibleRows();
    // A log at its limit may drop lines with every append, so repaints for drops alone are spaced
    // by DroppedRepaintInterval. An invalid timer means there has been none yet, and the first one
    // shows at once.
    const bool droppedShows = m_droppedSinceRefresh
                              && (!m_droppedRepaint.isValid()
                                  || m_droppedRepaint.elapsed() >= DroppedRepaintInterval);
    const bool visibleChange = appendShows || droppedShows;
    m_scroller.rowsChanged();
    if (visibleChange)
        viewport()->update();
    // Kept for the next refresh, which takes the last row of this one as the place where new rows
    // begin to show. With top row 100 and 40 visible rows, 141 rows give 140 <= 140 and a repaint;
    // 142 rows give 141 and none.
    m_rowsAtRefresh = rowCount();
    if (visibleChange && m_droppedSinceRefresh)
        m_droppedRepaint.start();
    // Lines that gave way and have not shown yet come with a later refresh.
    m_droppedSinceRefresh = m_droppedSinceRefresh && !visibleChange;
    // Without this, drops held back by the interval would stay unpainted if the log then fell
    // silent.
    if (m_droppedSinceRefresh)
        scheduleRefresh();

    m_accessible.logChanged();

    // changeCursor() reports a new selection and schedules a refresh, so a run of caret steps ends
    // in one update of the clipboard here.
    if (m_clipboards.selectionBehind())
        m_clipboards.updateSelection();
}

// --- Input ---------------------------------------------------------------------------------------

bool MessageLogView::event(QEvent *event)
{
    // Qt asks with this event before it triggers a shortcut. Accepting it makes the key arrive in
    // keyPressEvent() instead of setting off an action elsewhere in the window that uses the same
    // key.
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
    // The plain move to the end also resumes Follow, which goToEnd() does. With selection it is an
    // ordinary move, as the user is marking text.
    if (key->move == LogCursor::Move::EndOfDocument && !key->select) {
        goToEnd();
        return;
    }

    const qsizetype page = m_scroller.visibleRows();
    if (key->move == LogCursor::Move::NextPage || key->move == LogCursor::Move::PreviousPage) {
        // The scroll bars are updated first, so that the new top row is set against the present
        // rows and not those of the last refresh.
        m_scroller.updateScrollBars();
        // The view moves by the same page that the caret is given below: from top row 100 with 40
        // visible rows it goes to 140 or 60, and ensureVisible() then corrects what is left.
        m_scroller.setTopRow(m_scroller.topRow()
                             + (key->move == LogCursor::Move::NextPage ? page : -page));
    }
    changeCursor([&] { m_cursor.move(key->move, key->select, page); });
    m_scroller.ensureVisible(m_cursor.cursor());
}

void MessageLogView::mousePressEvent(QMouseEvent *event) { m_mouse.press(event); }

void MessageLogView::mouseMoveEvent(QMouseEvent *event) { m_mouse.move(event); }

void MessageLogView::mouseReleaseEvent(QMouseEvent *event) { m_mouse.release(event); }

void MessageLogView::mouseDoubleClickEvent(QMouseEvent *event) { m_mouse.doubleClick(event); }

void MessageLogView::goToEnd()
{
    // Moving without selecting drops any selection, so changeCursor() does not pause the Follow
    // that is resumed at the end.
    changeCursor(
        [&] { m_cursor.move(LogCursor::Move::EndOfDocument, false, m_scroller.visibleRows()); });
    m_scroller.ensureVisible(m_cursor.cursor());
    m_scroller.resumeFollow();
}

void MessageLogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The frame handed to the painter carries the focus, so a change of focus needs a repaint.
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
    // Runs a change of the caret or selection and works out what it did from the spots before and
    // after. Code that moves the cursor without coming through here, as onCleared() and
    // setShowHex() do, has to tell the accessible side and the clipboards itself.
    const Spot anchor = m_cursor.anchor();
    const Spot cursor = m_cursor.cursor();
    change();
    // A key that moved nothing, such as Up in the first row, is still reported, but nothing is
    // repainted.
    if (m_cursor.anchor() == anchor && m_cursor.cursor() == cursor) {
        m_accessible.cursorStayed();
        return;
    }
    // A selection started or changed while Follow is on: the user is reading.
    if (hasSelection() && m_scroller.follow().keepsEnd())
        m_scroller.pauseFollow();
    viewport()->update();
    // During a mouse drag the selection changes with each move, so the clipboard is not told of
    // these steps here.
    if (hasSelection() && !m_mouse.dragging()) {
        m_clipboards.selectionChanged();
        scheduleRefresh();
    }
    // The argument tells a moved caret from a changed selection alone: dropping a selection at the
    // caret moves the anchor only and passes false.
    m_accessible.cursorChanged(m_cursor.cursor() != cursor);
}

// Also drops the selection, even when the position is the one the caret already has.
void MessageLogView::setCursorPosition(qsizetype position)
{
    changeCursor([&] { m_cursor.moveTo(m_rows.spotAtOffset(position), false); });
    m_scroller.ensureVisible(m_cursor.cursor());
}

void MessageLogView::setSelection(qsizetype anchor, qsizetype position)
{
    changeCursor(
        [&] { m_cursor.setSpots(m_rows.spotAtOffset(anchor), m_rows.spotAtOffset(position)); });
    // The caret's end of the selection is brought into view; the anchor may stay out of sight.
    m_scroller.ensureVisible(m_cursor.cursor());
}

void MessageLogView::selectAll()
{
    changeCursor([&] { m_cursor.selectAll(); });
    // The clipboard is updated now instead of at the next refresh. The view does not scroll to the
    // caret, so the user stays at the lines being read.
    m_clipboards.updateSelection();
}

void MessageLogView::copy() const { m_clipboards.copy(); }

void MessageLogView::copyAsEscapes() const { m_clipboards.copyAsEscapes(); }

// --- The context menu ----------------------------------------------------------------------------

QMenu *MessageLogView::createContextMenu(QWidget *parent) { return new LogViewMenu(*this, parent); }

void MessageLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    // popup() returns while the menu is still open, so the menu cannot live on the stack. It
    // deletes itself on closing; otherwise the view, its parent, would gather one for each
    // opening.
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
    // The position is a placeholder, as the keyboard reason makes contextMenuEvent() find the
    // caret itself. The event may live on the stack because the handler reads it before returning
    // and does not keep it.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
    contextMenuEvent(&event);
}

// --- Follow and the window's actions -------------------------------------------------------------

qsizetype MessageLogView::newLinesBelow() const { return m_scroller.newLinesBar()->count(); }

void MessageLogView::setFollowNewEntries(bool follow)
{
    {
        // With its signals on, the action would call this setter again through toggled. The block
        // ends before the scroller is told.
        const QSignalBlocker quiet(m_followAction);
        m_followAction->setChecked(follow);
    }
    m_scroller.setFollow(follow);
}

QAction *
MessageLogView::addWindowAction(const QString &text, const QString &name, const QKeySequence &key)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(key);
    // The shortcut works wherever the focus is in the window, but only because addAction() below
    // ties the action to this widget.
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
    // The flag is set before gutterWidth() is asked, since the width counts the times column only
    // while times are shown.
    m_times = show;
    m_layout.setIndent(gutterWidth());
    // Rows that were painted wide are as much wider or narrower now.
    m_scroller.widthsChanged();
    viewport()->update();
}

int MessageLogView::textLeft() const { return LeftMargin + gutterWidth(); }

// The width left of the text: with kinds 10 wide and times 60, it is 70 with times shown and 10
// without. The layout's indent is set from it, so whatever changes it must call setIndent() again.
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
    // The spots are read before setHex(), as they count in the lines shown until then;
    // spotAfterSwitch() then carries them over to the new lines. The top row is treated likewise,
    // so the same part of the log stays in view.
    const Spot anchor = m_cursor.anchor();
    const Spot cursor = m_cursor.cursor();
    const Spot top = m_rows.rowStart(m_scroller.topRow());
    m_rows.setHex(show);
    m_cursor.setSpots(m_rows.spotAfterSwitch(anchor), m_rows.spotAfterSwitch(cursor));
    m_scroller.setTopLine(m_rows.lineOfRow(m_rows.rowOf(m_rows.spotAfterSwitch(top))));
    m_painter.clear();
    // Told last, when the caret and the top line already stand in the new lines; null means the
    // plain text.
    m_accessible.linesChanged(show ? &m_rows.hexLines() : nullptr);
    m_scroller.widthsChanged();
    viewport()->update();
    // The same entries now read differently, so a selection has other text to offer.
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
    // Offsets from outside may lie beyond the window: in one of 500 characters, 700 becomes 500
    // and -1 becomes 0. The end itself is allowed, as the caret can stand after the last
    // character.
    const qsizetype inWindow = std::clamp<qsizetype>(accessibleOffset, 0, window.text().size());
    return m_rows.textOffset(window.begin() + inWindow);
}

} // namespace pelorin
