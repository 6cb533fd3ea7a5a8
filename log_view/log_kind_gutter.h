#pragma once

#include "log/entry_kind.h"

#include <QColor>

class QPainter;
class QWidget;

namespace pelorin {

// The narrow gutter at the left of the message log's rows that tells who each entry is from, so
// that a peer's data cannot pass for the program's own lines: on an entry's first row a mark whose
// shape says its kind (status "●", error "!", sent "▶", received "◀"), each in a colour of its own,
// and on the rows that continue it a thin line in that colour. The first row in sight of an entry
// that began above shows its mark outlined, so the kind never rests on the colour alone.
// It is drawn only; it is no part of the log's text.
class LogKindGutter final
{
public:
    // Which of an entry's rows a mark is drawn for.
    enum class Part : quint8 {
        First,          // the row the entry starts on
        Continued,      // a row that goes on with the entry above it
        ContinuedAtTop, // the same, on the view's top row: its first row is out of sight
    };

    explicit LogKindGutter(const QWidget &widget);

    // After the widget's font changed.
    void updateMetrics();
    // The mark and a margin either side, in pixels.
    int width() const { return m_width; }
    // The mark's size, in pixels.
    qreal markSize() const { return m_size; }

    // The colour of a kind's marks on the widget's palette.
    QColor color(EntryKind kind) const;
    // Draws the mark of a row of an entry of that kind in the gutter, with the gutter's left edge
    // at x, on the row from `top` that is `height` high and has its baseline at `baseline` below
    // its top.
    void draw(QPainter *painter,
              EntryKind kind,
              Part part,
              qreal x,
              qreal top,
              int height,
              int baseline) const;

private:
    void drawMark(QPainter *painter, EntryKind kind, qreal cx, qreal cy, bool filled) const;

    const QWidget &m_widget;
    qreal m_size = 5;
    qreal m_capHeight = 5;
    int m_width = 9;
};

} // namespace pelorin
