#pragma once

#include "log_view/log_text_lines.h"

#include <QString>

#include <vector>

namespace pelorin {

class MessageLog;

// What assistive technology is told of the message log: a window of at most Size characters of
// it, and the text changes that keep a reader of those changes in step.
//
// The log can hold hundreds of megabytes and grow by a gigabyte a second, and AT-SPI tells every
// change with its whole text: a reader told of every append would be flooded, and the program
// slowed down by the telling. So the accessible text is a window of the log, whole lines where
// they fit: while the caret is among the newest lines, the newest Size characters (a lone CR at
// the very end waits for what follows it); once the caret goes elsewhere, the lines around it,
// so that a screen reader can read the whole log by moving the caret. Every change of the window
// is told truly and in bounded size: the lines that leave it as removed, those that enter it as
// inserted at their place, and a jump as one replacement. A reader that applies the changes has
// the window's text, its length and its last lines, exactly.
//
// The text is the log's (or, with Hex on, its dump's) as ShownCharacters::accessibleText() gives
// it: controls (NUL among them, which D-Bus cannot carry) as their pictures, bytes that were not
// UTF-8 as U+FFFD, one character for one, so offsets are the log's. Window offsets count from
// begin(), an absolute log position.
class LogAccessibleWindow final
{
public:
    static constexpr qsizetype Size = 32 * 1024;

    // `removed` at `position` gave way to `inserted`; either may be empty.
    struct Change
    {
        qsizetype position = 0;
        QString removed;
        QString inserted;
    };

    explicit LogAccessibleWindow(const MessageLog &log);

    // The lines it reads: the log's text (nullptr, at start) or others of the log, such as its
    // hex dump (HexLines). The next update() tells the window's text anew, as one replacement.
    void setLines(const LogLines *lines);

    // Whether update() has run: until then the window is empty.
    bool isSet() const { return m_set; }
    qsizetype begin() const { return m_begin; }
    qsizetype end() const { return m_end; }
    const QString &text() const { return m_text; }

    // Brings the window up to date with the log and says what changed, in order. `caret` is an
    // absolute log position (below the log's begin on the dropped-characters line); `caretMoved`
    // says that the user or a reader moved it (to the same place, too), which takes the window
    // to it: to the newest lines when it is among them, else to the lines around it. Appends and
    // dropped lines only move the window on when it holds the newest lines. Until the caret is
    // moved once, the window holds the newest lines.
    std::vector<Change> update(qsizetype caret, bool caretMoved);

    // The log was cleared: the window is empty and holds the newest lines again, and the one
    // change is what it held, removed (none when it held nothing).
    std::vector<Change> clear();

    // A window offset of an absolute log position, within the window.
    qsizetype offsetOf(qsizetype position) const;

private:
    struct Range
    {
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    qsizetype shownEnd() const; // the log's end, a lone CR at the end held back
    Range newest() const;
    Range around(qsizetype caret) const;
    QString told(qsizetype from, qsizetype to) const;

    LogTextLines m_textLines;
    const LogLines *m_lines = &m_textLines;
    bool m_replace = false; // the lines changed since the last update
    bool m_set = false;
    bool m_atEnd = true; // the window holds the newest lines and moves on with appends
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    QString m_text;
};

} // namespace pelorin
