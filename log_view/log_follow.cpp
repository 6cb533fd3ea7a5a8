/*
 * Counts new log lines from a mark that shown() only raises.
 */
#include "log_view/log_follow.h"

#include <algorithm>

namespace pelorin {

void LogFollow::setOn(bool on)
{
    m_on = on;
    m_paused = false;
}

void LogFollow::shown(qsizetype endLine) { m_seenEndLine = std::max(m_seenEndLine, endLine); }

qsizetype LogFollow::newLines(qsizetype firstLine, qsizetype endLine) const
{
    // Seen 5, holding 8 to 10: 2 new, dropped lines uncounted.
    return std::max<qsizetype>(0, endLine - std::max(m_seenEndLine, firstLine));
}

} // namespace pelorin
