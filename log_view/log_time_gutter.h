#pragma once

#include <QString>

class QPainter;
class QWidget;

namespace pelorin {

// The gutter that Times shows left of the message log's rows: the time each entry arrived, on
// its first row, in the widget's font and a muted colour. It is drawn only; it is no part of the
// log's text.
class LogTimeGutter final
{
public:
    explicit LogTimeGutter(const QWidget &widget);

    // After the widget's font changed.
    void updateMetrics();
    // The widest time and a margin either side, in pixels.
    int width() const { return m_width; }

    // Milliseconds since midnight as "hh:mm:ss.zzz".
    static QString format(int msecs);
    // Draws the time in the gutter of a row, on its baseline, with the gutter's left edge at x.
    void draw(QPainter *painter, int msecs, qreal x, qreal baseline) const;

private:
    const QWidget &m_widget;
    int m_margin = 1;
    int m_width = 1;
};

} // namespace pelorin
