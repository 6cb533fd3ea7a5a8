#pragma once

#include "log_view/log_rows.h"

namespace pelorin {

// The caret and the selection anchor in the message log, and the ways they move: by character
// (a surrogate pair is one), by word, by line and by page keeping the column, to the ends of a
// row and of the log. No widget in it: the view turns keys and clicks into these calls, and
// paints and scrolls to what comes out. Both ends are spots, so appends and dropped lines leave
// them where they are.
class LogCursor final
{
public:
    using Spot = LogRows::Spot;

    enum class Move {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument,
    };

    // How far a word is looked for on either side of a spot in a very long line.
    static constexpr qsizetype WordScanLimit = 4096;

    explicit LogCursor(const LogRows &rows);

    const LogRows &rows() const { return m_rows; }

    Spot anchor() const { return m_anchor; }
    Spot cursor() const { return m_cursor; }
    bool hasSelection() const { return m_anchor != m_cursor; }
    // As offsets into MessageLog::text().
    qsizetype cursorPosition() const;
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    QString selectedText() const;

    // Selects from anchor to cursor (both clamped to spots that exist).
    void setSpots(Spot anchor, Spot cursor);
    // Puts the caret at spot; the anchor goes with it unless keepAnchor.
    void moveTo(Spot spot, bool keepAnchor);
    // Extends the selection to spot, as a mouse drag does: the column that up and down keep stays.
    void dragTo(Spot spot);
    void selectAll();
    // A key's move. A page is pageRows rows. Up and down keep the column they started from.
    void move(Move move, bool keepAnchor, qsizetype pageRows);
    // The log's oldest lines gave way: an end that fell off goes to the first position kept.
    void logDropped();

    Spot nextSpot(Spot spot) const;
    Spot previousSpot(Spot spot) const;
    Spot nextWordSpot(Spot spot) const;
    Spot previousWordSpot(Spot spot) const;
    // The word, run of spaces or run of other characters at spot, within its row.
    void wordBounds(Spot spot, Spot *from, Spot *to) const;

private:
    Spot verticalSpot(Spot spot, qsizetype rows);
    void place(Spot anchor, Spot cursor);

    const LogRows &m_rows;
    Spot m_anchor = 0;
    Spot m_cursor = 0;
    qsizetype m_desiredColumn = -1; // kept by the moves up and down
};

} // namespace pelorin
