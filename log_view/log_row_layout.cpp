#include "log_view/log_row_layout.h"

#include "log_view/log_row_painter.h"
#include "log_view/log_rows.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

using ShownCharacters::Kind;

LogRowLayout::LogRowLayout(const LogRows &rows, const QWidget &widget)
    : m_rows(rows)
    , m_widget(widget)
    , m_cells(widget)
{
    updateMetrics();
}

const QString &LogRowLayout::inkSample()
{
    // The letters of each script that reach highest and lowest: capitals with accents, stacked
    // ones among them (Vietnamese, Greek with dialytika, Cyrillic with breve and macron), and the
    // descenders and marks below, small and capital; and the underscore.
    static const QString sample = QString::fromUtf16(u"_gjpqyÿỵÅÉǺẾỖẪÇĄŢȘȚĻŅǪḀęį"
                                                     u"ΪΫἎᾎΐΰψζξϒ"
                                                     u"ЙЁЇӢӮЩЦДўуҙӳ");
    return sample;
}

void LogRowLayout::updateMetrics()
{
    // The sample's letters that the widget's font has, at the size the widget is drawn at:
    // hinted at another, an outline's extremes land elsewhere.
    const qreal scale = m_widget.devicePixelRatioF();
    QRawFont font = QRawFont::fromFont(m_widget.font());
    font.setPixelSize(font.pixelSize() * scale);
    qreal top = 0;
    qreal bottom = 0;
    const QString &sample = inkSample();
    for (const QChar c : sample) {
        if (!font.supportsCharacter(c))
            continue;
        for (const quint32 glyph : font.glyphIndexesForString(QString(c))) {
            const QRectF ink = font.boundingRect(glyph);
            top = std::min(top, ink.top() / scale);
            bottom = std::max(bottom, ink.bottom() / scale);
        }
    }
    setInk(top, bottom);
    m_inkMeasured = false;
    const QFontMetrics metrics(m_widget.font());
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_tabWidth = TabColumns * std::max<qreal>(1, QFontMetricsF(m_widget.font()).averageCharWidth());
    m_cells.updateMetrics();
}

bool LogRowLayout::measureInk()
{
    if (m_inkMeasured)
        return false;
    m_inkMeasured = true;
    // Laid out as a row is, fallback fonts and all: the ink of every glyph, from the baseline.
    QTextLayout sample(inkSample(), m_widget.font());
    sample.beginLayout();
    sample.createLine();
    sample.endLayout();
    const qreal scale = m_widget.devicePixelRatioF();
    qreal top = 0;
    qreal bottom = 0;
    for (const QGlyphRun &run : sample.glyphRuns()) {
        QRawFont font = run.rawFont();
        font.setPixelSize(font.pixelSize() * scale);
        for (const quint32 glyph : run.glyphIndexes()) {
            const QRectF ink = font.boundingRect(glyph);
            top = std::min(top, ink.top() / scale);
            bottom = std::max(bottom, ink.bottom() / scale);
        }
    }
    const int height = m_lineHeight;
    const int baseline = m_baseline;
    setInk(top, bottom);
    if (height == m_lineHeight && baseline == m_baseline)
        return false;
    m_cells.updateMetrics();
    return true;
}

void LogRowLayout::setInk(qreal top, qreal bottom)
{
    const QFontMetrics metrics(m_widget.font());
    m_baseline = std::max(metrics.ascent(), int(std::ceil(-top)));
    m_lineHeight = std::max({1, metrics.lineSpacing(),
                             m_baseline + std::max(metrics.descent(), int(std::ceil(bottom)))});
}

qreal LogRowLayout::tabExtra(qreal left, qreal right) const
{
    // A tab that starts on a stop reaches to the next one, as in a terminal. In 64ths of a pixel,
    // as the layout keeps letter spacing; the next tab makes up for the rounding.
    const qreal stop = (std::floor(left / m_tabWidth + 1e-6) + 1) * m_tabWidth;
    return std::round((stop - right) * 64) / 64;
}

LogRow LogRowLayout::layoutRow(qsizetype row, int scrollX, int viewportWidth) const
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

