/*
 * Paints the lines of a MessageLog in a scroll area, keeps a caret and selection over them, and
 * offers the same text to assistive technology. A place in the text is held as a Spot: a position
 * in the log, or a negative value inside the header line that stands in for dropped text. Text
 * offsets count from 0 with the header included, and rows are what is shown, header first. Signals
 * from the log start a timer whose refresh() updates the scroll bars, the painting and the
 * listeners. Keys and mouse events end in setSpots(), and keys then in ensureVisible().
 */
#include "message_log_view.h"

#include "message_log.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// In pixels. layoutRow() adds it to the x of a row and widthToShowEnd() takes it off again, so
// both have to use the same constant.
constexpr int LeftMargin = 3;
constexpr int CursorWidth = 1;
// How far a word is looked for on either side of a click in a very long line.
constexpr qsizetype WordScanLimit = 4096;

// The switch in keyPressEvent() gives these their meaning; a new value needs a case there and an
// entry in KeyMoves.
enum class Move {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    StartOfLine,
    EndOfLine,
    StartOfDocument,
    EndOfDocument,
};

struct KeyMove
{
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Move kind;
};

// Searched from the top by keyMoveFor(): the first entry that matches wins, and within an entry
// the plain move is tried before the selecting one.
constexpr KeyMove KeyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Move::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Move::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Move::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Move::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Move::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Move::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Move::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Move::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Move::EndOfLine},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
     Move::StartOfDocument},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Move::EndOfDocument},
};

// Which key move an event asks for, and whether it extends the selection.
const KeyMove *keyMoveFor(QKeyEvent *event, bool *select)
{
    for (const KeyMove &m : KeyMoves) {
        if (event->matches(m.move)) {
            *select = false;
            return &m;
        }
        if (event->matches(m.select)) {
            *select = true;
            return &m;
        }
    }
    return nullptr;
}

// A word, for double clicks and word moves, is a run of characters of one class, so a run of
// spaces or of punctuation counts as one too.
enum class CharClass { Word, Space, Other };

// Marks count as word characters so that a letter followed by a combining accent is not split, and
// the underscore so that identifiers stay whole.
CharClass classOf(QChar c)
{
    if (c.isLetterOrNumber() || c == u'_' || c.isMark())
        return CharClass::Word;
    if (c.isSpace())
        return CharClass::Space;
    return CharClass::Other;
}

// Indexed by character code, from 0x00 to 0x1F, so the order must not change. DEL (0x7F) lies far
// outside that range and is handled in controlName().
constexpr const char *ControlNames[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
};

// Takes only characters that isShownAsPicture() accepts; the code of another one would index past
// the 32 names.
QLatin1String controlName(QChar c)
{
    return QLatin1String(c.unicode() == 0x7f ? "DEL" : ControlNames[c.unicode()]);
}

// The scroll bars and the accessibility interfaces count in int, the log in qsizetype. Values too
// large stop at the largest int, and negative ones become 0: 5 rows in a view that fits 20 give a
// scroll range of -15, hence 0.
int toInt(qsizetype n) { return int(std::clamp<qsizetype>(n, 0, std::numeric_limits<int>::max())); }

} // namespace

