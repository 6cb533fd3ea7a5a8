#pragma once

#include "main_window/log_cursor.h"
#include "main_window/log_row_cache.h"
#include "main_window/log_row_layout.h"
#include "main_window/log_rows.h"
#include "main_window/log_time_gutter.h"

#include <QAbstractScrollArea>
#include <QTimer>

class QMenu;
class QPainter;

namespace pelorin {

class MessageLog;
class NewLinesBar;

// The message log's view, txtMsgLog: read-only, selectable, never wraps, paints only what shows.
//
// It shows the log's rows (LogRows), each laid out by a LogRowLayout, and keeps the caret and the
// selection in a LogCursor; here are the placing and painting of the rows, the scrolling and the
// dispatch of input to the cursor. The vertical scroll bar counts rows, the horizontal one
// pixels.
//
// The public positions are offsets into MessageLog::text(), dropped-characters line included.
//
// Appends are taken in at most once per RefreshInterval: scroll bar ranges, repaint and, while
// assistive technology listens, one text-inserted event for everything appended meanwhile. Its
// accessible interface is in accessible_widgets.cpp; the program installs it.
//
// An append never moves the view: a bar at the foot says how many lines came below what shows
// and goes to the end when clicked, as Ctrl+End does. With Follow on (context menu, off at start)
// the view keeps the end in sight, pausing while it is scrolled away or holds a selection.
//
// With Times on, the rows are placed right of a gutter that shows when each entry arrived; the
// gutter scrolls with them, as part of the content.
class MessageLogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype ExactLineLength = LogRowLayout::ExactLineLength;
    static constexpr int RefreshInterval = 16; // ms: appends show at most once per frame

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

    // The lines below what shows that have not been shown yet, as the bar says at the last
    // repaint or scroll.
    qsizetype newLinesBelow() const;
    bool followsNewEntries() const { return m_follow; }
    void setFollowNewEntries(bool follow) { m_follow = follow; }
    // Times (context menu, off at start): each entry's time of arrival in a gutter left of its
    // first row. The gutter is drawn only: the text, its copy and its accessible text are the same.
    bool showsTimes() const { return m_layout.indent() > 0; }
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
    void refresh();
    void scheduleRefresh();
    void updateMetrics();
    void updateScrollBars();

    qsizetype topRow() const;
    int visibleRows() const;

    // A row reaching its end: how wide the content is for its end to show.
    qreal widthToShowEnd(const LogRowLayout::Row &row, int scrollX) const;
    Spot spotAt(const QPoint &point) const;
    qreal cursorX(qsizetype row, qsizetype column, int scrollX) const;
    void ensureVisible(Spot spot);
    void setTopRow(qsizetype row);
    void dragScroll();

    // Runs a change of the cursor, then repaints and tells the clipboard and assistive technology
    // what changed, if anything did.
    template<typename Change> void changeCursor(Change change);
    void updateSelectionClipboard();
    void addCopyAsEscapes(QMenu *menu);
    void openMenuFromKeyboard();
    void drawFocusFrame(QPainter *painter) const;

    // One past the last log line that shows whole.
    qsizetype shownEndLine() const;
    void updateNewLinesBar();
    void addFollowAction(QMenu *menu);
    void addTimesAction(QMenu *menu);
    void drawTimes(QPainter *painter, qsizetype top, qsizetype last, int scrollX) const;

    MessageLog *m_log;
    LogRows m_rows;
    LogCursor m_cursor;
    QTimer m_refreshTimer;
    QTimer m_dragScrollTimer; // scrolls on while a drag holds the mouse outside the viewport
    QPoint m_dragPoint;
    qsizetype m_topLine = 0; // the absolute line shown at the top, or LogRows::HeaderLine
    bool m_syncingScrollBars = false;
    bool m_dragging = false;
    bool m_selectionClipboardDirty = false;
    bool m_droppedSinceRefresh = false;
    qsizetype m_rowsAtRefresh = 1;
    qsizetype m_notifiedEnd = 0; // the log's end as last told to assistive technology
    LogRowLayout m_layout;
    LogRowCache m_shownRows{m_rows, m_layout}; // the rows the last paint laid out
    LogTimeGutter m_gutter;
    qreal m_widestPainted = 0; // the widest content seen while painting
    NewLinesBar *m_newLinesBar;
    qsizetype m_seenEndLine = 0;      // one past the last line that has shown
    qsizetype m_endLineAtRefresh = 0; // the log's end line at the last refresh
    bool m_follow = false;
};

} // namespace pelorin
