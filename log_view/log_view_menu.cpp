/*
 * Builds the context menu from the view's state at the moment of construction. What is enabled or
 * checked is read once and not refreshed, so a menu kept for later would show old state. Triggered
 * items call straight back into the view.
 */
#include "log_view/log_view_menu.h"

#include "log_view/message_log_view.h"

namespace pelorin {

LogViewMenu::LogViewMenu(MessageLogView &view, QWidget *parent)
    : QMenu(parent)
{
    MessageLogView *log = &view;
    QAction *copyAction = addAction(tr("&Copy"));
    copyAction->setObjectName(QStringLiteral("copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(view.hasSelection());
    // The view is the connection's context object, so the connection ends with the view and the
    // captured pointer is not used after it.
    connect(copyAction, &QAction::triggered, log, [log] { log->copy(); });
    QAction *escapesAction = addAction(tr("Copy as &Escapes"));
    escapesAction->setObjectName(QStringLiteral("copyAsEscapes"));
    escapesAction->setEnabled(view.hasSelection());
    connect(escapesAction, &QAction::triggered, log, [log] { log->copyAsEscapes(); });
    addSeparator();
    QAction *selectAllAction = addAction(tr("Select &All"));
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(view.characterCount() > 0);
    connect(selectAllAction, &QAction::triggered, log, [log] { log->selectAll(); });

    addSeparator();
    // These actions come from the view; adding them to a menu does not make the menu their owner.
    addAction(view.saveAction());
    addAction(view.clearAction());

    addSeparator();
    QAction *followAction = addAction(tr("&Follow new entries"));
    followAction->setObjectName(QStringLiteral("follow"));
    followAction->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not call the setter.
    followAction->setChecked(view.followsNewEntries());
    connect(followAction, &QAction::toggled, log, [log](bool on) { log->setFollowNewEntries(on); });
    QAction *timesAction = addAction(tr("&Times"));
    timesAction->setObjectName(QStringLiteral("times"));
    timesAction->setCheckable(true);
    timesAction->setChecked(view.showsTimes());
    connect(timesAction, &QAction::toggled, log, [log](bool on) { log->setShowTimes(on); });
}

} // namespace pelorin
