#pragma once

#include "log_view/log_cursor.h"

#include <optional>

class QKeyEvent;

namespace pelorin {

// The keys the message log's view takes: the platform's keys for moving the caret and for
// extending the selection (QKeySequence's standard keys, as the text editors have them), Copy
// and Select All, and Shift+F10 and the Menu key for the context menu, as in the send box.
namespace LogViewKeys {

// The caret move a key asks for.
struct KeyMove
{
    LogCursor::Move move;
    bool select = false; // extends the selection
};

// The move the key asks for, or none.
std::optional<KeyMove> moveFor(const QKeyEvent *event);
// Whether the key opens the context menu.
bool opensMenu(const QKeyEvent *event);
// Whether the view takes the key before the window's shortcuts can: its moves, Copy and Select
// All.
bool isOwnShortcut(const QKeyEvent *event);

} // namespace LogViewKeys

} // namespace pelorin
