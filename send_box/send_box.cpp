/*
 * Edits a one-line text of any size by swapping echo modes: expect turns NoEcho on before a large
 * text goes in, and the textChanged handler turns Normal back on once the text is short. Keys,
 * menu items, middle clicks and drops end in insertText, replaceSelection or setText, which call
 * expect first where the result may be large. While NoEcho is on, paintEvent draws the pieces
 * summaryLayout measures, and copying takes the whole text. The send options live in m_options,
 * and a change to them runs optionsChanged, which reserves the margin where paintEvent later draws
 * the mark.
 */
#include "send_box/send_box.h"

#include <QActionGroup>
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

#include <algorithm>
#include <limits>
#include <utility>

namespace pelorin {

namespace {

// This also bounds the work of a paint, since only these characters are measured and drawn. A text
// past LargeText is far longer than 400 characters, so its two ends can't overlap.
constexpr qsizetype ShownEnds = 200; // characters of each end of a large text in its summary
constexpr int MarkGap = 6;           // between the text and the options mark

// A preview, not the text: controls are shown as a visible mark.
QString visible(QString part)
{
    // One mark replaces one character, so the length stays the same; `part` is a copy, so the
    // caller's text is untouched.
    for (QChar &c : part) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0x2423);
    }
    return part;
}

// The longest start (or end) of `text` no wider than `width`, never half a surrogate pair.
QString fitting(const QString &text, int width, const QFontMetrics &metrics, bool fromStart)
{
    auto piece = [&](qsizetype n) {
        return fromStart ? text.left(n) : text.right(n);
    };
    // Binary search for the largest count that fits: `low` characters are known to fit (none at
    // all to begin with), and more than `high` are known not to.
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        // Rounds up so that the loop ends: with low 3 and high 4 it tries 4, while rounding down
        // would try 3 again and again.
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(piece(middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    // A cut exists only when some characters are kept and some dropped. If the kept character at
    // the cut is half of a pair whose other half was dropped, it goes too.
    if (low > 0 && low < text.size()) {
        const QChar edge = fromStart ? text.at(low - 1) : text.at(text.size() - low);
        if (fromStart ? edge.isHighSurrogate() : edge.isLowSurrogate())
            --low;
    }
    return piece(low);
}

// Measured by summaryLayout and drawn by paintEvent, so the gap left for it matches what is
// painted.
const QString Ellipsis = QStringLiteral(" \u2026 ");

} // namespace

SendBox::SendBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max()); // a line edit stops at 32767 otherwise
    // Back to showing the text as soon as it is short again (after Send clears it, say).
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        // This only switches back; hiding is left to expect, because by the time textChanged
        // arrives the text is already in. While the summary stays, its ends or its length may have
        // changed, so it is painted afresh.
        if (showsSummary() && text.size() <= LargeText)
            setEchoMode(QLineEdit::Normal);
        else if (showsSummary())
            update();
    });
}

void SendBox::setLineEnding(LineEnding ending)
{
    // Choosing the ending that is already checked in the menu still triggers its action, and ends
    // here.
    if (m_options.lineEnding == ending)
        return;
    m_options.lineEnding = ending;
    optionsChanged();
}

void SendBox::setEscapes(bool on)
{
    if (m_options.escapes == on)
        return;
    m_options.escapes = on;
    optionsChanged();
}

// The mark takes room at the right end that the text then leaves free, and the accessible
// description says the same in words.
void SendBox::optionsChanged()
{
    const QString mark = optionsMark();
    // A mark 30 pixels wide takes 36, the gap included; without a mark the text gets the full
    // width back.
    const int room = mark.isEmpty() ? 0 : fontMetrics().horizontalAdvance(mark) + MarkGap;
    setTextMargins(0, 0, room, 0);
    setAccessibleDescription(optionsDescription(m_options));
    update();
}

// Valid only while there is a mark: without one the margin is 0 and the width comes out as -6.
QRect SendBox::markRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int room = textMargins().right();
    // QRect::right() is the last pixel inside, hence the + 1. With contents 200 wide from 0 and a
    // margin of 36, the mark starts at 199 + 1 - 36 + 6 = 170 and is 30 wide.
    return {contents.right() + 1 - room + MarkGap, contents.top(), room - MarkGap,
            contents.height()};
}

void SendBox::expect(qsizetype size)
{
    if (size > LargeText && !showsSummary())
        setEchoMode(QLineEdit::NoEcho);
}

void SendBox::setText(const QString &text)
{
    // Must come before the text is set: afterwards the line edit would already have laid out all
    // of it.
    expect(text.size());
    QLineEdit::setText(text);
}