// Reads the log to assistive technology through the text interface. Offsets are those of
// MessageLog::text(). The accessible value is left empty: the log can be hundreds of megabytes,
// and a reader gets at it a range at a time through the text interface instead.
class MessageLogAccessible final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit MessageLogAccessible(MessageLogView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {}

    MessageLogView *view() const { return static_cast<MessageLogView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the text interface is the second base class, so its address differs
        // from that of this object, and a void pointer made from plain this would point at the
        // wrong base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The role is EditableText, so the state has to say that the text cannot be changed.
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // There is at most one selection, with index 0. For another index, or with nothing
        // selected, both offsets stay 0.
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        *startOffset = toInt(view()->selectionStart());
        *endOffset = toInt(view()->selectionEnd());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        view()->setSelection(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        // Moving the caret to where it already is brings the anchor along, which empties the
        // selection. It also scrolls the caret into view.
        if (selectionIndex == 0)
            view()->setCursorPosition(view()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->setSelection(startOffset, endOffset);
    }

    // The children are the scroll bars' containers. The viewport the text is painted on is left
    // out: the view is its focus proxy, so it reported the focus as well as the log, and a screen
    // reader looking for the focus could land on that empty filler.
    int childCount() const override { return int(shownChildren().size()); }
    // The index counts in the filtered list. childCount(), child() and indexOfChild() must all go
    // through shownChildren(), or their indexes would no longer agree.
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
        // The base class may answer with the viewport, which shownChildren() leaves out, so that
        // answer is turned into no child.
        QAccessibleInterface *found = QAccessibleWidget::childAt(x, y);
        return found && found->object() == view()->viewport() ? nullptr : found;
    }

    int cursorPosition() const override { return toInt(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setCursorPosition(position); }

    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
    QString text(int startOffset, int endOffset) const override
    {
        // An end of -1 means the end of the text, as AT-SPI has it.
        return view()->textRange(startOffset, endOffset < 0 ? view()->characterCount() : endOffset);
    }
    int characterCount() const override { return toInt(view()->characterCount()); }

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
        return view()->textRange(from, to);
    }
    QString textBeforeOffset(int offset,
                             QAccessible::TextBoundaryType boundaryType,
                             int *startOffset,
                             int *endOffset) const override
    {
        qsizetype from = 0;
        qsizetype to = 0;
        // Finds the unit around the offset, then the unit that holds the character just before it.
        // In "ab cd" with word boundaries, offset 3 lies in 3 to 5, so the unit at offset 2 is
        // returned: the space, 2 to 3.
        boundsAt(offset, boundaryType, &from, &to);
        // Nothing comes before a unit that starts the text, nor before the whole text, which is
        // the unit of NoBoundary. Both offsets are then -1.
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
        // Nothing follows a unit that reaches the end of the text, nor the whole text that
        // NoBoundary stands for.
        if (to >= view()->characterCount() || boundaryType == QAccessible::NoBoundary) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(int(to), boundaryType, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        // A character is as wide as the distance from its caret to the next one. At a line break
        // there is no such distance: the next caret is on another row or, between CR and LF,
        // clamped to the same place. The average width is used instead.
        const QRect caret = view()->cursorRect(offset);
        const QRect next = view()->cursorRect(offset + 1);
        int width = next.left() - caret.left();
        if (next.top() != caret.top() || width <= 0)
            width = view()->m_charWidth;
        const QRect r(caret.left(), caret.top(), width, caret.height());
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // The point is in screen coordinates. Points over the scroll bars or outside the view give -1
    // rather than the nearest character.
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return toInt(view()->positionAt(local));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The end goes first and the start second, so that the start is what shows when the range
        // does not fit in the viewport.
        view()->scrollToPosition(endIndex);
        view()->scrollToPosition(startIndex);
    }
    // The whole text is reported as a single run without attributes, whatever the offset.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset)
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    // Sets the half-open range from, to of the unit around an offset, in text offsets. An offset
    // outside the text is moved to its nearest end first; at the very end a character range is
    // empty.
    void boundsAt(qsizetype offset,
                  QAccessible::TextBoundaryType type,
                  qsizetype *from,
                  qsizetype *to) const
    {
        const MessageLogView *v = view();
        const qsizetype count = v->characterCount();
        offset = std::clamp<qsizetype>(offset, 0, count);
        switch (type) {
        case QAccessible::CharBoundary: {
            *from = offset;
            *to = std::min(offset + 1, count);
            // A surrogate pair is one character to a reader, so a range that starts on its high
            // half takes in both code units.
            const QString pair = v->textRange(offset, offset + 2);
            if (pair.size() == 2 && pair.at(0).isHighSurrogate() && pair.at(1).isLowSurrogate())
                *to = offset + 2;
            return;
        }
        case QAccessible::WordBoundary: {
            MessageLogView::Spot a = 0;
            MessageLogView::Spot b = 0;
            v->wordBounds(v->spotAtOffset(offset), &a, &b);
            *from = v->textOffset(a);
            *to = v->textOffset(b);
            return;
        }
        // Sentences and paragraphs are treated as lines. In "ab\r\ncd", offset 1 gives 0 to 4,
        // from the start of row 0 to the start of row 1; the last row has no next one and ends
        // with the text.
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary: {
            // A line with its line break, as assistive technology expects.
            const qsizetype row = v->rowOf(v->spotAtOffset(offset));
            *from = v->textOffset(v->rowStart(row));
            *to = row + 1 < v->rowCount() ? v->textOffset(v->rowStart(row + 1)) : count;
            return;
        }
        case QAccessible::NoBoundary:
            *from = 0;
            *to = count;
            return;
        }
        *from = *to = offset;
    }

    // Asks the base class anew on each call and drops null children and the viewport, keeping the
    // order of the rest.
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

namespace {

// Qt passes the class name from the meta object as the key, so renaming the view means changing
// the literal here too. Null leaves other objects to other factories, and Qt's accessibility cache
// takes ownership of the interface that is returned.
QAccessibleInterface *accessibleFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("MessageLogView")) {
        if (auto *view = qobject_cast<MessageLogView *>(object))
            return new MessageLogAccessible(view);
    }
    return nullptr;
}

} // namespace

MessageLogView::MessageLogView(MessageLog *log, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_log(log)
{
    // The initialiser of a static local runs once per process, so the factory is installed with
    // the first view and later views skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled)

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // With bars that are always there, a change of their range cannot resize the viewport.
    // Otherwise updateScrollBars() could cause a resize, and resizeEvent() calls
    // updateScrollBars() again.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(RefreshInterval);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refresh(); });
    // Repeats, unlike the refresh timer: while the mouse is held outside the viewport, the view
    // scrolls one step every 50 ms.
    m_dragScrollTimer.setInterval(50);
    connect(&m_dragScrollTimer, &QTimer::timeout, this, [this] { dragScroll(); });
    connect(m_log, &MessageLog::appended, this, [this] { onAppended(); });
    connect(m_log, &MessageLog::dropped, this, [this] { onDropped(); });

    // The spots and the top line have to be set before updateMetrics(), whose updateScrollBars()
    // reads the top line through topRow().
    m_anchor = m_cursor = firstSpot();
    m_topLine = lineOfRow(0);
    m_rowsAtRefresh = rowCount();
    // Text that is in the log already is not announced as inserted; refresh() reports only what
    // comes after this position.
    m_notifiedEnd = m_log->endPosition();
    updateMetrics();
}

MessageLogView::~MessageLogView() = default;

// --- Text and positions -------------------------------------------------------------------------

bool MessageLogView::hasHeader() const { return m_log->droppedChars() > 0; }

// Building the line is put off until it is needed after a drop. The line contains the number of
// dropped characters, so its length can change with a drop, and text offsets shift with it.
const QString &MessageLogView::header() const
{
    if (m_headerStale) {
        m_header = m_log->droppedLine();
        m_headerStale = false;
    }
    return m_header;
}

// The 2 is for the CR LF that separates the header from the log in MessageLog::text(); offsets
// here must count it the same way.
qsizetype MessageLogView::headerSpan() const { return hasHeader() ? header().size() + 2 : 0; }

qsizetype MessageLogView::characterCount() const { return headerSpan() + m_log->size(); }

QString MessageLogView::textRange(qsizetype from, qsizetype to) const
{
    const qsizetype count = characterCount();
    from = std::clamp<qsizetype>(from, 0, count);
    to = std::clamp<qsizetype>(to, from, count);
    const qsizetype span = headerSpan();
    QString result;
    // A range can cross from the header into the log. With a span of 100 and a log that begins at
    // 5000, the range 95 to 110 takes 5 characters from the header with its break, then log
    // positions 5000 to 5010.
    if (from < span) {
        const QString line = header() + QStringLiteral("\r\n");
        result = line.mid(from, std::min(to, span) - from);
    }
    if (to > span) {
        const qsizetype begin = m_log->beginPosition();
        result += m_log->textRange(begin + std::max(from, span) - span, begin + to - span);
    }
    return result;
}

// The reverse of spotAtOffset(), apart from offsets inside a line break. With a header span of 100
// and a log that begins at 5000, spot 5007 is offset 107.
qsizetype MessageLogView::textOffset(Spot spot) const
{
    spot = clampSpot(spot);
    if (spot < 0)
        return spot - HeaderSpot;
    return headerSpan() + spot - m_log->beginPosition();
}

MessageLogView::Spot MessageLogView::spotAtOffset(qsizetype offset) const
{
    offset = std::max<qsizetype>(offset, 0);
    const qsizetype span = headerSpan();
    // Offsets within the header's own CR LF go to the end of the header: with 98 characters and a
    // span of 100, offset 99 gives column 98.
    if (offset < span)
        return HeaderSpot + std::min(offset, header().size());
    return clampSpot(m_log->beginPosition() + offset - span);
}

// Turns a spot into one where the caret may stand. Stored spots can be out of date after a drop,
// so the conversions to rows and offsets pass through here first.
MessageLogView::Spot MessageLogView::clampSpot(Spot spot) const
{
    if (spot < 0) {
        // A header spot with no header to show falls back to the start of the log.
        if (!hasHeader())
            return m_log->beginPosition();
        return HeaderSpot + std::clamp<qsizetype>(spot - HeaderSpot, 0, header().size());
    }
    spot = std::clamp(spot, m_log->beginPosition(), m_log->endPosition());
    // Inside a CR LF: the caret goes before the break.
    const qsizetype lineEnd = m_log->lineEnd(m_log->lineOf(spot));
    // With "ab\r\ncd" starting at 0, spot 3, on the LF, becomes 2, while spot 4 belongs to the
    // next line and stays.
    return std::min(spot, lineEnd);
}

MessageLogView::Spot MessageLogView::firstSpot() const
{
    return hasHeader() ? HeaderSpot : m_log->beginPosition();
}

MessageLogView::Spot MessageLogView::lastSpot() const { return m_log->endPosition(); }

qsizetype MessageLogView::cursorPosition() const { return textOffset(m_cursor); }

// The anchor is where the selection began and may lie after the caret, so the two are put in order
// here.
qsizetype MessageLogView::selectionStart() const
{
    return std::min(textOffset(m_anchor), textOffset(m_cursor));
}

qsizetype MessageLogView::selectionEnd() const
{
    return std::max(textOffset(m_anchor), textOffset(m_cursor));
}

QString MessageLogView::selectedText() const { return textRange(selectionStart(), selectionEnd()); }

void MessageLogView::setCursorPosition(qsizetype position)
{
    // A value of -1 means no column is remembered; the next vertical move then takes the caret's
    // own column.
    m_desiredColumn = -1;
    moveCursor(spotAtOffset(position), false);
    ensureVisible(m_cursor);
}

// The caret ends up at position, which may come before the anchor.
void MessageLogView::setSelection(qsizetype anchor, qsizetype position)
{
    m_desiredColumn = -1;
    setSpots(spotAtOffset(anchor), spotAtOffset(position));
    ensureVisible(m_cursor);
}

void MessageLogView::selectAll()
{
    m_desiredColumn = -1;
    setSpots(firstSpot(), lastSpot());
    // Done at once, which also clears the flag that setSpots() has just set. The next refresh()
    // would otherwise copy the whole text a second time.
    updateSelectionClipboard();
}

void MessageLogView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// --- Rows ----------------------------------------------------------------------------------------

qsizetype MessageLogView::rowCount() const { return m_log->lineCount() + (hasHeader() ? 1 : 0); }

qsizetype MessageLogView::lineOfRow(qsizetype row) const
{
    if (hasHeader() && row == 0)
        return HeaderLine;
    return m_log->firstLine() + row - (hasHeader() ? 1 : 0);
}

// A line that has been dropped gives row 0, and one past the end gives the last row.
qsizetype MessageLogView::rowOfLine(qsizetype line) const
{
    if (line == HeaderLine || line < m_log->firstLine())
        return 0;
    return std::min(line - m_log->firstLine() + (hasHeader() ? 1 : 0), rowCount() - 1);
}

qsizetype MessageLogView::rowOf(Spot spot) const
{
    spot = clampSpot(spot);
    if (spot < 0)
        return 0;
    return m_log->lineOf(spot) - m_log->firstLine() + (hasHeader() ? 1 : 0);
}

MessageLogView::Spot MessageLogView::rowStart(qsizetype row) const
{
    const qsizetype line = lineOfRow(row);
    return line == HeaderLine ? HeaderSpot : m_log->lineStart(line);
}

qsizetype MessageLogView::rowLength(qsizetype row) const
{
    const qsizetype line = lineOfRow(row);
    return line == HeaderLine ? header().size() : m_log->lineLength(line);
}

QString MessageLogView::rowText(qsizetype row, qsizetype from, qsizetype to) const
{
    const qsizetype line = lineOfRow(row);
    if (line == HeaderLine)
        return header().mid(from, to - from);
    const qsizetype start = m_log->lineStart(line);
    return m_log->textRange(start + from, start + to);
}

// The column must be below rowLength(row): there is no character to return at the end of a row.
QChar MessageLogView::rowChar(qsizetype row, qsizetype column) const
{
    const qsizetype line = lineOfRow(row);
    if (line == HeaderLine)
        return header().at(column);
    return m_log->at(m_log->lineStart(line) + column);
}

// The top is kept as a line number, so the same text stays on top while rows above it are dropped.
// Once the top line itself is gone, the view shows the first row.
qsizetype MessageLogView::topRow() const
{
    return std::clamp<qsizetype>(rowOfLine(m_topLine), 0, rowCount() - 1);
}

qsizetype MessageLogView::firstVisibleLine() const { return topRow(); }

// Counts only rows that fit entirely, but at least 1, so that a very low viewport still has a page
// to scroll by.
int MessageLogView::visibleRows() const { return std::max(1, viewport()->height() / m_lineHeight); }

void MessageLogView::setTopRow(qsizetype row)
{
    verticalScrollBar()->setValue(toInt(row));
    // The bar limits the value to its range, so the top line is taken from what the bar ended up
    // with. This also overrides what scrollContentsBy() derived from the change.
    m_topLine = lineOfRow(std::clamp<qsizetype>(verticalScrollBar()->value(), 0, rowCount() - 1));
    viewport()->update();
}

// --- Display -------------------------------------------------------------------------------------

bool MessageLogView::isShownAsPicture(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

// Replaces characters one for one, so that a column in the layout is the same column in the raw
// text. ESC, 0x1B, becomes U+241B; DEL has a picture of its own outside the run, U+2421.
QString MessageLogView::displayText(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            *out++ = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            *out++ = QChar(0x2421);
        else
            *out++ = c;
    }
    return result;
}

MessageLogView::RowLayout MessageLogView::layoutRow(qsizetype row, int scrollX) const
{
    const qsizetype length = rowLength(row);
    if (length <= ExactLineLength)
        return layoutSlice(row, 0, length, LeftMargin - scrollX);
    // Only the slice that shows: it starts where the offset falls at the average width and is
    // long enough to fill the viewport even if every character were one pixel wide.
    qsizetype start = std::clamp<qsizetype>(scrollX / m_charWidth, 0, length);
    // A slice must not begin with the second half of a surrogate pair, so it starts one column
    // earlier.
    if (start > 0 && start < length && rowChar(row, start).isLowSurrogate())
        --start;
    // With an average width of 8, a viewport of 600 and a scroll offset of 800, the slice runs
    // from column 100 to 100 + 600 + 16 + 16 = 732.
    const qsizetype end = std::min(length,
                                   start + viewport()->width() + 2 * qsizetype(m_charWidth) + 16);
    // The slice sits where its first column would be if the characters before it had the average
    // width. At width 8 and offset 805 it starts at column 100 and x is 3 + 800 - 805 = -2, which
    // gives smooth scrolling within a column.
    return layoutSlice(row, start, end, LeftMargin + qreal(start) * m_charWidth - scrollX);
}

// Lays out part of a row as one line whose left edge is at x in the viewport. Columns in the
// layout count from the first column of the slice, so callers subtract or add r.from.
MessageLogView::RowLayout
MessageLogView::layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const
{
    RowLayout r;
    r.length = rowLength(row);
    r.from = from;
    r.to = to;
    r.x = x;
    r.text = rowText(row, r.from, r.to);
    const QString &raw = r.text;
    // Has to come before m_drawControlNames is read below. The probe is put off until a control
    // character turns up, so a log without them does not pay for it.
    if (std::any_of(raw.cbegin(), raw.cend(), [](QChar c) { return isShownAsPicture(c); }))
        probeControlPictures();
    r.layout = std::make_unique<QTextLayout>(displayText(raw), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Keeps a row's base direction left to right even when it begins with Arabic or Hebrew
    // letters.
    option.setTextDirection(Qt::LeftToRight);
    r.layout->setTextOption(option);

    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    QTextCharFormat dim;
    // Halfway between text and background: black on white gives a grey of 127.
    dim.setForeground(QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                             (text.blue() + base.blue()) / 2));
    QTextCharFormat control = dim;
    // The room for the names is made in the layout itself, so that caret positions, selection and
    // the cells of drawControlNames() agree.
    if (m_drawControlNames) {
        control.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        control.setFontLetterSpacing(m_controlSpacing);
    }
    QList<QTextLayout::FormatRange> formats;
    if (lineOfRow(row) == HeaderLine) {
        formats.append({0, int(raw.size()), dim});
    } else {
        // Neighbouring control characters share one format range: in "a", ESC, ESC, "[" the range
        // starts at 1 and has length 2.
        for (qsizetype i = 0; i < raw.size();) {
            if (!isShownAsPicture(raw.at(i))) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < raw.size() && isShownAsPicture(raw.at(j)))
                ++j;
            formats.append({int(i), int(j - i), control});
            i = j;
        }
    }
    r.layout->setFormats(formats);

    r.layout->beginLayout();
    QTextLine line = r.layout->createLine();
    // Wide enough for the whole slice on a single line; the other methods look at lineAt(0) alone.
    line.setLineWidth(1e6);
    r.layout->endLayout();
    return r;
}

// The x of a column in viewport pixels, negative when it is scrolled off to the left.
qreal MessageLogView::cursorX(qsizetype row, qsizetype column, int scrollX) const
{
    const RowLayout r = layoutRow(row, scrollX);
    // A column outside the slice has no layout to ask, so its place is estimated from the average
    // width. Width 8 and offset 800 put column 1000 at 3 + 8000 - 800 = 7203.
    if (column < r.from || column > r.to)
        return LeftMargin + qreal(column) * m_charWidth - scrollX;
    return r.x + r.layout->lineAt(0).cursorToX(int(column - r.from));
}

MessageLogView::Spot MessageLogView::spotAt(const QPoint &point) const
{
    // Rounds down, not towards zero, because a drag can go above the viewport. With rows of 16
    // pixels, y = -5 has to mean the row above the top one, and integer division would give the
    // top row.
    const qsizetype rowOffset = qsizetype(std::floor(qreal(point.y()) / m_lineHeight));
    const qsizetype row = std::clamp<qsizetype>(topRow() + rowOffset, 0, rowCount() - 1);
    const RowLayout r = layoutRow(row, horizontalScrollBar()->value());
    const qreal x = point.x() - r.x;
    qsizetype column;
    // Left of the slice the layout knows no columns and would stop at its first one. At width 8,
    // 20 pixels left of a slice that starts at column 100 gives 100 - 3 = 97.
    if (x < 0 && r.from > 0)
        column = std::max<qsizetype>(0, r.from + qsizetype(std::floor(x / m_charWidth)));
    else
        column = r.from + r.layout->lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
    return rowStart(row) + std::clamp<qsizetype>(column, 0, r.length);
}

qsizetype MessageLogView::positionAt(const QPoint &point) const
{
    return textOffset(spotAt(point));
}

QRect MessageLogView::cursorRect(qsizetype position) const
{
    // An offset inside a line break gives the rectangle before the break, since spotAtOffset()
    // clamps it there.
    const Spot spot = spotAtOffset(position);
    const qsizetype row = rowOf(spot);
    const qreal x = cursorX(row, spot - rowStart(row), horizontalScrollBar()->value());
    // Rows far above or below the viewport land at the edge of what an int holds.
    const qsizetype y = std::clamp<qsizetype>((row - topRow()) * m_lineHeight,
                                              std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max());
    // Converting a qreal that int cannot hold is undefined, so the value is limited before the
    // cast.
    const qreal left = std::clamp<qreal>(std::floor(x), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max());
    return QRect(int(left), int(y), CursorWidth, m_lineHeight);
}

void MessageLogView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(viewport());
    painter.setFont(font());

    const int scrollX = horizontalScrollBar()->value();
    const qsizetype top = topRow();
    // Two rows more than fit entirely, to cover the one cut off at the bottom: a height of 100
    // with rows of 16 gives 6 + 2 = 8.
    const qsizetype last = std::min(rowCount(), top + viewport()->height() / m_lineHeight + 2);
    // Header spots are negative and so sort before every log position, which lets min and max
    // order a selection that begins in the header.
    const Spot selFrom = clampSpot(std::min(m_anchor, m_cursor));
    const Spot selTo = clampSpot(std::max(m_anchor, m_cursor));
    const Spot cursor = clampSpot(m_cursor);

    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));

    bool widened = false;
    for (qsizetype row = top; row < last; ++row) {
        const qreal y = qreal(row - top) * m_lineHeight;
        const RowLayout r = layoutRow(row, scrollX);
        const Spot start = rowStart(row);
        const Spot sliceFrom = start + r.from;
        const Spot sliceTo = start + r.to;

        QList<QTextLayout::FormatRange> selections;
        // The selection cut down to this slice. For a row outside the selection, a ends up at or
        // after b; then no range is added, and drawControlNames() finds no selected character
        // either.
        const Spot a = std::max(selFrom, sliceFrom);
        const Spot b = std::min(selTo, sliceTo);
        if (b > a)
            selections.append({int(a - sliceFrom), int(b - a), selected});
        r.layout->draw(&painter, QPointF(r.x, y), selections);
        if (m_drawControlNames && lineOfRow(row) != HeaderLine)
            drawControlNames(&painter, r, y, a - sliceFrom, b - sliceFrom);

        const QTextLine line = r.layout->lineAt(0);
        // Where the row ends is known only when the slice reaches that far.
        if (r.to == r.length) {
            const qreal right = r.x + line.naturalTextWidth();
            // The line break is selected too: show it as a character-wide block.
            const Spot lineEnd = start + r.length;
            // The last row has no line break to show. For the others, the break is selected when
            // the selection starts at or before the row's end and goes on past it.
            if (row + 1 < rowCount() && selFrom <= lineEnd && selTo > lineEnd) {
                painter.fillRect(QRectF(right, y, m_charWidth, m_lineHeight),
                                 palette().brush(QPalette::Highlight));
            }
            const qreal needed = widthToShowEnd(r, scrollX);
            // The widest value only grows here, and updateMetrics() resets it. Letting it shrink
            // with the rows in view would make the horizontal range jump while scrolling
            // vertically.
            if (needed > m_widestPainted) {
                m_widestPainted = needed;
                widened = true;
            }
        }

        if (hasFocus() && cursor >= start && cursor <= start + r.length && rowOf(cursor) == row) {
            const qsizetype column = cursor - start;
            // In a long line the caret may be outside the part that is laid out, and then it does
            // not show.
            if (column >= r.from && column <= r.to) {
                const qreal x = r.x + line.cursorToX(int(column - r.from));
                painter.fillRect(QRectF(x, y, CursorWidth, m_lineHeight),
                                 palette().brush(QPalette::Text));
            }
        }
    }
    // Synchronously, so that the scroll bar can reach the end as soon as it has been seen.
    if (widened)
        updateScrollBars();
}

