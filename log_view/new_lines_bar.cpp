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
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleDescription(tr("Goes to the newest entry"));
    hide();
    m_viewport->installEventFilter(this);
}

QString NewLinesBar::textFor(qsizetype count, bool paused)
{
    if (paused) {
        if (count == 0)
            return tr("Follow paused — Ctrl+End to resume");
        if (count == 1)
            return tr("Follow paused, 1 new line — Ctrl+End to resume");
        return tr("Follow paused, %1 new lines — Ctrl+End to resume").arg(count);
    }
    if (count == 1)
        return tr("1 new line below — Ctrl+End");
    return tr("%1 new lines below — Ctrl+End").arg(count);
}

void NewLinesBar::setState(qsizetype count, bool paused)
{
    count = std::max<qsizetype>(count, 0);
    if (count == m_count && paused == m_paused)
        return;
    m_count = count;
    m_paused = paused;
    if (count == 0 && !paused) {
        hide();
        return;
    }
    const QString text = textFor(count, paused);
    setText(text);
    setAccessibleName(text);
    place();
    if (isHidden()) {
        show();
        raise();
    }
}

int NewLinesBar::room() const { return isHidden() ? 0 : sizeHint().height(); }

void NewLinesBar::place()
{
    const QRect area = m_viewport->geometry();
    setGeometry(QRect(area.left(), area.bottom() + 1, area.width(), sizeHint().height()));
}

bool NewLinesBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        && !isHidden()) {
        place();
    }
    return QLabel::eventFilter(watched, event);
}

void NewLinesBar::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && !isHidden())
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
