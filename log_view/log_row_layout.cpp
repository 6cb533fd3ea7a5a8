#include "log_view/log_row_layout.h"

#include "log_view/log_rows.h"

#include <QGlyphRun>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

using ShownCharacters::Kind;

QColor LogRowLayout::mix(const QColor &a, const QColor &b, int weightOfB)
{
    const int n = 1 + weightOfB;
    return QColor((a.red() + weightOfB * b.red()) / n, (a.green() + weightOfB * b.green()) / n,
                  (a.blue() + weightOfB * b.blue()) / n);
}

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
    m_tabWidth = TabColumns * std::max<qreal>(1, QFontMetricsF(m_widget.font()).averageCharWidth());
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
        c.label.prepare(QTransform(), m_controlNameFont);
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

qreal LogRowLayout::tabExtra(qreal left, qreal right) const
{
    // A tab that starts on a stop reaches to the next one, as in a terminal. In 64ths of a pixel,
    // as the layout keeps letter spacing; the next tab makes up for the rounding.
    const qreal stop = (std::floor(left / m_tabWidth + 1e-6) + 1) * m_tabWidth;
    return std::round((stop - right) * 64) / 64;
}

LogRowLayout::Row LogRowLayout::layoutRow(qsizetype row, int scrollX, int viewportWidth) const
{
    const qsizetype length = m_rows.rowLength(row);
    if (length <= ExactLineLength)
        return layoutSlice(row, 0, length, LeftMargin + m_indent - scrollX);
    // Only the slice that shows: it starts where the offset falls at the average width and is
    // long enough to fill the viewport even if every character were one pixel wide.
    qsizetype start = std::clamp<qsizetype>((scrollX - m_indent) / m_charWidth, 0, length);
    if (start > 0 && start < length && m_rows.rowChar(row, start).isLowSurrogate()
        && m_rows.rowChar(row, start - 1).isHighSurrogate())
        --start;
    const qsizetype end = std::min(length, start + viewportWidth + 2 * qsizetype(m_charWidth) + 16);
    return layoutSlice(row, start, end,
                       LeftMargin + m_indent + qreal(start) * m_charWidth - scrollX);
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
    // The dropped-characters row is the program's own text.
    for (qsizetype i = 0; i < raw.size() && !header; ++i) {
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
    QString shown = ShownCharacters::displayText(raw, before);
    if (!r.boxes.empty())
        probeControlPictures();
    // A control's picture is drawn in a cell of its own too, laid out as a placeholder: it parts
    // the row like every box, and the layout has no characters from a font of symbols.
    for (const Box &box : r.boxes) {
        if (box.kind == Kind::Picture)
            shown[box.column] = QChar(ShownCharacters::Placeholder);
    }
    if (!header)
        leaveOutStackedMarks(r, shown);
    for (qsizetype i = 0; i < shown.size() && !r.rightToLeft; ++i) {
        char32_t c = shown.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
        const QChar::Direction d = QChar::direction(c);
        r.rightToLeft = d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN;
    }
    r.layout = std::make_unique<QTextLayout>(shown, m_widget.font());
    // Kept: without it the layout throws its glyphs away at endLayout(), and drawing the row and
    // every position asked of it shape the whole row again.
    r.layout->setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    r.layout->setTextOption(option);
    if (header) {
        QTextCharFormat dim;
        dim.setForeground(mix(m_widget.palette().color(QPalette::Text),
                              m_widget.palette().color(QPalette::Base), 1));
        r.layout->setFormats({{0, int(raw.size()), dim}});
    }
    r.layout->beginLayout();
    QTextLine line = r.layout->createLine();
    line.setLineWidth(1e6);
    r.layout->endLayout();

    // In column order, as a tab's width depends on everything left of it. A slice's start is
    // taken to be where the average width puts it, as layoutRow() places it.
    const qreal origin = qreal(from) * m_charWidth;
    // Every tab's placeholder is the same glyph in the same font: its advance is asked once.
    // Asking the layout for a position costs as much as the row up to it.
    qreal tabAdvance = -1;
    for (Box &box : r.boxes) {
        if (box.kind == Kind::Tab) {
            const qreal at = line.cursorToX(r.toLayout(box.column));
            if (tabAdvance < 0)
                tabAdvance = line.cursorToX(r.toLayout(box.column + 1)) - at;
            const qreal left = origin + at + r.extra;
            box.extra = tabExtra(left, left + tabAdvance);
        } else {
            box.extra = cell(
                            box,
                            QStringView(r.layout->text()).sliced(r.toLayout(box.column), box.units))
                            .extra;
        }
        box.before = r.extra;
        r.extra += box.extra;
    }
    return r;
}

qreal LogRowLayout::Row::cursorToX(qsizetype column) const
{
    const auto next = std::partition_point(boxes.begin(), boxes.end(),
                                           [&](const Box &b) { return b.column < column; });
    const qreal added = next == boxes.end() ? extra : next->before;
    return layout->lineAt(0).cursorToX(toLayout(column)) + added;
}

qsizetype LogRowLayout::Row::xToCursor(qreal at) const
{
    // The boxes are in order from left to right: find the first that ends right of `at`, then
    // `at` is in it or in the text just before it.
    const auto next = std::partition_point(boxes.begin(), boxes.end(), [&](const Box &b) {
        return cursorToX(b.column + b.units) <= at;
    });
    qsizetype first = 0;
    qsizetype last = text.size();
    qreal added = extra;
    if (next != boxes.end()) {
        const Box &box = *next;
        const qreal left = cursorToX(box.column);
        if (at >= left) {
            const qreal right = cursorToX(box.column + box.units);
            return at < (left + right) / 2 ? box.column : box.column + box.units;
        }
        last = box.column;
        added = box.before;
    }
    if (next != boxes.begin())
        first = (next - 1)->column + (next - 1)->units;
    if (rightToLeft) {
        const int position = layout->lineAt(0).xToCursor(at - added,
                                                         QTextLine::CursorBetweenCharacters);
        return std::clamp<qsizetype>(toColumn(position), first, last);
    }
    // Left to right, the caret positions only grow from first to last; a column inside a cluster
    // has the position of the cluster's end. Not QTextLine::xToCursor(): where marks follow a
    // letter, it can answer a column clusters away, even the row's end.
    qsizetype lo = first;
    qsizetype hi = last;
    if (at <= cursorToX(first))
        return first;
    if (at >= cursorToX(last))
        return last;
    // The first column whose caret is at or right of `at`.
    while (lo + 1 < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (cursorToX(mid) >= at ? hi : lo) = mid;
    }
    const qreal right = cursorToX(hi);
    const qreal left = cursorToX(hi - 1);
    if (at - left < right - at)
        return hi - 1;
    // The last column with that position: the end of the cluster, not a column inside it.
    lo = hi;
    hi = last + 1;
    while (lo + 1 < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (cursorToX(mid) <= right ? lo : hi) = mid;
    }
    return lo;
}

qreal LogRowLayout::Row::width() const { return layout->lineAt(0).naturalTextWidth() + extra; }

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

} // namespace pelorin