void SendBox::insertText(const QString &text)
{
    // Pasting or dropping nothing leaves a selection as it is, instead of deleting it.
    if (text.isEmpty())
        return;
    // The size after the insertion, which replaces the selection: 19990 characters with 50
    // selected and 60 coming in make 20000, which still counts as short; one more takes the other
    // way.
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
    const QString old = QLineEdit::text();
    // Without a selection this is a plain insertion at the caret. With "cd" selected in "abcdef"
    // and "X" coming in, from is 2 and to is 4, which gives "abXef" and the caret at 3.
    const qsizetype from = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype to = hasSelectedText() ? from + selectedText().size() : from;
    expect(old.size() - (to - from) + text.size());
    QLineEdit::setText(old.left(from) + text + old.mid(to));
    // Setting the text leaves the caret at the end, so it is put back behind what was inserted.
    setCursorPosition(int(from + text.size()));
}

void SendBox::paste()
{
    // Setting a text works on a read-only box too, so the check has to be made here.
    if (!isReadOnly())
        insertText(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

// While the text is hidden the line edit will not copy it (it treats the box like a password
// field); the whole text is what there is to copy then.
void SendBox::copyAll(bool cut)
{
    QGuiApplication::clipboard()->setText(QLineEdit::text());
    // Cutting from a read-only box only copies. Otherwise the emptied text brings back the normal
    // display through the textChanged handler.
    if (cut && !isReadOnly())
        setText(QString());
}

void SendBox::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys can carry the keypad modifier (on macOS they do), and must still count as pressed
    // without modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)
        || (event->key() == Qt::Key_Menu && mods == Qt::NoModifier)) {
        openMenuFromKeyboard();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && mods == Qt::NoModifier) {
        const QString typed = QLineEdit::text();
        const QString shown = event->key() == Qt::Key_Up ? m_history.older(typed)
                                                         : m_history.newer(typed);
        // Setting the same text again would move the caret and drop the undo history for nothing.
        // The key is accepted either way.
        if (shown != typed)
            setText(shown);
        event->accept();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter)
        Q_EMIT keyPressed(13);
    else if (!event->text().isEmpty())
        Q_EMIT keyPressed(event->text().at(0).unicode());
    // QLineEdit::paste is not virtual, so the line edit's own key handling would go past this
    // class's paste and its size check.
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
        // Ctrl and Alt combinations are left out so that a shortcut doesn't replace the selection.
        // Backspace may carry a control character as its text, which is not printable, so it
        // deletes with an empty replacement.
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
        // With the selection dropped, the text goes in at the click and replaces nothing.
        deselect();
        setCursorPosition(at);
        insertText(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// The line edit's own editing items, built here: its standard menu names none of its actions,
// and paste, and cut and copy of a hidden text, must go through this box.
void SendBox::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("send-box-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = !isReadOnly();
    const bool any = !QLineEdit::text().isEmpty();
    // Cut and copy of a hidden text take all of it, so they need no selection then; Delete below
    // still does.
    const bool chosen = hasSelectedText() || (showsSummary() && any);
    auto add = [&](const char *name, const QString &caption, QKeySequence::StandardKey key,
                   bool enabled, auto slot) {
        // The part after the tab is only a label in the menu's shortcut column; the keys
        // themselves are handled in keyPressEvent. Delete passes UnknownKey and so gets no label.
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(shortcut.isEmpty() ? caption
                                                             : caption + u'\t' + shortcut);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    if (editable) {
        add("edit-undo", tr("&Undo"), QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
        add("edit-redo", tr("&Redo"), QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
        menu->addSeparator();
        add("edit-cut", tr("Cu&t"), QKeySequence::Cut, chosen, [this] {
            // Asked when the item is chosen, not when the menu is built, since the text can change
            // while the menu is open.
            if (showsSummary())
                copyAll(true);
            else
                cut();
        });
    }
    add("edit-copy", tr("&Copy"), QKeySequence::Copy, chosen, [this] {
        if (showsSummary())
            copyAll(false);
        else
            copy();
    });
    if (editable) {
        add("edit-paste", tr("&Paste"), QKeySequence::Paste,
            !QGuiApplication::clipboard()->text().isEmpty(), [this] { paste(); });
        add("edit-delete", tr("Delete"), QKeySequence::UnknownKey, hasSelectedText(), [this] {
            if (showsSummary())
                replaceSelection(QString());
            else
                del();
        });
    }
    menu->addSeparator();
    add("select-all", tr("Select All"), QKeySequence::SelectAll, any, [this] { selectAll(); });
    addOptionsTo(menu);
    // popup returns at once, so the menu lives on the heap and deletes itself when it closes.
    menu->popup(event->globalPos());
}

// This run's send options, below the editing actions.
void SendBox::addOptionsTo(QMenu *menu)
{
    menu->addSeparator();
    QMenu *endings = menu->addMenu(tr("Line &Ending"));
    endings->setObjectName(QStringLiteral("send-line-ending"));
    // An action group is exclusive by default, which keeps one ending checked. It belongs to the
    // submenu and goes away with it.
    auto *group = new QActionGroup(endings);
    const std::pair<LineEnding, const char *> choices[] = {
        {LineEnding::None, "&None"},
        {LineEnding::Lf, "&LF"},
        {LineEnding::Cr, "&CR"},
        {LineEnding::CrLf, "CR L&F"},
    };
    for (const auto &[ending, caption] : choices) {
        QAction *action = endings->addAction(tr(caption));
        action->setObjectName(QStringLiteral("send-line-ending-") + lineEndingName(ending));
        action->setCheckable(true);
        action->setChecked(m_options.lineEnding == ending);
        group->addAction(action);
        // The copy `e` is needed because C++17 doesn't let a lambda capture a structured binding
        // directly.
        connect(action, &QAction::triggered, this, [this, e = ending] { setLineEnding(e); });
    }
    QAction *escapes = menu->addAction(tr(R"(E&scapes (\r \n \t \0 \\ \xHH))"));
    escapes->setObjectName(QStringLiteral("send-escapes"));
    escapes->setCheckable(true);
    // Set before the connection is made, so that showing the current state doesn't call
    // setEscapes.
    escapes->setChecked(m_options.escapes);
    connect(escapes, &QAction::toggled, this, &SendBox::setEscapes);
}

// The Menu key and Shift+F10: the menu opens at the caret.
void SendBox::openMenuFromKeyboard()
{
    const QPoint at = cursorRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
    contextMenuEvent(&event);
}

void SendBox::dropEvent(QDropEvent *event)
{
    if (event->mimeData()->hasText() && !isReadOnly()) {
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
    // One arg call with all four values fills the places in a single pass, so a "%4" inside the
    // user's text stays as it is; chained calls would replace it.
    return tr("%1%2%3 (%4 characters: Enter or Send sends them all)")
        .arg(visible(all.left(ShownEnds)), Ellipsis, visible(all.right(ShownEnds)),
             QLocale().toString(qlonglong(all.size())));
}

SendBox::SummaryLayout SendBox::summaryLayout() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Taking off the text margins keeps the summary clear of the options mark.
    area = area.marginsRemoved(textMargins()).adjusted(4, 0, -4, 0);
    const QFontMetrics metrics = fontMetrics();
    const QString all = QLineEdit::text();

    SummaryLayout layout;
    layout.length = tr("%1 characters").arg(QLocale().toString(qlonglong(all.size())));
    const int lengthWidth = metrics.horizontalAdvance(layout.length);
    layout.lengthRect = QRect(area.right() + 1 - lengthWidth, area.top(), lengthWidth,
                              area.height());
    // Two ellipsis widths are set aside: one for the ellipsis between start and end, one as the
    // least gap before the length. An area of 500 with a length of 100 and an ellipsis of 10
    // leaves 380.
    const int room = area.width() - lengthWidth - 2 * metrics.horizontalAdvance(Ellipsis);
    // The start gets at most half the room and the end whatever is left over: of 380, a start that
    // takes 185 of its 190 leaves 195. In a very narrow box the room is negative; it is then taken
    // as 0, and the length alone remains.
    layout.start = fitting(visible(all.left(ShownEnds)), std::max(0, room / 2), metrics, true);
    const int startWidth = metrics.horizontalAdvance(layout.start);
    layout.end = fitting(visible(all.right(ShownEnds)), std::max(0, room - startWidth), metrics,
                         false);
    const int endWidth = metrics.horizontalAdvance(layout.end);
    layout.startRect = QRect(area.left(), area.top(), startWidth, area.height());
    layout.endRect = QRect(layout.startRect.right() + 1 + metrics.horizontalAdvance(Ellipsis),
                           area.top(), endWidth, area.height());
    return layout;
}

void SendBox::paintEvent(QPaintEvent *event)
{
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                        QPalette::Text);
    if (!showsSummary()) {
        QLineEdit::paintEvent(event);
    } else {
        // Not the line edit's own painting: even with nothing to show, it measures the whole
        // text.
        QStyleOptionFrame option;
        initStyleOption(&option);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
        const SummaryLayout layout = summaryLayout();
        painter.setPen(text);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        painter.drawText(layout.startRect, flags, layout.start);
        // Spans exactly the gap between the two pieces: a start whose last pixel is 184 and an end
        // from 195 leave 195 - 184 - 1 = 10.
        painter.drawText(QRect(layout.startRect.right() + 1, layout.startRect.top(),
                               layout.endRect.left() - layout.startRect.right() - 1,
                               layout.startRect.height()),
                         flags, Ellipsis);
        painter.drawText(layout.endRect, flags, layout.end);
        painter.drawText(layout.lengthRect, flags, layout.length);
    }
    // Drawn last, over either kind of painting. The painter above has ended with its block by now,
    // as a widget takes only one active painter at a time.
    const QString mark = optionsMark();
    if (!mark.isEmpty()) {
        QPainter painter(this);
        painter.setPen(text);
        painter.drawText(markRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, mark);
    }
}

} // namespace pelorin
