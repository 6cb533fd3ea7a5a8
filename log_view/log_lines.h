#pragma once

#include <QString>

namespace pelorin {

// Text in lines, as the message log's view reads it: absolute positions and lines that appends
// and lines giving way leave where they are, lines parted by CR LF. The log's own text is one
// (LogTextLines), its entries as a hex dump another (HexLines); the view's rows, its cursor and
// what assistive technology reads work on either alike.
class LogLines
{
public:
    virtual ~LogLines() = default;

    virtual qsizetype beginPosition() const = 0;
    virtual qsizetype endPosition() const = 0;
    virtual qsizetype firstLine() const = 0;
    virtual qsizetype endLine() const = 0;
    virtual qsizetype lineStart(qsizetype line) const = 0;
    // Where the line's text ends, before its line break.
    virtual qsizetype lineEnd(qsizetype line) const = 0;
    virtual qsizetype lineOf(qsizetype position) const = 0;
    virtual QChar at(qsizetype position) const = 0;
    virtual QString textRange(qsizetype from, qsizetype to) const = 0;
    // The arrival time of the entry that starts on `line` (milliseconds since midnight), or -1.
    virtual int entryTime(qsizetype line) const = 0;

    qsizetype size() const { return endPosition() - beginPosition(); }
    qsizetype lineCount() const { return endLine() - firstLine(); }
    qsizetype lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    QString lineText(qsizetype line) const { return textRange(lineStart(line), lineEnd(line)); }
};

} // namespace pelorin
