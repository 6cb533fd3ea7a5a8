#pragma once

// Kept bytes: a received byte that is not part of valid UTF-8 keeps its value inside a QString as
// the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), and goes back out as that one byte when
// sent. A peer's own text can never produce one: surrogates encoded in UTF-8 are invalid and
// become three kept bytes of their own.
//
// Header-only, with nothing beyond QtCore, so that the window's code can use it without linking
// the socket library (CMake target pelorin_kept_bytes).

#include <QChar>
#include <QString>
#include <QStringView>

namespace pelorin {

constexpr char16_t KeptByteBase = 0xDC00;

constexpr bool isKeptByte(char16_t unit)
{
    return unit >= KeptByteBase + 0x80 && unit <= KeptByteBase + 0xFF;
}

// The byte a kept-byte unit stands for; only meaningful when isKeptByte(unit).
constexpr uchar keptByteValue(char16_t unit) { return uchar(unit - KeptByteBase); }

// How `byte` (0x80 to 0xFF) is kept inside a QString.
constexpr char16_t keptByteUnit(uchar byte) { return char16_t(KeptByteBase + byte); }

// Whether text[i] is a kept byte. The second half of a surrogate pair can be in the same range
// (U+10080 is D800 DC80): a unit right after a high surrogate is that, and never a kept byte.
inline bool isKeptByteAt(QStringView text, qsizetype i)
{
    return isKeptByte(text[i].unicode()) && !(i > 0 && text[i - 1].isHighSurrogate());
}

// The text as it should leave the program (clipboard, accessibility over D-Bus): each kept byte
// becomes U+FFFD. Outside, a lone surrogate is not text at all; other programs would drop it,
// refuse the whole string or turn it into something else on their own. A text with no kept byte
// comes back as it is, shared, not copied.
inline QString replaceKeptBytes(QString text)
{
    qsizetype i = 0;
    while (i < text.size() && !isKeptByteAt(text, i))
        ++i;
    if (i == text.size())
        return text;
    QChar *units = text.data(); // copies the text if it is shared
    for (; i < text.size(); ++i) {
        if (isKeptByteAt(text, i)) // U+FFFD is no high surrogate: the look back is unchanged
            units[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace pelorin
