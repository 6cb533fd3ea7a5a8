#include "send_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <limits>

namespace {

constexpr qsizetype ShownStart = 200; // characters of a large text shown before its length

} // namespace

SendBox::SendBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max()); // a line edit stops at 32767 otherwise
    // Back to showing the text as soon as it is short again (after Send clears it, say).
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Only the way back is handled here: when textChanged comes, the text is already in the
        // line edit, too late to hide it. At exactly 20000 characters the box returns to normal;
        // at 20001 it stays a summary and is repainted, as its ends or its length may have
        // changed.
        if (showsSummary() && text.size() <= LargeText)
            setEchoMode(QLineEdit::Normal);
        else if (showsSummary())
            update();
    });
}

// Must run before the text is set, since setting it is what lays it out. It only ever switches the
// summary on; a size that is small again is left to the textChanged handler.
void SendBox::expect(qsizetype size)
{
    if (size > LargeText && !showsSummary())
        setEchoMode(QLineEdit::NoEcho);
}

void SendBox::setText(const QString &text)
{
    expect(text.size());
    QLineEdit::setText(text);
}

void SendBox::insertText(const QString &text)
{
    // An empty text returns early, so pasting nothing does not delete the selection.
    if (text.isEmpty())
        return;
    // The size after the change decides, not that of the piece: 19990 characters with 10 selected
    // and 30 coming in make 20010, which goes in whole.
    const qsizetype size = QLineEdit::text().size() - selectedText().size() + text.size();
    if (size <= LargeText)
        insert(text);
    else
        replaceSelection(text);
}

// The line edit's own insert and delete keep an undo step for every character they insert or
// remove, many times the text's own size for a large one. This goes in whole, without undo.
void SendBox::replaceSelection(const QString &text)
{
    // Text, selection and caret are read first, because setting the text resets them. With no
    // selection `from` equals `to` and this is a plain insertion; with an empty `text` it is a
    // plain deletion. Replacing 2 to 4 of "abcdef" by "XYZ" gives "abXYZef".
    const QString old = QLineEdit::text();
    const qsizetype from = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype to = hasSelectedText() ? from + selectedText().size() : from;
    expect(old.size() - (to - from) + text.size());
    QLineEdit::setText(old.left(from) + text + old.mid(to));
    // Setting the text left the caret at the very end; it belongs after the piece that went in, at
    // 2 + 3 = 5 in the example above.
    setCursorPosition(int(from + text.size()));
}

void SendBox::paste()
{
    // A read-only line edit refuses the user's edits but not setText(), so the check has to be
    // made here.
    if (!isReadOnly())
        insertText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

// While the text is hidden the line edit will not copy it (it treats the box like a password
// field); the whole text is what there is to copy then.
void SendBox::copyAll(bool cut)
{
    QGuiApplication::clipboard()->setText(QLineEdit::text());
    // Read-only, a cut is just a copy. Emptying the text also ends the summary, through
    // textChanged.
    if (cut && !isReadOnly())
        setText(QString());
}

void SendBox::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter)
        Q_EMIT keyPressed(13);
    else if (!event->text().isEmpty())
        Q_EMIT keyPressed(event->text().at(0).unicode());
    if (event == QKeySequence::Paste) {
        paste();
        event->accept();
        return;
    }
    if (showsSummary() && (event == QKeySequence::Copy || event == QKeySequence::Cut)) {
        copyAll(event == QKeySequence::Cut);
        event->accept();
        return;
    }
    // Removing a selection the line edit's way keeps an undo step for every character removed.
    if (showsSummary() && hasSelectedText()) {
        const QString typed = event->text();
        const bool typing = !typed.isEmpty() && typed.at(0).isPrint()
                            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typing || event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            replaceSelection(typing ? typed : QString());
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void SendBox::mouseReleaseEvent(QMouseEvent *event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        const int at = cursorPositionAt(event->position().toPoint());
        // With the selection gone, insertText() puts the text in where the click was instead of
        // replacing what was selected.
        deselect();
        setCursorPosition(at);
        insertText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SendBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QStringLiteral("edit-paste")) {
            action->disconnect();
            connect(action, &QAction::triggered, this, &SendBox::paste);
        } else if (showsSummary()
                   && (name == QStringLiteral("edit-copy") || name == QStringLiteral("edit-cut"))) {
            const bool cut = name == QStringLiteral("edit-cut");
            action->disconnect();
            action->setEnabled(!QLineEdit::text().isEmpty() && (!cut || !isReadOnly()));
            connect(action, &QAction::triggered, this, [this, cut] { copyAll(cut); });
        }
    }
    menu->popup(event->globalPos());
}

void SendBox::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasText() && !isReadOnly()) {
        // Moving the caret also clears the selection, so the dropped text is inserted at the drop
        // point and replaces nothing.
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        insertText(event->mimeData()->text());
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}

QString SendBox::summary() const
{
    const QString all = QLineEdit::text();
    QString start = all.left(ShownStart);
    for (QChar &c : start) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0x2423); // a visible mark: this is a preview, not the text
    }
    return tr("%1\u2026 (%2 characters: Enter or Send sends them all)")
        .arg(start, QLocale().toString(qlonglong(all.size())));
}

void SendBox::paintEvent(QPaintEvent *event)
{
    if (!showsSummary()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // Not the line edit's own painting: even with nothing to show, it measures the whole text.
    QStyleOptionFrame option;
    initStyleOption(&option);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    area.adjust(4, 0, -4, 0);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(summary(), Qt::ElideMiddle, area.width()));
}
