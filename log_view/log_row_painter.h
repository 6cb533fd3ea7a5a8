#pragma once

#include "log_view/log_row.h"

#include <QColor>

#include <cstddef>

class QPainter;
class QRectF;
class QWidget;

namespace pelorin {

class LogRowLayout;

// Draws the rows LogRowLayout lays out, in the palette of the widget that shows them: the text,
// the selection, the boxes with their labels and the tabs' marks.
class LogRowPainter final
{
public:
    LogRowPainter(const LogRowLayout &layout, const QWidget &widget);

    // Draws the row at y, the columns selFrom to selTo (of LogRow::text) selected. Of a row with
    // boxes, only what is inside the painter's clip.
    void
    draw(QPainter *painter, const LogRow &row, qreal y, qsizetype selFrom, qsizetype selTo) const;

    // The colour weightOfB parts of b to one of a.
    static QColor mix(const QColor &a, const QColor &b, int weightOfB);

private:
    // Where a row drawn at y is drawn from, for its baseline to be where the layout puts it.
    qreal textTop(const LogRow &row, qreal y) const;
    // The row's layout drawn at y, the columns selFrom to selTo (of LogRow::text) selected, the
    // selection as tall as the row.
    void drawText(
        QPainter *painter, const LogRow &row, qreal y, qsizetype selFrom, qsizetype selTo) const;
    // The columns from to `to` of a row laid out with the boxes at their widths, their
    // placeholders transparent.
    LogRow drawnSlice(const LogRow &row, qsizetype from, qsizetype to) const;
    // Writes the names into the boxes first to last (indexes into row.boxes) of the row drawn
    // at y, the columns selFrom to selTo selected; atTheirWidths when the row was laid out with
    // the boxes at their widths (drawnSlice), else they are placed by their extras.
    void drawBoxes(QPainter *painter,
                   const LogRow &row,
                   std::size_t first,
                   std::size_t last,
                   qreal y,
                   qsizetype selFrom,
                   qsizetype selTo,
                   bool atTheirWidths) const;
    void drawTabMark(QPainter *painter, const QRectF &area, bool selected) const;

    const LogRowLayout &m_layout;
    const QWidget &m_widget;
};

} // namespace pelorin
