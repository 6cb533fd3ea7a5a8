#include "log_view/log_row_painter.h"

#include "log_view/log_box_cells.h"
#include "log_view/log_row_layout.h"

#include <QGlyphRun>
#include <QPainter>
#include <QStaticText>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

using ShownCharacters::Kind;

LogRowPainter::LogRowPainter(const LogRowLayout &layout, const QWidget &widget)
    : m_layout(layout)
    , m_widget(widget)
{}

QColor LogRowPainter::mix(const QColor &a, const QColor &b, int weightOfB)
{
    const int n = 1 + weightOfB;
    return QColor((a.red() + weightOfB * b.red()) / n, (a.green() + weightOfB * b.green()) / n,
                  (a.blue() + weightOfB * b.blue()) / n);
}

LogRow LogRowPainter::drawnSlice(const LogRow &row, qsizetype from, qsizetype to) const
{
    LogRow r;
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
    for (const LogRow::Gap &g : row.gaps) {
        if (g.column >= from && g.column < to) {
            const qsizetype before = r.gaps.empty() ? 0
                                                    : r.gaps.back().before + r.gaps.back().units;
            r.gaps.push_back({g.column - from, g.units, before});
        }
    }

    QList<QTextLayout::FormatRange> formats;
    // One range for each run of boxes with the same width.
    for (const LogRow::Box &source : row.boxes) {
        if (source.column < from || source.column >= to)
            continue;
        LogRow::Box box = source;
        box.column -= from;
        r.boxes.push_back(box);
        QTextCharFormat format;
        // A placeholder is only there to take the box's place: the box is drawn over it.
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

void LogRowPainter::draw(
    QPainter *painter, const LogRow &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    if (row.boxes.empty()) {
        drawText(painter, row, y, selFrom, selTo);
        return;
    }
    // Only the columns inside the clip, from the start of the box that parts the row left of
    // them to the start of the one right of them: the text between two such boxes is laid out
    // the same whatever is around them.
    const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect()
                                               : QRectF(m_widget.rect());
    const qreal left = clip.left() - row.x;
    const qreal right = clip.right() - row.x;
    const auto first = std::partition_point(
        row.boxes.begin(), row.boxes.end(),
        [&](const LogRow::Box &b) { return row.cursorToX(b.column + b.units) <= left; });
    const auto end = std::partition_point(first, row.boxes.end(), [&](const LogRow::Box &b) {
        return row.cursorToX(b.column) < right;
    });
    const qsizetype from = first == row.boxes.begin() ? 0 : (first - 1)->column;
    const qsizetype to = end == row.boxes.end() ? row.text.size() : end->column;
    if (selTo > selFrom && selFrom < to && selTo > from) {
        // The selection's colours go by the layout's own ranges, which bidi text can reorder:
        // laid out again with the boxes at their widths.
        const LogRow slice = drawnSlice(row, from, to);
        drawText(painter, slice, y, std::clamp(selFrom, from, to) - from,
                 std::clamp(selTo, from, to) - from);
        drawBoxes(painter, slice, 0, slice.boxes.size(), y, selFrom - from, selTo - from, true);
        return;
    }
    // Nothing selected: the row's own glyphs, each run of text between two boxes moved right by
    // what the boxes before it add. A box parts the row, so the text between two boxes shows
    // between them whatever its direction.
    const auto boxFrom = std::partition_point(
        row.boxes.begin(), row.boxes.end(), [&](const LogRow::Box &b) { return b.column < from; });
    const auto boxTo = std::partition_point(boxFrom, row.boxes.end(),
                                            [&](const LogRow::Box &b) { return b.column < to; });
    painter->setPen(m_widget.palette().color(QPalette::Text));
    const qreal top = textTop(row, y);
    const auto glyphs = [&](qsizetype a, qsizetype b, qreal shift) {
        const int la = row.toLayout(a);
        const int lb = row.toLayout(b);
        if (lb <= la)
            return;
        for (const QGlyphRun &run : row.layout->glyphRuns(la, lb - la))
            painter->drawGlyphRun(QPointF(row.x + shift, top), run);
    };
    qsizetype after = from; // where the text after the last box drawn begins
    for (auto box = boxFrom; box != boxTo; ++box) {
        // A box's placeholder is not drawn: the box is drawn over its place.
        glyphs(after, box->column, box->before);
        after = box->column + box->units;
    }
    glyphs(after, to, boxTo == row.boxes.end() ? row.extra : boxTo->before);
    drawBoxes(painter, row, boxFrom - row.boxes.begin(), boxTo - row.boxes.begin(), y, 0, 0, false);
}

qreal LogRowPainter::textTop(const LogRow &row, qreal y) const
{
    return y + m_layout.baseline() - row.layout->lineAt(0).ascent();
}

void LogRowPainter::drawText(
    QPainter *painter, const LogRow &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    QList<QTextLayout::FormatRange> selections;
    if (selTo > selFrom) {
        const QBrush highlight = m_widget.palette().brush(QPalette::Highlight);
        QTextCharFormat selected;
        selected.setBackground(highlight);
        selected.setForeground(m_widget.palette().brush(QPalette::HighlightedText));
        const int start = row.toLayout(selFrom);
        const int length = row.toLayout(selTo) - start;
        selections.append({start, length, selected});
        // The layout fills the selection only as tall as its line: the row is taller. Each run's
        // rectangle is where its characters are, as the layout places the selection.
        for (const QGlyphRun &run : row.layout->glyphRuns(start, length)) {
            const QRectF area = run.boundingRect();
            painter->fillRect(QRectF(row.x + area.left(), y, area.width(), m_layout.lineHeight()),
                              highlight);
        }
    }
    row.layout->draw(painter, QPointF(row.x, textTop(row, y)), selections);
}

void LogRowPainter::drawBoxes(QPainter *painter,
                              const LogRow &row,
                              std::size_t first,
                              std::size_t last,
                              qreal y,
                              qsizetype selFrom,
                              qsizetype selTo,
                              bool atTheirWidths) const
{
    if (first >= last)
        return;
    const QTextLine line = row.layout->lineAt(0);
    const QColor text = m_widget.palette().color(QPalette::Text);
    const QColor base = m_widget.palette().color(QPalette::Base);
    const QColor dim = mix(text, base, 1);
    const QColor pill = mix(text, base, 6);
    const QString &shown = row.layout->text();
    painter->save();
    painter->setFont(m_layout.cells().namesFont());
    painter->setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = first; i < last; ++i) {
        const LogRow::Box &box = row.boxes[i];
        const int at = row.toLayout(box.column);
        // Laid out at the placeholder's width, the box is moved by what the boxes before it add
        // and widened by its own extra.
        const qreal shift = atTheirWidths ? 0 : box.before;
        const qreal x0 = row.x + line.cursorToX(at) + shift;
        const qreal x1 = row.x + line.cursorToX(at + box.units) + shift
                         + (atTheirWidths ? 0 : box.extra);
        const QRectF area(x0, y, x1 - x0, m_layout.lineHeight());
        const bool selected = box.column >= selFrom && box.column < selTo;
        painter->fillRect(
            area, m_widget.palette().brush(selected ? QPalette::Highlight : QPalette::Base));
        if (box.kind == Kind::Tab) {
            drawTabMark(painter, area, selected);
            continue;
        }
        const LogBoxCells::Cell &shape = m_layout.cells().cell(
            box, QStringView(shown).sliced(at, box.units));
        const QRectF inner = area.adjusted(0.5, 1, -0.5, -1);
        if (shape.picture) {
            // A control's picture is text, dimmed: no box around it.
        } else if (box.kind == Kind::Byte) {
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
        // Laid out once for each kind of box: a row of random bytes has dozens of boxes.
        const QFont &font = shape.picture ? m_widget.font() : m_layout.cells().namesFont();
        if (painter->font() != font)
            painter->setFont(font);
        const QStaticText &label = shape.label;
        const QSizeF size = label.size();
        painter->drawStaticText(
            QPointF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2),
            label);
    }
    painter->restore();
}

// A faint arrow across the gap, so that a tab does not read as spaces.
void LogRowPainter::drawTabMark(QPainter *painter, const QRectF &area, bool selected) const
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

} // namespace pelorin
