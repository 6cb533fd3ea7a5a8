#include "log_row_layout.h"

#include "log_rows.h"

#include <QGlyphRun>
#include <QPainter>
#include <QWidget>

#include <algorithm>

using ShownCharacters::Kind;

namespace {

QColor mix(const QColor &a, const QColor &b, int weightOfB)
{
    const int n = 1 + weightOfB;
    return QColor((a.red() + weightOfB * b.red()) / n, (a.green() + weightOfB * b.green()) / n,
                  (a.blue() + weightOfB * b.blue()) / n);
}

} // namespace

LogRowLayout::LogRowLayout(const LogRows &rows, const QWidget &widget)
    : m_rows(rows)
    , m_widget(widget)
{
    updateMetrics();
}

void LogRowLayout::updateMetrics()
{
    const QFontMetrics metrics(m_widget.font());
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_controlsProbed = false;
    m_cells.clear();
    m_controlNameFont = m_widget.font();
    if (m_controlNameFont.pointSizeF() > 0)
        m_controlNameFont.setPointSizeF(m_controlNameFont.pointSizeF() * 0.85);
    else
        m_controlNameFont.setPixelSize(std::max(6, m_controlNameFont.pixelSize() * 85 / 100));
}

const LogRowLayout::Cell &LogRowLayout::cell(const Box &box, QStringView laidOut) const
{
    auto found = m_cells.find(box.code);
    if (found != m_cells.end())
        return *found;
    Cell c;
    const QFontMetricsF names(m_controlNameFont);
    // Not QString::fromUcs4(), which would drop a BOM.
    QString code(QChar(QChar::requiresSurrogates(box.code) ? QChar::highSurrogate(box.code)
                                                           : char16_t(box.code)));
    if (QChar::requiresSurrogates(box.code))
        code += QChar(QChar::lowSurrogate(box.code));
    c.name = ShownCharacters::boxName(code, 0);
    const qreal advance = QFontMetricsF(m_widget.font()).horizontalAdvance(laidOut.toString());
    if (box.kind == Kind::Picture && !m_drawControlNames) {
        c.width = advance;
    } else {
        // Controls all get the width of the widest C0 name, so that columns of them line up.
        const qreal least = box.kind == Kind::Byte ? names.horizontalAdvance(QStringLiteral("FF"))
                                                   : names.horizontalAdvance(QStringLiteral("NUL"));
        c.width = std::max(least, names.horizontalAdvance(c.name)) + 4;
    }
    c.extra = std::max<qreal>(0, c.width - advance);
    return *m_cells.insert(box.code, c);
}

LogRowLayout::Row LogRowLayout::layoutRow(qsizetype row, int scrollX, int viewportWidth) const
{
    const qsizetype length = m_rows.rowLength(row);
    if (length <= ExactLineLength)
        return layoutSlice(row, 0, length, LeftMargin - scrollX);
    // Only the slice that shows: it starts where the offset falls at the average width and is
    // long enough to fill the viewport even if every character were one pixel wide.
    qsizetype start = std::clamp<qsizetype>(scrollX / m_charWidth, 0, length);
    if (start > 0 && start < length && m_rows.rowChar(row, start).isLowSurrogate()
        && m_rows.rowChar(row, start - 1).isHighSurrogate())
        --start;
    const qsizetype end = std::min(length, start + viewportWidth + 2 * qsizetype(m_charWidth) + 16);
    return layoutSlice(row, start, end, LeftMargin + qreal(start) * m_charWidth - scrollX);
}

LogRowLayout::Row
LogRowLayout::layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const
{
    Row r;
    r.length = m_rows.rowLength(row);
    r.from = from;
    r.to = to;
    r.x = x;
    r.text = m_rows.rowText(row, r.from, r.to);
    const QString &raw = r.text;
    const bool header = m_rows.lineOfRow(row) == LogRows::HeaderLine;
    const QChar before = from > 0 && !header ? m_rows.rowChar(row, from - 1) : QChar();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (!ShownCharacters::mayBeBox(raw.at(i)))
            continue;
        const Kind kind = ShownCharacters::kindAt(raw, i, before);
        if (kind == Kind::Plain || kind == Kind::PairTail)
            continue;
        Box box;
        box.column = i;
        box.kind = kind;
        box.code = raw.at(i).unicode();
        if (raw.at(i).isHighSurrogate()) {
            box.units = 2;
            box.code = QChar::surrogateToUcs4(raw.at(i), raw.at(i + 1));
        }
        r.boxes.push_back(box);
    }
    const QString shown = ShownCharacters::displayText(raw, before);
    if (!r.boxes.empty())
        probeControlPictures();
    r.layout = std::make_unique<QTextLayout>(shown, m_widget.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    r.layout->setTextOption(option);

    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    QTextCharFormat dim;
    dim.setForeground(mix(text, base, 1));
    QList<QTextLayout::FormatRange> formats;
    if (header) {
        formats.append({0, int(raw.size()), dim});
    } else {
        // One range for each run of boxes with the same width.
        for (const Box &box : r.boxes) {
            const qreal extra = cell(box, QStringView(shown).sliced(box.column, box.units)).extra;
            if (!formats.isEmpty()) {
                QTextLayout::FormatRange &last = formats.last();
                if (last.start + last.length == int(box.column)
                    && last.format.fontLetterSpacing() == extra) {
                    last.length += box.units;
                    continue;
                }
            }
            QTextCharFormat format = dim;
            if (extra > 0) {
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                format.setFontLetterSpacing(extra);
            }
            formats.append({int(box.column), box.units, format});
        }
    }
    r.layout->setFormats(formats);

    r.layout->beginLayout();
    QTextLine line = r.layout->createLine();
    line.setLineWidth(1e6);
    r.layout->endLayout();
    return r;
}

void LogRowLayout::drawBoxes(
    QPainter *painter, const Row &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    if (row.boxes.empty())
        return;
    const QTextLine line = row.layout->lineAt(0);
    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    const QColor dim = mix(text, base, 1);
    const QColor pill = mix(text, base, 6);
    const QString &shown = row.layout->text();
    painter->save();
    painter->setFont(m_controlNameFont);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Box &box : row.boxes) {
        if (box.kind == Kind::Picture && !m_drawControlNames)
            continue;
        const qreal x0 = row.x + line.cursorToX(int(box.column));
        const qreal x1 = row.x + line.cursorToX(int(box.column + box.units));
        const QRectF area(x0, y, x1 - x0, m_lineHeight);
        const bool selected = box.column >= selFrom && box.column < selTo;
        painter->fillRect(
            area, m_widget.palette().brush(selected ? QPalette::Highlight : QPalette::Base));
        const QRectF inner = area.adjusted(0.5, 1, -0.5, -1);
        if (box.kind == Kind::Byte) {
            // A byte that was not text: an outlined box, so that it does not read as a name.
            painter->setPen(selected ? m_widget.palette().color(QPalette::HighlightedText) : dim);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(inner.adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (!selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pill);
            painter->drawRoundedRect(inner, 2, 2);
        }
        painter->setPen(selected ? m_widget.palette().color(QPalette::HighlightedText) : dim);
        painter->drawText(area, Qt::AlignCenter,
                          cell(box, QStringView(shown).sliced(box.column, box.units)).name);
    }
    painter->restore();
}

void LogRowLayout::probeControlPictures() const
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
