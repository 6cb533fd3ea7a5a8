/*
 * Decides what a key press means to the log view without acting on it. A table pairs the
 * platform's standard keys with caret moves; moveFor() looks keys up in it, and isOwnShortcut()
 * builds on moveFor(), so a row added to the table counts for both. The functions keep no state.
 */
#include "log_view/log_view_keys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace pelorin::LogViewKeys {

namespace {

using Move = LogCursor::Move;

struct Binding
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Move kind;
};

// Each row gives two results: its first key yields the move with select false, its second the same
// move with select true. Rows are tried in order and the first match wins.
constexpr Binding Bindings[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     Move::StartOfDocument},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfDocument},
};

} // namespace

std::optional<KeyMove> moveFor(const QKeyEvent *event)
{
    for (const Binding &b : Bindings) {
        if (event->matches(b.move))
            return KeyMove{b.kind, false};
        if (event->matches(b.select))
            return KeyMove{b.kind, true};
    }
    return std::nullopt;
}

bool opensMenu(const QKeyEvent *event)
{
    // The keypad flag is ignored; any other extra modifier, such as Ctrl with Shift+F10, makes the
    // answer no.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)
           || (event->key() == Qt::Key_Menu && mods == Qt::NoModifier);
}

bool isOwnShortcut(const QKeyEvent *event)
{
    // The menu keys are not included: opensMenu() answers for them separately.
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)
           || moveFor(event).has_value();
}

} // namespace pelorin::LogViewKeys
