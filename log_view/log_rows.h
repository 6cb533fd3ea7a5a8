#pragma once

#include "log_view/hex_lines.h"
#include "log_view/log_text_lines.h"

#include <QString>

namespace pelorin {

class MessageLog;

// The message log as its view shows it: in rows, the dropped-characters line first when the log
// has one, then the log's lines. No widget in it.
//
// Offsets are those of MessageLog::text(), dropped-characters line included; with Hex on, those
// of the text shown, the dump's rows parted by CR LF. A spot is where a
// caret can be: an absolute log position (>= 0), which appends and dropped lines leave where it
// is, or a column of the dropped-characters line (HeaderSpot + column, below zero).
class LogRows final
{
    Q_DISABLE_COPY_MOVE(LogRows)

public:
    using Spot = qsizetype;
    static constexpr Spot HeaderSpot = -(qsizetype(1) << 40);
    static constexpr qsizetype HeaderLine = -1; // the line of the dropped-characters row

    explicit LogRows(const MessageLog &log);

    const MessageLog &log() const { return m_log; }
    // The lines the rows are: the log's text, or with Hex on the dump.
    const LogLines &lines() const { return *m_lines; }
    bool showsHex() const { return m_lines == &m_hex; }
    const HexLines &hexLines() const { return m_hex; }
    // Spots of one are not spots of the other: the caller moves its own.
    void setHex(bool hex);
    // Entries appended come into the dump (with Hex on).
    void catchUp();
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
    // The last log line of what a row shows (with Hex on, of its entry), HeaderLine for the
    // dropped-characters row.
    qsizetype logLineOfRow(qsizetype row) const;
    // A spot of the rows as they were before setHex(), where it is now.
    Spot spotAfterSwitch(Spot spot) const;

private:
    qsizetype headerSpan() const; // the header's characters and its CR LF in text()

    const MessageLog &m_log;
    LogTextLines m_text;
    HexLines m_hex;
    const LogLines *m_lines = &m_text;
    // Formatted when asked for: at capacity every append drops lines and changes it.
    mutable QString m_header;
    mutable bool m_headerStale = true;
};

} // namespace pelorin
