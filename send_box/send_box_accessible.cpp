/*
 * Presents the send box to assistive technology as editable text, one object serving both the
 * widget and the text interface. It keeps no state of its own: each call asks the box again
 * whether the summary is showing, so reading, caret and selection calls follow the box as it
 * switches. In summary mode the calls that would move the caret or change the selection do
 * nothing. Offsets for the caret, a selection or a range of text are clamped, while
 * characterRect() answers one outside the text with an empty rectangle.
 */
#include "send_box/send_box_accessible.h"

#include "send_box/send_box.h"
#include "text/int_clamp.h"

#include <QAccessibleWidget>
#include <QFontMetrics>

#include <algorithm>

namespace pelorin {

namespace {

// Offsets are those of shown(): the text itself, or in summary mode the summary. The summary is
// for reading only: it has no caret and no selection, and editing it goes through the box.
class SendBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit SendBoxAccessible(SendBox *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {}

    // The unchecked cast holds because the constructor takes nothing but a SendBox.
    SendBox *box() const { return static_cast<SendBox *>(widget()); }

    QString shown() const { return box()->showsSummary() ? box()->summary() : box()->text(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class, so the cast has to adjust the pointer;
        // handing out `this` as a void pointer would address the wrong base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (box()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }

    // ---- selection

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Both offsets are already 0 here, so a wrong index or a missing selection reads as the
        // empty range 0 to 0.
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = box()->selectionStart();
        *endOffset = box()->selectionEnd();
    }

    int selectionCount() const override
    {
        return !box()->showsSummary() && box()->hasSelectedText() ? 1 : 0;
    }

    void addSelection(int startOffset, int endOffset) override
    {
        // The box has one selection at most, so adding one replaces it.
        setSelection(0, startOffset, endOffset);
    }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0 && !box()->showsSummary())
            box()->deselect();
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0 || box()->showsSummary())
            return;
        const int count = characterCount();
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = std::clamp(endOffset, 0, count);
        // The box takes a start and a length. In a text of 5 characters, 2 to 9 is clamped to 2 to
        // 5 and selects 3; a reversed pair such as 4 to 1 passes the length -3.
        box()->setSelection(startOffset, endOffset - startOffset);
    }

    // ---- caret

    int cursorPosition() const override
    {
        return box()->showsSummary() ? 0 : box()->cursorPosition();
    }

    void setCursorPosition(int position) override
    {
        if (!box()->showsSummary())
            box()->setCursorPosition(std::clamp(position, 0, characterCount()));
    }

    // ---- text

    QString text(int startOffset, int endOffset) const override
    {
        const QString all = shown();
        // The end is clamped to no less than `from`, so the length is never negative: in "hello",
        // 1 to 3 gives "el" and 3 to 1 gives an empty text.
        const qsizetype from = std::clamp<qsizetype>(startOffset, 0, all.size());
        // -1 as the end stands for the end of the text.
        const qsizetype to = endOffset < 0 ? all.size()
                                           : std::clamp<qsizetype>(endOffset, from, all.size());
        return all.mid(from, to - from);
    }

    int characterCount() const override { return toInt(shown().size()); }

    // ---- geometry: of the text's own characters; the summary is painted in pieces, and its
    // characters have no place of their own.

    QRect characterRect(int offset) const override
    {
        const QString all = box()->text();
        // An offset equal to the length, where the caret stands after the last character, has no
        // character and so no rectangle.
        if (box()->showsSummary() || offset < 0 || offset >= all.size())
            return {};
        const QFontMetrics metrics = box()->fontMetrics();
        const int caret = box()->cursorPosition();
        // The place is measured from the caret, whose rectangle is known in the widget's
        // coordinates. With the caret at 4, offset 6 adds the width of characters 4 and 5, and
        // offset 1 subtracts that of characters 1 to 3.
        const int x = box()->caretRect().center().x()
                      + (offset >= caret
                             ? metrics.horizontalAdvance(all.mid(caret, offset - caret))
                             : -metrics.horizontalAdvance(all.mid(offset, caret - offset)));
        const QRect line = box()->caretRect();
        const QRect local(x, line.top(), metrics.horizontalAdvance(all.at(offset)), line.height());
        return {box()->mapToGlobal(local.topLeft()), local.size()};
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        if (box()->showsSummary())
            return -1;
        const QPoint local = box()->mapFromGlobal(point);
        return box()->rect().contains(local) ? box()->cursorPositionAt(local) : -1;
    }

    // This moves the real caret, which ends up at startIndex.
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The line edit scrolls to keep the caret in sight: the end first, then the start.
        setCursorPosition(endIndex);
        setCursorPosition(startIndex);
    }

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // The whole text is one run without attributes, whatever the offset.
        Q_UNUSED(offset)
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

} // namespace

QAccessibleInterface *newSendBoxAccessible(SendBox *box) { return new SendBoxAccessible(box); }

} // namespace pelorin
