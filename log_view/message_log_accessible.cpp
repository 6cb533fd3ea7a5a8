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

    // The description tells the kind of the entry at the caret ("received entry", "status
    // entry", ...): a screen reader reads it with the log when the log takes the focus, and again
    // when it changes as the caret goes into an entry of another kind (the view's notifier tells
    // that), so that a peer's line that reads like a status line is heard as received.
    QString text(QAccessible::Text t) const override
    {
        QString own = QAccessibleWidget::text(t);
        if (t != QAccessible::Description)
            return own;
        const EntryRun run = entryAt(cursorPosition());
        if (run.number < 0)
            return own;
        const QString kind = QStringLiteral("%1 entry").arg(kindName(run.kind));
        return own.isEmpty() ? kind : own + QStringLiteral(". ") + kind;
    }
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
    // (Qt 6.4's AT-SPI bridge passes on only the text attributes it knows, so a screen reader
    // gets the ranges without the name; it hears the kind from the description.)
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const EntryRun run = entryAt(offset);
        *startOffset = toInt(run.from);
        *endOffset = toInt(run.to);
        if (run.number < 0)
            return {};
        return QStringLiteral("entry-kind:%1;").arg(kindName(run.kind));
    }

private:
    // An entry as the window reads it: its number (-1 for none: the empty line before an entry
    // that began the log, or an empty log) and kind, and the window offsets of its text with the
    // line break after it.
    struct EntryRun
    {
        qsizetype number = -1;
        EntryKind kind = EntryKind::Status;
        qsizetype from = 0;
        qsizetype to = 0;
    };

    // The entry at a window offset, in the lines the window reads: the log's text, or its dump
    // with Hex on, where an entry is its label row and its hex rows.
    EntryRun entryAt(qsizetype offset) const
    {
        const LogAccessibleWindow &window = logWindow();
        const MessageLog &log = *view()->log();
        const qsizetype n = count();
        EntryRun run;
        run.to = n;
        if (n == 0 || log.isEmpty())
            return run;
        const bool hex = view()->showsHex();
        const LogLines &lines = view()->rows().lines();
        const qsizetype position = std::clamp(window.begin()
                                                  + std::clamp<qsizetype>(offset, 0, n - 1),
                                              lines.beginPosition(), lines.endPosition() - 1);
        const qsizetype line = lines.lineOf(position);
        qsizetype first = line; // the entry's first line
        if (hex) {
            run.number = view()->rows().hexLines().entryOfLine(line);
            if (run.number >= 0)
                first = view()->rows().hexLines().entryLine(run.number);
        } else {
            const MessageLog::Entry entry = log.entryOfLine(line);
            run.number = entry.number;
            first = entry.line;
        }
        if (run.number < 0) {
            run.from = window.offsetOf(lines.lineStart(line));
            run.to = window.offsetOf(line + 1 < lines.endLine() ? lines.lineStart(line + 1)
                                                                : lines.endPosition());
            return run;
        }
        run.kind = log.entry(run.number).kind;
        const qsizetype from = first >= lines.firstLine() ? lines.lineStart(first)
                                                          : lines.beginPosition();
        qsizetype to = lines.endPosition();
        if (run.number + 1 < log.endEntry()) {
            const qsizetype next = hex ? view()->rows().hexLines().entryLine(run.number + 1)
                                       : log.entry(run.number + 1).line;
            to = next < lines.endLine() ? lines.lineStart(next) : lines.endPosition();
        }
        run.from = window.offsetOf(from);
        run.to = window.offsetOf(to);
        return run;
    }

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
