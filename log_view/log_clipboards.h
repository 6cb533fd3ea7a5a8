#pragma once

#include <QString>

namespace pelorin {

class LogCursor;

// What the message log's selection puts on the clipboards: Copy, as the log's own storage shared
// (LogClipboardData); Copy as Escapes, written with escapes for the send box; and, where the
// system has one, the selection clipboard, which follows the selection. With Hex on, the copies
// are of the dump as shown, built when copied. The selection clipboard
// is brought up to date when a change of the selection is over (a drag released, say), not on
// every step of it.
class LogClipboards final
{
public:
    explicit LogClipboards(const LogCursor &cursor);

    void copy() const;
    // The selection written with escapes (toEscapes()); with Hex on, the bytes of the selected
    // rows of sent and received entries (of the whole entry for its label row), each as \xHH.
    void copyAsEscapes() const;
    // What copyAsEscapes() puts on the clipboard.
    QString selectionAsEscapes() const;

    // The selection changed: the selection clipboard is behind until updateSelection().
    void selectionChanged() { m_selectionBehind = true; }
    bool selectionBehind() const { return m_selectionBehind; }
    // Puts the selection on the selection clipboard, where there is one.
    void updateSelection();

private:
    const LogCursor &m_cursor;
    bool m_selectionBehind = false;
};

} // namespace pelorin
