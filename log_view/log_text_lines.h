/*
 * Presents the message log through the LogLines interface, so that LogRows can point at either
 * this or the hex dump and read both the same way. Nothing is copied or cached here, so each
 * answer is the log's present one.
 */
#pragma once

#include "log/message_log.h"
#include "log_view/log_lines.h"

namespace pelorin {

// The message log's own text as lines for its view: every call is the log's.
class LogTextLines final : public LogLines
{
public:
    explicit LogTextLines(const MessageLog &log)
        : m_log(log)
    {}

    qsizetype beginPosition() const override { return m_log.beginPosition(); }
    qsizetype endPosition() const override { return m_log.endPosition(); }
    qsizetype firstLine() const override { return m_log.firstLine(); }
    qsizetype endLine() const override { return m_log.endLine(); }
    qsizetype lineStart(qsizetype line) const override { return m_log.lineStart(line); }
    qsizetype lineEnd(qsizetype line) const override { return m_log.lineEnd(line); }
    qsizetype lineOf(qsizetype position) const override { return m_log.lineOf(position); }
    QChar at(qsizetype position) const override { return m_log.at(position); }
    QString textRange(qsizetype from, qsizetype to) const override
    {
        return m_log.textRange(from, to);
    }
    int entryTime(qsizetype line) const override { return m_log.entryTime(line); }

private:
    // Not owned: the log must outlive this object.
    const MessageLog &m_log;
};

} // namespace pelorin
