#pragma once

#include <QLabel>

class QAbstractScrollArea;

namespace pelorin {

// The bar at the foot of a scroll area that says how many new lines are below what shows,
// "12 new lines below — Ctrl+End", and whether Follow is paused, "Follow paused — Ctrl+End to
// resume". It shows only while there is something to say, in a strip of its own under the
// viewport, as wide as it: the area gives it that room (room()) by its viewport margins, so that
// it never covers a row. It takes no focus and never scrolls anything itself: a click only asks
// for the end. Screen readers read its text as its accessible name.
class NewLinesBar final : public QLabel
{
    Q_OBJECT

public:
    explicit NewLinesBar(QAbstractScrollArea *area);

    qsizetype count() const { return m_count; }
    bool saysPaused() const { return m_paused; }
    // Shows the count and whether Follow is paused, or hides the bar when there is neither.
    void setState(qsizetype count, bool paused);
    // The height the bar needs under the viewport: 0 while it is hidden.
    int room() const;

    static QString textFor(qsizetype count, bool paused = false);
    // Under the viewport, as wide as it, in the room the area leaves there.
    void place();

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The area's viewport, kept from the start: while the area is being destroyed its events
    // still come here, and the area is then no longer one to ask.
    QWidget *m_viewport;
    qsizetype m_count = 0;
    bool m_paused = false;
};

} // namespace pelorin
