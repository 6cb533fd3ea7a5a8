#pragma once

#include "log_cursor.h"
#include "log_rows.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <memory>

class MessageLog;
class QMenu;
class QPainter;
class QTextLayout;

// The message log's view, txtMsgLog: read-only, selectable, never wraps, paints only what shows.
//
// It shows the log's rows (LogRows) and keeps the caret and the selection in a LogCursor; here
// are the layout, the painting, the scrolling and the dispatch of input to the cursor. The
// vertical scroll bar counts rows, the horizontal one pixels. A line of up to ExactLineLength
// characters is laid out whole; of a longer line only the slice that shows is laid out, starting
// at the column the horizontal offset gives at the average character width.
//
// The public positions are offsets into MessageLog::text(), dropped-characters line included.
//
// Appends are taken in at most once per RefreshInterval: scroll bar ranges, repaint and, while
// assistive technology listens, one text-inserted event for everything appended meanwhile. Its
// accessible interface is in accessible_widgets.cpp; the program installs it.
class MessageLogView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype ExactLineLength = 1000;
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

    qsizetype rowCount() const { return m_rows.rowCount(); }
    qsizetype firstVisibleLine() const; // the row shown at the top
    void scrollToPosition(qsizetype position);
    // Viewport coordinates.
    qsizetype positionAt(const QPoint &point) const;
    QRect cursorRect(qsizetype position) const;
    int averageCharWidth() const { return m_charWidth; }

    QMenu *createContextMenu(QWidget *parent);

    // A line's text as painted: C0 controls and DEL become their control pictures.
    static QString displayText(QStringView text);
    static bool isShownAsPicture(QChar c);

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

    struct RowLayout
    {
        std::unique_ptr<QTextLayout> layout;
        QString text;         // the columns laid out, as in the log
        qsizetype from = 0;   // first column laid out
        qsizetype to = 0;     // one past the last column laid out
        qsizetype length = 0; // the row's length
        qreal x = 0;          // where column `from` sits, in viewport coordinates
    };

    void onAppended();
    void onDropped();
    void refresh();
    void scheduleRefresh();
    void updateMetrics();
    void updateScrollBars();

    qsizetype topRow() const;
    int visibleRows() const;

    RowLayout layoutRow(qsizetype row, int scrollX) const;
    RowLayout layoutSlice(qsizetype row, qsizetype from, qsizetype to, qreal x) const;
    qreal widthToShowEnd(const RowLayout &row, int scrollX) const; // a row reaching its end
    void drawControlNames(
        QPainter *painter, const RowLayout &row, qreal y, qsizetype selFrom, qsizetype selTo) const;
    Spot spotAt(const QPoint &point) const;
    qreal cursorX(qsizetype row, qsizetype column, int scrollX) const;
    void ensureVisible(Spot spot);
    void setTopRow(qsizetype row);
    void dragScroll();

    // Runs a change of the cursor, then repaints and tells the clipboard and assistive technology
    // what changed, if anything did.
    template<typename Change> void changeCursor(Change change);
    void updateSelectionClipboard();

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
    // Without a font that has the control pictures they would all show as the same box, so the
    // view then widens their cells and writes the control's name in them itself.
    // Found out when a row is first laid out, not at start-up: asking the fonts for the control
    // pictures is slow.
    void probeControlPictures() const;
    mutable bool m_controlsProbed = false;
    mutable bool m_drawControlNames = false;
    mutable QFont m_controlNameFont;
    mutable qreal m_controlSpacing = 0;
    int m_lineHeight = 1;
    int m_charWidth = 1;
    qreal m_widestPainted = 0; // the widest content seen while painting
};
