#pragma once

#include "log_view/font_warm_up.h"
#include "log_view/log_accessible_notifier.h"
#include "log_view/log_clipboards.h"
#include "log_view/log_cursor.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_rows.h"
#include "log_view/log_time_gutter.h"
#include "log_view/log_view_painter.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class QAction;
class QMenu;

namespace pelorin {

class LogSaver;
class MessageLog;
class NewLinesBar;

// The message log's view, txtMsgLog: read-only, selectable, never wraps, paints only what shows.
//
// It shows the log's rows (LogRows), each laid out by a LogRowLayout and painted by a
// LogViewPainter, and keeps the caret and the selection in a LogCursor; here are the placing of
// the rows, the scrolling and the dispatch of input (LogViewKeys) to the cursor. The vertical
// scroll bar counts rows, the horizontal one pixels.
//
// The public positions are offsets into MessageLog::text(), dropped-characters line included.
//
// Appends are taken in at most once per RefreshInterval: scroll bar ranges and repaint. While
// assistive technology listens, it is told of the log by a LogAccessibleNotifier. The accessible
// interface is in message_log_accessible.cpp; the program installs it.
//
// An append never moves the view: a bar at the foot says how many lines came below what shows
// and goes to the end when clicked, as Ctrl+End does. With Follow on (context menu, off at start)
// the view keeps the end in sight, pausing while it is scrolled away or holds a selection.
//
// With Times on, the rows are placed right of a gutter that shows when each entry arrived; the
// gutter stays at the left when the rows are scrolled sideways, and they do not show under it.
class MessageLogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype ExactLineLength = LogRowLayout::ExactLineLength;
    static constexpr int RefreshInterval = 16; // ms: appends show at most once per frame
    // Lines that gave way above the rows appended repaint the view at most this often: past its
    // budget a flood drops lines all the time, and laying out the rows at the top again on every
    // frame would cost more than taking the flood in.
    static constexpr int DroppedRepaintInterval = 100; // ms

    explicit MessageLogView(MessageLog *log, QWidget *parent = nullptr);
    ~MessageLogView() override;

    MessageLog *log() const { return m_log; }
    const LogRows &rows() const { return m_rows; }
    const LogCursor &textCursor() const { return m_cursor; }

    qsizetype characterCount() const { return m_rows.characterCount(); }
    QString textRange(qsizetype from, qsizetype to) const { return m_rows.textRange(from, to); }

    qsizetype cursorPosition() const { return m_cursor.cursorPosition(); }
    void setCursorPosition(qsizetype position);
    qsizetype selectionStart() const { return m_cursor.selectionStart(); }
    qsizetype selectionEnd() const { return m_cursor.selectionEnd(); }
    bool hasSelection() const { return m_cursor.hasSelection(); }
    QString selectedText() const { return m_cursor.selectedText(); }
    // Selects from anchor to position and puts the caret at position.
    void setSelection(qsizetype anchor, qsizetype position);
    void selectAll();
    void copy() const;
    // The selection written with escapes (toEscapes()), for the send box with Escapes on.
    void copyAsEscapes() const;

    qsizetype rowCount() const { return m_rows.rowCount(); }
    qsizetype firstVisibleLine() const; // the row shown at the top
    void scrollToPosition(qsizetype position);
    // Viewport coordinates.
    qsizetype positionAt(const QPoint &point) const;
    QRect cursorRect(qsizetype position) const;
    int averageCharWidth() const { return m_layout.charWidth(); }

    QMenu *createContextMenu(QWidget *parent);

    // Save Log... (Ctrl+S) and Clear Log (Ctrl+L): actions of the view's window, whose keys work
    // wherever the focus is in it. Save asks for a file (LogSaver); Clear empties the log, and
    // the view with it: caret, selection, scroll and new-lines bar at the start, the accessible
    // text told as removed.
    QAction *saveAction() const { return m_saveAction; }
    QAction *clearAction() const { return m_clearAction; }
    LogSaver *saver() const { return m_saver; }

    // What assistive technology is told of the log; its offsets are the accessible interface's.
    // While no assistive technology listens for events, it is brought up to date when asked for.
    const LogAccessibleWindow &accessibleWindow();
    // An offset of text() as an offset of the accessible window, and back.
    qsizetype accessibleOffset(qsizetype textOffset);
    qsizetype textOffsetOf(qsizetype accessibleOffset);

    // The lines below what shows that have not been shown yet, as the bar says at the last
    // repaint or scroll.
    qsizetype newLinesBelow() const;
    bool followsNewEntries() const { return m_follow; }
    void setFollowNewEntries(bool follow) { m_follow = follow; }
    // Times (context menu, off at start): each entry's time of arrival in a gutter left of its
    // first row. The gutter is drawn only: the text, its copy and its accessible text are the same.
    bool showsTimes() const { return m_layout.indent() > 0; }
    // Whether the fonts the view loads a little after it first shows are loaded (FontWarmUp).
    bool fontsLoadedAhead() const { return m_fontWarmUp.done(); }
    void setShowTimes(bool show);
    int timesGutterWidth() const { return m_gutter.width(); }
    // The caret to the end of the log and the view with it, as Ctrl+End.
    void goToEnd();

    // A line's text as laid out: see ShownCharacters::displayText().
    static QString displayText(QStringView text) { return LogRowLayout::displayText(text); }

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    using Spot = LogRows::Spot;

    void onAppended();
    void onDropped();
    void onCleared();
    void refresh();
    void scheduleRefresh();
    void updateMetrics();
    void updateScrollBars();

    qsizetype topRow() const;
    int visibleRows() const;

    Spot spotAt(const QPoint &point) const;
    qreal cursorX(qsizetype row, qsizetype column, int scrollX) const;
    void ensureVisible(Spot spot);
    void setTopRow(qsizetype row);
    void dragScroll();

    // Runs a change of the cursor, then repaints and tells the clipboards and assistive technology
    // what changed, if anything did.
    void changeCursor(const std::function<void()> &change);
    void openMenuFromKeyboard();

    // One past the last log line that shows whole.
    qsizetype shownEndLine() const;
    void updateNewLinesBar();
    // Where the rows' visible area starts: right of the gutter with Times on, else 0.
    int textLeft() const;

    MessageLog *m_log;
    LogRows m_rows;
    LogCursor m_cursor;
    LogClipboards m_clipboards{m_cursor};
    QTimer m_refreshTimer;
    QTimer m_dragScrollTimer; // scrolls on while a drag holds the mouse outside the viewport
    QPoint m_dragPoint;
    qsizetype m_topLine = 0; // the absolute line shown at the top, or LogRows::HeaderLine
    bool m_syncingScrollBars = false;
    bool m_dragging = false;
    bool m_droppedSinceRefresh = false;
    QElapsedTimer m_droppedRepaint; // since the last repaint for lines that gave way
    qsizetype m_rowsAtRefresh = 1;
    LogAccessibleNotifier m_accessible;
    LogRowLayout m_layout;
    FontWarmUp m_fontWarmUp{this};
    LogTimeGutter m_gutter;
    LogViewPainter m_painter;
    qreal m_widestPainted = 0; // the widest content seen while painting
    NewLinesBar *m_newLinesBar;
    qsizetype m_seenEndLine = 0;      // one past the last line that has shown
    qsizetype m_endLineAtRefresh = 0; // the log's end line at the last refresh
    bool m_follow = false;
    LogSaver *m_saver;
    QAction *m_saveAction;
    QAction *m_clearAction;
};

} // namespace pelorin
