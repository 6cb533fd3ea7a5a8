#include "main_window/log_row_layout.h"

#include "main_window/log_rows.h"

#include <QGlyphRun>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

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
    // A control drawn as its name has no picture to show: it parts the row as well.
    for (Box &box : r.boxes) {
        box.parts = box.kind != Kind::Picture || m_drawControlNames;
        if (box.kind == Kind::Picture && m_drawControlNames)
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
    for (qsizetype i = 0; i < qsizetype(r.boxes.size()); ++i) {
        Box &box = r.boxes[i];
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
        if (box.parts)
            r.parts.push_back(i);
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
    // The boxes that part the row are in order from left to right: find the first that ends
    // right of `at`, then `at` is in it or in the text just before it.
    const auto next = std::partition_point(parts.begin(), parts.end(), [&](qsizetype i) {
        return cursorToX(boxes[i].column + boxes[i].units) <= at;
    });
    qsizetype first = 0;
    qsizetype last = text.size();
    qreal added = extra;
    if (next != parts.end()) {
        const Box &box = boxes[*next];
        const qreal left = cursorToX(box.column);
        if (at >= left) {
            const qreal right = cursorToX(box.column + box.units);
            return at < (left + right) / 2 ? box.column : box.column + box.units;
        }
        last = box.column;
        added = box.before;
    }
    if (next != parts.begin())
        first = boxes[*(next - 1)].column + boxes[*(next - 1)].units;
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

LogRowLayout::Row LogRowLayout::drawnSlice(const Row &row, qsizetype from, qsizetype to) const
{
    Row r;
    r.from = row.from + from;
    r.to = row.from + to;
    r.length = row.length;
    // A slice starts at the start of the row or at a box, whose caret position is its left
    // edge; that of the row's start can be the right edge of right-to-left text.
    r.x = row.x + (from == 0 ? 0 : row.cursorToX(from));
    r.text = row.text.sliced(from, to - from);
    r.rightToLeft = row.rightToLeft;
    const int layoutFrom = row.toLayout(from);
    const QString shown = row.layout->text().sliced(layoutFrom, row.toLayout(to) - layoutFrom);
    // A slice starts at the row's start or at a box, never inside a gap.
    for (const Gap &g : row.gaps) {
        if (g.column >= from && g.column < to) {
            const qsizetype before = r.gaps.empty() ? 0
                                                    : r.gaps.back().before + r.gaps.back().units;
            r.gaps.push_back({g.column - from, g.units, before});
        }
    }

    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    QTextCharFormat dim;
    dim.setForeground(mix(text, base, 1));
    QList<QTextLayout::FormatRange> formats;
    // One range for each run of boxes with the same width.
    for (const Box &source : row.boxes) {
        if (source.column < from || source.column >= to)
            continue;
        Box box = source;
        box.column -= from;
        r.boxes.push_back(box);
        QTextCharFormat format = dim;
        // A tab's placeholder is only there to take its place.
        if (box.kind == Kind::Tab)
            format.setForeground(Qt::transparent);
        if (box.extra != 0) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(box.extra);
        }
        if (!formats.isEmpty()) {
            QTextLayout::FormatRange &last = formats.last();
            if (last.start + last.length == r.toLayout(box.column) && last.format == format) {
                last.length += box.units;
                continue;
            }
        }
        formats.append({r.toLayout(box.column), box.units, format});
    }
    r.layout = std::make_unique<QTextLayout>(shown, m_widget.font());
    r.layout->setCacheEnabled(true);
    r.layout->setTextOption(row.layout->textOption());
    r.layout->setFormats(formats);
    r.layout->beginLayout();
    QTextLine line = r.layout->createLine();
    line.setLineWidth(1e6);
    r.layout->endLayout();
    return r;
}

void LogRowLayout::draw(
    QPainter *painter, const Row &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    // The columns selFrom to selTo of r selected, as a range of its layout.
    const auto selection = [&](const Row &r, qsizetype a, qsizetype b) {
        QList<QTextLayout::FormatRange> selections;
        if (b > a) {
            QTextCharFormat selected;
            selected.setBackground(m_widget.palette().brush(QPalette::Highlight));
            selected.setForeground(m_widget.palette().brush(QPalette::HighlightedText));
            const int start = r.toLayout(a);
            selections.append({start, r.toLayout(b) - start, selected});
        }
        return selections;
    };
    if (row.boxes.empty()) {
        row.layout->draw(painter, QPointF(row.x, y), selection(row, selFrom, selTo));
        return;
    }
    // Only the columns inside the clip, from the start of the box that parts the row left of
    // them to the start of the one right of them: the text between two such boxes is laid out
    // the same whatever is around them.
    const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect()
                                               : QRectF(m_widget.rect());
    const qreal left = clip.left() - row.x;
    const qreal right = clip.right() - row.x;
    const auto first = std::partition_point(row.parts.begin(), row.parts.end(), [&](qsizetype i) {
        return row.cursorToX(row.boxes[i].column + row.boxes[i].units) <= left;
    });
    const auto end = std::partition_point(first, row.parts.end(), [&](qsizetype i) {
        return row.cursorToX(row.boxes[i].column) < right;
    });
    const qsizetype from = first == row.parts.begin() ? 0 : row.boxes[*(first - 1)].column;
    const qsizetype to = end == row.parts.end() ? row.text.size() : row.boxes[*end].column;
    const Row slice = drawnSlice(row, from, to);
    slice.layout->draw(
        painter, QPointF(slice.x, y),
        selection(slice, std::clamp(selFrom, from, to) - from, std::clamp(selTo, from, to) - from));
    drawBoxes(painter, slice, y, selFrom - from, selTo - from);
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
        const int at = row.toLayout(box.column);
        const qreal x0 = row.x + line.cursorToX(at);
        const qreal x1 = row.x + line.cursorToX(at + box.units);
        const QRectF area(x0, y, x1 - x0, m_lineHeight);
        const bool selected = box.column >= selFrom && box.column < selTo;
        painter->fillRect(
            area, m_widget.palette().brush(selected ? QPalette::Highlight : QPalette::Base));
        if (box.kind == Kind::Tab) {
            drawTabMark(painter, area, selected);
            continue;
        }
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
                          cell(box, QStringView(shown).sliced(at, box.units)).name);
    }
    painter->restore();
}

// A faint arrow across the gap, so that a tab does not read as spaces.
void LogRowLayout::drawTabMark(QPainter *painter, const QRectF &area, bool selected) const
{
    if (area.width() < 6)
        return;
    const QColor text = m_widget.palette().color(selected ? QPalette::HighlightedText
                                                          : QPalette::Text);
    const QColor back = m_widget.palette().color(selected ? QPalette::Highlight : QPalette::Base);
    painter->setPen(QPen(mix(text, back, 4), 1));
    const qreal y = std::floor(area.center().y()) + 0.5;
    const qreal left = area.left() + 2;
    const qreal right = area.right() - 2;
    const qreal head = std::min<qreal>(3, (right - left) / 2);
    painter->drawLine(QPointF(left, y), QPointF(right, y));
    painter->drawLine(QPointF(right - head, y - head), QPointF(right, y));
    painter->drawLine(QPointF(right - head, y + head), QPointF(right, y));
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

} // namespace pelorin
