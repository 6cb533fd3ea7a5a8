#pragma once

#include "log_view/log_row.h"

#include <QFont>
#include <QHash>
#include <QStaticText>

class QWidget;

namespace pelorin {

// How each character the message log shows as a box looks, in the font of the widget that shows
// it: how wide its box is, what that adds to the character laid out in its place, and its label
// (the character's name in the names' font, a little smaller than the row's, or a control's
// picture in the row's font). Measured once for each character, and again after the font changed.
//
// Without a font that has the control pictures they would all show as the same box, so then the
// controls' cells are widened and get their names as well; whether the fonts have them is found out
// when a row with a control character is first laid out, not at start-up: asking the fonts for the
// control pictures is slow.
class LogBoxCells final
{
public:
    struct Cell
    {
        QStaticText label;    // the name in the names' font, or the picture in the row's
        bool picture = false; // a control's picture, drawn as text
        qreal width = 0;      // the box's width
        qreal extra = 0;      // what it adds to the width of the character laid out in its place
    };

    explicit LogBoxCells(const QWidget &widget);

    // After the widget's font changed.
    void updateMetrics();
    const QFont &namesFont() const { return m_namesFont; }

    // Before the first box is measured: whether the fonts have the control pictures.
    void probeControlPictures() const;
    // The cell of the box, laid out as laidOut in the row.
    const Cell &cell(const LogRow::Box &box, QStringView laidOut) const;

private:
    const QWidget &m_widget;
    mutable bool m_controlsProbed = false;
    mutable bool m_drawControlNames = false;
    QFont m_namesFont;
    mutable QHash<char32_t, Cell> m_cells;
};

} // namespace pelorin
