/*
 * Turns moves into new spots for the caret and the selection anchor, using the row layout that
 * LogRows gives. move() works out a target with the spot helpers, and place() clamps and stores
 * both ends; the other setters end in place() too. Spots are converted to text offsets only when a
 * caller asks for positions or text. m_desiredColumn links successive vertical moves, so whatever
 * moves the caret otherwise must reset it, except a drag.
 */
#include "log_view/log_cursor.h"

#include "log/message_log.h"

#include <algorithm>

namespace pelorin {

namespace {

enum class CharClass { Word, Space, Other };

CharClass classOf(QChar c)
{
    // Marks count as word characters, so a combining accent does not split the word it belongs to.
    if (c.isLetterOrNumber() || c == u'_' || c.isMark())
        return CharClass::Word;
    if (c.isSpace())
        return CharClass::Space;
    return CharClass::Other;
}

} // namespace

LogCursor::LogCursor(const LogRows &rows)
    : m_rows(rows)
    , m_anchor(rows.firstSpot())
    , m_cursor(m_anchor)
{}

qsizetype LogCursor::cursorPosition() const { return m_rows.textOffset(m_cursor); }

qsizetype LogCursor::selectionStart() const
{
    return std::min(m_rows.textOffset(m_anchor), m_rows.textOffset(m_cursor));
}

qsizetype LogCursor::selectionEnd() const
{
    return std::max(m_rows.textOffset(m_anchor), m_rows.textOffset(m_cursor));
}

QString LogCursor::selectedText() const
{
    return m_rows.textRange(selectionStart(), selectionEnd());
}

// Leaves m_desiredColumn alone, which dragTo() and the vertical moves rely on; setSpots() is the
// variant that resets it.
void LogCursor::place(Spot anchor, Spot cursor)
{
    m_anchor = m_rows.clampSpot(anchor);
    m_cursor = m_rows.clampSpot(cursor);
}

void LogCursor::setSpots(Spot anchor, Spot cursor)
{
    m_desiredColumn = -1;
    place(anchor, cursor);
}

void LogCursor::moveTo(Spot spot, bool keepAnchor) { setSpots(keepAnchor ? m_anchor : spot, spot); }

void LogCursor::dragTo(Spot spot) { place(m_anchor, spot); }

void LogCursor::selectAll() { setSpots(m_rows.firstSpot(), m_rows.lastSpot()); }

void LogCursor::logDropped()
{
    const qsizetype begin = m_rows.log().beginPosition();
    // Only ends from 0 up to the new beginning are moved; a negative spot keeps its value. If both
    // ends fell off they meet at the beginning, and the selection is gone.
    if (m_anchor >= 0 && m_anchor < begin)
        m_anchor = begin;
    if (m_cursor >= 0 && m_cursor < begin)
        m_cursor = begin;
}

void LogCursor::move(Move move, bool keepAnchor, qsizetype pageRows)
{
    const Spot from = std::min(m_anchor, m_cursor);
    const Spot to = std::max(m_anchor, m_cursor);
    Spot target = m_cursor;
    bool vertical = false;
    switch (move) {
    // Without keepAnchor a selection collapses to its edge instead of stepping on: with 10 to 20
    // selected, this goes to 20 and PreviousChar to 10, whichever end the caret is at.
    case Move::NextChar: target = !keepAnchor && hasSelection() ? to : nextSpot(m_cursor); break;
    case Move::PreviousChar:
        target = !keepAnchor && hasSelection() ? from : previousSpot(m_cursor);
        break;
    case Move::NextWord: target = nextWordSpot(m_cursor); break;
    case Move::PreviousWord: target = previousWordSpot(m_cursor); break;
    case Move::NextLine:
        target = verticalSpot(m_cursor, 1);
        vertical = true;
        break;
    case Move::PreviousLine:
        target = verticalSpot(m_cursor, -1);
        vertical = true;
        break;
    case Move::NextPage:
        target = verticalSpot(m_cursor, pageRows);
        vertical = true;
        break;
    case Move::PreviousPage:
        target = verticalSpot(m_cursor, -pageRows);
        vertical = true;
        break;
    case Move::StartOfLine: target = m_rows.rowStart(m_rows.rowOf(m_cursor)); break;
    case Move::EndOfLine: {
        const qsizetype row = m_rows.rowOf(m_cursor);
        target = m_rows.rowStart(row) + m_rows.rowLength(row);
        break;
    }
    case Move::StartOfDocument: target = m_rows.firstSpot(); break;
    case Move::EndOfDocument: target = m_rows.lastSpot(); break;
    }
    // The next vertical move then starts from the column the caret has reached.
    if (!vertical)
        m_desiredColumn = -1;
    place(keepAnchor ? m_anchor : target, target);
}

// The end of a row is a spot of its own, so crossing to the next row takes one step from there. At
// the end of the last row the spot is returned unchanged.
LogCursor::Spot LogCursor::nextSpot(Spot spot) const
{
    const qsizetype row = m_rows.rowOf(spot);
    const qsizetype column = spot - m_rows.rowStart(row);
    const qsizetype length = m_rows.rowLength(row);
    if (column < length) {
        const bool pair = column + 1 < length && m_rows.rowChar(row, column).isHighSurrogate()
                          && m_rows.rowChar(row, column + 1).isLowSurrogate();
        return spot + (pair ? 2 : 1);
    }
    return row + 1 < m_rows.rowCount() ? m_rows.rowStart(row + 1) : spot;
}

LogCursor::Spot LogCursor::previousSpot(Spot spot) const
{
    const qsizetype row = m_rows.rowOf(spot);
    const qsizetype column = spot - m_rows.rowStart(row);
    if (column > 0) {
        const bool pair = column >= 2 && m_rows.rowChar(row, column - 1).isLowSurrogate()
                          && m_rows.rowChar(row, column - 2).isHighSurrogate();
        return spot - (pair ? 2 : 1);
    }
    return row > 0 ? m_rows.rowStart(row - 1) + m_rows.rowLength(row - 1) : spot;
}

LogCursor::Spot LogCursor::verticalSpot(Spot spot, qsizetype rows)
{
    const qsizetype row = m_rows.rowOf(spot);
    // Remembered on the first vertical move and kept through the following ones: from column 40
    // over a row of 10 characters to a row of 80, the caret goes to column 10 and then back to 40.
    if (m_desiredColumn < 0)
        m_desiredColumn = spot - m_rows.rowStart(row);
    const qsizetype target = std::clamp<qsizetype>(row + rows, 0, m_rows.rowCount() - 1);
    // With no row left to go to, up goes to the start of the first row and down to the end of the
    // last.
    if (target == row)
        return rows < 0 ? m_rows.rowStart(row) : m_rows.rowStart(row) + m_rows.rowLength(row);
    const qsizetype length = m_rows.rowLength(target);
    qsizetype column = std::min(m_desiredColumn, length);
    // The kept column may fall inside a surrogate pair of the new row; the caret then goes before
    // the pair.
    if (column > 0 && column < length && m_rows.rowChar(target, column).isLowSurrogate())
        --column;
    return m_rows.rowStart(target) + column;
}

void LogCursor::wordBounds(Spot spot, Spot *from, Spot *to) const
{
    spot = m_rows.clampSpot(spot);
    const qsizetype row = m_rows.rowOf(spot);
    const Spot start = m_rows.rowStart(row);
    const qsizetype length = m_rows.rowLength(row);
    qsizetype column = spot - start;
    if (length == 0) {
        *from = *to = spot;
        return;
    }
    // Past the last character there is nothing to classify, so the end of a row takes the run
    // before it. In "foo  bar", column 8 gives 5 to 8, and column 1 gives 0 to 3.
    if (column == length)
        --column;
    const CharClass kind = classOf(m_rows.rowChar(row, column));
    qsizetype a = column;
    // Both scans are limited, so a run in a huge line yields at most 8192 characters around the
    // spot.
    const qsizetype aLimit = std::max<qsizetype>(0, column - WordScanLimit);
    while (a > aLimit && classOf(m_rows.rowChar(row, a - 1)) == kind)
        --a;
    qsizetype b = column + 1;
    const qsizetype bLimit = std::min(length, column + WordScanLimit);
    while (b < bLimit && classOf(m_rows.rowChar(row, b)) == kind)
        ++b;
    *from = start + a;
    *to = start + b;
}

// Skips the rest of the run at the spot, then the spaces after it: in "foo  bar", column 1 leads
// to 5. It stays within the row unless it starts at the row's end, and one scan limit covers both
// loops, so a long run takes several moves.
LogCursor::Spot LogCursor::nextWordSpot(Spot spot) const
{
    const qsizetype row = m_rows.rowOf(spot);
    const Spot start = m_rows.rowStart(row);
    const qsizetype length = m_rows.rowLength(row);
    qsizetype column = spot - start;
    if (column >= length)
        return nextSpot(spot);
    const qsizetype limit = std::min(length, column + WordScanLimit);
    const CharClass kind = classOf(m_rows.rowChar(row, column));
    while (column < limit && classOf(m_rows.rowChar(row, column)) == kind)
        ++column;
    while (column < limit && classOf(m_rows.rowChar(row, column)) == CharClass::Space)
        ++column;
    return start + column;
}

// Mirrors nextWordSpot(), but skips spaces first and then the run before them, ending at that
// run's start: in "foo  bar", column 5 leads to 0 and column 7 to 5. From column 0 it goes to the
// end of the row above.
LogCursor::Spot LogCursor::previousWordSpot(Spot spot) const
{
    const qsizetype row = m_rows.rowOf(spot);
    const Spot start = m_rows.rowStart(row);
    qsizetype column = spot - start;
    if (column == 0)
        return previousSpot(spot);
    const qsizetype limit = std::max<qsizetype>(0, column - WordScanLimit);
    while (column > limit && classOf(m_rows.rowChar(row, column - 1)) == CharClass::Space)
        --column;
    // If the spaces used up the scan or reached the row's start, the caret stops there; at column
    // 0 there would be no character before it to read.
    if (column > limit) {
        const CharClass kind = classOf(m_rows.rowChar(row, column - 1));
        while (column > limit && classOf(m_rows.rowChar(row, column - 1)) == kind)
            --column;
    }
    return start + column;
}

} // namespace pelorin
