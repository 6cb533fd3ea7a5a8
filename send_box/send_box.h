#pragma once

#include "send_box/send_history.h"
#include "send_box/send_options.h"

#include <QLineEdit>

class QMenu;

namespace pelorin {

// The send box, txtSendReceive: a line edit that takes a text of any length without freezing.
//
// A stock line edit lays out and shapes its whole text on every change and every paint, which
// freezes the window for a pasted text of a few megabytes. Past LargeText characters this box stops
// showing the text itself (the text is kept exactly, and typing, Enter and Send work as ever) and
// shows its start and its length instead. It goes back to showing the text once it is short
// again.
//
// The switch has to happen before a large text goes in, so every way in is routed through here:
// setText, paste by key, by the context menu or by the middle button, and drops.
//
// Its context menu (also from the Menu key and Shift+F10) holds this run's send options: a line
// ending and escapes. While either is on, a short mark at the right end of the box says so. Up and
// Down step through this run's sends.
class SendBox final : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype LargeText = 20000;

    explicit SendBox(QWidget *parent = nullptr);

    // Hides QLineEdit::setText, so that a large text never reaches the layout.
    void setText(const QString &text);
    void clear() { setText(QString()); }
    void paste();

    // True while the text is too large to show.
    bool showsSummary() const { return echoMode() == QLineEdit::NoEcho; }
    // What the box shows in place of a large text, in one line: its start, its end and its
    // length.
    QString summary() const;

    // The summary as it is painted: the length always whole, the start and the end in the room
    // that is left.
    struct SummaryLayout
    {
        QString start;
        QString end;
        QString length;
        QRect startRect;
        QRect endRect;
        QRect lengthRect;
    };
    SummaryLayout summaryLayout() const;

    // Where the caret is, in the box's coordinates (for the accessible interface).
    QRect caretRect() const { return cursorRect(); }

    SendOptions options() const { return m_options; }
    void setLineEnding(LineEnding ending);
    void setEscapes(bool on);
    // The mark painted at the right end of the box while an option is on.
    QString optionsMark() const { return pelorin::optionsMark(m_options); }

    // A text went out: Up brings it back.
    void rememberSent(const QString &typed) { m_history.add(typed); }
    const SendHistory &history() const { return m_history; }

Q_SIGNALS:
    // A key with a character code was pressed (13 for Enter), before the box takes it in.
    void keyPressed(int keyAscii);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void optionsChanged();
    // The room the mark takes at the right end of the contents.
    QRect markRect() const;
    void addOptionsTo(QMenu *menu);
    void openMenuFromKeyboard();
    // Prepares for a text of `size` characters: hides the text when it will be large.
    void expect(qsizetype size);
    void insertText(const QString &text);
    void replaceSelection(const QString &text);
    void copyAll(bool cut);

    SendOptions m_options;
    SendHistory m_history;
};

} // namespace pelorin
