#pragma once

#include <QString>

namespace pelorin {

class MessageLog;

// The message log as its view shows it: in rows, the dropped-characters line first when the log
// has one, then the log's lines. No widget in it.
//
// Offsets are those of MessageLog::text(), dropped-characters line included. A spot is where a
// caret can be: an absolute log position (>= 0), which appends and dropped lines leave where it
// is, or a column of the dropped-characters line (HeaderSpot + column, below zero).
class LogRows final
{
public:
    using Spot = qsizetype;
    static constexpr Spot HeaderSpot = -(qsizetype(1) << 40);
    static constexpr qsizetype HeaderLine = -1; // the line of the dropped-characters row

    explicit LogRows(const MessageLog &log);

    const MessageLog &log() const { return m_log; }
    // The log's oldest lines gave way: its dropped-characters line has changed.
    void logDropped() { m_headerStale = true; }

    bool hasHeader() const;
    const QString &header() const; // the dropped-characters line, or empty
    qsizetype characterCount() const;
    QString textRange(qsizetype from, qsizetype to) const;

    qsizetype textOffset(Spot spot) const;
    Spot spotAtOffset(qsizetype offset) const;
    // The nearest spot that exists; one inside a CR LF goes before the break.
    Spot clampSpot(Spot spot) const;
    Spot firstSpot() const;
    Spot lastSpot() const;

    qsizetype rowCount() const;
    qsizetype rowOf(Spot spot) const;
    Spot rowStart(qsizetype row) const;
    qsizetype rowLength(qsizetype row) const;
    QString rowText(qsizetype row, qsizetype from, qsizetype to) const;
    QChar rowChar(qsizetype row, qsizetype column) const;
    qsizetype lineOfRow(qsizetype row) const; // HeaderLine for the dropped-characters row
    qsizetype rowOfLine(qsizetype line) const;

private:
    qsizetype headerSpan() const; // the header's characters and its CR LF in text()

    const MessageLog &m_log;
    // Formatted when asked for: at capacity every append drops lines and changes it.
    mutable QString m_header;
    mutable bool m_headerStale = true;
};

} // namespace pelorin
