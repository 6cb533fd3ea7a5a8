#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class QWidget;

namespace pelorin {

// Loads the fonts that text of every script needs in a widget's font, a few scripts at a time
// while the event loop has nothing else to do, starting a little after the widget is first
// shown and again after its font changes. Without it the first paint of text from many scripts
// at once (random bytes decode to dozens) looks up every script's fallback fonts in one go and
// stalls the window. What it loads stays loaded: it keeps its font, and with it those fonts.
class FontWarmUp final : public QObject
{
public:
    static constexpr int DelayMs = 250; // after the first show, so as not to hold it up
    static constexpr int StepMs = 2;    // scripts are loaded one by one until a step has had this

    explicit FontWarmUp(QWidget *widget);

    bool done() const { return m_done; }

    // One character of each script Unicode assigns in planes 0 and 1, in code point order, and
    // where each begins in the text.
    struct Samples
    {
        QString text;
        std::vector<qsizetype> starts;
    };
    static const Samples &samples();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restart();
    void step();

    QWidget *m_widget;
    QFont m_font;
    QTimer m_timer;
    std::size_t m_next = 0; // the next script to load, by index into samples().starts
    bool m_shown = false;
    bool m_done = false;
};

} // namespace pelorin
