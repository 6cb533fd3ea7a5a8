/*
 * Maps between three ways of addressing what the message log shows: rows, spots (a negative one is
 * a column of the dropped-characters header, the others are positions in the lines) and offsets
 * into the whole text. Everything goes through m_lines, which setHex() points at either the text
 * or the hex lines, so the same arithmetic serves both. The header exists only while the log has
 * dropped characters; it then takes row 0 and shifts every later row and offset. Spots pass
 * through clampSpot() before they are turned into rows or offsets.
 */
#include "log_view/log_rows.h"

#include "log/message_log.h"

#include <algorithm>

namespace pelorin {

LogRows::LogRows(const MessageLog &log)
    : m_log(log)
    , m_text(log)
    , m_hex(log)
{}

void LogRows::setHex(bool hex)
{
    // The hex lines are not kept up while the text shows, so they must catch up before m_lines
    // points at them.
    if (hex)
        m_hex.catchUp();
    m_lines = hex ? static_cast<const LogLines *>(&m_hex) : &m_text;
}

void LogRows::catchUp()
{
    if (showsHex())
        m_hex.catchUp();
}

// --- Text and positions -------------------------------------------------------------------------

bool LogRows::hasHeader() const { return m_log.droppedChars() > 0; }

const QString &LogRows::header() const
{
    if (m_headerStale) {
        m_header = m_log.droppedLine();
        m_headerStale = false;
    }
    return m_header;
}

// The 2 is for the CR LF that textRange() puts after the header; the two must agree.
qsizetype LogRows::headerSpan() const { return hasHeader() ? header().size() + 2 : 0; }

qsizetype LogRows::characterCount() const { return headerSpan() + m_lines->size(); }

QString LogRows::textRange(qsizetype from, qsizetype to) const
{
    const qsizetype count = characterCount();
    from = std::clamp<qsizetype>(from, 0, count);
    to = std::clamp<qsizetype>(to, from, count);
    const qsizetype span = headerSpan();
    QString result;
    if (from < span) {
        const QString line = header() + QStringLiteral("\r\n");
        result = line.mid(from, std::min(to, span) - from);
    }
    if (to > span) {
        const qsizetype begin = m_lines->beginPosition();
        // With a header of 10 characters the span is 12: the range 8 to 15 takes two header
        // characters and the CR LF above, then the first three positions of the lines.
        result += m_lines->textRange(begin + std::max(from, span) - span, begin + to - span);
    }
    return result;
}

qsizetype LogRows::textOffset(Spot spot) const
{
    spot = clampSpot(spot);
    if (spot < 0)
        return spot - HeaderSpot;
    return headerSpan() + spot - m_lines->beginPosition();
}

LogRows::Spot LogRows::spotAtOffset(qsizetype offset) const
{
    offset = std::max<qsizetype>(offset, 0);
    const qsizetype span = headerSpan();
    // An offset inside the header's CR LF gives the header's end.
    if (offset < span)
        return HeaderSpot + std::min(offset, header().size());
    return clampSpot(m_lines->beginPosition() + offset - span);
}

LogRows::Spot LogRows::clampSpot(Spot spot) const
{
    if (spot < 0) {
        // The header this spot was in is gone, so the spot moves to the start of the lines.
        if (!hasHeader())
            return m_lines->beginPosition();
        return HeaderSpot + std::clamp<qsizetype>(spot - HeaderSpot, 0, header().size());
    }
    spot = std::clamp(spot, m_lines->beginPosition(), m_lines->endPosition());
    // Inside a CR LF: the caret goes before the break.
    const qsizetype lineEnd = m_lines->lineEnd(m_lines->lineOf(spot));
    return std::min(spot, lineEnd);
}

LogRows::Spot LogRows::firstSpot() const
{
    return hasHeader() ? HeaderSpot : m_lines->beginPosition();
}

LogRows::Spot LogRows::lastSpot() const { return m_lines->endPosition(); }

// --- Rows ----------------------------------------------------------------------------------------

qsizetype LogRows::rowCount() const { return m_lines->lineCount() + (hasHeader() ? 1 : 0); }

qsizetype LogRows::lineOfRow(qsizetype row) const
{
    if (hasHeader() && row == 0)
        return HeaderLine;
    return m_lines->firstLine() + row - (hasHeader() ? 1 : 0);
}

qsizetype LogRows::rowOfLine(qsizetype line) const
{
    // A line before the first one kept goes to the top row.
    if (line == HeaderLine || line < m_lines->firstLine())
        return 0;
    return std::min(line - m_lines->firstLine() + (hasHeader() ? 1 : 0), rowCount() - 1);
}

qsizetype LogRows::logLineOfRow(qsizetype row) const
{
    const qsizetype line = lineOfRow(row);
    if (line == HeaderLine || !showsHex())
        return line;
    const qsizetype entry = m_hex.entryOfLine(line);
    // A hex row stands for the log line in which its entry ends; without an entry, for the log's
    // first line.
    return entry < 0 ? m_log.firstLine() : m_log.lineOf(m_log.entryEnd(entry));
}

// Call this after setHex(): the mode now showing tells which way to convert, and the spot is still
// one of the other mode's. Header spots are the same in both.
LogRows::Spot LogRows::spotAfterSwitch(Spot spot) const
{
    if (spot < 0)
        return clampSpot(spot);
    return clampSpot(showsHex() ? m_hex.fromLogPosition(spot) : m_hex.toLogPosition(spot));
}

qsizetype LogRows::rowOf(Spot spot) const
{
    spot = clampSpot(spot);
    if (spot < 0)
        return 0;
    return m_lines->lineOf(spot) - m_lines->firstLine() + (hasHeader() ? 1 : 0);
}

LogRows::Spot LogRows::rowStart(qsizetype row) const
{
    const qsizetype line = lineOfRow(row);
    return line == HeaderLine ? HeaderSpot : m_lines->lineStart(line);
}

qsizetype LogRows::rowLength(qsizetype row) const
{
    const qsizetype line = lineOfRow(row);
    return line == HeaderLine ? header().size() : m_lines->lineLength(line);
}

QString LogRows::rowText(qsizetype row, qsizetype from, qsizetype to) const
{
    const qsizetype line = lineOfRow(row);
    if (line == HeaderLine)
        return header().mid(from, to - from);
    const qsizetype start = m_lines->lineStart(line);
    return m_lines->textRange(start + from, start + to);
}

// The column must be less than rowLength(): it is not clamped here.
QChar LogRows::rowChar(qsizetype row, qsizetype column) const
{
    const qsizetype line = lineOfRow(row);
    if (line == HeaderLine)
        return header().at(column);
    return m_lines->at(m_lines->lineStart(line) + column);
}

} // namespace pelorin
