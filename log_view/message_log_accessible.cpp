#include "log_view/message_log_accessible.h"

#include "log/message_log.h"
#include "log_view/message_log_view.h"
#include "text/int_clamp.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace pelorin {

namespace {

QString kindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Status: return QStringLiteral("status");
    case EntryKind::Error: return QStringLiteral("error");
    case EntryKind::Sent: return QStringLiteral("sent");
    case EntryKind::Received: return QStringLiteral("received");
    }
    return {};
}

// Reads the log to assistive technology through the text interface. Its text is the view's
// accessible window (LogAccessibleWindow): the newest lines, or those around the caret, as the
// view last told them; offsets count from the window's start. The accessible value is left
// empty: a reader gets at the text a range at a time through the text interface.
class MessageLogAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit MessageLogAccessible(MessageLogView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {}

    MessageLogView *view() const { return static_cast<MessageLogView *>(widget()); }
    const LogAccessibleWindow &logWindow() const { return view()->accessibleWindow(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        *startOffset = fromView(view()->selectionStart());
        *endOffset = fromView(view()->selectionEnd());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        view()->setSelection(toView(startOffset), toView(endOffset));
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            view()->setCursorPosition(view()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->setSelection(toView(startOffset), toView(endOffset));
    }

    // The children are the scroll bars' containers. The viewport the text is painted on is left
    // out: the view is its focus proxy, so it reported the focus as well as the log, and a screen
    // reader looking for the focus could land on that empty filler.
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> children = shownChildren();
        return index >= 0 && index < children.size() ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QList<QAccessibleInterface *> children = shownChildren();
        const auto found = std::find(children.begin(), children.end(), child);
        return found == children.end() ? -1 : int(found - children.begin());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *found = QAccessibleWidget::childAt(x, y);
        return found && found->object() == view()->viewport() ? nullptr : found;
    }

    int cursorPosition() const override { return fromView(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setCursorPosition(toView(position)); }

    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
    QString text(int startOffset, int endOffset) const override
    {
        // An end of -1 means the end of the text, as AT-SPI has it.
        return slice(startOffset, endOffset < 0 ? count() : endOffset);
    }
    int characterCount() const override { return toInt(count()); }

    QString textAtOffset(int offset,
                         QAccessible::TextBoundaryType boundaryType,
                         int *startOffset,
                         int *endOffset) const override
    {
        qsizetype from = 0;
        qsizetype to = 0;
        boundsAt(offset, boundaryType, &from, &to);
        *startOffset = toInt(from);
        *endOffset = toInt(to);
        return slice(from, to);
    }
    QString textBeforeOffset(int offset,
                             QAccessible::TextBoundaryType boundaryType,
                             int *startOffset,
                             int *endOffset) const override
    {
        qsizetype from = 0;
        qsizetype to = 0;
        boundsAt(offset, boundaryType, &from, &to);
        if (from == 0 || boundaryType == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(int(from - 1), boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset,
                            QAccessible::TextBoundaryType boundaryType,
                            int *startOffset,
                            int *endOffset) const override
    {
        qsizetype from = 0;
        qsizetype to = 0;
        boundsAt(offset, boundaryType, &from, &to);
        if (to >= count() || boundaryType == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(int(to), boundaryType, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const QRect caret = view()->cursorRect(toView(offset));
        const QRect next = view()->cursorRect(toView(offset + 1));
        int width = next.left() - caret.left();
        if (next.top() != caret.top() || width <= 0)
            width = view()->averageCharWidth();
        const QRect r(caret.left(), caret.top(), width, caret.height());
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        const qsizetype spot = view()->rows().spotAtOffset(view()->positionAt(local));
        if (spot < logWindow().begin() || spot > logWindow().end())
            return -1; // outside what assistive technology has been told
        return toInt(logWindow().offsetOf(spot));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        view()->scrollToPosition(toView(endIndex));
        view()->scrollToPosition(toView(startIndex));
    }
    // Who the text at the offset is from, over the whole of its entry (with the line break after
    // it): "entry-kind:status;", "error", "sent" or "received", so that a reader can tell the
    // program's own lines from a peer's data that reads like them. The text itself is the log's.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const LogAccessibleWindow &window = logWindow();
        const MessageLog &log = *view()->log();
        const qsizetype n = count();
        *startOffset = 0;
        *endOffset = toInt(n);
        if (n == 0 || log.isEmpty())
            return {};
        const qsizetype position = std::clamp(window.begin()
                                                  + std::clamp<qsizetype>(offset, 0, n - 1),
                                              log.beginPosition(), log.endPosition() - 1);
        const qsizetype line = log.lineOf(position);
        const MessageLog::Entry entry = log.entryOfLine(line);
        if (entry.number < 0) {
            // The empty line before an entry that began the log.
            *startOffset = toInt(window.offsetOf(log.lineStart(line)));
            *endOffset = toInt(window.offsetOf(line + 1 < log.endLine() ? log.lineStart(line + 1)
                                                                        : log.endPosition()));
            return {};
        }
        const qsizetype from = entry.line >= log.firstLine() ? log.lineStart(entry.line)
                                                             : log.beginPosition();
        const MessageLog::Entry next = log.entry(entry.number + 1);
        const qsizetype to = next.number < 0 ? log.endPosition() : log.lineStart(next.line);
        *startOffset = toInt(window.offsetOf(from));
        *endOffset = toInt(window.offsetOf(to));
        return QStringLiteral("entry-kind:%1;").arg(kindName(entry.kind));
    }

private:
    qsizetype count() const { return logWindow().text().size(); }
    QString slice(qsizetype from, qsizetype to) const
    {
        from = std::clamp<qsizetype>(from, 0, count());
        to = std::clamp<qsizetype>(to, from, count());
        return logWindow().text().mid(from, to - from);
    }
    qsizetype toView(qsizetype offset) const { return view()->textOffsetOf(offset); }
    int fromView(qsizetype textOffset) const { return toInt(view()->accessibleOffset(textOffset)); }
    // A spot of the log as a window offset.
    qsizetype offsetOfSpot(LogRows::Spot spot) const { return logWindow().offsetOf(spot); }

    void boundsAt(qsizetype offset,
                  QAccessible::TextBoundaryType type,
                  qsizetype *from,
                  qsizetype *to) const
    {
        const MessageLogView *v = view();
        const LogRows &rows = v->rows();
        const QString &text = logWindow().text();
        const qsizetype n = text.size();
        offset = std::clamp<qsizetype>(offset, 0, n);
        const LogRows::Spot spot = logWindow().begin() + offset;
        switch (type) {
        case QAccessible::CharBoundary:
            *from = offset;
            *to = std::min(offset + 1, n);
            if (*to < n && text.at(offset).isHighSurrogate() && text.at(*to).isLowSurrogate())
                ++*to;
            return;
        case QAccessible::WordBoundary: {
            LogRows::Spot a = 0;
            LogRows::Spot b = 0;
            v->textCursor().wordBounds(rows.clampSpot(spot), &a, &b);
            *from = offsetOfSpot(a);
            *to = offsetOfSpot(b);
            return;
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary: {
            // A line with its line break, as assistive technology expects.
            const qsizetype row = rows.rowOf(rows.clampSpot(spot));
            *from = offsetOfSpot(rows.rowStart(row));
            *to = row + 1 < rows.rowCount() ? offsetOfSpot(rows.rowStart(row + 1)) : n;
            return;
        }
        case QAccessible::NoBoundary:
            *from = 0;
            *to = n;
            return;
        }
        *from = *to = offset;
    }

    QList<QAccessibleInterface *> shownChildren() const
    {
        QList<QAccessibleInterface *> children;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface *c = QAccessibleWidget::child(i);
            if (c && c->object() != view()->viewport())
                children.append(c);
        }
        return children;
    }
};

} // namespace

QAccessibleInterface *newMessageLogAccessible(MessageLogView *view)
{
    return new MessageLogAccessible(view);
}

} // namespace pelorin
