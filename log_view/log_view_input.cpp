/*
 * Turns key, mouse and focus events into caret moves, selections and scrolling. Every change of
 * m_cursor made here goes through changeCursor(), and key moves then call ensureVisible() to bring
 * the caret into view. A mouse drag is held in m_dragging and m_dragPoint, which let dragScroll()
 * go on extending the selection while the pointer rests outside the viewport.
 */
#include "log_view/message_log_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

// The log view's input: keys, the mouse and the focus.

namespace pelorin {

namespace {

using Move = LogCursor::Move;

// One caret move with its two standard keys: the plain one, and the one that extends the
// selection.
struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Move kind;
};

constexpr KeyMove KeyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     Move::StartOfDocument},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfDocument},
};

// Which key move an event asks for, and whether it extends the selection.
const KeyMove *keyMoveFor(QKeyEvent *event, bool *select)
{
    // The first match wins, and a row's plain key is tried before its selecting one. On no match
    // *select is left untouched, so callers set it beforehand.
    for (const KeyMove &m : KeyMoves) {
        if (event->matches(m.move)) {
            *select = false;
            return &m;
        }
        if (event->matches(m.select)) {
            *select = true;
            return &m;
        }
    }
    return nullptr;
}

// Shift+F10 and the Menu key open the context menu, as in the send box.
bool isMenuKey(const QKeyEvent *event)
{
    // The keypad flag is masked out, so that it alone does not make the modifiers differ.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)
           || (event->key() == Qt::Key_Menu && mods == Qt::NoModifier);
}

} // namespace

bool MessageLogView::event(QEvent *event)
{
    // Qt asks this before it tries shortcuts. Accepting makes the key arrive in keyPressEvent() as
    // an ordinary press, even if the window has a shortcut on the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool select = false;
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll
            || keyMoveFor(key, &select)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MessageLogView::keyPressEvent(QKeyEvent *event)
{
    if (isMenuKey(event)) {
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
    bool select = false;
    const KeyMove *move = keyMoveFor(event, &select);
    if (!move) {
        // Read-only: typed text goes nowhere.
        event->ignore();
        return;
    }
    event->accept();

    const qsizetype page = visibleRows();
    // A page key scrolls the view as well as moving the caret: with 20 rows visible and row 100 on
    // top, Page Down asks for row 120. The scroll bars are brought up to date before the top row
    // is set.
    if (move->kind == LogCursor::Move::NextPage || move->kind == LogCursor::Move::PreviousPage) {
        updateScrollBars();
        setTopRow(topRow() + (move->kind == LogCursor::Move::NextPage ? page : -page));
    }
    changeCursor([&] { m_cursor.move(move->kind, select, page); });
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
    // The button is checked as well as the flag, in case the release never came here.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Kept for dragScroll(), which has no event to take the position from: a resting mouse sends
    // none.
    m_dragPoint = event->position().toPoint();
    changeCursor([&] { m_cursor.dragTo(spotAt(m_dragPoint)); });
    if (viewport()->rect().contains(m_dragPoint)) {
        m_dragScrollTimer.stop();
    } else if (!m_dragScrollTimer.isActive()) {
        // Scrolls once at once, then by the timer. A timer already running is not restarted, or
        // steady mouse movement would keep putting its next tick off.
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
    // Each call scrolls by one row and one horizontal step at most, and both in a corner. QRect's
    // bottom is its last row of pixels: in a viewport 200 high, y = 199 is still inside and 200
    // scrolls.
    if (m_dragPoint.y() < area.top())
        setTopRow(topRow() - 1);
    else if (m_dragPoint.y() > area.bottom())
        setTopRow(topRow() + 1);
    QScrollBar *h = horizontalScrollBar();
    if (m_dragPoint.x() < area.left())
        h->setValue(h->value() - h->singleStep());
    else if (m_dragPoint.x() > area.right())
        h->setValue(h->value() + h->singleStep());
    // After scrolling, the same point lies over other text, so the selection's moving end is taken
    // anew.
    changeCursor([&] { m_cursor.dragTo(spotAt(m_dragPoint)); });
}

void MessageLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_dragScrollTimer.stop();
    // Also reached by the release that ends a double click, when no drag is under way.
    if (hasSelection())
        updateSelectionClipboard();
}

void MessageLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Spot from = 0;
    Spot to = 0;
    m_cursor.wordBounds(spotAt(event->position().toPoint()), &from, &to);
    // Without a drag, moving the mouse before the second release leaves the word selected.
    m_dragging = false;
    changeCursor([&] { m_cursor.setSpots(from, to); });
}

void MessageLogView::goToEnd()
{
    changeCursor([&] { m_cursor.move(Move::EndOfDocument, false, visibleRows()); });
    ensureVisible(m_cursor.cursor());
}

void MessageLogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The viewport is a widget of its own, so it is the one to repaint.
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

} // namespace pelorin