// The content width that lets the view scroll far enough to show the row's end. updateScrollBars()
// adds the margins and subtracts the viewport's width.
qreal MessageLogView::widthToShowEnd(const RowLayout &row, int scrollX) const
{
    const QTextLine line = row.layout->lineAt(0);
    const qreal right = row.x + line.naturalTextWidth();
    // A short line has x = LeftMargin - scrollX, so the sum comes to its natural width, whatever
    // the scroll offset.
    if (row.length <= ExactLineLength)
        return right + scrollX - LeftMargin;
    // A long line is placed by the average width; where its characters are wider, the end falls
    // further right and scrolling must go on by as many columns as it takes to bring it back.
    const qreal excess = right - (viewport()->width() - LeftMargin - CursorWidth);
    // The end is in view already, so this row asks for no more room.
    if (excess <= 0)
        return 0;
    const int count = int(row.to - row.from);
    int columns = 0;
    // Counts the leading columns that must leave on the left. With an excess of 50 and characters
    // 16 wide, 4 columns (64 pixels) cover it. Scrolling moves the slice one column per average
    // width, so at width 8 the range grows by (4 + 1) * 8 = 40.
    while (columns < count && line.cursorToX(columns) < excess)
        ++columns;
    return qreal(scrollX) + qreal(columns + 1) * m_charWidth + viewport()->width();
}

