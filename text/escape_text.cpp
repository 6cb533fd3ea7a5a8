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
    static const char16_t digits[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += QChar(digits[byte >> 4]);
    out += QChar(digits[byte & 0xF]);
}

} // namespace

ParsedEscapes parseEscapes(QStringView typed)
{
    ParsedEscapes parsed;
    parsed.text.reserve(typed.size());
    const qsizetype size = typed.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = typed[i];
        if (c != u'\\') {
            parsed.text += c;
            continue;
        }
        if (i + 1 == size) {
            return failure(typed, i,
                           QStringLiteral("The text ends in a lone backslash (type \\\\ for a "
                                          "backslash)"));
        }
        const QChar next = typed[i + 1];
        switch (next.unicode()) {
        case u'r': parsed.text += u'\r'; break;
        case u'n': parsed.text += u'\n'; break;
        case u't': parsed.text += u'\t'; break;
        case u'0': parsed.text += QChar(u'\0'); break;
        case u'\\': parsed.text += u'\\'; break;
        case u'x': {
            const int high = i + 2 < size ? hexValue(typed[i + 2]) : -1;
            const int low = i + 3 < size ? hexValue(typed[i + 3]) : -1;
            if (high < 0 || low < 0)
                return failure(typed, i, QStringLiteral("\\x must be followed by two hex digits"));
            const auto byte = uchar(high << 4 | low);
            parsed.text += byte < 0x80 ? QChar(byte) : QChar(keptByteUnit(byte));
            i += 2;
            break;
        }
        default: {
            // Named whole, a character outside the BMP included.
            const qsizetype length = next.isHighSurrogate() && i + 2 < size
                                             && typed[i + 2].isLowSurrogate()
                                         ? 2
                                         : 1;
            return failure(typed, i,
                           QStringLiteral("\\%1 is not an escape (the escapes are \\r \\n \\t "
                                          "\\0 \\\\ and \\xHH)")
                               .arg(typed.sliced(i + 1, length)));
        }
        }
        ++i;
    }
    return parsed;
}

QString toEscapes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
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
