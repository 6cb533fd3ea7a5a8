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
    copyAction->setShortcutVisibleInContextMenu(true);
    copyAction->setEnabled(view.hasSelection());
    connect(copyAction, &QAction::triggered, log, [log] { log->copy(); });
    QAction *escapesAction = addAction(tr("Copy as &Escapes"));
    escapesAction->setObjectName(QStringLiteral("copyAsEscapes"));
    escapesAction->setEnabled(view.hasSelection());
    connect(escapesAction, &QAction::triggered, log, [log] { log->copyAsEscapes(); });
    addSeparator();
    QAction *selectAllAction = addAction(tr("Select &All"));
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setShortcutVisibleInContextMenu(true);
    selectAllAction->setEnabled(view.characterCount() > 0);
    connect(selectAllAction, &QAction::triggered, log, [log] { log->selectAll(); });

    // The view's own, shared with it: their keys work while the menu is closed.
    addSeparator();
    addActions(view.actions());
}

} // namespace pelorin
