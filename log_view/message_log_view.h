#pragma once

#include "log_view/font_warm_up.h"
#include "log_view/log_accessible_notifier.h"
#include "log_view/log_clipboards.h"
#include "log_view/log_cursor.h"
#include "log_view/log_kind_gutter.h"
#include "log_view/log_row_layout.h"
#include "log_view/log_rows.h"
#include "log_view/log_time_gutter.h"
#include "log_view/log_view_mouse.h"
#include "log_view/log_view_painter.h"
#include "log_view/log_view_scroller.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class QAction;
class QKeySequence;
class QMenu;

namespace pelorin {

class LogSaver;
class MessageLog;

// The message log's view, txtMsgLog: read-only, selectable, never wraps, paints only what shows.
//
// It shows the log's rows (LogRows), each laid out by a LogRowLayout and painted by a
// LogViewPainter, and keeps the caret and the selection in a LogCursor; the scrolling, the
// new-lines bar and Follow are a LogViewScroller's, the mouse input a LogViewMouse's. Here are
// the placing of the rows in the viewport and the dispatch of keys (LogViewKeys) to the cursor.
//
// The public positions are offsets into MessageLog::text(), dropped-characters line included.
//
// Appends are taken in at most once per RefreshInterval: scroll bar ranges and repaint. While
// assistive technology listens, it is told of the log by a LogAccessibleNotifier. The accessible
// interface is in message_log_accessible.cpp; the program installs it.
//
// An append never moves the view: a bar at the foot says how many lines came below what shows
// and goes to the end when clicked, as Ctrl+End does. It takes its own room under the rows while
// it shows (where the foot showed the newest line seen, the rows at the top give that room, so
// that the line stays in sight). With Follow on (off at start) the view brings the end into sight
// at once and keeps it there; what the user does after (scrolling up, starting a selection) pauses
// it, the bar says so, and Ctrl+End resumes it (LogFollow).
//
// The items of its context menu that have a key of their own, which works wherever the focus is
// in the window, are the view's actions (QWidget::actions()): Follow and Times, and those the
// window adds with addWindowAction(). The menu lists them in that order.
//
// The rows are placed right of a narrow gutter that shows who each entry is from (LogKindGutter)
// and, with Times on, of one right of it that shows when each entry arrived; the gutters stay at
// the left when the rows are scrolled sideways, and the rows do not show under them.
class MessageLogView final : public QAbstractScrollArea,
                             private LogViewScroller::View,
                             private LogViewMouse::View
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
    bool followsNewEntries() const { return m_scroller.follow().isOn(); }
    // On, it shows the end at once, wherever the view is, and is not paused.
    void setFollowNewEntries(bool follow);
    // Follow is on and paused by what the user did since it was turned on.
    bool followPaused() const { return m_scroller.follow().isPaused(); }
    // Times (context menu, off at start): each entry's time of arrival in a gutter left of its
    // first row. The gutter is drawn only: the text, its copy and its accessible text are the same.
    bool showsTimes() const { return m_times; }
    // Whether the fonts the view loads a little after it first shows are loaded (FontWarmUp).
    bool fontsLoadedAhead() const { return m_fontWarmUp.done(); }
    void setShowTimes(bool show);
    int timesGutterWidth() const { return m_gutter.width(); }
    // The gutter of the entries' kinds, always shown, at the left, the times' right of it.
    int kindsGutterWidth() const { return m_kinds.width(); }
    // How far right of the margin the rows start: the gutters' width.
    int gutterWidth() const;
    // Hex (context menu, off at start): each sent and received entry as its label row with the
    // entry's byte count, then a hex dump of its bytes on the wire (HexLines); status and error
    // entries as text. Selection, copies and the accessible text are of the dump as shown.
    bool showsHex() const { return m_rows.showsHex(); }
    void setShowHex(bool show);
    // The caret to the end of the log and the view with it, as Ctrl+End; Follow resumes.
    void goToEnd();

    // An item of the context menu whose key works wherever the focus is in the window (its
    // shortcut context Qt::WindowShortcut, shown in the menu), owned by the view; the caller
    // connects it to what it does.
    QAction *addWindowAction(const QString &text, const QString &name, const QKeySequence &key);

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

    Spot spotAt(const QPoint &point) const override;
    qreal cursorX(qsizetype row, qsizetype column, int scrollX) const;

    // Runs a change of the cursor, then repaints and tells the clipboards and assistive technology
    // what changed, if anything did.
    void changeCursor(const std::function<void()> &change) override;
    void openMenuFromKeyboard();

    // Where the rows' visible area starts: right of the gutters.
    int textLeft() const override;
    bool dragging() const override { return m_mouse.dragging(); }
    int footRoom() const override { return viewportMargins().bottom(); }
    void setFootRoom(int room) override { setViewportMargins(0, 0, 0, room); }

    MessageLog *m_log;
    LogRows m_rows; // before all that reads it
    LogCursor m_cursor;
    LogClipboards m_clipboards{m_cursor};
    QTimer m_refreshTimer;
    bool m_droppedSinceRefresh = false;
    QElapsedTimer m_droppedRepaint; // since the last repaint for lines that gave way
    qsizetype m_rowsAtRefresh = 1;
    LogAccessibleNotifier m_accessible;
    LogRowLayout m_layout;
    FontWarmUp m_fontWarmUp{this};
    LogTimeGutter m_gutter;
    LogKindGutter m_kinds{*this};
    LogViewPainter m_painter;
    LogViewScroller m_scroller{*this, *this, *m_log, m_rows, m_cursor, m_layout, m_painter};
    LogViewMouse m_mouse{*this, *this, m_cursor, m_scroller, m_clipboards};
    bool m_times = false;
    QAction *m_followAction = nullptr;
    QAction *m_timesAction = nullptr;
    QAction *m_hexAction = nullptr;
    LogSaver *m_saver;
    QAction *m_saveAction = nullptr;
    QAction *m_clearAction = nullptr;
};

} // namespace pelorin
