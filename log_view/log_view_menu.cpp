// The log view's context menu and what it offers beyond copying: Copy as Escapes, the new-lines
// bar and Follow, and Times.
#include "log_view/message_log_view.h"

#include "log/message_log.h"
#include "log_view/new_lines_bar.h"
#include "text/escape_text.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace pelorin {

namespace {
constexpr int LeftMargin = LogRowLayout::LeftMargin;
} // namespace

QMenu *MessageLogView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(tr("&Copy"));
    copyAction->setObjectName(QStringLiteral("copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    addCopyAsEscapes(menu);
    menu->addSeparator();
    QAction *selectAllAction = menu->addAction(tr("Select &All"));
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(characterCount() > 0);
    connect(selectAllAction, &QAction::triggered, this, [this] { selectAll(); });
    addFollowAction(menu);
    addTimesAction(menu);
    return menu;
}

// --- New lines below and Follow ------------------------------------------------------------------

qsizetype MessageLogView::shownEndLine() const
{
    return m_rows.lineOfRow(topRow() + visibleRows() - 1) + 1;
}

qsizetype MessageLogView::newLinesBelow() const { return m_newLinesBar->count(); }

// Called on refreshes and scrolls only, never per append: a flood must not pay for it.
void MessageLogView::updateNewLinesBar()
{
    m_seenEndLine = std::max(m_seenEndLine, shownEndLine());
    m_newLinesBar->setCount(m_log->endLine() - std::max(m_seenEndLine, m_log->firstLine()));
}

void MessageLogView::addFollowAction(QMenu *menu)
{
    menu->addSeparator();
    QAction *followAction = menu->addAction(tr("&Follow new entries"));
    followAction->setObjectName(QStringLiteral("follow"));
    followAction->setCheckable(true);
    followAction->setChecked(m_follow);
    connect(followAction, &QAction::toggled, this, [this](bool on) { setFollowNewEntries(on); });
}

// --- Times --------------------------------------------------------------------------------------

void MessageLogView::setShowTimes(bool show)
{
    if (show == showsTimes())
        return;
    m_layout.setIndent(show ? m_gutter.width() : 0);
    // Rows that were painted wide are as much wider or narrower now.
    m_widestPainted = 0;
    updateScrollBars();
    viewport()->update();
}

void MessageLogView::addTimesAction(QMenu *menu)
{
    QAction *timesAction = menu->addAction(tr("&Times"));
    timesAction->setObjectName(QStringLiteral("times"));
    timesAction->setCheckable(true);
    timesAction->setChecked(showsTimes());
    connect(timesAction, &QAction::toggled, this, [this](bool on) { setShowTimes(on); });
}

int MessageLogView::textLeft() const { return showsTimes() ? LeftMargin + m_gutter.width() : 0; }

// The gutter stays at the left while the rows scroll across under it, as a line-number gutter.
void MessageLogView::drawTimes(QPainter *painter, qsizetype top, qsizetype last) const
{
    for (qsizetype row = top; row < last; ++row) {
        const int msecs = m_log->entryTime(m_rows.lineOfRow(row));
        if (msecs >= 0) {
            m_gutter.draw(painter, msecs, LeftMargin, qreal(row - top) * m_layout.lineHeight(),
                          m_layout.lineHeight());
        }
    }
}

void MessageLogView::addCopyAsEscapes(QMenu *menu)
{
    QAction *action = menu->addAction(tr("Copy as &Escapes"));
    action->setObjectName(QStringLiteral("copyAsEscapes"));
    action->setEnabled(hasSelection());
    connect(action, &QAction::triggered, this, [this] { copyAsEscapes(); });
}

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

} // namespace pelorin
