#pragma once

#include "text/shown_characters.h"

#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace pelorin {

// A row of the message log as LogRowLayout laid it out, or the slice of it that shows: its text,
// the characters drawn as boxes and the marks left out, and where each of its columns is.
//
// The layout of a row has no formats of its own: a format per box would cut a row of alternating
// boxes and letters into as many items, each shaped on its own, and every position asked of the
// layout would reorder them all again. The boxes' extra widths are added here instead: the row is
// drawn from its own glyphs, each run of text between two boxes moved by what the boxes before it
// add. Only where a selection shows are the columns laid out again with the boxes at their widths,
// for the selection's colours (LogRowPainter).
struct LogRow
{
    // A character shown as a box: where it is in the row's text, and how many code units it has.
    struct Box
    {
        qsizetype column = 0; // in LogRow::text
        int units = 1;
        ShownCharacters::Kind kind = ShownCharacters::Kind::Named;
        char32_t code = 0;
        // What it adds to the width of the character laid out in its place; for a tab, what
        // takes it to the next stop, which can be less than nothing.
        qreal extra = 0;
        qreal before = 0; // what the boxes before it add
    };

    // Marks of a run past LogRowLayout::MaxStackedMarks, left out of the layout: `units` code
    // units from `column` (of LogRow::text); `before` is how many units the gaps before this one
    // leave out.
    struct Gap
    {
        qsizetype column = 0;
        qsizetype units = 0;
        qsizetype before = 0;
    };

    std::unique_ptr<QTextLayout> layout; // the text laid out, the boxes at its own widths
    // Each laid out as a placeholder that is strongly left to right, so that every box parts the
    // row: what comes before it in the text shows left of it, what comes after right of it, and
    // the boxes are in order from left to right.
    std::vector<Box> boxes;
    std::vector<Gap> gaps;    // what the layout leaves out, in column order
    bool rightToLeft = false; // whether any of it is laid out right to left
    qreal extra = 0;          // what all the boxes add
    QString text;             // the columns laid out, as in the log
    qsizetype from = 0;       // first column laid out
    qsizetype to = 0;         // one past the last column laid out
    qsizetype length = 0;     // the row's length
    qreal x = 0;              // where column `from` sits, in viewport coordinates

    // Where the caret before column (of text) sits, from x.
    qreal cursorToX(qsizetype column) const;
    // The column (of text) whose caret position is nearest to `at`, from x.
    qsizetype xToCursor(qreal at) const;
    qreal width() const;
    // Where column (of text) is in the layout's text; a column inside a gap is where the gap is,
    // after the marks laid out.
    int toLayout(qsizetype column) const;
    // The column of text where the layout's position is; the position of a gap is the column after
    // it.
    qsizetype toColumn(int position) const;
};

} // namespace pelorin
