#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// The send box's escapes, for when they are turned on: \r \n \t \0 \\ and \xHH, HH being exactly
// two hex digits in either case. \xHH is that byte on the wire: 00..7F is that character, 80..FF
// the kept byte U+DC00 + HH (kept_bytes.h), which the socket writes back as that one byte.
// Every other character, non-ASCII included, stands for itself.

struct ParsedEscapes
{
    QString text;           // what to send, when ok()
    qsizetype errorAt = -1; // where the malformed escape starts, as an index into what was typed
    QString error;          // a plain description of it that names the character it starts at

    bool ok() const { return errorAt < 0; }
};

// What a typed text stands for. A backslash followed by anything but r n t 0 \ x, a \x without
// two hex digits after it, and a backslash that ends the text are malformed: the first of them
// is the error. The position in the message counts characters from 1, a character outside the
// BMP (two UTF-16 units) as one.
ParsedEscapes parseEscapes(QStringView typed);
// The same check without building the text: ok(), or the error parseEscapes() gives, with
// `text` left empty. It goes from backslash to backslash, at the speed of a search for them.
ParsedEscapes checkEscapes(QStringView typed);

// The escape that starts at typed[at], a backslash: the one byte it stands for on the wire and
// how many characters it takes (2, or 4 for \xHH), or a length of 0 when it is malformed.
struct Escape
{
    uchar byte = 0;
    int length = 0;
};
Escape escapeAt(QStringView typed, qsizetype at);

// The text written with escapes, for "Copy as escapes": \\ for a backslash, \xHH for a kept
// byte, \r \n \t \0 for those controls and \xHH for the other C0 controls and DEL (hex in upper
// case); every other character as it is. parseEscapes(toEscapes(s)) is s, for every s.
QString toEscapes(QStringView text);

} // namespace pelorin
