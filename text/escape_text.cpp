/*
 * Converts between text typed with backslash escapes and the text it stands for. Reading runs
 * through one loop, readEscapes(), which finds a backslash, has escapeAt() decode it, and stops
 * with an error from malformed() at the first one that fails. parseEscapes() and checkEscapes()
 * differ only in whether that loop builds the text, so they accept the same input. toEscapes() is
 * a separate pass in the other direction, one UTF-16 unit at a time.
 */
#include "text/escape_text.h"

#include "text/kept_bytes.h"

namespace pelorin {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The character `typed[at]` starts, counted from 1, a surrogate pair as one.
qsizetype characterNumber(QStringView typed, qsizetype at)
{
    qsizetype number = 1;
    for (qsizetype i = 0; i < at; ++i) {
        // A low surrogate right after a high one adds nothing. With an emoji pair at 1 and 2 and
        // the bad backslash at 3, the count goes 1, 2, 3 and stays 3.
        if (!(typed[i].isLowSurrogate() && i > 0 && typed[i - 1].isHighSurrogate()))
            ++number;
    }
    return number;
}

ParsedEscapes failure(QStringView typed, qsizetype at, const QString &what)
{
    ParsedEscapes parsed;
    parsed.errorAt = at;
    parsed.error = QStringLiteral("%1, at character %2").arg(what).arg(characterNumber(typed, at));
    return parsed;
}

void appendHex(QString &out, uint byte)
{
    // `byte` must not exceed 0xFF, or the first index runs past the digits. 0x1B gives 1 and B.
    static const char16_t digits[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += QChar(digits[byte >> 4]);
    out += QChar(digits[byte & 0xF]);
}

} // namespace

Escape escapeAt(QStringView typed, qsizetype at)
{
    const qsizetype size = typed.size();
    if (at + 1 >= size)
        return {};
    switch (typed[at + 1].unicode()) {
    case u'r': return {'\r', 2};
    case u'n': return {'\n', 2};
    case u't': return {'\t', 2};
    case u'0': return {0, 2};
    case u'\\': return {'\\', 2};
    case u'x': {
        // A digit past the end counts as -1, so a cut-off \x4 fails just as \xG1 does.
        const int high = at + 2 < size ? hexValue(typed[at + 2]) : -1;
        const int low = at + 3 < size ? hexValue(typed[at + 3]) : -1;
        if (high < 0 || low < 0)
            return {};
        return {uchar(high << 4 | low), 4};
    }
    default: return {};
    }
}

namespace {

// Why the escape at typed[at] is malformed.
ParsedEscapes malformed(QStringView typed, qsizetype at)
{
    const qsizetype size = typed.size();
    if (at + 1 == size) {
        return failure(typed, at,
                       QStringLiteral("The text ends in a lone backslash (type \\\\ for a "
                                      "backslash)"));
    }
    // Reading typed[at + 1] relies on the return above for a backslash that ends the text.
    if (typed[at + 1] == u'x')
        return failure(typed, at, QStringLiteral("\\x must be followed by two hex digits"));
    // Named whole, a character outside the BMP included.
    const qsizetype length = typed[at + 1].isHighSurrogate() && at + 2 < size
                                     && typed[at + 2].isLowSurrogate()
                                 ? 2
                                 : 1;
    return failure(typed, at,
                   QStringLiteral("\\%1 is not an escape (the escapes are \\r \\n \\t "
                                  "\\0 \\\\ and \\xHH)")
                       .arg(typed.sliced(at + 1, length)));
}

// From backslash to backslash: the runs between them are searched, and copied whole when
// `build`.
ParsedEscapes readEscapes(QStringView typed, bool build)
{
    ParsedEscapes parsed;
    if (build)
        parsed.text.reserve(typed.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = typed.indexOf(u'\\', from);
        if (build)
            parsed.text += typed.sliced(from, (at < 0 ? typed.size() : at) - from);
        if (at < 0)
            return parsed;
        const Escape escape = escapeAt(typed, at);
        // This has to come before `from` moves: a length of 0 would find the same backslash
        // forever.
        if (escape.length == 0)
            return malformed(typed, at);
        if (build)
            parsed.text += escape.byte < 0x80 ? QChar(escape.byte)
                                              : QChar(keptByteUnit(escape.byte));
        from = at + escape.length;
    }
}

} // namespace

ParsedEscapes parseEscapes(QStringView typed) { return readEscapes(typed, true); }
ParsedEscapes checkEscapes(QStringView typed) { return readEscapes(typed, false); }

QString toEscapes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // The order matters: the controls with a letter or \0 are taken before the general range,
        // which would write CR as \x0D. The kept-byte test looks at the unit before as well, so
        // the low half of a pair is copied unchanged.
        if (u == u'\\')
            out += u"\\\\";
        else if (u == u'\r')
            out += u"\\r";
        else if (u == u'\n')
            out += u"\\n";
        else if (u == u'\t')
            out += u"\\t";
        else if (u == 0)
            out += u"\\0";
        else if (u < 0x20 || u == 0x7F)
            appendHex(out, u);
        else if (isKeptByteAt(text, i))
            appendHex(out, keptByteValue(u));
        else
            out += QChar(u);
    }
    return out;
}

} // namespace pelorin