// Paints over the pictures that the layout has just drawn, so it must run after the row's draw().
// The selection bounds count from the start of the slice, like the indexes into row.text.
void MessageLogView::drawControlNames(
    QPainter *painter, const RowLayout &row, qreal y, qsizetype selFrom, qsizetype selTo) const
{
    const QTextLine line = row.layout->lineAt(0);
    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    const QColor dim((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                     (text.blue() + base.blue()) / 2);
    // One part text colour to six parts background: black on white gives 218, a light shade behind
    // the dimmed name.
    const QColor pill((text.red() + 6 * base.red()) / 7, (text.green() + 6 * base.green()) / 7,
                      (text.blue() + 6 * base.blue()) / 7);
    painter->save();
    painter->setFont(m_controlNameFont);
    painter->setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < row.text.size(); ++i) {
        const QChar c = row.text.at(i);
        if (!isShownAsPicture(c))
            continue;
        const qreal x0 = row.x + line.cursorToX(int(i));
        const qreal x1 = row.x + line.cursorToX(int(i + 1));
        const QRectF cell(x0, y, x1 - x0, m_lineHeight);
        const bool selected = i >= selFrom && i < selTo;
        // Covers the missing-glyph box underneath before the name goes on top.
        painter->fillRect(cell, palette().brush(selected ? QPalette::Highlight : QPalette::Base));
        if (!selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pill);
            painter->drawRoundedRect(cell.adjusted(0.5, 1, -0.5, -1), 2, 2);
        }
        painter->setPen(selected ? palette().color(QPalette::HighlightedText) : dim);
        painter->drawText(cell, Qt::AlignCenter, controlName(c));
    }
    painter->restore();
}

