/*
 * Measures and paints a column of arrival times. The width is worked out once per font in
 * updateMetrics() and kept, so it must be called again when the font changes.
 */
#include "log_view/log_time_gutter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTime>
#include <QWidget>

#include <algorithm>

namespace pelorin {

LogTimeGutter::LogTimeGutter(const QWidget &widget)
    : m_widget(widget)
{
    updateMetrics();
}

void LogTimeGutter::updateMetrics()
{
    const QFontMetrics metrics(m_widget.font());
    m_margin = std::max(1, metrics.averageCharWidth());
    // Each digit in every place: in a proportional font some are wider than zero.
    int widest = 0;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        QString time = QStringLiteral("00:00:00.000");
        time.replace(QLatin1Char('0'), QChar(digit));
        widest = std::max(widest, metrics.horizontalAdvance(time));
    }
    // A widest time of 90 pixels and a margin of 7 give 104.
    m_width = widest + 2 * m_margin;
}

QString LogTimeGutter::format(int msecs)
{
    // 3723004 gives 01:02:03.004; a value outside one day gives an empty string.
    return QTime::fromMSecsSinceStartOfDay(msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

void LogTimeGutter::draw(QPainter *painter, int msecs, qreal x, qreal baseline) const
{
    painter->save();
    painter->setPen(m_widget.palette().color(QPalette::PlaceholderText));
    painter->drawText(QPointF(x + m_margin, baseline), format(msecs));
    painter->restore();
}

} // namespace pelorin
