#pragma once

#include <QtGlobal>

namespace pelorin {

// Follow, and the lines of the log that have not shown yet: what the new lines bar says.
//
// Follow is off at start. Turned on, it keeps the end in sight until the user does something
// that says they are reading (scrolling up, starting a selection): then it pauses, and it
// resumes when they go back to the end. Whatever came before it was turned on (the view away
// from the end, a selection) does not pause it.
//
// The lines seen are counted by the log's absolute line numbers: one past the last line that has
// shown, which only grows. The lines below it are new.
class LogFollow final
{
public:
    bool isOn() const { return m_on; }
    bool isPaused() const { return m_on && m_paused; }
    // Whether the view is to keep the end in sight now.
    bool keepsEnd() const { return m_on && !m_paused; }

    // On, it is not paused, wherever the view is.
    void setOn(bool on);
    // The user scrolled up or started a selection: nothing while Follow is off.
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }

    // The lines before endLine have shown.
    void shown(qsizetype endLine);
    // The log was cleared: its lines are numbered anew, and those before endLine count as shown.
    void restart(qsizetype endLine) { m_seenEndLine = endLine; }
    // One past the last line that has shown.
    qsizetype seenEndLine() const { return m_seenEndLine; }
    // The lines of a log that holds firstLine to endLine that have not shown yet.
    qsizetype newLines(qsizetype firstLine, qsizetype endLine) const;

private:
    bool m_on = false;
    bool m_paused = false;
    qsizetype m_seenEndLine = 0;
};

} // namespace pelorin
