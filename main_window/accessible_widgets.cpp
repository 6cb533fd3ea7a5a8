#include "main_window/accessible_widgets.h"

#include "log_view/message_log_accessible.h"
#include "log_view/message_log_view.h"
#include "main_window/frm_main.h"
#include "send_box/send_box.h"
#include "send_box/send_box_accessible.h"

#include <QAccessibleWidget>

namespace pelorin {

QAccessibleInterface *pelorinAccessibleFactory(const QString &key, QObject *object)
{
    // A plain top-level QWidget reaches assistive technology as a filler. Screen readers look for
    // a frame to announce the window and its title when it is activated, so the window says it is
    // one.
    if (key == QLatin1String(frmMain::staticMetaObject.className())) {
        if (auto *window = qobject_cast<frmMain *>(object))
            return new QAccessibleWidget(window, QAccessible::Window);
    }
    if (key == QLatin1String(MessageLogView::staticMetaObject.className())) {
        if (auto *view = qobject_cast<MessageLogView *>(object))
            return newMessageLogAccessible(view);
    }
    if (key == QLatin1String(SendBox::staticMetaObject.className())) {
        if (auto *box = qobject_cast<SendBox *>(object))
            return newSendBoxAccessible(box);
    }
    return nullptr;
}

} // namespace pelorin
