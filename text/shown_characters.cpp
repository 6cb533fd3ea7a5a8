/*
 * Classifies the UTF-16 units of a text that need something visible in their place, names them,
 * and builds replacement strings. kindAt() decides, and both boxName() and displayText() switch on
 * its answer, so a unit's name and its replacement follow the same classification. displayText()
 * and accessibleText() write one unit for each unit, so an index into the result is also one into
 * the source. `before` and `after` are the neighbours just outside the text, needed where a unit
 * at its edge can't be judged alone.
 */
#include "text/shown_characters.h"

namespace pelorin::ShownCharacters {

namespace {

// Indexed by the character code, so the order is the lookup: 0x0D is entry 13, CR. DEL lies
// outside the table and is named in boxName().
constexpr const char *ControlNames[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

// One UTF-16 unit per entry, so only BMP characters fit; tags are recognised as pairs by
// isTagAt(). An entry takes effect only if mayBeBox() lets its character through.
struct NamedFormat
{
    char16_t c;
    const char *name;
};

// The format characters that reorder or hide text, with the short names readers know them by.
constexpr NamedFormat FormatNames[] = {
    {0x00ad, "SHY"}, {0x061c, "ALM"}, {0x200b, "ZWSP"}, {0x200e, "LRM"}, {0x200f, "RLM"},
    {0x2028, "LS"},  {0x2029, "PS"},  {0x202a, "LRE"},  {0x202b, "RLE"}, {0x202c, "PDF"},
    {0x202d, "LRO"}, {0x202e, "RLO"}, {0x2060, "WJ"},   {0x2066, "LRI"}, {0x2067, "RLI"},
    {0x2068, "FSI"}, {0x2069, "PDI"}, {0xfeff, "BOM"},
};

// Tag characters U+E0000 to U+E007F: a high surrogate U+DB40 and a low one up to U+DC7F.
bool isTagAt(QStringView text, qsizetype i)
{
    return text.at(i).unicode() == 0xdb40 && i + 1 < text.size()
           && text.at(i + 1).unicode() >= 0xdc00 && text.at(i + 1).unicode() <= 0xdc7f;
}

// Named boxes without a short name: the rest of the invisible format characters.
bool isOtherFormat(char16_t u)
{
    return (u >= 0x2061 && u <= 0x2064) || (u >= 0x206a && u <= 0x206f)
           || (u >= 0xfff9 && u <= 0xfffb);
}

QString hexName(char32_t ucs)
{
    return QStringLiteral("U+%1").arg(uint(ucs), 4, 16, QLatin1Char('0')).toUpper();
}

// A tag's high surrogate becomes that of plane 15's private use area: the pair stays one
// character, strongly left to right like Placeholder.
constexpr char16_t TagPlaceholderHigh = 0xdb80;

} // namespace

Kind kindAt(QStringView text, qsizetype i, QChar before)
{
    const QChar c = text.at(i);
    // What mayBeBox() rejects is Plain without further tests; displayText() makes the same check
    // itself to skip the call.
    if (!mayBeBox(c))
        return Kind::Plain;
    const char16_t u = c.unicode();
    if (u == u'\t')
        return Kind::Tab;
    if (u < 0x20 || u == 0x7f)
        return Kind::Picture;
    const QChar previous = i > 0 ? text.at(i - 1) : before;
    if (c.isLowSurrogate()) {
        if (isKeptByte(c, previous))
            return Kind::Byte;
        // The tail of a tag pair is told apart from its head, so that the pair gets one name, from
        // the head.
        if (i > 0 && isTagAt(text, i - 1))
            return Kind::PairTail;
        return Kind::Plain;
    }
    if (c.isHighSurrogate())
        return isTagAt(text, i) ? Kind::Named : Kind::Plain;
    // Takes everything left up to 0x9F, so printable ASCII must already have been returned as
    // Plain by mayBeBox().
    if (u <= 0x9f || isOtherFormat(u))
        return Kind::Named;
    for (const NamedFormat &f : FormatNames) {
        if (f.c == u)
            return Kind::Named;
    }
    return Kind::Plain;
}

QString boxName(QStringView text, qsizetype i, QChar before)
{
    const char16_t u = text.at(i).unicode();
    switch (kindAt(text, i, before)) {
    case Kind::Plain:
    case Kind::Tab:
    case Kind::PairTail: return {};
    case Kind::Picture: return QLatin1String(u == 0x7f ? "DEL" : ControlNames[u]);
    case Kind::Byte:
        return QStringLiteral("%1").arg(uint(u - 0xdc00), 2, 16, QLatin1Char('0')).toUpper();
    case Kind::Named: break;
    }
    // A high surrogate is Named only when isTagAt() held, so the unit at i + 1 exists. DB40 DC41
    // gives U+E0041.
    if (text.at(i).isHighSurrogate())
        return hexName(QChar::surrogateToUcs4(text.at(i), text.at(i + 1)));
    for (const NamedFormat &f : FormatNames) {
        if (f.c == u)
            return QLatin1String(f.name);
    }
    return hexName(u);
}

QString displayText(QStringView text, QChar before)
{
    // The buffer starts uninitialized: every path through the loop must write out[i], a newly
    // added Kind included.
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!mayBeBox(c)) {
            out[i] = c;
            continue;
        }
        switch (kindAt(text, i, before)) {
        case Kind::Plain:
        case Kind::PairTail: out[i] = c; break;
        case Kind::Picture:
            // The control pictures follow the codes from U+2400, so ESC (0x1B) becomes U+241B; DEL
            // is out of that sequence, at U+2421.
            out[i] = QChar(c.unicode() == 0x7f ? char16_t(0x2421) : char16_t(0x2400 + c.unicode()));
            break;
        case Kind::Named:
            out[i] = QChar(c.isHighSurrogate() ? TagPlaceholderHigh : Placeholder);
            break;
        case Kind::Tab:
        case Kind::Byte: out[i] = QChar(Placeholder); break;
        }
    }
    return result;
}

// No neighbour is passed, so the text should not begin in the middle of a surrogate pair.
QString forTheOutside(QString text) { return replaceKeptBytes(std::move(text)); }

QString accessibleText(QString text, QChar before, QChar after)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The unit before may already have been replaced, but neither U+FFFD nor a control picture
        // is a high surrogate, so the test still gives the same answer.
        const QChar previous = i > 0 ? text.at(i - 1) : before;
        if (isKeptByte(c, previous)) {
            text[i] = QChar::ReplacementCharacter;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            const QChar next = i + 1 < text.size() ? text.at(i + 1) : after;
            // Line breaks stay: LF, and CR directly before LF. A CR that ends the text is decided
            // by `after`; any other becomes U+240D, and a tab becomes U+2409.
            if (c == u'\n' || (c == u'\r' && next == u'\n'))
                continue;
            text[i] = QChar(c.unicode() == 0x7f ? char16_t(0x2421)
                                                : char16_t(0x2400 + c.unicode()));
        }
    }
    return text;
}

} // namespace pelorin::ShownCharacters
