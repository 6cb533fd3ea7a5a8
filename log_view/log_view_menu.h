#pragma once

#include <QMenu>

namespace pelorin {

class MessageLogView;

// The message log's context menu: Copy and Copy as Escapes (while there is a selection), Select
// All (while the log holds any text), Save Log... and Clear Log (the view's own actions, with
// their keys), and the views of the log, Follow and Times, checked as they
// are. Its items act on the view that made it.
class LogViewMenu final : public QMenu
{
    Q_OBJECT

public:
    LogViewMenu(MessageLogView &view, QWidget *parent);
};

} // namespace pelorin
