#pragma once

#include <QLineEdit>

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
    // What the box shows in place of a large text.
    QString summary() const;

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
    // Prepares for a text of `size` characters: hides the text when it will be large.
    void expect(qsizetype size);
    void insertText(const QString &text);
    void replaceSelection(const QString &text);
    void copyAll(bool cut);
};
