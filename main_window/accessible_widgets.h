#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace pelorin {

// The accessible interfaces of the window's own widgets, kept out of the widgets' files: the
// window is announced as a frame, and the message log and the send box are read through Qt's text
// interface. Install it once for the application with QAccessible::installFactory (the program
// does, in app/program.cpp).
QAccessibleInterface *pelorinAccessibleFactory(const QString &key, QObject *object);

} // namespace pelorin
