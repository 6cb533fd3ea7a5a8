#pragma once

#include "text/escape_text.h"

#include <QString>
#include <QStringView>

namespace pelorin {

// What the user chose, for this run only, to change a text on its way out of the send box. With
// nothing chosen a text goes out exactly as typed.
enum class LineEnding { None, Lf, Cr, CrLf };

struct SendOptions
{
    LineEnding lineEnding = LineEnding::None;
    bool escapes = false;

    bool any() const { return lineEnding != LineEnding::None || escapes; }
};

// The characters a line ending adds: "", "\n", "\r", "\r\n".
QString lineEndingText(LineEnding ending);
// Its name as the menu and the box show it: "None", "LF", "CR", "CR LF".
QString lineEndingName(LineEnding ending);

// What goes out for a typed text: its escapes read when they are on, then the line ending. A
// malformed escape is the error, and nothing should go out then.
ParsedEscapes outgoingText(const QString &typed, const SendOptions &options);

// A short note of what is on, for the end of the box ("CR LF", "\ esc", "LF \ esc"); empty
// when nothing is.
QString optionsMark(const SendOptions &options);
// The same in words, for screen readers; empty when nothing is on.
QString optionsDescription(const SendOptions &options);

} // namespace pelorin
