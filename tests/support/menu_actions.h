#pragma once

#include <QAction>
#include <QMenu>

// The menu's item of that object name, or null: the menu's own items and those it shares with
// the widget that made it (a view's window-wide actions) alike.
inline QAction *menuAction(const QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}
