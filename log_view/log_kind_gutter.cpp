#include "log_view/log_kind_gutter.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelorin {

LogKindGutter::LogKindGutter(const QWidget &widget)
    : m_widget(widget)
{
    updateMetrics();
}

void LogKindGutter::updateMetrics()
{
    const QFontMetricsF metrics(m_widget.font());
    m_capHeight = std::max(3.0, metrics.capHeight());
    // As tall as a capital letter: small enough for a row, large enough for its shape to show.
    m_size = std::max(5.0, std::round(m_capHeight));
    const int margin = std::max(2, int(std::round(metrics.averageCharWidth() / 2)));
    m_width = int(std::ceil(m_size)) + 2 * margin;
}

QColor LogKindGutter::color(EntryKind kind) const
{
    const QPalette &palette = m_widget.palette();
    // Darker shades on a light background, lighter ones on a dark one: each as legible as text.
    const bool dark = palette.color(QPalette::Base).lightnessF() < 0.5;
    switch (kind) {
    case EntryKind::Status: {
        const QColor text = palette.color(QPalette::Text);
        const QColor base = palette.color(QPalette::Base);
        return QColor::fromRgbF(float(text.redF() * 0.6 + base.redF() * 0.4),
                                float(text.greenF() * 0.6 + base.greenF() * 0.4),
                                float(text.blueF() * 0.6 + base.blueF() * 0.4));
    }
    case EntryKind::Error: return dark ? QColor(0xff, 0x6e, 0x6e) : QColor(0xc0, 0x1c, 0x28);
    case EntryKind::Sent: return dark ? QColor(0x6c, 0xb4, 0xff) : QColor(0x15, 0x57, 0xb0);
    case EntryKind::Received: return dark ? QColor(0x7c, 0xd3, 0x84) : QColor(0x1b, 0x7a, 0x32);
    }
    return palette.color(QPalette::Text);
}

void LogKindGutter::draw(QPainter *painter,
                         EntryKind kind,
                         Part part,
                         qreal x,
                         qreal top,
                         int height,
                         int baseline) const
{
    // On the device's pixels, so that a mark looks the same on every row and wherever the
    // gutter is.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const auto snap = [scale](qreal v) {
        return std::round(v * scale) / scale;
    };
    const qreal cx = snap(x + m_width / 2.0);
    // At the middle of a capital letter of the row's text.
    const qreal cy = snap(top + baseline - m_capHeight / 2);
    painter->save();
    // A line down the row, joining the rows of the entry to the mark on its first: a whole
    // device pixel wide at least, not smoothed into a paler one.
    const qreal lineWidth = std::max(1.0, std::round(m_size / 6));
    const qreal lineLeft = snap(cx - lineWidth / 2);
    switch (part) {
    case Part::First: drawMark(painter, kind, cx, cy, true); break;
    case Part::Continued:
        painter->fillRect(QRectF(lineLeft, top, lineWidth, height), color(kind));
        break;
    case Part::ContinuedAtTop: {
        drawMark(painter, kind, cx, cy, false);
        const qreal below = std::min(top + height, cy + m_size / 2 + 1);
        painter->fillRect(QRectF(lineLeft, below, lineWidth, top + height - below), color(kind));
        break;
    }
    }
    painter->restore();
}

void LogKindGutter::drawMark(
    QPainter *painter, EntryKind kind, qreal cx, qreal cy, bool filled) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor c = color(kind);
    const qreal s = m_size;
    const qreal h = s / 2;
    const qreal pen = std::max(1.0, s / 6);
    if (filled) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c);
    } else {
        painter->setPen(QPen(c, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
    }
    switch (kind) {
    case EntryKind::Status: {
        const qreal r = filled ? s * 0.4 : s * 0.4 - pen / 2;
        painter->drawEllipse(QPointF(cx, cy), r, r);
        return;
    }
    case EntryKind::Error: {
        // "!": a bar and a dot below it, too thin to outline: the same in either form.
        const qreal w = std::max(2.0, std::round(s * 0.3));
        const qreal dot = w;
        QPainterPath path;
        path.addRect(QRectF(cx - w / 2, cy - h, w, s - dot - std::max(1.0, s * 0.15)));
        path.addRect(QRectF(cx - w / 2, cy + h - dot, w, dot));
        painter->setPen(Qt::NoPen);
        painter->setBrush(c);
        painter->drawPath(path);
        return;
    }
    case EntryKind::Sent:
    case EntryKind::Received: {
        // An arrowhead pointing the way the data went: out (right) or in (left).
        const qreal inset = filled ? 0 : pen / 2;
        const qreal dir = kind == EntryKind::Sent ? 1 : -1;
        const QPointF points[3] = {
            QPointF(cx - dir * (h - inset), cy - h + inset),
            QPointF(cx + dir * (h - inset), cy),
            QPointF(cx - dir * (h - inset), cy + h - inset),
        };
        painter->drawPolygon(points, 3);
        return;
    }
    }
}

} // namespace pelorin
