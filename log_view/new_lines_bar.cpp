#include "log_view/new_lines_bar.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>

#include <algorithm>

namespace pelorin {

NewLinesBar::NewLinesBar(QAbstractScrollArea *area)
    : QLabel(area)
    , m_viewport(area->viewport())
{
    setObjectName(QStringLiteral("newLinesBar"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFrameShape(QFrame::StyledPanel);
    setMargin(2);
    setAccessibleDescription(tr("Goes to the newest entry"));
    hide();
    m_viewport->installEventFilter(this);
}

QString NewLinesBar::textFor(qsizetype count)
{
    if (count == 1)
        return tr("1 new line below — Ctrl+End");
    return tr("%1 new lines below — Ctrl+End").arg(count);
}

void NewLinesBar::setCount(qsizetype count)
{
    count = std::max<qsizetype>(count, 0);
    if (count == m_count)
        return;
    m_count = count;
    if (count == 0) {
        hide();
        return;
    }
    const QString text = textFor(count);
    setText(text);
    setAccessibleName(text);
    place();
    if (isHidden()) {
        show();
        raise();
    }
}

void NewLinesBar::place()
{
    const QRect area = m_viewport->geometry();
    const QSize size = sizeHint().boundedTo(area.size());
    setGeometry(
        QRect(QPoint(area.right() - size.width() + 1, area.bottom() - size.height() + 1), size));
}

bool NewLinesBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && m_count > 0) {
        place();
    }
    return QLabel::eventFilter(watched, event);
}

void NewLinesBar::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_count > 0)
        place();
}

void NewLinesBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

void NewLinesBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The press did the work; the release is ours too, not the log's below.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mouseReleaseEvent(event);
}

} // namespace pelorin
