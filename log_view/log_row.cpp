#include "log_view/log_row.h"

#include <algorithm>

namespace pelorin {

qreal LogRow::cursorToX(qsizetype column) const
{
    const auto next = std::partition_point(boxes.begin(), boxes.end(),
                                           [&](const Box &b) { return b.column < column; });
    const qreal added = next == boxes.end() ? extra : next->before;
    return layout->lineAt(0).cursorToX(toLayout(column)) + added;
}

qsizetype LogRow::xToCursor(qreal at) const
{
    // The boxes are in order from left to right: find the first that ends right of `at`, then
    // `at` is in it or in the text just before it.
    const auto next = std::partition_point(boxes.begin(), boxes.end(), [&](const Box &b) {
        return cursorToX(b.column + b.units) <= at;
    });
    qsizetype first = 0;
    qsizetype last = text.size();
    qreal added = extra;
    if (next != boxes.end()) {
        const Box &box = *next;
        const qreal left = cursorToX(box.column);
        if (at >= left) {
            const qreal right = cursorToX(box.column + box.units);
            return at < (left + right) / 2 ? box.column : box.column + box.units;
        }
        last = box.column;
        added = box.before;
    }
    if (next != boxes.begin())
        first = (next - 1)->column + (next - 1)->units;
    if (rightToLeft) {
        const int position = layout->lineAt(0).xToCursor(at - added,
                                                         QTextLine::CursorBetweenCharacters);
        return std::clamp<qsizetype>(toColumn(position), first, last);
    }
    // Left to right, the caret positions only grow from first to last; a column inside a cluster
    // has the position of the cluster's end. Not QTextLine::xToCursor(): where marks follow a
    // letter, it can answer a column clusters away, even the row's end.
    qsizetype lo = first;
    qsizetype hi = last;
    if (at <= cursorToX(first))
        return first;
    if (at >= cursorToX(last))
        return last;
    // The first column whose caret is at or right of `at`.
    while (lo + 1 < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (cursorToX(mid) >= at ? hi : lo) = mid;
    }
    const qreal right = cursorToX(hi);
    const qreal left = cursorToX(hi - 1);
    if (at - left < right - at)
        return hi - 1;
    // The last column with that position: the end of the cluster, not a column inside it.
    lo = hi;
    hi = last + 1;
    while (lo + 1 < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (cursorToX(mid) <= right ? lo : hi) = mid;
    }
    return lo;
}

qreal LogRow::width() const { return layout->lineAt(0).naturalTextWidth() + extra; }

int LogRow::toLayout(qsizetype column) const
{
    if (gaps.empty())
        return int(column);
    // The last gap that starts before column.
    const auto next = std::partition_point(gaps.begin(), gaps.end(),
                                           [&](const Gap &g) { return g.column < column; });
    if (next == gaps.begin())
        return int(column);
    const Gap &g = *(next - 1);
    if (column < g.column + g.units)
        return int(g.column - g.before);
    return int(column - g.before - g.units);
}

qsizetype LogRow::toColumn(int position) const
{
    // The last gap at or before position in the layout.
    const auto next = std::partition_point(
        gaps.begin(), gaps.end(), [&](const Gap &g) { return g.column - g.before <= position; });
    if (next == gaps.begin())
        return position;
    const Gap &g = *(next - 1);
    return position + g.before + g.units;
}

} // namespace pelorin
