#pragma once

#include <QKeyCombination>
#include <QMenu>

namespace pelorin {

class MessageLogView;

// The keys of the log's menu items that work wherever the focus is in the window. None is a key
// the send box or the settings' fields take (the line edit's Ctrl+A, C, V, X, Z, Y, Shift+Ins,
// the moves and the deletes; Alt+letter for the buttons); Ctrl+F stays free for a search.
namespace LogMenuKeys {

constexpr QKeyCombination Follow{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F};
constexpr QKeyCombination Times{Qt::ControlModifier, Qt::Key_T};
constexpr QKeyCombination Hex{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_H};
constexpr QKeyCombination SaveLog{Qt::ControlModifier, Qt::Key_S};
constexpr QKeyCombination ClearLog{Qt::ControlModifier, Qt::Key_L};

} // namespace LogMenuKeys

// The message log's context menu: Copy and Copy as Escapes (while there is a selection), Select
// All (while the log holds any text), then the view's window-wide actions (Save Log..., Clear
// Log, Follow, Times, Hex and any the window adds, MessageLogView::addWindowAction()), checked as
// they are and with their keys. Its items act on the view that made it.
class LogViewMenu final : public QMenu
{
    Q_OBJECT

public:
    LogViewMenu(MessageLogView &view, QWidget *parent);
};

} // namespace pelorin
