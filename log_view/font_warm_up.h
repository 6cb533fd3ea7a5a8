#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

namespace pelorin {

// Loads the fonts that text of the scripts of UTF-8's two-byte range (U+0080 to U+07FF: Latin-1
// to NKo) needs in a widget's font, a script at a time while the event loop has nothing else to
// do, starting a little after the widget is first painted and again after its font changes.
// Random bytes decode to characters of those scripts on nearly every row; without it the first
// paint of a screenful looks up all their fallback fonts in one go and stalls the window. The
// other scripts, a character in some hundreds of random bytes, load as they come: with the few
// hundred fonts of many desktops, loading them all would hold some 60 MB. What it loads stays
// loaded: it keeps its font, and with it those fonts.
class FontWarmUp final : public QObject
{
public:
    static constexpr int DelayMs = 250; // after the first paint, so as not to hold up the next
    static constexpr int StepMs = 2;    // scripts are loaded one by one until a step has had this

    explicit FontWarmUp(QWidget *widget);

    bool done() const { return m_done; }

    // One character of each script Unicode assigns from U+0080 to U+07FF, in code point order.
    static const QString &samples();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restart();
    void step();

    QWidget *m_widget;
    QFont m_font;
    QTimer m_timer;
    qsizetype m_next = 0; // the next script to load, by index into samples()
    bool m_painted = false;
    bool m_done = false;
};

} // namespace pelorin
