/*
 * Cuts an object's outgoing connections, then queues its deletion.
 */
#include "socket/deferred_delete.h"

#include <QObject>

namespace pelorin {

void DeferredDelete::operator()(QObject *object) const
{
    object->disconnect();
    object->deleteLater();
}

} // namespace pelorin
