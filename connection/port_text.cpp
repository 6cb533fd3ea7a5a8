/*
 * Turns the text of a port field into a number or into an error worded for the log. The outer
 * spaces go first, then one pass reads a sign and digits, and the range is checked last, so
 * malformed text and a number out of range give different errors. Both messages quote the text as
 * it was typed, spaces included.
 */
#include "connection/port_text.h"

#include "socket/socket_errors.h"

namespace pelorin {

namespace {

// Long texts are cut for the message, so one mistyped paste does not flood the log.
QString quoted(const QString &text)
{
    constexpr qsizetype Shown = 40;
    if (text.size() <= Shown)
        return u'"' + text + u'"';
    return u'"' + text.left(Shown) + QStringLiteral("\u2026\" (%1 characters)").arg(text.size());
}

} // namespace

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

PortText convertPortText(const QString &fieldName, const QString &text)
{
    const QString digits = trimSpaces(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < digits.size() && (digits.at(i) == u'+' || digits.at(i) == u'-')) {
        negative = digits.at(i) == u'-';
        ++i;
    }
    // An empty text, blanks alone or a lone sign leave no digit to read.
    bool valid = i < digits.size();
    qint64 value = 0;
    for (; valid && i < digits.size(); ++i) {
        const char16_t c = digits.at(i).unicode();
        if (c < u'0' || c > u'9') {
            valid = false;
            break;
        }
        value = value * 10 + (c - u'0');
        // 99999999 reaches 99999 and is cut to 65536; the next digit makes 655369, cut again.
        if (value > 65535) // far enough to know it is out of range, short of any overflow
            value = 65536;
    }
    if (!valid) {
        return {0, CallResult::failure(SocketError::InvalidPortText,
                                       QStringLiteral("%1: %2 is not a port number; type a "
                                                      "number from 0 to 65535")
                                           .arg(fieldName, quoted(text)))};
    }
    if (negative)
        value = -value;
    // -0 passes as 0; -5 is a well-formed number, so it fails here and not as invalid text.
    if (value < 0 || value > 65535) {
        return {0, CallResult::failure(SocketError::PortOutOfRange,
                                       QStringLiteral("%1: %2 is outside the port range 0 to 65535")
                                           .arg(fieldName, quoted(text)))};
    }
    return {int(value), {}};
}

} // namespace pelorin
