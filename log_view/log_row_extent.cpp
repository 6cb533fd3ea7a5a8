#include "log_view/log_row_layout.h"

#include "log_view/log_rows.h"

#include <algorithm>

// What of a row is laid out: only as far as it shows (layoutShown()), and of a heap of combining
// marks only its first marks (the row's gaps). The rest of LogRowLayout is in log_row_layout.cpp.
namespace pelorin {

void LogRowLayout::leaveOutStackedMarks(Row &row, QString &shown)
{
    int run = 0;
    for (qsizetype i = 0; i < shown.size();) {
        char32_t c = shown.at(i).unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
            units = 2;
        }
        // A box's placeholder or picture is no mark, so no gap holds a box.
        run = QChar::isMark(c) ? run + 1 : 0;
        if (run > MaxStackedMarks) {
            if (!row.gaps.empty() && row.gaps.back().column + row.gaps.back().units == i) {
                row.gaps.back().units += units;
            } else {
                const qsizetype before = row.gaps.empty()
                                             ? 0
                                             : row.gaps.back().before + row.gaps.back().units;
                row.gaps.push_back({i, units, before});
            }
        }
        i += units;
    }
    if (row.gaps.empty())
        return;
    QString kept;
    kept.reserve(shown.size() - row.gaps.back().before - row.gaps.back().units);
    qsizetype at = 0;
    for (const Gap &g : row.gaps) {
        kept += QStringView(shown).sliced(at, g.column - at);
        at = g.column + g.units;
    }
    kept += QStringView(shown).sliced(at);
    shown = kept;
}

namespace {

// Whether a cluster can start with c (the code point at a cut) after `before`: not a mark, a
// joiner, a Hangul vowel or final, an emoji modifier, a tag or a regional indicator, nor anything
// after a zero-width joiner. Where not sure, no: a cut is only ever moved further right.
bool startsCluster(char32_t c, char32_t before)
{
    return !(QChar::isMark(c) || c == 0x200c || c == 0x200d || before == 0x200d
             || (c >= 0x1160 && c <= 0x11ff) || (c >= 0xd7b0 && c <= 0xd7ff)
             || (c >= 0x1f3fb && c <= 0x1f3ff) || (c >= 0xe0000 && c <= 0xe0fff)
             || (c >= 0x1f1e6 && c <= 0x1f1ff) || (before >= 0x1f1e6 && before <= 0x1f1ff)
             || (before >= 0x1100 && before <= 0x115f) || (before >= 0xa960 && before <= 0xa97f));
}

} // namespace

// A cut leaves the columns before it laid out as in the whole row when it starts a cluster and
// the last character before it that is strong or an Arabic number is left to right (or there is
// none): then everything before it resolves to the row's own level, left to right, whatever
// follows, and no reversed run reaches across the cut. A European number takes the direction of
// the strong character before it. Kerning and ligatures with what follows the cut move only
// what is at the cut, past the viewport's edge. `shown` is the text as laid out, where boxes
// are strongly left to right.
qsizetype LogRowLayout::shownEnd(const QString &shown, qsizetype from)
{
    bool leftToRight = true;
    char32_t before = 0;
    for (qsizetype i = 0; i < shown.size();) {
        char32_t c = shown.at(i).unicode();
        const int units = QChar::isHighSurrogate(c) && i + 1 < shown.size()
                                  && shown.at(i + 1).isLowSurrogate()
                              ? 2
                              : 1;
        if (units == 2)
            c = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
        if (i >= from && leftToRight && !QChar::isSurrogate(c) && startsCluster(c, before))
            return i;
        switch (QChar::direction(c)) {
        case QChar::DirL: leftToRight = true; break;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN: leftToRight = false; break;
        default: break;
        }
        before = c;
        i += units;
    }
    return shown.size();
}

LogRowLayout::Row LogRowLayout::layoutShown(qsizetype row, int scrollX, int viewportWidth) const
{
    const qsizetype length = m_rows.rowLength(row);
    if (length > ExactLineLength || m_rows.lineOfRow(row) == LogRows::HeaderLine)
        return layoutRow(row, scrollX, viewportWidth);
    const qreal x = shownX(scrollX);
    // Up to a few characters past the right edge, so that no kerning or ligature at the cut can
    // reach what shows.
    const qreal needed = viewportWidth - x + 4 * m_charWidth;
    const QString shown = displayText(m_rows.rowText(row, 0, length));
    // As many characters as fill that at the average width, not counting marks, which take no
    // room of their own.
    const qsizetype wanted = qsizetype(needed / m_charWidth) + 16;
    qsizetype end = 0;
    for (qsizetype spacing = 0; end < length && spacing < wanted; ++end)
        spacing += !shown.at(end).isMark() && !shown.at(end).isLowSurrogate();
    while (end < length) {
        const qsizetype cut = shownEnd(shown, end);
        if (cut >= length)
            break;
        Row r = layoutSlice(row, 0, cut, x);
        const qreal width = r.width();
        if (width >= needed)
            return r;
        // Narrower characters than the average: as many more as their width says, and more.
        end = width <= 0 ? 2 * cut
                         : std::max(cut + 16, qsizetype(qreal(cut) * needed / width * 1.2) + 16);
    }
    return layoutSlice(row, 0, length, x);
}

bool LogRowLayout::reaches(const Row &shown, int scrollX, int viewportWidth) const
{
    if (shown.from != 0 || shown.length > ExactLineLength)
        return false;
    return shown.to == shown.length
           || shown.width() >= viewportWidth - shownX(scrollX) + 4 * m_charWidth;
}

int LogRowLayout::Row::toLayout(qsizetype column) const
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

qsizetype LogRowLayout::Row::toColumn(int position) const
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
