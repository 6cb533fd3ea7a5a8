#pragma once

class QAccessibleInterface;

namespace pelorin {

class MessageLogView;

// The message log as assistive technology reads it, through Qt's text interface: its text is the
// view's accessible window (LogAccessibleWindow), the newest lines or those around the caret, and
// offsets count from the window's start.
QAccessibleInterface *newMessageLogAccessible(MessageLogView *view);

} // namespace pelorin