// --- Scrolling -----------------------------------------------------------------------------------

void MessageLogView::updateMetrics()
{
    const QFontMetrics metrics(font());
    // Both sizes are used as divisors, so they are kept at 1 or more even for a font that reports
    // 0.
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_charWidth = std::max(1, metrics.averageCharWidth());

    // The probe and the widest painted row were measured with the old font, so both are dropped
    // before the scroll bars are worked out again.
    m_controlsProbed = false;
    m_widestPainted = 0;
    updateScrollBars();
    viewport()->update();
}

// Finds out, once per font, whether the pictures for control characters can be shown. All 33 are
// laid out, so that fonts Qt substitutes are taken into account.
void MessageLogView::probeControlPictures() const
{
    if (m_controlsProbed)
        return;
    m_controlsProbed = true;
    QString pictures;
    for (char16_t c = 0; c < 0x20; ++c)
        pictures += QChar(0x2400 + c);
    pictures += QChar(0x2421);
    QTextLayout probe(pictures, font());
    probe.beginLayout();
    probe.createLine();
    probe.endLayout();
    m_drawControlNames = false;
    for (const QGlyphRun &run : probe.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        // Glyph 0 is the one for a missing character. A single missing picture is enough to have
        // all control characters drawn by name, so that they look alike.
        m_drawControlNames = m_drawControlNames || glyphs.contains(0u);
    }
    if (m_drawControlNames) {
        m_controlNameFont = font();
        // A font whose size was set in pixels has no point size and reports -1, so it is scaled in
        // pixels: 12 becomes 10, and the result is never below 6.
        if (m_controlNameFont.pointSizeF() > 0)
            m_controlNameFont.setPointSizeF(m_controlNameFont.pointSizeF() * 0.85);
        else
            m_controlNameFont.setPixelSize(std::max(6, m_controlNameFont.pixelSize() * 85 / 100));
        const qreal cell = QFontMetricsF(m_controlNameFont).horizontalAdvance(QStringLiteral("NUL"))
                           + 4;
        const qreal box = QFontMetricsF(font()).horizontalAdvance(QChar(0x2400));
        // The picture's own advance plus this spacing makes a cell that holds a three-letter name.
        // If "NUL" is 24 wide and the picture 10, the spacing is 24 + 4 - 10 = 18.
        m_controlSpacing = std::max<qreal>(0, cell - box);
    }
}

