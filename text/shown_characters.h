#pragma once

#include "text/kept_bytes.h"

#include <QString>
#include <QStringView>

// What each character of the log is shown as. Nothing a peer sends may hide text or act on the
// layout, so every character that would (controls, line and paragraph separators, the format
// characters that reorder or hide text) is shown as a box of its own instead, and the text laid
// out is the text with those replaced. A tab is only a gap that reaches to the next tab stop.
// Zero-width joiners and non-joiners still join.
namespace pelorin::ShownCharacters {

enum class Kind : unsigned char {
    Plain,    // laid out as itself
    Picture,  // a C0 control but HT, or DEL: its control picture, U+2400 + c or U+2421
    Tab,      // HT: a gap to the next tab stop, laid out as a Placeholder
    Named,    // a box with the character's short name, or U+XXXX where it has none
    Byte,     // a received byte that was not UTF-8: a box with its value in hex
    PairTail, // the second half of a named surrogate pair (a tag character)
};

// A received byte that was not part of valid UTF-8 keeps its value as the lone low surrogate
// U+DC00 + byte (U+DC80 to U+DCFF); a peer's own text can never produce one. `before` is the
// character before c, or a null QChar.
inline bool isKeptByte(QChar c, QChar before)
{
    return pelorin::isKeptByte(c.unicode()) && !before.isHighSurrogate();
}

// Cheap first test: false means text[i] is shown as itself.
inline bool mayBeBox(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0xad || u == 0x61c
           || (u >= 0x200b && u <= 0x206f) || (u >= 0xd800 && u <= 0xdfff) || u == 0xfeff
           || (u >= 0xfff9 && u <= 0xfffb);
}

// What a box other than a Picture is laid out as: a character that takes a cell and, unlike the
// characters it stands for, has no effect on the characters around it. It is strongly left to
// right, so the text on either side of it is never reordered across it: the box stays between
// the characters it came between. The masculine ordinal indicator: every font with Latin-1 has
// it, and none of the common ones (DejaVu Sans, Liberation Sans, Noto Sans, Tahoma) kerns it
// with anything. A character no font has would be looked for in every fallback font, each time
// a row is laid out, which on a desktop with hundreds of fonts costs more than the row.
constexpr char16_t Placeholder = 0x00ba;

// How text[i] is shown; `before` is the character before text[0] (or a null QChar).
Kind kindAt(QStringView text, qsizetype i, QChar before = {});
// The name written in the box of text[i] (Named, Byte, or a Picture drawn as a name); a tab has
// none.
QString boxName(QStringView text, qsizetype i, QChar before = {});
// The text as it is laid out: Pictures become their control pictures, tabs and other boxes a
// placeholder that takes a cell and does nothing else, one for one, so columns stay the same.
QString displayText(QStringView text, QChar before = {});
// Text as it leaves the program (clipboard, assistive technology): kept bytes become U+FFFD.
QString forTheOutside(QString text);

// Text as it goes out to assistive technology, one character for one so that offsets stay true:
// kept bytes as U+FFFD, and C0 controls and DEL as their control pictures (a D-Bus string ends
// at a NUL), except the LF and CR LF that end lines. `before` and `after` are the characters
// around the text, or null QChars.
QString accessibleText(QString text, QChar before, QChar after);

} // namespace pelorin::ShownCharacters
