#include "log_view/log_box_cells.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

using ShownCharacters::Kind;

LogBoxCells::LogBoxCells(const QWidget &widget)
    : m_widget(widget)
{
    updateMetrics();
}

void LogBoxCells::updateMetrics()
{
    m_controlsProbed = false;
    m_cells.clear();
    m_namesFont = m_widget.font();
    if (m_namesFont.pointSizeF() > 0)
        m_namesFont.setPointSizeF(m_namesFont.pointSizeF() * 0.85);
    else
        m_namesFont.setPixelSize(std::max(6, m_namesFont.pixelSize() * 85 / 100));
}

const LogBoxCells::Cell &LogBoxCells::cell(const LogRow::Box &box, QStringView laidOut) const
{
    auto found = m_cells.find(box.code);
    if (found != m_cells.end())
        return *found;
    Cell c;
    const QFontMetricsF names(m_namesFont);
    // Not QString::fromUcs4(), which would drop a BOM.
    QString code(QChar(QChar::requiresSurrogates(box.code) ? QChar::highSurrogate(box.code)
                                                           : char16_t(box.code)));
    if (QChar::requiresSurrogates(box.code))
        code += QChar(QChar::lowSurrogate(box.code));
    const QString name = ShownCharacters::boxName(code, 0);
    c.label.setTextFormat(Qt::PlainText);
    if (box.kind == Kind::Picture && !m_drawControlNames) {
        // The control's picture, in the row's font and as wide as it is there.
        const QString picture = ShownCharacters::displayText(code);
        c.picture = true;
        c.label.setText(picture);
        c.label.prepare(QTransform(), m_widget.font());
        c.width = QFontMetricsF(m_widget.font()).horizontalAdvance(picture);
    } else {
        c.label.setText(name);
        c.label.prepare(QTransform(), m_namesFont);
        // Controls all get the width of the widest C0 name, so that columns of them line up.
        const qreal least = box.kind == Kind::Byte ? names.horizontalAdvance(QStringLiteral("FF"))
                                                   : names.horizontalAdvance(QStringLiteral("NUL"));
        c.width = std::max(least, names.horizontalAdvance(name)) + 4;
    }
    const qreal advance = QFontMetricsF(m_widget.font()).horizontalAdvance(laidOut.toString());
    // In 64ths of a pixel, as the layout keeps letter spacing: the drawn boxes and the sums of
    // their extras must not drift apart along a row.
    c.extra = std::max<qreal>(0, std::ceil((c.width - advance) * 64) / 64);
    return *m_cells.insert(box.code, c);
}

void LogBoxCells::probeControlPictures() const
{
    if (m_controlsProbed)
        return;
    m_controlsProbed = true;
    QString pictures;
    for (char16_t c = 0; c < 0x20; ++c)
        pictures += QChar(0x2400 + c);
    pictures += QChar(0x2421);
    QTextLayout probe(pictures, m_widget.font());
    probe.beginLayout();
    probe.createLine();
    probe.endLayout();
    m_drawControlNames = false;
    for (const QGlyphRun &run : probe.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        m_drawControlNames = m_drawControlNames || glyphs.contains(0u);
    }
    // Cells of controls measured before now were measured with the pictures.
    m_cells.clear();
}

} // namespace pelorin
