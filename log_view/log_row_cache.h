#pragma once

#include "log_view/log_row_layout.h"

#include <vector>

namespace pelorin {

class LogRows;

// The rows a paint of the message log's view laid out, kept for the next paint: a repaint for a
// caret or selection change, an append or a drop, or a scroll by a few rows, lays out only the
// rows that did not show before. A row is the same while its line (lines are counted absolutely)
// has the same length, the view the same width and the layout the same indent; the
// dropped-characters row, whose text changes, is laid out afresh every time.
//
// Scrolled across, a row laid out from its start is kept while it reaches far enough right; when
// it does not, it is laid out again as far as one more viewport's width, so that the next steps
// across find it long enough. A slice of a long line is laid out again at every offset.
class LogRowCache final
{
public:
    LogRowCache(const LogRows &rows, const LogRowLayout &layout);

    // A paint starts: the rows of the last one are kept until finish().
    void begin(int scrollX, int viewportWidth);
    // The row as LogRowLayout::layoutShown() lays it out; valid until the next call.
    const LogRow &row(qsizetype row);
    // The paint is over: what it did not ask for is let go.
    void finish();
    // After the font or what the layout depends on changed.
    void clear();

private:
    struct Entry
    {
        qsizetype line = 0;
        qsizetype length = 0;
        int scrollX = 0; // the offset it was laid out for
        LogRow row;
    };

    const LogRows &m_rows;
    const LogRowLayout &m_layout;
    int m_scrollX = 0;
    int m_lastScrollX = 0; // the last paint's
    int m_viewportWidth = 0;
    int m_indent = 0;
    std::vector<Entry> m_kept;  // from the last paint
    std::vector<Entry> m_shown; // asked for by this one
    LogRow m_uncached;
};

} // namespace pelorin