void MessageLogView::updateScrollBars()
{
    // Setting the range or value can call scrollContentsBy(); the flag keeps that from moving the
    // top line by a change that is not the user's scrolling.
    m_syncingScrollBars = true;
    const qsizetype top = topRow();
    const int rows = visibleRows();
    QScrollBar *v = verticalScrollBar();
    // The last value puts the last row at the bottom: 100 rows with 20 visible give 0 to 80.
    v->setRange(0, toInt(rowCount() - rows));
    v->setPageStep(rows);
    v->setSingleStep(1);
    v->setValue(toInt(top));

    // The longest line is known in characters, so its width is an estimate. m_widestPainted, from
    // rows that were laid out, corrects it where the characters are wider than average.
    const qreal longest = qreal(std::max(m_log->longestLine(), header().size())) * m_charWidth;
    const qreal content = std::max(longest, m_widestPainted) + 2 * LeftMargin + CursorWidth;
    const qreal limit = std::numeric_limits<int>::max();
    QScrollBar *h = horizontalScrollBar();
    h->setRange(0, int(std::clamp(std::ceil(content) - viewport()->width(), 0.0, limit)));
    h->setPageStep(viewport()->width());
    h->setSingleStep(2 * m_charWidth);
    m_syncingScrollBars = false;
    // The bar may have limited the value, for instance after the viewport grew near the end of the
    // log, so the top line follows the bar.
    m_topLine = lineOfRow(std::clamp<qsizetype>(v->value(), 0, rowCount() - 1));
}

void MessageLogView::scrollContentsBy(int dx, int dy)
{
    // dy is the old value minus the new one: scrolling down 3 rows gives -3, and subtracting it
    // moves the top 3 rows on.
    Q_UNUSED(dx)
    // By the change, not the value: the value lags behind dropped lines until the next refresh.
    if (!m_syncingScrollBars && dy != 0)
        m_topLine = lineOfRow(std::clamp<qsizetype>(topRow() - dy, 0, rowCount() - 1));
    viewport()->update();
}

void MessageLogView::ensureVisible(Spot spot)
{
    // The ranges lag behind the log until the next refresh. Without this the bar would refuse a
    // row that was added since.
    updateScrollBars();
    spot = clampSpot(spot);
    const qsizetype row = rowOf(spot);
    const int rows = visibleRows();
    const qsizetype top = topRow();
    // Scrolls no further than needed. With 20 rows visible from row 10, row 35 makes the top 35 -
    // 20 + 1 = 16.
    if (row < top)
        setTopRow(row);
    else if (row >= top + rows)
        setTopRow(row - rows + 1);

    const qsizetype column = spot - rowStart(row);
    const int width = viewport()->width();
    QScrollBar *h = horizontalScrollBar();
    const RowLayout shown = layoutRow(row, h->value());
    // When the caret shows already, the horizontal offset is left alone.
    if (column >= shown.from && column <= shown.to) {
        const qreal x = shown.x + shown.layout->lineAt(0).cursorToX(int(column - shown.from));
        if (x >= 0 && x + CursorWidth <= width)
            return;
    }

    qreal target = 0;
    if (shown.length <= ExactLineLength) {
        const RowLayout whole = layoutRow(row, 0);
        const qreal x = whole.x + whole.layout->lineAt(0).cursorToX(int(column)) - LeftMargin;
        // Leaves some text visible beyond the caret: going left it lands a quarter into the
        // viewport, going right three quarters. In a viewport of 400, a caret at 1000 right of the
        // view gives an offset of 700.
        target = x < h->value() ? x - width / 4.0 : x - width * 0.75;
        m_widestPainted = std::max(m_widestPainted, widthToShowEnd(whole, 0));
    } else {
        // A slice is placed by its first column, so find the column from which the characters
        // up to the caret fill half the viewport, and scroll to where that column starts.
        const qsizetype back = std::min<qsizetype>(column, width + 16);
        const RowLayout before = layoutSlice(row, column - back, column, 0);
        const QTextLine line = before.layout->lineAt(0);
        const qreal caret = line.cursorToX(int(back));
        qsizetype first = back;
        while (first > 0 && caret - line.cursorToX(int(first - 1)) <= width / 2.0)
            --first;
        // With a viewport of 400, an average width of 8 and characters of 16, 12 characters fit in
        // half of it. For column 5000 the slice should start at 4988, so the offset is 4988 * 8 =
        // 39904.
        target = qreal(column - back + first) * m_charWidth;
        m_widestPainted = std::max(m_widestPainted, target + width);
    }
    // The wider range has to be in place before setValue(), which would otherwise be cut to the
    // old one.
    updateScrollBars();
    h->setValue(int(std::clamp<qreal>(target, 0, std::numeric_limits<int>::max())));
}

void MessageLogView::scrollToPosition(qsizetype position) { ensureVisible(spotAtOffset(position)); }

void MessageLogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// --- Appends and drops ---------------------------------------------------------------------------

