#include "log_row_layout.h"

#include "log_rows.h"

#include <QGlyphRun>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

constexpr const char *ControlNames[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

QLatin1String controlName(QChar c)
{
    return QLatin1String(c.unicode() == 0x7f ? "DEL" : ControlNames[c.unicode()]);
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
}

bool LogRowLayout::isShownAsPicture(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

QString LogRowLayout::displayText(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            *out++ = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            *out++ = QChar(0x2421);
        else
            *out++ = c;
    }
    return result;
}

LogRowLayout::Row LogRowLayout::layoutRow(qsizetype row, int scrollX, int viewportWidth) const
{
    const qsizetype length = m_rows.rowLength(row);
    if (length <= ExactLineLength)
        return layoutSlice(row, 0, length, LeftMargin - scrollX);
    // Only the slice that shows: it starts where the offset falls at the average width and is
    // long enough to fill the viewport even if every character were one pixel wide.
    qsizetype start = std::clamp<qsizetype>(scrollX / m_charWidth, 0, length);
    if (start > 0 && start < length && m_rows.rowChar(row, start).isLowSurrogate())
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
    if (std::any_of(raw.cbegin(), raw.cend(), [](QChar c) { return isShownAsPicture(c); }))
        probeControlPictures();
    r.layout = std::make_unique<QTextLayout>(displayText(raw), m_widget.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    r.layout->setTextOption(option);

    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    QTextCharFormat dim;
    dim.setForeground(QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                             (text.blue() + base.blue()) / 2));
    QTextCharFormat control = dim;
    if (m_drawControlNames) {
        control.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        control.setFontLetterSpacing(m_controlSpacing);
    }
    QList<QTextLayout::FormatRange> formats;
    if (m_rows.lineOfRow(row) == LogRows::HeaderLine) {
        formats.append({0, int(raw.size()), dim});
    } else {
        for (qsizetype i = 0; i < raw.size();) {
            if (!isShownAsPicture(raw.at(i))) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < raw.size() && isShownAsPicture(raw.at(j)))
                ++j;
            formats.append({int(i), int(j - i), control});
            i = j;
        }
    }
    r.layout->setFormats(formats);

    r.layout->beginLayout();
    QTextLine line = r.layout->createLine();
    line.setLineWidth(1e6);
    r.layout->endLayout();
    return r;
}

void LogRowLayout::drawControlNames(
    QPainter *painter, const Row &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    const QTextLine line = row.layout->lineAt(0);
    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    const QColor dim((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                     (text.blue() + base.blue()) / 2);
    const QColor pill((text.red() + 6 * base.red()) / 7, (text.green() + 6 * base.green()) / 7,
                      (text.blue() + 6 * base.blue()) / 7);
    painter->save();
    painter->setFont(m_controlNameFont);
    painter->setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < row.text.size(); ++i) {
        const QChar c = row.text.at(i);
        if (!isShownAsPicture(c))
            continue;
        const qreal x0 = row.x + line.cursorToX(int(i));
        const qreal x1 = row.x + line.cursorToX(int(i + 1));
        const QRectF cell(x0, y, x1 - x0, m_lineHeight);
        const bool selected = i >= selFrom && i < selTo;
        painter->fillRect(
            cell, m_widget.palette().brush(selected ? QPalette::Highlight : QPalette::Base));
        if (!selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pill);
            painter->drawRoundedRect(cell.adjusted(0.5, 1, -0.5, -1), 2, 2);
        }
        painter->setPen(selected ? m_widget.palette().color(QPalette::HighlightedText) : dim);
        painter->drawText(cell, Qt::AlignCenter, controlName(c));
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
    if (m_drawControlNames) {
        m_controlNameFont = m_widget.font();
        if (m_controlNameFont.pointSizeF() > 0)
            m_controlNameFont.setPointSizeF(m_controlNameFont.pointSizeF() * 0.85);
        else
            m_controlNameFont.setPixelSize(std::max(6, m_controlNameFont.pixelSize() * 85 / 100));
        const qreal cell = QFontMetricsF(m_controlNameFont).horizontalAdvance(QStringLiteral("NUL"))
                           + 4;
        const qreal box = QFontMetricsF(m_widget.font()).horizontalAdvance(QChar(0x2400));
        m_controlSpacing = std::max<qreal>(0, cell - box);
    }
}
