#pragma once

class QAccessibleEvent;

namespace pelorin {

// What assistive technology is told of the send box's changes, kept to what it reads of the box
// (send_box_accessible.h): while the box shows a large text's summary, the line edit's own text
// events would carry the whole text, megabytes of it, and its caret and selection events
// positions in a text that is not read. Those are held back, and each change is told instead as
// one text update from the text last told to what the box shows now: the summary, or the text
// itself once it is short again. Only the part that changed goes out, so it stays small.
//
// Install once for the application, after QAccessible::installFactory (the program does, in
// app/program.cpp). It hands every other event on to the update handler installed before it, or
// to the platform when there was none.
void installSendBoxEventFilter();

// The filter itself, for tests: what it hands on goes to the handler that was installed before
// installSendBoxEventFilter(), or, with none, to the platform.
void filterSendBoxEvent(QAccessibleEvent *event);

} // namespace pelorin
