#pragma once

class QAccessibleInterface;

namespace pelorin {

class SendBox;

// The send box as assistive technology reads it: editable text whose text is the box's own, or
// while the box shows a large text's summary (start, end and length), that summary. Qt's own
// line edit interface would announce the box as a password field with no text then, since the
// box hides a large text from the line edit's layout the way a password field hides its text.
QAccessibleInterface *newSendBoxAccessible(SendBox *box);

} // namespace pelorin
