#include "send_box/send_box_events.h"

#include "send_box/send_box.h"

#include <QAccessible>
#include <QHash>

#include <algorithm>

namespace pelorin {

namespace {

QAccessible::UpdateHandler s_next = nullptr;
bool s_installed = false;

// What assistive technology was last told a box holds, and whether that was a summary.
struct Told
{
    QString text;
    bool summary = false;
};

QHash<const QObject *, Told> &toldTexts()
{
    static QHash<const QObject *, Told> told;
    return told;
}

// What the box reads as once the change under way is done: the box switches to its summary
// before a large text goes in, and back once the text is short, after the line edit's events.
Told shownAfterChange(const SendBox *box)
{
    const bool summary = box->text().size() > SendBox::LargeText;
    return {summary ? box->summary() : box->text(), summary};
}

void handOn(QAccessibleEvent *event)
{
    if (s_next != nullptr) {
        s_next(event);
        return;
    }
    // Qt has no public way to reach the platform from a handler but to dispatch again with the
    // handler taken away. That runs the table bookkeeping of a TableModelChanged event twice;
    // the window's only table is the protocol list's, filled before any event can come.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// One update that turns `from` into `to`: the characters between their common start and end.
void tellUpdate(SendBox *box, const QString &from, const Told &to)
{
    qsizetype start = 0;
    const QString &text = to.text;
    const qsizetype shorter = std::min(from.size(), text.size());
    while (start < shorter && from.at(start) == text.at(start))
        ++start;
    qsizetype end = 0;
    while (end < shorter - start
           && from.at(from.size() - 1 - end) == text.at(text.size() - 1 - end))
        ++end;
    QAccessibleTextUpdateEvent update(box, int(start), from.mid(start, from.size() - start - end),
                                      text.mid(start, text.size() - start - end));
    // The summary has no caret of its own.
    update.setCursorPosition(to.summary ? 0 : box->cursorPosition());
    handOn(&update);
}

bool isTextEvent(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::ValueChanged: return true;
    default: return false;
    }
}

} // namespace

void filterSendBoxEvent(QAccessibleEvent *event)
{
    auto *box = qobject_cast<SendBox *>(event->object());
    if (box == nullptr || !isTextEvent(event->type())) {
        handOn(event);
        return;
    }
    QHash<const QObject *, Told> &told = toldTexts();
    if (!told.contains(box)) {
        QObject::connect(box, &QObject::destroyed,
                         [key = static_cast<const QObject *>(box)] { toldTexts().remove(key); });
    }
    Told &last = told[box];
    const Told now = shownAfterChange(box);
    if (!last.summary && !now.summary && !box->showsSummary()) {
        // The line edit tells of its own text: it is what the box reads as.
        handOn(event);
        last = now;
        return;
    }
    // A summary was told or is shown now: the line edit's event is held back.
    if (event->type() == QAccessible::TextInserted || event->type() == QAccessible::TextRemoved
        || event->type() == QAccessible::TextUpdated) {
        if (now.text != last.text)
            tellUpdate(box, last.text, now);
        last = now;
    }
}

void installSendBoxEventFilter()
{
    if (s_installed)
        return;
    s_installed = true;
    s_next = QAccessible::installUpdateHandler(filterSendBoxEvent);
}

} // namespace pelorin
