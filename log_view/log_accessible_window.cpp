/*
 * Keeps a bounded piece of the log's text and reports each move of it as edits that a listener can
 * apply to its own copy. update() picks a target range through newest(), around() or the range
 * already held, compares it with that held range and fetches through told() only the text it
 * needs. m_begin, m_end and m_text describe one range, so they have to change together. setLines()
 * only marks the text as stale; the next update() does the replacing.
 */
#include "log_view/log_accessible_window.h"

#include "log/message_log.h"
#include "text/shown_characters.h"

#include <algorithm>

namespace pelorin {

LogAccessibleWindow::LogAccessibleWindow(const MessageLog &log)
    : m_textLines(log)
{}

void LogAccessibleWindow::setLines(const LogLines *lines)
{
    const LogLines *now = lines ? lines : &m_textLines;
    if (now == m_lines)
        return;
    m_lines = now;
    // Before the first update() nothing has been told, so there is nothing to replace.
    m_replace = m_set;
}

qsizetype LogAccessibleWindow::offsetOf(qsizetype position) const
{
    // Positions outside the window go to its nearest edge: with 500 characters held from 1000 on,
    // 900 gives 0 and 1700 gives 500.
    return std::clamp<qsizetype>(position - m_begin, 0, m_text.size());
}

qsizetype LogAccessibleWindow::shownEnd() const
{
    const qsizetype end = m_lines->endPosition();
    // Whether a CR is a line break or a control to show depends on what comes next.
    return end > m_lines->beginPosition() && m_lines->at(end - 1) == u'\r' ? end - 1 : end;
}

LogAccessibleWindow::Range LogAccessibleWindow::newest() const
{
    const qsizetype first = m_lines->beginPosition();
    const qsizetype end = shownEnd();
    if (end - first <= Size)
        return {first, end};
    qsizetype begin = end - Size;
    const qsizetype line = m_lines->lineOf(begin);
    // A cut line is left out if the next one starts before the end. With the end at 100000, begin
    // is 67232; if the next line starts at 67300, the window holds 32700 characters. A line too
    // long for that stays cut, but not inside a surrogate pair.
    if (m_lines->lineStart(line) != begin && line + 1 < m_lines->endLine()
        && m_lines->lineStart(line + 1) < end)
        begin = m_lines->lineStart(line + 1); // whole lines where one starts in reach
    else if (m_lines->at(begin).isLowSurrogate() && m_lines->at(begin - 1).isHighSurrogate())
        ++begin;
    return {begin, end};
}

LogAccessibleWindow::Range LogAccessibleWindow::around(qsizetype caret) const
{
    const qsizetype first = m_lines->beginPosition();
    const qsizetype last = shownEnd();
    if (last == first)
        return {first, last};
    caret = std::clamp(caret, first, last);
    qsizetype begin = std::max(first, caret - Size / 2);
    const qsizetype lineStart = m_lines->lineStart(m_lines->lineOf(begin));
    // The line's start is taken only if at least a quarter of the window remains from the caret
    // on. For a caret at 100000 and a line start at 80000, the distance of 20000 is within 24576,
    // so the window runs from 80000 to at most 112768.
    if (caret - lineStart <= Size - Size / 4)
        begin = lineStart; // the caret's line from its start, and those before it that fit
    else if (begin > first && m_lines->at(begin).isLowSurrogate()
             && m_lines->at(begin - 1).isHighSurrogate())
        ++begin;
    return {begin, std::min(last, begin + Size)};
}

QString LogAccessibleWindow::told(qsizetype from, qsizetype to) const
{
    const qsizetype first = m_lines->beginPosition();
    const qsizetype end = m_lines->endPosition();
    from = std::clamp(from, first, end);
    to = std::clamp(to, from, end);
    // The characters just outside the range go along, since how a CR is shown depends on what
    // follows it; a null QChar means the log has none there.
    return ShownCharacters::accessibleText(m_lines->textRange(from, to),
                                           from > first ? m_lines->at(from - 1) : QChar(),
                                           to < end ? m_lines->at(to) : QChar());
}

std::vector<LogAccessibleWindow::Change> LogAccessibleWindow::clear()
{
    std::vector<Change> changes;
    if (!m_text.isEmpty())
        changes.push_back({0, std::move(m_text), {}});
    // The move above leaves m_text unspecified, so it has to be emptied. m_set stays true, so text
    // arriving later is reported as a change.
    m_text.clear();
    m_atEnd = true;
    m_begin = 0;
    m_end = 0;
    return changes;
}

std::vector<LogAccessibleWindow::Change> LogAccessibleWindow::update(qsizetype caret,
                                                                     bool caretMoved)
{
    const bool moved = !m_set || caretMoved;
    const qsizetype first = m_lines->beginPosition();

    Range target;
    if (moved) {
        const Range end = newest();
        // While the caret stays inside a window whose front is still in the log, the window keeps
        // its place, so reading through it causes no replacement.
        const bool inWindow = m_set && !m_atEnd && caret >= m_begin && caret <= m_end
                              && m_begin >= first;
        if (caret >= end.begin) {
            m_atEnd = true;
            target = end;
        } else if (inWindow) {
            target = {m_begin, m_end};
        } else {
            m_atEnd = false;
            target = around(caret);
        }
    } else if (m_atEnd) {
        target = newest();
    } else if (m_end > first) {
        // The lines before the caret's that gave way leave the window; it stays where it is.
        target = {std::max(m_begin, first), m_end};
    } else {
        target = around(caret);
    }
    // A window held from 1000 to 21000 in a log that ends at 50000 grows to 33768; a full one
    // stays as it is.
    if (!m_atEnd) // a window with room left takes in what comes after it
        target.end = std::max(target.end, std::min(shownEnd(), target.begin + Size));

    std::vector<Change> changes;
    if (!m_set) {
        m_set = true;
        m_begin = target.begin;
        m_end = target.end;
        m_text = told(target.begin, target.end);
        return changes;
    }
    if (m_replace) {
        // Other lines: their positions are not those of the last, so the text is told anew.
        m_replace = false;
        QString now = told(target.begin, target.end);
        changes.push_back({0, m_text, now});
        m_text = std::move(now);
        m_begin = target.begin;
        m_end = target.end;
        return changes;
    }
    if (target.begin == m_begin && target.end == m_end)
        return changes;

    // The removal comes first, and the insertion's position counts from after it. Going from
    // 100–600 to 250–700 removes 150 characters at 0, then inserts 100 at 350. A gap, a step back
    // or an earlier end is told as one replacement.
    if (m_begin <= target.begin && target.begin <= m_end && m_end <= target.end) {
        // Moved on: what went past the front is removed, what came at the end inserted.
        if (target.begin > m_begin) {
            const qsizetype gone = target.begin - m_begin;
            changes.push_back({0, m_text.left(gone), {}});
            m_text.remove(0, gone);
        }
        if (target.end > m_end) {
            QString added = told(m_end, target.end);
            changes.push_back({m_end - target.begin, {}, added});
            m_text += added;
        }
    } else {
        QString now = told(target.begin, target.end);
        changes.push_back({0, m_text, now});
        m_text = std::move(now);
    }
    m_begin = target.begin;
    m_end = target.end;
    return changes;
}

} // namespace pelorin
