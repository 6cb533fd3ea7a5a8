/*
 * Hands laid-out rows from one paint to the next through two lists. begin() comes first, as it
 * sets the offset and width that row() works with. row() then moves a match from the kept list to
 * the shown one, or lays the row out, and finish() makes the shown list the next kept one.
 */
#include "log_view/log_row_cache.h"

#include "log_view/log_rows.h"

#include <algorithm>

namespace pelorin {

LogRowCache::LogRowCache(const LogRows &rows, const LogRowLayout &layout)
    : m_rows(rows)
    , m_layout(layout)
{}

void LogRowCache::begin(int scrollX, int viewportWidth)
{
    // Compared before the members below are overwritten.
    if (viewportWidth != m_viewportWidth || m_layout.indent() != m_indent)
        m_kept.clear();
    m_lastScrollX = m_scrollX;
    m_scrollX = scrollX;
    m_viewportWidth = viewportWidth;
    m_indent = m_layout.indent();
    m_shown.clear();
}

const LogRow &LogRowCache::row(qsizetype row)
{
    const qsizetype line = m_rows.lineOfRow(row);
    if (line == LogRows::HeaderLine) {
        m_uncached = m_layout.layoutShown(row, m_scrollX, m_viewportWidth);
        return m_uncached;
    }
    const qsizetype length = m_rows.rowLength(row);
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const Entry &e) { return e.line == line; });
    // Lines over ExactLineLength pass only at an unchanged offset, since reaches() refuses them.
    if (kept != m_kept.end() && kept->length == length
        && (kept->scrollX == m_scrollX
            || m_layout.reaches(kept->row, m_scrollX, m_viewportWidth))) {
        // Shifts x by the change in shownX(), so no new layout is needed.
        kept->row.x = m_layout.shownX(m_scrollX) + (kept->row.x - m_layout.shownX(kept->scrollX));
        kept->scrollX = m_scrollX;
        m_shown.push_back(std::move(*kept));
        // Erases the emptied entry, so no later search finds it.
        m_kept.erase(kept);
        return m_shown.back().row;
    }
    // Scrolled across since the last paint: as far as one more viewport's width.
    const int reach = m_scrollX != m_lastScrollX ? 2 * m_viewportWidth : m_viewportWidth;
    m_shown.push_back({line, length, m_scrollX, m_layout.layoutShown(row, m_scrollX, reach)});
    return m_shown.back().row;
}

void LogRowCache::finish()
{
    m_kept = std::move(m_shown);
    m_shown.clear();
}

void LogRowCache::clear()
{
    m_kept.clear();
    m_shown.clear();
}

} // namespace pelorin
