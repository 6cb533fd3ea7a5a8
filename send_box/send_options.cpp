/*
 * Turns a typed text into what is sent, and describes the chosen options as a short mark or in
 * words. The ending's name comes from one function for both descriptions, so they agree, and an
 * option that is off adds nothing to either.
 */
#include "send_box/send_options.h"

#include <QStringList>

namespace pelorin {

QString lineEndingText(LineEnding ending)
{
    switch (ending) {
    case LineEnding::None: return {};
    case LineEnding::Lf: return QStringLiteral("\n");
    case LineEnding::Cr: return QStringLiteral("\r");
    case LineEnding::CrLf: return QStringLiteral("\r\n");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn when a
    // new ending is left out of the switch.
    return {};
}

QString lineEndingName(LineEnding ending)
{
    switch (ending) {
    case LineEnding::None: return QStringLiteral("None");
    case LineEnding::Lf: return QStringLiteral("LF");
    case LineEnding::Cr: return QStringLiteral("CR");
    case LineEnding::CrLf: return QStringLiteral("CR LF");
    }
    return {};
}

ParsedEscapes outgoingText(const QString &typed, const SendOptions &options)
{
    ParsedEscapes out;
    if (options.escapes)
        out = parseEscapes(typed);
    else
        out.text = typed; // shared, not copied
    // A failed parse gets no ending, so the caller receives the error as parseEscapes() gave it.
    // With escapes off and CrLf chosen, "a" becomes "a\r\n".
    if (out.ok() && options.lineEnding != LineEnding::None)
        out.text += lineEndingText(options.lineEnding);
    return out;
}

QString optionsMark(const SendOptions &options)
{
    QStringList parts;
    if (options.lineEnding != LineEnding::None)
        parts.append(lineEndingName(options.lineEnding));
    if (options.escapes)
        parts.append(QStringLiteral("\\ esc"));
    return parts.join(u' ');
}

QString optionsDescription(const SendOptions &options)
{
    QStringList parts;
    if (options.lineEnding != LineEnding::None)
        parts.append(
            QStringLiteral("%1 is added to each send").arg(lineEndingName(options.lineEnding)));
    if (options.escapes)
        parts.append(QStringLiteral("escapes are on"));
    return parts.join(QStringLiteral("; "));
}

} // namespace pelorin
