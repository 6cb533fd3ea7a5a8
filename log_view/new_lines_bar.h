#pragma once

#include <QLabel>

class QAbstractScrollArea;

namespace pelorin {

// The bar at the foot of a scroll area's viewport that says how many new lines are below what
// shows: "12 new lines below — Ctrl+End". It shows only while there are any, keeps itself in the
// viewport's bottom right corner, takes no focus and never scrolls anything itself: a click only
// asks for the end. Screen readers read its text as its accessible name.
class NewLinesBar final : public QLabel
{
    Q_OBJECT

public:
    explicit NewLinesBar(QAbstractScrollArea *area);

    qsizetype count() const { return m_count; }
    // Shows the count, or hides the bar at zero.
    void setCount(qsizetype count);

    static QString textFor(qsizetype count);

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();

    // The area's viewport, kept from the start: while the area is being destroyed its events
    // still come here, and the area is then no longer one to ask.
    QWidget *m_viewport;
    qsizetype m_count = 0;
};

} // namespace pelorin
