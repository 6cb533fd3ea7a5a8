/*
 * Splits a stretch of the shown text into a header part, copied as a string, and log pieces held
 * through MessageLog::hold(). The two are joined into one string only in retrieveData(), anew for
 * each request.
 */
#include "log_view/log_clipboard_data.h"

#include "log_view/log_rows.h"
#include "text/shown_characters.h"

#include <algorithm>

namespace pelorin {

namespace {
const QString PlainText = QStringLiteral("text/plain");
}

LogClipboardData::LogClipboardData(const LogRows &rows, qsizetype from, qsizetype to)
{
    const MessageLog &log = rows.log();
    const qsizetype count = rows.characterCount();
    from = std::clamp<qsizetype>(from, 0, count);
    to = std::clamp<qsizetype>(to, from, count);
    // The dropped-characters line and its line break come before the log's own characters.
    const qsizetype headerSpan = count - log.size();
    if (from < headerSpan)
        m_header = rows.textRange(from, std::min(to, headerSpan));
    if (to > headerSpan) {
        // Maps text offsets to log positions. With a header span of 30 and a log beginning at
        // 1000, begin is 970, so offsets 10 to 50 give header characters 10 to 30 and log
        // positions 1000 to 1020.
        const qsizetype begin = log.beginPosition() - headerSpan;
        m_pieces = log.hold(begin + std::max(from, headerSpan), begin + to);
    }
    m_size = m_header.size();
    for (const MessageLog::HeldPiece &piece : m_pieces)
        m_size += piece.size();
}

QStringList LogClipboardData::formats() const { return {PlainText}; }

bool LogClipboardData::hasFormat(const QString &mimeType) const { return mimeType == PlainText; }

QString LogClipboardData::buildText() const
{
    ++m_textBuilds;
    QString text;
    text.reserve(m_size);
    text += m_header;
    for (const MessageLog::HeldPiece &piece : m_pieces)
        piece.appendTo(text);
    return ShownCharacters::forTheOutside(std::move(text));
}

QVariant LogClipboardData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType != PlainText)
        return {};
    // A request for bytes gets UTF-8; other types get the string, left to QVariant to convert.
    if (type.id() == QMetaType::QByteArray)
        return buildText().toUtf8();
    return buildText();
}

} // namespace pelorin
