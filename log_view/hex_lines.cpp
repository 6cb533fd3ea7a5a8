/*
 * Shows the entries of a message log as hex dump lines with absolute line numbers and positions,
 * without storing the rows. catchUp() measures each new entry as a Shape, adds that to a running
 * end and leaves a mark now and then; entries it has not yet taken in do not show in the queries.
 * A query gets from a line or position to an entry through find(), which counts shapes from a
 * nearby mark, then to a row through the local functions, which work from the entry's own start.
 * Text comes last, made from what the log holds.
 */
#include "log_view/hex_lines.h"

#include "log/message_log.h"
#include "text/hex_dump.h"
#include "text/utf8_encoder.h"

#include <algorithm>

namespace pelorin {

namespace {

constexpr qint64 Row = HexDump::BytesPerRow;
constexpr qsizetype BytesFetched = 4096; // a few screens of rows of a large entry at a time

// A row's length: the bytes it shows and the digits its offset takes.
qsizetype rowLength(qint64 offset, qint64 bytes)
{
    // The column just after the last byte's character, which is the length of a row ending in its
    // text column.
    return HexDump::asciiColumn(int(bytes), HexDump::offsetDigits(offset));
}

// The characters of the whole rows `a` to `b` of `byteCount` bytes, a line break each.
qsizetype rowsChars(qint64 a, qint64 b, qint64 byteCount)
{
    if (b <= a)
        return 0;
    qsizetype total = qsizetype(b - a) * (rowLength(0, Row) + 2);
    // An offset of 16^d or more takes a digit more than eight: row i has offset 16 i.
    qint64 threshold = qint64(1) << 28; // 16^7 rows: offsets from 16^8
    // Each power of 16 passed adds one character to every row from there on: with a at 0 and b at
    // 2^28 + 10, the ten rows from offset 2^32 count one more each.
    for (int d = HexDump::OffsetDigits; d < 16 && threshold < b; ++d, threshold <<= 4)
        total += qsizetype(b - std::max(a, threshold));
    // Only the entry's last row can be short, by one character for each missing byte: 20 bytes
    // make two rows, the second 16 - 4 = 12 characters shorter.
    if (b == HexDump::rowCount(byteCount) && byteCount % Row != 0)
        total -= qsizetype(Row - byteCount % Row);
    return total;
}

} // namespace

HexLines::HexLines(const MessageLog &log)
    : m_log(log)
{}

QString HexLines::byteCountText(qint64 bytes)
{
    return bytes == 1 ? QStringLiteral("(1 byte)") : QStringLiteral("(%1 bytes)").arg(bytes);
}

qsizetype HexLines::memoryUsed() const
{
    // Counts the room reserved, not just the marks in use, and the block of bytes kept by bytes()
    // as well.
    return qsizetype(m_marks.capacity() * sizeof(Mark)) + m_bytes.capacity();
}

// --- The index -----------------------------------------------------------------------------------

void HexLines::catchUp()
{
    const qsizetype first = m_log.firstEntry();
    const qsizetype end = m_log.endEntry();
    if (end < m_indexed || first > m_indexed || end < m_indexedBegin) {
        // Cleared, or more came than the log holds since the last call: counted afresh.
        m_marks.clear();
        m_marksFirst = 0;
        m_indexedBegin = m_indexed = first;
        m_end = {1, 2};
    }
    for (qsizetype k = m_indexed; k < end; ++k) {
        // Set before the entry is added to m_end, so that the mark holds the entry's own start.
        // Counting is from m_indexedBegin: an index begun at entry 10 has marks at 10, 74 and 138.
        if ((k - m_indexedBegin) % EntriesPerMark == 0)
            m_marks.push_back({k, m_end});
        const Shape s = shape(k);
        m_end.line += s.lines;
        m_end.position += s.chars;
    }
    m_indexed = end;
    // Marks of entries that gave way are let go of in batches.
    while (m_marksFirst < qsizetype(m_marks.size()) && m_marks[m_marksFirst].number <= first)
        ++m_marksFirst;
    // Erasing at the front moves all the marks that remain, so it waits until more than half are
    // stale; until then m_marksFirst steps over them.
    if (m_marksFirst > 1024 && m_marksFirst > qsizetype(m_marks.size()) / 2) {
        m_marks.erase(m_marks.begin(), m_marks.begin() + m_marksFirst);
        m_marksFirst = 0;
    }
}

// The log may have dropped entries beyond the index since the last catchUp(). Capped at m_indexed,
// the result then means that no indexed entry is held.
qsizetype HexLines::firstEntry() const { return std::min(m_log.firstEntry(), m_indexed); }

qint64 HexLines::heldBytes(qsizetype number) const
{
    const MessageLog::Entry e = m_log.entry(number);
    // Only an entry that starts at or before the log's first held line can have lost its head; for
    // the others the stored count stands.
    if (m_log.droppedChars() == 0 || e.line > m_log.firstLine())
        return e.byteCount;
    // Measuring goes through all the held text of the entry, so the result is kept until another
    // entry is asked for or the log's begin moves.
    if (m_heldEntry != number || m_heldFor != m_log.beginPosition()) {
        Utf8Encoder encoder;
        qint64 held = 0;
        for (const MessageLog::HeldPiece &piece :
             m_log.hold(m_log.entryDataBegin(number), m_log.entryEnd(number))) {
            held += piece.isWide()
                        ? encoder.measure(QStringView(piece.utf16(), piece.size()))
                        : encoder.measure(QLatin1StringView(
                            reinterpret_cast<const char *>(piece.latin1()), piece.size()));
        }
        // One encoder runs through all the pieces and is finished once, after the last, so that
        // the pieces count as one text.
        held += encoder.measureFinish();
        m_heldEntry = number;
        m_heldFor = m_log.beginPosition();
        m_held = std::min(held, e.byteCount);
    }
    return m_held;
}

HexLines::Shape HexLines::shape(qsizetype number) const
{
    const MessageLog::Entry e = m_log.entry(number);
    const qsizetype firstLine = m_log.firstLine();
    Shape s;
    s.logEnd = m_log.entryEnd(number);
    if (!isData(e.kind)) {
        s.logLine = std::max(e.line, firstLine);
        s.logStart = std::max(m_log.lineStart(s.logLine), m_log.beginPosition());
        s.lines = m_log.lineOf(s.logEnd) + 1 - s.logLine;
        // The breaks between the entry's lines are already in the log's text; the 2 is for the one
        // after its last line.
        s.chars = s.logEnd - s.logStart + 2;
        return s;
    }
    s.data = true;
    s.byteCount = e.byteCount;
    s.labelChars = e.label;
    // Once the label's line has been dropped, labelLength stays -1 and the entry starts directly
    // with its hex rows.
    if (e.line >= firstLine) {
        s.logLine = e.line;
        s.logStart = m_log.lineStart(e.line);
        s.labelLength = e.label + byteCountText(e.byteCount).size();
    }
    s.skipped = number == m_log.firstEntry() ? e.byteCount - heldBytes(number) : 0;
    // With 37 of 100 bytes dropped, firstRow is 2 and its held tail is bytes 37 to 48, a partial
    // row of 11. Of 7 rows in all, 7 - 2 = 5 are shown.
    s.firstRow = s.skipped / Row;
    const qint64 rows = HexDump::rowCount(e.byteCount);
    if (s.skipped > s.firstRow * Row) {
        s.partialLength = rowLength(s.skipped,
                                    std::min((s.firstRow + 1) * Row, e.byteCount) - s.skipped);
    }
    s.lines = (s.labelLength >= 0 ? 1 : 0) + qsizetype(rows - s.firstRow);
    s.chars = (s.labelLength >= 0 ? s.labelLength + 2 : 0)
              + (s.partialLength >= 0
                     ? s.partialLength + 2 + rowsChars(s.firstRow + 1, rows, e.byteCount)
                     : rowsChars(s.firstRow, rows, e.byteCount));
    if (s.lines == 0) { // nothing of it left to show but a line of it: an empty row
        // Happens when the label is gone and the dropped bytes end on a row boundary, as with all
        // of 32 bytes. Giving each entry at least one line keeps the starts of entries strictly
        // rising, which the searches need.
        s.lines = 1;
        s.chars = 2;
        s.empty = true;
    }
    return s;
}

HexLines::Place HexLines::startOf(qsizetype number) const
{
    const qsizetype first = firstEntry();
    // The last mark at or before `number` counts forward, if only whole entries lie between.
    const auto begin = m_marks.begin() + m_marksFirst;
    auto next = std::partition_point(begin, m_marks.end(),
                                     [&](const Mark &m) { return m.number <= number; });
    // A mark at or before the first held entry may date from when that entry still had its head,
    // so counting forward from it would give places too far back.
    if (next != begin && (next - 1)->number > first) {
        Place p = (next - 1)->start;
        for (qsizetype k = (next - 1)->number; k < number; ++k) {
            const Shape s = shape(k);
            p.line += s.lines;
            p.position += s.chars;
        }
        return p;
    }
    // Else back from the next mark, or from the end.
    Place p = next == m_marks.end() ? m_end : next->start;
    // An entry's end stays in place when its head is dropped, so counting back finds the present
    // start of the first entry too. With marks at 64 and 128 and first entry 70, entry 100 is
    // found 28 shapes back from 128.
    const qsizetype from = next == m_marks.end() ? m_indexed : next->number;
    for (qsizetype k = from - 1; k >= number; --k) {
        const Shape s = shape(k);
        p.line -= s.lines;
        p.position -= s.chars;
    }
    return p;
}

bool HexLines::hasLead() const
{
    const qsizetype first = firstEntry();
    return m_log.firstLine() == 0 && (first >= m_indexed || m_log.entry(first).line > 0);
}

HexLines::Place HexLines::firstStart() const
{
    return firstEntry() < m_indexed ? startOf(firstEntry()) : m_end;
}

// before(p) tells whether the thing sought lies before place p. It must change from false to true
// just once as places rise, since the marks are searched by halving. The result is the last entry
// starting at or before the thing sought, or the last indexed entry if it lies beyond the end.
template<typename Before> HexLines::Found HexLines::find(Before before) const
{
    const qsizetype first = firstEntry();
    if (first >= m_indexed || (hasLead() && before(firstStart()))) {
        const Place start = firstStart();
        return {-1, {start.line - 1, start.position - 2}};
    }
    const auto begin = m_marks.begin() + m_marksFirst;
    const auto next = std::partition_point(begin, m_marks.end(),
                                           [&](const Mark &m) { return !before(m.start); });
    if (next != begin && (next - 1)->number > first) {
        Place p = (next - 1)->start;
        for (qsizetype k = (next - 1)->number;; ++k) {
            const Shape s = shape(k);
            const Place after{p.line + s.lines, p.position + s.chars};
            if (k + 1 >= m_indexed || before(after))
                return {k, p};
            p = after;
        }
    }
    // No usable mark lies before it, so the entries are walked backwards, stopping at the first
    // held entry even if the place sought is earlier still.
    Place p = next == m_marks.end() ? m_end : next->start;
    qsizetype k = next == m_marks.end() ? m_indexed : next->number;
    while (k > first) {
        --k;
        const Shape s = shape(k);
        p.line -= s.lines;
        p.position -= s.chars;
        if (!before(p))
            break;
    }
    return {k, p};
}

HexLines::Found HexLines::findLine(qsizetype line) const
{
    return find([line](const Place &p) { return line < p.line; });
}

HexLines::Found HexLines::findPosition(qsizetype position) const
{
    return find([position](const Place &p) { return position < p.position; });
}

// --- Within an entry -----------------------------------------------------------------------------

qsizetype HexLines::localStart(const Shape &s, qsizetype line) const
{
    if (!s.data)
        return m_log.lineStart(s.logLine + line) - s.logStart;
    if (s.empty)
        return 0;
    qsizetype base = 0;
    if (s.labelLength >= 0) {
        if (line == 0)
            return 0;
        base = s.labelLength + 2;
        --line;
    }
    // rowsChars() takes its rows as starting whole, so a partial first row is added separately and
    // the count goes on from firstRow + 1.
    if (s.partialLength < 0)
        return base + rowsChars(s.firstRow, s.firstRow + line, s.byteCount);
    if (line == 0)
        return base;
    return base + s.partialLength + 2 + rowsChars(s.firstRow + 1, s.firstRow + line, s.byteCount);
}

qsizetype HexLines::localLength(const Shape &s, qsizetype line) const
{
    if (!s.data) {
        const qsizetype logLine = s.logLine + line;
        return m_log.lineEnd(logLine) - std::max(m_log.lineStart(logLine), s.logStart);
    }
    if (s.empty)
        return 0;
    if (s.labelLength >= 0) {
        if (line == 0)
            return s.labelLength;
        --line;
    }
    if (s.partialLength >= 0 && line == 0)
        return s.partialLength;
    const qint64 row = s.firstRow + line;
    return rowLength(row * Row, std::min(Row, s.byteCount - row * Row));
}

qsizetype HexLines::localLineOf(const Shape &s, qsizetype offset) const
{
    if (!s.data) {
        const qsizetype line = m_log.lineOf(s.logStart + offset) - s.logLine;
        return std::clamp<qsizetype>(line, 0, s.lines - 1);
    }
    if (s.empty)
        return 0;
    qsizetype line = 0;
    if (s.labelLength >= 0) {
        // A line break belongs to the line it ends, hence the + 2 here and for the partial row.
        if (offset < s.labelLength + 2)
            return 0;
        offset -= s.labelLength + 2;
        ++line;
    }
    qint64 a = s.firstRow;
    if (s.partialLength >= 0) {
        if (offset < s.partialLength + 2)
            return line;
        offset -= s.partialLength + 2;
        ++line;
        ++a;
    }
    // The last row from a whose start is at or before offset.
    qint64 lo = a;
    qint64 hi = HexDump::rowCount(s.byteCount);
    // Row lo starts at or before offset throughout, and hi is either a row that starts after it or
    // the row count. Halving keeps this quick for entries with millions of rows.
    while (lo + 1 < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        (rowsChars(a, mid, s.byteCount) <= offset ? lo : hi) = mid;
    }
    return std::min<qsizetype>(line + qsizetype(lo - a), s.lines - 1);
}

HexLines::LineBytes HexLines::localBytes(qsizetype number, const Shape &s, qsizetype line) const
{
    if (!s.data || s.empty)
        return {};
    if (s.labelLength >= 0) {
        // The label row stands for all the bytes still held, not for those already dropped.
        if (line == 0)
            return {number, s.skipped, s.byteCount};
        --line;
    }
    const qint64 row = s.firstRow + line;
    const qint64 from = s.partialLength >= 0 && line == 0 ? s.skipped : row * Row;
    return {number, from, std::min((row + 1) * Row, s.byteCount)};
}

QString HexLines::localText(qsizetype number, const Shape &s, qsizetype line) const
{
    if (!s.data) {
        const qsizetype logLine = s.logLine + line;
        return m_log.textRange(std::max(m_log.lineStart(logLine), s.logStart),
                               m_log.lineEnd(logLine));
    }
    if (s.empty)
        return {};
    if (s.labelLength >= 0 && line == 0)
        return m_log.textRange(s.logStart, s.logStart + s.labelChars) + byteCountText(s.byteCount);
    const LineBytes b = localBytes(number, s, line);
    return HexDump::row(bytes(number, b.from, b.to), b.from);
}

QByteArray HexLines::bytes(qsizetype number, qint64 from, qint64 to) const
{
    const qint64 skipped = number == m_log.firstEntry()
                               ? m_log.entry(number).byteCount - heldBytes(number)
                               : 0;
    // Callers give offsets within the whole entry, while entryBytes() is passed offsets from the
    // first held byte, hence the subtractions of skipped below.
    from = std::max(from, skipped);
    if (to <= from)
        return {};
    // Large requests go straight to the log and leave the kept block as it is for the rows in
    // sight.
    if (to - from > BytesFetched)
        return m_log.entryBytes(number, from - skipped, to - skipped);
    const bool held = m_bytesEntry == number && m_bytesBegin == m_log.beginPosition()
                      && from >= m_bytesFrom && to <= m_bytesFrom + m_bytes.size();
    if (!held) {
        // Bytes 5000 to 5016 fetch the block 4096 to 8192, which then serves the rows around them.
        // A request that crosses a block's end extends the fetch up to its own end.
        const qint64 blockFrom = std::max(skipped, from - from % BytesFetched);
        m_bytes = m_log.entryBytes(number, blockFrom - skipped,
                                   std::max(to, blockFrom + BytesFetched) - skipped);
        m_bytesEntry = number;
        m_bytesFrom = blockFrom;
        m_bytesBegin = m_log.beginPosition();
    }
    const qsizetype at = qsizetype(from - m_bytesFrom);
    return m_bytes.mid(at, std::min<qsizetype>(qsizetype(to - from), m_bytes.size() - at));
}

// --- Lines ---------------------------------------------------------------------------------------

qsizetype HexLines::beginPosition() const { return firstStart().position - (hasLead() ? 2 : 0); }

// m_end counts a break after the last line too, but the text shown ends before it.
qsizetype HexLines::endPosition() const { return m_end.position - 2; }

qsizetype HexLines::firstLine() const { return firstStart().line - (hasLead() ? 1 : 0); }

qsizetype HexLines::endLine() const { return m_end.line; }

qsizetype HexLines::lineStart(qsizetype line) const
{
    // Lines outside the dump are taken as the nearest one that exists, so the search below is
    // given a line that is there.
    line = std::clamp(line, firstLine(), endLine() - 1);
    const Found f = findLine(line);
    if (f.number < 0)
        return f.start.position;
    return f.start.position + localStart(shape(f.number), line - f.start.line);
}

qsizetype HexLines::lineEnd(qsizetype line) const
{
    line = std::clamp(line, firstLine(), endLine() - 1);
    const Found f = findLine(line);
    if (f.number < 0)
        return f.start.position;
    const Shape s = shape(f.number);
    return f.start.position + localStart(s, line - f.start.line)
           + localLength(s, line - f.start.line);
}

qsizetype HexLines::lineOf(qsizetype position) const
{
    position = std::clamp(position, beginPosition(), endPosition());
    const Found f = findPosition(position);
    if (f.number < 0)
        return f.start.line;
    return f.start.line + localLineOf(shape(f.number), position - f.start.position);
}

QChar HexLines::at(qsizetype position) const
{
    // Gives a null QChar outside the text, because textRange() clamps both ends and returns
    // nothing there. On a line break it gives CR or LF.
    const QString text = textRange(position, position + 1);
    return text.isEmpty() ? QChar() : text.at(0);
}

QString HexLines::textRange(qsizetype from, qsizetype to) const
{
    from = std::clamp(from, beginPosition(), endPosition());
    to = std::clamp(to, from, endPosition());
    QString out;
    if (from == to)
        return out;
    const Found f = findPosition(from);
    qsizetype number = f.number;
    Place p = f.start;
    qsizetype position = from;
    while (position < to) {
        Shape s;
        if (number >= 0)
            s = shape(number);
        const qsizetype lines = number < 0 ? 1 : s.lines;
        qsizetype line = number < 0 ? 0 : localLineOf(s, position - p.position);
        for (; line < lines && position < to; ++line) {
            const qsizetype start = p.position + (number < 0 ? 0 : localStart(s, line));
            const QString text = number < 0 ? QString() : localText(number, s, line);
            if (position - start < text.size()) {
                const qsizetype b = std::min<qsizetype>(to - start, text.size());
                out += QStringView(text).mid(position - start, b - (position - start));
                position = start + b;
            }
            const qsizetype lineBreak = start + text.size();
            // The range may start or end between CR and LF: if it starts at the LF, position -
            // lineBreak is 1 and only the LF is added.
            if (position < to) {
                const qsizetype b = std::min(to, lineBreak + 2);
                out += QStringView(u"\r\n").mid(position - lineBreak, b - position);
                position = b;
            }
        }
        p.line += lines;
        p.position += number < 0 ? 2 : s.chars;
        number = number < 0 ? firstEntry() : number + 1;
        if (number >= m_indexed)
            break;
    }
    return out;
}

int HexLines::entryTime(qsizetype line) const
{
    const Found f = findLine(line);
    // Only an entry's first line has a time, and only while the log still holds the line the entry
    // began on.
    if (f.number < 0 || f.start.line != line)
        return -1;
    const MessageLog::Entry e = m_log.entry(f.number);
    return e.line >= m_log.firstLine() ? e.time : -1;
}

HexLines::LineBytes HexLines::lineBytes(qsizetype line) const
{
    const Found f = findLine(line);
    if (f.number < 0)
        return {};
    return localBytes(f.number, shape(f.number), line - f.start.line);
}

qsizetype HexLines::entryLine(qsizetype number) const
{
    number = std::clamp(number, firstEntry(), m_indexed);
    // Past the last indexed entry this gives the last line, so the result is a line that exists.
    return number >= m_indexed ? m_end.line - 1 : startOf(number).line;
}

qsizetype HexLines::entryOfLine(qsizetype line) const { return findLine(line).number; }

qsizetype HexLines::fromLogPosition(qsizetype position) const
{
    // The empty line before the first entry and entries already dropped lead to the dump's
    // beginning, and entries not yet indexed to its end.
    const qsizetype number = m_log.lineEntry(m_log.lineOf(position)).entry;
    if (number < firstEntry())
        return beginPosition();
    if (number >= m_indexed)
        return endPosition();
    const Shape s = shape(number);
    const Place start = startOf(number);
    if (s.data)
        return start.position;
    // chars - 2 is the end of the entry's last line, so a position cannot slip into the entry that
    // follows.
    return start.position + std::clamp<qsizetype>(position - s.logStart, 0, s.chars - 2);
}

qsizetype HexLines::toLogPosition(qsizetype position) const
{
    const Found f = findPosition(std::clamp(position, beginPosition(), endPosition()));
    if (f.number < 0)
        return m_log.beginPosition();
    const Shape s = shape(f.number);
    // All rows of a data entry lead to one log position, so going to the log and back from a hex
    // row ends at the entry's start, not at that row.
    if (s.data)
        return s.labelLength >= 0 ? s.logStart : m_log.entryDataBegin(f.number);
    return s.logStart + std::clamp<qsizetype>(position - f.start.position, 0, s.chars - 2);
}

} // namespace pelorin
