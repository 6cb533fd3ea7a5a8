#pragma once

#include "text/shown_characters.h"

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;
class QWidget;

namespace pelorin {

class LogRows;

// How a row of the message log is laid out and drawn, in the font and palette of the widget that
// shows it: on one line that never wraps, C0 controls and DEL as their control pictures, the
// other characters that could hide text or act on the layout as named boxes (ShownCharacters),
// the dropped-characters row dimmed. A tab is a gap to the next tab stop, one every TabColumns
// average character widths from the row's start, so that tab-separated columns line up.
// A row of up to ExactLineLength characters is laid out whole; of a longer one only the slice
// that shows, starting at the column the horizontal offset gives at the average character width.
// Where it is drawn and what is scrolled is the view's.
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

    // A character shown as a box: where it is in the row's text, and how many code units it has.
    struct Box
    {
        qsizetype column = 0; // in Row::text
        int units = 1;
        ShownCharacters::Kind kind = ShownCharacters::Kind::Named;
        char32_t code = 0;
        // What it adds to the width of the character laid out in its place; for a tab, what
        // takes it to the next stop, which can be less than nothing.
        qreal extra = 0;
        qreal before = 0; // what the boxes before it add
    };

    // Marks of a run past MaxStackedMarks, left out of the layout: `units` code units from
    // `column` (of Row::text); `before` is how many units the gaps before this one leave out.
    struct Gap
    {
        qsizetype column = 0;
        qsizetype units = 0;
        qsizetype before = 0;
    };

    // The layout of a row has no formats of its own: a format per box would cut a row of
    // alternating boxes and letters into as many items, each shaped on its own, and every
    // position asked of the layout would reorder them all again. The boxes' extra widths are
    // added here instead: the row is drawn from its own glyphs, each run of text between two
    // boxes moved by what the boxes before it add. Only where a selection shows are the columns
    // laid out again with the boxes at their widths, for the selection's colours.
    struct Row
    {
        std::unique_ptr<QTextLayout> layout; // the text laid out, the boxes at its own widths
        // Each laid out as a placeholder that is strongly left to right, so that every box parts
        // the row: what comes before it in the text shows left of it, what comes after right of
        // it, and the boxes are in order from left to right.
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
        // Where column (of text) is in the layout's text; a column inside a gap is where the gap
        // is, after the marks laid out.
        int toLayout(qsizetype column) const;
        // The column of text where the layout's position is; the position of a gap is the column
        // after it.
        qsizetype toColumn(int position) const;
    };

    LogRowLayout(const LogRows &rows, const QWidget &widget);

    // After the widget's font changed.
    void updateMetrics();
    int lineHeight() const { return m_lineHeight; }
    int charWidth() const { return m_charWidth; } // the font's average
    // How far right of LeftMargin column 0 is placed, for a gutter left of the rows.
    int indent() const { return m_indent; }
    void setIndent(int indent) { m_indent = indent; }

    // The row as it shows with the view scrolled scrollX pixels across a viewport that wide.
    Row layoutRow(qsizetype row, int scrollX, int viewportWidth) const;
    // Columns from to `to` of the row, with column `from` at x.
    Row layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const;
    // The row as far as it shows, for drawing it: as layoutRow(), except that a row laid out
    // whole is laid out only from its start to past the viewport's right edge, cut where what
    // follows cannot change how what comes before it is laid out (see shownEnd()). Its `to` can
    // then be short of the row's length, and what it places is placed as layoutRow() would.
    Row layoutShown(qsizetype row, int scrollX, int viewportWidth) const;
    // Whether `shown`, a row laid out from its start by layoutShown() at another horizontal
    // offset, reaches far enough to show it scrolled scrollX pixels across a viewport that wide.
    // Then placing it at shownX(scrollX) shows it as layoutShown() would.
    bool reaches(const Row &shown, int scrollX, int viewportWidth) const;
    qreal shownX(int scrollX) const { return LeftMargin + m_indent - scrollX; }

    // Draws the row at y, the columns selFrom to selTo (of Row::text) selected. Of a row with
    // boxes, only what is inside the painter's clip.
    void draw(QPainter *painter, const Row &row, qreal y, qsizetype selFrom, qsizetype selTo) const;

    // A line's text as laid out: see ShownCharacters::displayText().
    static QString displayText(QStringView text) { return ShownCharacters::displayText(text); }

private:
    // The colour weightOfB parts of b to one of a.
    static QColor mix(const QColor &a, const QColor &b, int weightOfB);
    // The columns from to `to` of a row laid out with the boxes at their widths, their
    // placeholders transparent.
    Row drawnSlice(const Row &row, qsizetype from, qsizetype to) const;
    // Writes the names into the boxes first to last (indexes into row.boxes) of the row drawn
    // at y, the columns selFrom to selTo selected; atTheirWidths when the row was laid out with
    // the boxes at their widths (drawnSlice), else they are placed by their extras. Without a font
    // that has the control pictures they would all show as the same box, so then the controls'
    // cells are widened and get their names as well.
    void drawBoxes(QPainter *painter,
                   const Row &row,
                   std::size_t first,
                   std::size_t last,
                   qreal y,
                   qsizetype selFrom,
                   qsizetype selTo,
                   bool atTheirWidths) const;
    void drawTabMark(QPainter *painter, const QRectF &area, bool selected) const;
    // Found out when a row with a control character is first laid out, not at start-up: asking
    // the fonts for the control pictures is slow.
    void probeControlPictures() const;
    struct Cell
    {
        QStaticText label;    // the name in the names' font, or the picture in the row's
        bool picture = false; // a control's picture, drawn as text
        qreal width = 0;      // the box's width
        qreal extra = 0;      // what it adds to the width of the character laid out in its place
    };
    const Cell &cell(const Box &box, QStringView laidOut) const;
    // What takes a tab laid out from `left` to `right` (from the row's start) to the next stop.
    qreal tabExtra(qreal left, qreal right) const;
    // Takes the marks of a run past MaxStackedMarks out of `shown`, the row's text as laid out,
    // and keeps where they were in the row's gaps.
    static void leaveOutStackedMarks(Row &row, QString &shown);
    // The first column from `from` on where a row laid out as `shown` can be cut for
    // layoutShown(), or its length.
    static qsizetype shownEnd(const QString &shown, qsizetype from);

    const LogRows &m_rows;
    const QWidget &m_widget;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    int m_indent = 0;
    qreal m_tabWidth = TabColumns;
    mutable bool m_controlsProbed = false;
    mutable bool m_drawControlNames = false;
    mutable QFont m_controlNameFont;
    mutable QHash<char32_t, Cell> m_cells;
};

} // namespace pelorin
