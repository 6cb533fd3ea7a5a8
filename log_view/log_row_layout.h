#pragma once

#include "log_view/log_box_cells.h"
#include "log_view/log_row.h"
#include "text/shown_characters.h"

#include <QString>

class QWidget;

namespace pelorin {

class LogRows;

// How a row of the message log is laid out, in the font of the widget that shows it: on one line
// that never wraps, C0 controls and DEL as their control pictures, the other characters that could
// hide text or act on the layout as named boxes (ShownCharacters), the dropped-characters row
// dimmed. A tab is a gap to the next tab stop, one every TabColumns
// average character widths from the row's start, so that tab-separated columns line up.
// A row of up to ExactLineLength characters is laid out whole; of a longer one only the slice
// that shows, starting at the column the horizontal offset gives at the average character width.
// A row is drawn by LogRowPainter; where it is drawn and what is scrolled is the view's.
class LogRowLayout final
{
public:
    static constexpr qsizetype ExactLineLength = 1000;
    // Of a run of combining marks, only the first so many are laid out and drawn: more than any
    // script stacks on one letter, and more than a row's height shows. Shaping a mark costs
    // several times what a letter does, and marks take no room, so a row of heaps would fill the
    // view with thousands of them. The text, its copy and its accessible text keep every mark.
    static constexpr int MaxStackedMarks = 8;
    static constexpr int LeftMargin = 3; // between the viewport's edge and column 0
    static constexpr int TabColumns = 8;

    LogRowLayout(const LogRows &rows, const QWidget &widget);

    // After the widget's font changed. The rows' height comes from the ink of inkSample() in the
    // widget's font alone: the fonts that its other letters fall back to take milliseconds to look
    // up, and an empty log needs no more before its first frame. measureInk() then lays the
    // sample out as a row is, fallback fonts and all.
    void updateMetrics();
    // Measures the ink of inkSample() laid out as a row is, once for each font: whether the rows'
    // height or baseline changed. The view asks for it once it has rows to show.
    bool measureInk();
    // A row's height: the line spacing, or more, so that the ink of the letters of inkSample()
    // fits between its top and bottom at the widget's scale factor. Ink of other glyphs that
    // passes the row is clipped to it.
    int lineHeight() const { return m_lineHeight; }
    // Where the baseline is, from a row's top.
    int baseline() const { return m_baseline; }
    int charWidth() const { return m_charWidth; } // the font's average
    // How far right of LeftMargin column 0 is placed, for a gutter left of the rows.
    int indent() const { return m_indent; }
    void setIndent(int indent) { m_indent = indent; }
    // How the boxes look, in this font.
    const LogBoxCells &cells() const { return m_cells; }

    // The row as it shows with the view scrolled scrollX pixels across a viewport that wide.
    LogRow layoutRow(qsizetype row, int scrollX, int viewportWidth) const;
    // Columns from to `to` of the row, with column `from` at x.
    LogRow layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const;
    // The row as far as it shows, for drawing it: as layoutRow(), except that a row laid out
    // whole is laid out only from its start to past the viewport's right edge, cut where what
    // follows cannot change how what comes before it is laid out (see shownEnd()). Its `to` can
    // then be short of the row's length, and what it places is placed as layoutRow() would.
    LogRow layoutShown(qsizetype row, int scrollX, int viewportWidth) const;
    // Whether `shown`, a row laid out from its start by layoutShown() at another horizontal
    // offset, reaches far enough to show it scrolled scrollX pixels across a viewport that wide.
    // Then placing it at shownX(scrollX) shows it as layoutShown() would.
    bool reaches(const LogRow &shown, int scrollX, int viewportWidth) const;
    qreal shownX(int scrollX) const { return LeftMargin + m_indent - scrollX; }

    // Latin, Greek and Cyrillic letters with their accents, those with descenders and the
    // underscore: a row holds the ink of each of them, in whatever font it comes from.
    static const QString &inkSample();

    // A line's text as laid out: see ShownCharacters::displayText().
    static QString displayText(QStringView text) { return ShownCharacters::displayText(text); }

private:
    // The rows' height and baseline for ink that reaches from `top` to `bottom` of the baseline.
    void setInk(qreal top, qreal bottom);
    // What takes a tab laid out from `left` to `right` (from the row's start) to the next stop.
    qreal tabExtra(qreal left, qreal right) const;
    // Takes the marks of a run past MaxStackedMarks out of `shown`, the row's text as laid out,
    // and keeps where they were in the row's gaps.
    static void leaveOutStackedMarks(LogRow &row, QString &shown);
    // The first column from `from` on where a row laid out as `shown` can be cut for
    // layoutShown(), or its length.
    static qsizetype shownEnd(const QString &shown, qsizetype from);

    const LogRows &m_rows;
    const QWidget &m_widget;
    LogBoxCells m_cells;
    int m_lineHeight = 1;
    int m_baseline = 1;
    bool m_inkMeasured = false;
    int m_charWidth = 1;
    int m_indent = 0;
    qreal m_tabWidth = TabColumns;
};

} // namespace pelorin