LogRow LogRowLayout::layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const
{
    LogRow r;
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
        LogRow::Box box;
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
        m_cells.probeControlPictures();
    // A control's picture is drawn in a cell of its own too, laid out as a placeholder: it parts
    // the row like every box, and the layout has no characters from a font of symbols.
    for (const LogRow::Box &box : r.boxes) {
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
        dim.setForeground(LogRowPainter::mix(m_widget.palette().color(QPalette::Text),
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
    for (LogRow::Box &box : r.boxes) {
        if (box.kind == Kind::Tab) {
            const qreal at = line.cursorToX(r.toLayout(box.column));
            if (tabAdvance < 0)
                tabAdvance = line.cursorToX(r.toLayout(box.column + 1)) - at;
            const qreal left = origin + at + r.extra;
            box.extra = tabExtra(left, left + tabAdvance);
        } else {
            box.extra =
                m_cells
                    .cell(box,
                          QStringView(r.layout->text()).sliced(r.toLayout(box.column), box.units))
                    .extra;
        }
        box.before = r.extra;
        r.extra += box.extra;
    }
    return r;
}

void LogRowLayout::leaveOutStackedMarks(LogRow &row, QString &shown)
{
    int run = 0;
    for (qsizetype i = 0; i < shown.size();) {
        char32_t c = shown.at(i).unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
            units = 2;
        }
        // A box's placeholder or picture is no mark, so no gap holds a box.
        run = QChar::isMark(c) ? run + 1 : 0;
        if (run > MaxStackedMarks) {
            if (!row.gaps.empty() && row.gaps.back().column + row.gaps.back().units == i) {
                row.gaps.back().units += units;
            } else {
                const qsizetype before = row.gaps.empty()
                                             ? 0
                                             : row.gaps.back().before + row.gaps.back().units;
                row.gaps.push_back({i, units, before});
            }
        }
        i += units;
    }
    if (row.gaps.empty())
        return;
    QString kept;
    kept.reserve(shown.size() - row.gaps.back().before - row.gaps.back().units);
    qsizetype at = 0;
    for (const LogRow::Gap &g : row.gaps) {
        kept += QStringView(shown).sliced(at, g.column - at);
        at = g.column + g.units;
    }
    kept += QStringView(shown).sliced(at);
    shown = kept;
}

namespace {

// Whether a cluster can start with c (the code point at a cut) after `before`: not a mark, a
// joiner, a Hangul vowel or final, an emoji modifier, a tag or a regional indicator, nor anything
// after a zero-width joiner. Where not sure, no: a cut is only ever moved further right.
bool startsCluster(char32_t c, char32_t before)
{
    return !(QChar::isMark(c) || c == 0x200c || c == 0x200d || before == 0x200d
             || (c >= 0x1160 && c <= 0x11ff) || (c >= 0xd7b0 && c <= 0xd7ff)
             || (c >= 0x1f3fb && c <= 0x1f3ff) || (c >= 0xe0000 && c <= 0xe0fff)
             || (c >= 0x1f1e6 && c <= 0x1f1ff) || (before >= 0x1f1e6 && before <= 0x1f1ff)
             || (before >= 0x1100 && before <= 0x115f) || (before >= 0xa960 && before <= 0xa97f));
}

} // namespace

// A cut leaves the columns before it laid out as in the whole row when it starts a cluster and
// the last character before it that is strong or an Arabic number is left to right (or there is
// none): then everything before it resolves to the row's own level, left to right, whatever
// follows, and no reversed run reaches across the cut. A European number takes the direction of
// the strong character before it. Kerning and ligatures with what follows the cut move only
// what is at the cut, past the viewport's edge. `shown` is the text as laid out, where boxes
// are strongly left to right.
qsizetype LogRowLayout::shownEnd(const QString &shown, qsizetype from)
{
    bool leftToRight = true;
    char32_t before = 0;
    for (qsizetype i = 0; i < shown.size();) {
        char32_t c = shown.at(i).unicode();
        const int units = QChar::isHighSurrogate(c) && i + 1 < shown.size()
                                  && shown.at(i + 1).isLowSurrogate()
                              ? 2
                              : 1;
        if (units == 2)
            c = QChar::surrogateToUcs4(shown.at(i), shown.at(i + 1));
        if (i >= from && leftToRight && !QChar::isSurrogate(c) && startsCluster(c, before))
            return i;
        switch (QChar::direction(c)) {
        case QChar::DirL: leftToRight = true; break;
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN: leftToRight = false; break;
        default: break;
        }
        before = c;
        i += units;
    }
    return shown.size();
}

LogRow LogRowLayout::layoutShown(qsizetype row, int scrollX, int viewportWidth) const
{
    const qsizetype length = m_rows.rowLength(row);
    if (length > ExactLineLength || m_rows.lineOfRow(row) == LogRows::HeaderLine)
        return layoutRow(row, scrollX, viewportWidth);
    const qreal x = shownX(scrollX);
    // Up to a few characters past the right edge, so that no kerning or ligature at the cut can
    // reach what shows.
    const qreal needed = viewportWidth - x + 4 * m_charWidth;
    const QString shown = displayText(m_rows.rowText(row, 0, length));
    // As many characters as fill that at the average width, not counting marks, which take no
    // room of their own.
    const qsizetype wanted = qsizetype(needed / m_charWidth) + 16;
    qsizetype end = 0;
    for (qsizetype spacing = 0; end < length && spacing < wanted; ++end)
        spacing += !shown.at(end).isMark() && !shown.at(end).isLowSurrogate();
    while (end < length) {
        const qsizetype cut = shownEnd(shown, end);
        if (cut >= length)
            break;
        LogRow r = layoutSlice(row, 0, cut, x);
        const qreal width = r.width();
        if (width >= needed)
            return r;
        // Narrower characters than the average: as many more as their width says, and more.
        end = width <= 0 ? 2 * cut
                         : std::max(cut + 16, qsizetype(qreal(cut) * needed / width * 1.2) + 16);
    }
    return layoutSlice(row, 0, length, x);
}

bool LogRowLayout::reaches(const LogRow &shown, int scrollX, int viewportWidth) const
{
    if (shown.from != 0 || shown.length > ExactLineLength)
        return false;
    return shown.to == shown.length
           || shown.width() >= viewportWidth - shownX(scrollX) + 4 * m_charWidth;
}

} // namespace pelorin