void MessageLogView::scheduleRefresh()
{
    // A running timer is not restarted, so a steady stream of appends shares one refresh per
    // interval instead of putting it off again and again.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void MessageLogView::onAppended() { scheduleRefresh(); }

void MessageLogView::onDropped()
{
    m_headerStale = true;
    const qsizetype begin = m_log->beginPosition();
    // Spots in text that has gone move to the first position left. Negative ones are in the header
    // and stay; the top line needs nothing, as topRow() deals with a dropped line.
    if (m_anchor >= 0 && m_anchor < begin)
        m_anchor = begin;
    if (m_cursor >= 0 && m_cursor < begin)
        m_cursor = begin;
    m_droppedSinceRefresh = true;
    scheduleRefresh();
}

void MessageLogView::refresh()
{
    // Rows below the viewport change nothing that shows.
    const bool visibleChange = m_droppedSinceRefresh
                               || m_rowsAtRefresh - 1 <= topRow() + visibleRows();
    // Comes after the test above because it can move the top line. In that test, 100 rows at the
    // last refresh and 20 visible from row 70 give 99 <= 90, which is false, so there is no
    // repaint. The old last row counts because appended text may have continued it.
    updateScrollBars();
    if (visibleChange)
        viewport()->update();
    m_rowsAtRefresh = rowCount();
    m_droppedSinceRefresh = false;

    const qsizetype end = m_log->endPosition();
    if (end != m_notifiedEnd && QAccessible::isActive()) {
        // Some of the new text may have been dropped again before this refresh, so only what is
        // still in the log is announced.
        const qsizetype from = std::max(m_notifiedEnd, m_log->beginPosition());
        QAccessibleTextInsertEvent inserted(this, toInt(textOffset(from)),
                                            m_log->textRange(from, end));
        QAccessible::updateAccessibility(&inserted);
    }
    // Moves on even when no accessibility client is listening, so that one that starts later does
    // not get the backlog as new text.
    m_notifiedEnd = end;

    if (m_selectionClipboardDirty)
        updateSelectionClipboard();
}

// --- Selection -----------------------------------------------------------------------------------

void MessageLogView::setSpots(Spot anchor, Spot cursor)
{
    anchor = clampSpot(anchor);
    cursor = clampSpot(cursor);
    if (anchor == m_anchor && cursor == m_cursor)
        return;
    const bool cursorMoved = cursor != m_cursor;
    m_anchor = anchor;
    m_cursor = cursor;
    viewport()->update();
    // Copying a large selection at each step would be slow, so it waits for the next refresh and,
    // during a drag, for the release of the button.
    if (hasSelection() && !m_dragging) {
        m_selectionClipboardDirty = true;
        scheduleRefresh();
    }
    if (QAccessible::isActive()) {
        if (cursorMoved) {
            QAccessibleTextCursorEvent moved(this, toInt(cursorPosition()));
            QAccessible::updateAccessibility(&moved);
        }
        QAccessibleTextSelectionEvent selection(this, toInt(selectionStart()),
                                                toInt(selectionEnd()));
        QAccessible::updateAccessibility(&selection);
    }
}

void MessageLogView::moveCursor(Spot spot, bool keepAnchor)
{
    setSpots(keepAnchor ? m_anchor : spot, spot);
}

// Serves the selection clipboard, which X11 pastes with the middle button and other platforms may
// lack. An empty selection leaves its earlier content alone.
void MessageLogView::updateSelectionClipboard()
{
    m_selectionClipboardDirty = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// One step to the right. A surrogate pair counts as one step, and so does a line break, from the
// end of a row to the start of the next; at the end of the text the spot stays.
MessageLogView::Spot MessageLogView::nextSpot(Spot spot) const
{
    const qsizetype row = rowOf(spot);
    const qsizetype column = spot - rowStart(row);
    const qsizetype length = rowLength(row);
    if (column < length) {
        const bool pair = column + 1 < length && rowChar(row, column).isHighSurrogate()
                          && rowChar(row, column + 1).isLowSurrogate();
        return spot + (pair ? 2 : 1);
    }
    return row + 1 < rowCount() ? rowStart(row + 1) : spot;
}

// The mirror of nextSpot(): from the start of a row it goes to the end of the row above, before
// the line break.
MessageLogView::Spot MessageLogView::previousSpot(Spot spot) const
{
    const qsizetype row = rowOf(spot);
    const qsizetype column = spot - rowStart(row);
    if (column > 0) {
        const bool pair = column >= 2 && rowChar(row, column - 1).isLowSurrogate()
                          && rowChar(row, column - 2).isHighSurrogate();
        return spot - (pair ? 2 : 1);
    }
    return row > 0 ? rowStart(row - 1) + rowLength(row - 1) : spot;
}

MessageLogView::Spot MessageLogView::verticalSpot(Spot spot, qsizetype rows)
{
    const qsizetype row = rowOf(spot);
    // The column is remembered at the first of several vertical moves. Going down from column 40
    // through a row of 10 characters to one of 50 gives columns 10 and then 40.
    if (m_desiredColumn < 0)
        m_desiredColumn = spot - rowStart(row);
    const qsizetype target = std::clamp<qsizetype>(row + rows, 0, rowCount() - 1);
    // There is no row to go to, so moving up leads to the start of the first row and moving down
    // to the end of the last.
    if (target == row)
        return rows < 0 ? rowStart(row) : rowStart(row) + rowLength(row);
    qsizetype column = std::min(m_desiredColumn, rowLength(target));
    // The wanted column may fall between the halves of a surrogate pair in this row; the caret
    // goes before the pair.
    if (column > 0 && column < rowLength(target) && rowChar(target, column).isLowSurrogate())
        --column;
    return rowStart(target) + column;
}

// Finds the run of one class around a spot, within its row. In "foo  bar", column 3 gives the two
// spaces, 3 to 5. An empty row gives an empty range.
void MessageLogView::wordBounds(Spot spot, Spot *from, Spot *to) const
{
    spot = clampSpot(spot);
    const qsizetype row = rowOf(spot);
    const Spot start = rowStart(row);
    const qsizetype length = rowLength(row);
    qsizetype column = spot - start;
    if (length == 0) {
        *from = *to = spot;
        return;
    }
    // There is no character at the end of a row, so the last one decides.
    if (column == length)
        --column;
    const CharClass kind = classOf(rowChar(row, column));
    qsizetype a = column;
    const qsizetype aLimit = std::max<qsizetype>(0, column - WordScanLimit);
    while (a > aLimit && classOf(rowChar(row, a - 1)) == kind)
        --a;
    qsizetype b = column + 1;
    const qsizetype bLimit = std::min(length, column + WordScanLimit);
    while (b < bLimit && classOf(rowChar(row, b)) == kind)
        ++b;
    *from = start + a;
    *to = start + b;
}

// Skips the run under the caret and then the spaces after it: in "foo  bar", column 0 leads to 5.
// In a longer run it stops after WordScanLimit characters, and the next call goes on from there.
MessageLogView::Spot MessageLogView::nextWordSpot(Spot spot) const
{
    const qsizetype row = rowOf(spot);
    const Spot start = rowStart(row);
    const qsizetype length = rowLength(row);
    qsizetype column = spot - start;
    if (column >= length)
        return nextSpot(spot);
    const qsizetype limit = std::min(length, column + WordScanLimit);
    const CharClass kind = classOf(rowChar(row, column));
    while (column < limit && classOf(rowChar(row, column)) == kind)
        ++column;
    while (column < limit && classOf(rowChar(row, column)) == CharClass::Space)
        ++column;
    return start + column;
}

// Skips spaces to the left and then the run before them: in "foo  bar", column 5 leads to 0. From
// the start of a row it goes to the end of the row above.
MessageLogView::Spot MessageLogView::previousWordSpot(Spot spot) const
{
    const qsizetype row = rowOf(spot);
    const Spot start = rowStart(row);
    qsizetype column = spot - start;
    if (column == 0)
        return previousSpot(spot);
    const qsizetype limit = std::max<qsizetype>(0, column - WordScanLimit);
    while (column > limit && classOf(rowChar(row, column - 1)) == CharClass::Space)
        --column;
    if (column > limit) {
        const CharClass kind = classOf(rowChar(row, column - 1));
        while (column > limit && classOf(rowChar(row, column - 1)) == kind)
            --column;
    }
    return start + column;
}

// --- Input ---------------------------------------------------------------------------------------

bool MessageLogView::event(QEvent *event)
{
    // Qt asks here before it tries shortcuts. Accepting has the key delivered to keyPressEvent(),
    // even when a menu or window uses the same combination.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool select = false;
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll
            || keyMoveFor(key, &select)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void MessageLogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    bool select = false;
    const KeyMove *move = keyMoveFor(event, &select);
    if (!move) {
        // Read-only: typed text goes nowhere.
        event->ignore();
        return;
    }
    event->accept();

    const Spot from = std::min(m_anchor, m_cursor);
    const Spot to = std::max(m_anchor, m_cursor);
    Spot target = m_cursor;
    bool vertical = false;
    switch (move->kind) {
    // Without Shift, an arrow key on a selection just collapses it to the end on that side; the
    // caret does not move a step further.
    case Move::NextChar: target = !select && hasSelection() ? to : nextSpot(m_cursor); break;
    case Move::PreviousChar:
        target = !select && hasSelection() ? from : previousSpot(m_cursor);
        break;
    case Move::NextWord: target = nextWordSpot(m_cursor); break;
    case Move::PreviousWord: target = previousWordSpot(m_cursor); break;
    case Move::NextLine:
        target = verticalSpot(m_cursor, 1);
        vertical = true;
        break;
    case Move::PreviousLine:
        target = verticalSpot(m_cursor, -1);
        vertical = true;
        break;
    case Move::NextPage:
    case Move::PreviousPage: {
        const qsizetype page = move->kind == Move::NextPage ? visibleRows() : -visibleRows();
        // The page is scrolled before ensureVisible() gets to update the ranges, so they are
        // brought up to date here.
        updateScrollBars();
        target = verticalSpot(m_cursor, page);
        // The view moves by as many rows as the caret, so that the caret keeps its height on the
        // screen except near the ends of the text.
        setTopRow(topRow() + page);
        vertical = true;
        break;
    }
    case Move::StartOfLine: target = rowStart(rowOf(m_cursor)); break;
    case Move::EndOfLine: {
        const qsizetype row = rowOf(m_cursor);
        target = rowStart(row) + rowLength(row);
        break;
    }
    case Move::StartOfDocument: target = firstSpot(); break;
    case Move::EndOfDocument: target = lastSpot(); break;
    }
    // Only moves between rows keep the remembered column.
    if (!vertical)
        m_desiredColumn = -1;
    moveCursor(target, select);
    ensureVisible(m_cursor);
}

void MessageLogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_desiredColumn = -1;
    // Set before the caret moves, so that setSpots() leaves the selection clipboard to the release
    // of the button.
    m_dragging = true;
    moveCursor(spotAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MessageLogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Kept for dragScroll(), which the timer calls while the mouse rests outside the viewport and
    // sends no events.
    m_dragPoint = event->position().toPoint();
    moveCursor(spotAt(m_dragPoint), true);
    if (viewport()->rect().contains(m_dragPoint)) {
        m_dragScrollTimer.stop();
    } else if (!m_dragScrollTimer.isActive()) {
        // The first step is taken at once; the timer gives the next ones.
        m_dragScrollTimer.start();
        dragScroll();
    }
}

void MessageLogView::dragScroll()
{
    if (!m_dragging) {
        m_dragScrollTimer.stop();
        return;
    }
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        setTopRow(topRow() - 1);
    else if (m_dragPoint.y() > area.bottom())
        setTopRow(topRow() + 1);
    QScrollBar *h = horizontalScrollBar();
    if (m_dragPoint.x() < area.left())
        h->setValue(h->value() - h->singleStep());
    else if (m_dragPoint.x() > area.right())
        h->setValue(h->value() + h->singleStep());
    // After scrolling, the same point lies over other text, so the selection is extended to it.
    moveCursor(spotAt(m_dragPoint), true);
}

void MessageLogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_dragScrollTimer.stop();
    if (hasSelection())
        updateSelectionClipboard();
}

void MessageLogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Spot from = 0;
    Spot to = 0;
    wordBounds(spotAt(event->position().toPoint()), &from, &to);
    m_desiredColumn = -1;
    // Ends the drag that a press may have begun, before setSpots(): the selection clipboard is
    // then scheduled, and small mouse movements do not replace the selected word.
    m_dragging = false;
    setSpots(from, to);
}

// The caller sees to deleting the menu, unless the parent does. Whether the actions are enabled is
// settled when the menu is made, so a new one is needed each time it is shown.
QMenu *MessageLogView::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *copyAction = menu->addAction(tr("&Copy"));
    copyAction->setObjectName(QStringLiteral("copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    menu->addSeparator();
    QAction *selectAllAction = menu->addAction(tr("Select &All"));
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(characterCount() > 0);
    connect(selectAllAction, &QAction::triggered, this, [this] { selectAll(); });
    return menu;
}

void MessageLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = event->globalPos();
    // Opened from the keyboard, the menu appears under the caret, or at the viewport's top left
    // corner when the caret is scrolled out of view.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect caret = cursorRect(cursorPosition());
        const QPoint local = viewport()->rect().contains(caret.bottomLeft()) ? caret.bottomLeft()
                                                                             : QPoint(0, 0);
        at = viewport()->mapToGlobal(local);
    }
    menu->popup(at);
}

void MessageLogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret is painted only while the view has the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void MessageLogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MessageLogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes row heights and widths. Colours are read from the palette during
    // painting, so for them a repaint is enough.
    if (event->type() == QEvent::FontChange)
        updateMetrics();
    else if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}
