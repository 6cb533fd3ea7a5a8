#include "log/message_log.h"

#include "log/storage_reserve.h"
#include "text/utf8_encoder.h"

#include <algorithm>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {
const QString CrLf = QStringLiteral("\r\n");
constexpr qsizetype MiB = 1024 * 1024;
constexpr qsizetype ExactFrom = 256;         // bytes over the budget
constexpr qsizetype AppendBlock = 16 * 1024; // characters
} // namespace

MessageLog::~MessageLog() = default;

MessageLog::MessageLog(qsizetype budget, QObject *parent)
    : QObject(parent)
    , m_budget(std::max<qsizetype>(budget, 1))
    , m_reserve(std::make_unique<StorageReserve>(std::size_t(NarrowBytes)))
    , m_wideReserve(std::make_unique<StorageReserve>(std::size_t(WideBytes)))
{
    m_lineStarts.push_back(0);
    m_spareChunks.reserve(MaxSpareChunks);
}

void MessageLog::AppendStatus(const QString &s)
{
    if (!isEmpty())
        appendRaw(CrLf);
    m_entries.record(endLine() - 1, EntryKind::Status, 0, 0);
    append(s, false);
}

void MessageLog::AppendEntry(const QString &s, EntryKind kind)
{
    appendRaw(CrLf);
    m_entries.record(endLine() - 1, kind, 0, 0);
    append(s, isData(kind));
}

void MessageLog::AppendEntry(QStringView head, QStringView text, EntryKind kind)
{
    appendRaw(CrLf);
    m_entries.record(endLine() - 1, kind, head.size(), 0);
    appendRaw(head);
    append(text, isData(kind));
}

void MessageLog::append(QStringView s, bool data)
{
    if (data) {
        qsizetype bytes = 0;
        appendRaw(s, &bytes);
        m_entries.setLastByteCount(bytes); // lines giving way never take the last entry
    } else {
        appendRaw(s);
    }
    trimToBudget();
    if (m_droppedPending) {
        m_droppedPending = false;
        Q_EMIT dropped();
    }
    Q_EMIT appended();
}

void MessageLog::clear()
{
    Q_EMIT aboutToClear();
    // The containers are swapped for empty ones so that their own blocks go back too.
    std::deque<LogChunk>().swap(m_chunks);
    m_spareChunks.clear();
    m_reserve->keepReady(0);
    m_wideReserve->keepReady(0);
    m_storageAsked = false;
    m_chunksBegin = 0;
    m_begin = 0;
    m_end = 0;
    m_lineStarts = LineIndex();
    m_lineStarts.push_back(0);
    m_firstLine = 0;
    m_longestLine = 0;
    m_storageBytes = 0;
    m_textBytes = 0;
    m_droppedPending = false;
    m_entries.clear();
#ifdef __GLIBC__
    // The line index's offsets (four bytes a line, megabytes in a full log) come from the heap in
    // blocks the allocator would keep for later; the system has them back now.
    malloc_trim(0);
#endif
    Q_EMIT cleared();
}

qsizetype MessageLog::reservesKept() const
{
    return m_reserve->blocksKept() * NarrowBytes + m_wideReserve->blocksKept() * WideBytes;
}

qsizetype MessageLog::storageKept() const
{
    return m_storageBytes + reservesKept() + m_lineStarts.bytes() + m_entries.bytes();
}

void MessageLog::newChunk()
{
    const bool wide = !m_chunks.empty() && m_chunks.back().isWide();
    StorageReserve &reserve = wide ? *m_wideReserve : *m_reserve;
    const qsizetype bytes = wide ? WideBytes : NarrowBytes;
    // At the budget, the oldest chunk gives way and its storage takes the new text.
    if (m_spareChunks.empty() && reserve.readyCount() == 0 && storageKept() + bytes > m_budget)
        giveWayFirstChunk();
    if (!m_spareChunks.empty()) {
        LogChunk chunk = std::move(m_spareChunks.back());
        m_spareChunks.pop_back();
        chunk.clear();
        m_chunks.push_back(std::move(chunk));
    } else {
        m_chunks.emplace_back(reserve.take(), wide);
        m_storageBytes += bytes;
        ++m_chunksAllocated;
    }
    keepStorageReady();
}

void MessageLog::keepStorageReady()
{
    // As many chunks ahead as the log holds already (a small log wastes little), up to
    // ReadyAhead, of the kind its last chunk is, and never more than the budget has room for
    // besides what the log keeps.
    const bool wide = m_chunks.back().isWide();
    const qsizetype bytes = wide ? WideBytes : NarrowBytes;
    const qsizetype kept = storageKept() - reservesKept();
    const qsizetype room = std::max<qsizetype>(0, (m_budget - kept) / bytes);
    const qsizetype ahead = std::min<qsizetype>(qsizetype(m_chunks.size()), ReadyAhead);
    (wide ? m_reserve : m_wideReserve)->keepReady(0);
    (wide ? m_wideReserve : m_reserve)->keepReady(int(std::min(room, ahead)));
}

void MessageLog::widenLast()
{
    // The wide storage is taken while the narrow one still holds the chunk's text; one made
    // ready is counted already.
    if (m_wideReserve->readyCount() == 0)
        makeRoom(WideBytes);
    LogChunk &chunk = m_chunks.back();
    const qsizetype chunkBegin = m_chunksBegin + qsizetype(m_chunks.size() - 1) * ChunkSize;
    m_textBytes += chunk.size() - std::max<qsizetype>(0, m_begin - chunkBegin);
    chunk.widen(m_wideReserve->take());
    m_storageBytes += WideBytes - NarrowBytes; // the narrow storage is gone, or a copy's
    if (m_storageAsked)
        keepStorageReady(); // wide storage ahead from now on
}

void MessageLog::appendRaw(QStringView s, qsizetype *utf8Bytes)
{
    // The bytes of what a narrow chunk takes come with the copy (those above U+007F take two);
    // wide pieces are measured, the encoder carrying a surrogate pair that a chunk's end cuts.
    Utf8Encoder encoder;
    // A chunk at a time, its lines indexed before the next is taken: taking one can have the
    // oldest lines give way, and those must be known by then. Within a chunk, in blocks that
    // stay in the processor's cache from the copy to the count and the index.
    for (QStringView rest = s; !rest.isEmpty();) {
        if (m_chunks.empty() || m_chunks.back().size() == ChunkSize)
            newChunk();
        LogChunk &chunk = m_chunks.back();
        const qsizetype n = std::min({rest.size(), ChunkSize - chunk.size(), AppendBlock});
        const qsizetype start = m_end;
        qsizetype above7F = 0;
        const qsizetype took = chunk.append(rest.first(n), above7F);
        if (utf8Bytes != nullptr) {
            *utf8Bytes += chunk.isWide() ? encoder.measure(rest.first(took))
                                         : encoder.measureFinish() + took + above7F;
        }
        m_textBytes += chunk.isWide() ? 2 * took : took;
        m_end += took;
        indexLines(rest.first(took), start);
        rest = rest.sliced(took);
        if (took < n)
            widenLast(); // a character above U+00FF is next
    }
    if (utf8Bytes != nullptr)
        *utf8Bytes += encoder.measureFinish();
    // A log that has taken in this much is likely being flooded: have the next chunk made ready
    // while this one fills, so that the stream does not wait for fresh memory.
    if (!m_storageAsked && m_chunks.size() == 1 && m_chunks.back().size() >= ReadyFrom) {
        m_storageAsked = true;
        keepStorageReady();
    }
}

void MessageLog::indexLines(QStringView s, qsizetype start)
{
    // Finding the LFs: one indexOf() call per line cost more than the scan itself for short
    // lines, and a plain loop does not vectorise; SSE2 (every x86-64 has it) looks at 16
    // characters a step. Steps of nothing but LFs are empty lines but the first, added to the
    // index at once however many steps there are.
    const char16_t *data = s.utf16();
    const qsizetype size = s.size();
    qsizetype lineStartPos = m_lineStarts.back();
    qsizetype longest = m_longestLine; // a CR before the LF is counted too: an upper bound
    const auto lineBreakAt = [&](qsizetype i) {
        longest = std::max(longest, start + i - lineStartPos);
        lineStartPos = start + i + 1;
        m_lineStarts.push_back(lineStartPos);
    };
    // Empty lines of a run of whole steps of LFs, not yet in the index.
    qsizetype run = 0;
    const auto endRun = [&] {
        m_lineStarts.pushRun(lineStartPos + 1, 1, run);
        lineStartPos += run;
        run = 0;
    };
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(b, lf));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask == 0xFFFF) {
            if (run == 0) {
                lineBreakAt(i); // the end of the line before
                run = 15;
            } else {
                run += 16;
            }
            continue;
        }
        if (run > 0)
            endRun();
        for (unsigned m = mask; m != 0; m &= m - 1)
            lineBreakAt(i + __builtin_ctz(m));
    }
#endif
    if (run > 0)
        endRun();
    for (; i < size; ++i) {
        if (data[i] == u'\n')
            lineBreakAt(i);
    }
    m_longestLine = std::max(longest, start + size - lineStartPos);
}

void MessageLog::makeRoom(qsizetype extra)
{
    bool reserveStopped = false;
    while (storageKept() + extra > m_budget) {
        if (!reserveStopped && reservesKept() > 0) {
            // Lets the blocks made ready go.
            m_reserve->keepReady(0);
            m_wideReserve->keepReady(0);
            reserveStopped = true;
        } else if (!m_spareChunks.empty()) {
            m_storageBytes -= m_spareChunks.back().storageBytes();
            m_spareChunks.pop_back();
        } else if (!giveWayFirstChunk()) {
            return; // a budget smaller than a few chunks: bytesCounted() keeps it
        }
    }
}

bool MessageLog::giveWayFirstChunk()
{
    if (m_chunks.size() < 2)
        return false;
    dropBefore(m_chunksBegin + ChunkSize);
    return true;
}

void MessageLog::trimToBudget()
{
    // The storage first (it grows with the index and the times between chunks), then what the
    // characters, the index and the times are counted at, for a budget of less than a chunk.
    // The bound without the reserve's lock: most appends are far from the budget.
    constexpr qsizetype ReserveMost = (ReadyAhead + 2) * WideBytes;
    if (m_storageBytes + m_lineStarts.bytes() + m_entries.bytes() + ReserveMost > m_budget)
        makeRoom(0);
    while (bytesCounted() > m_budget && m_begin < m_end) {
        // Every character takes at least one byte and at most two, so dropping half the excess
        // in characters never drops much more than needed; close to the budget, one line at a
        // time, so that no line goes that need not.
        const qsizetype excess = bytesCounted() - m_budget;
        if (excess <= ExactFrom && lineCount() > 1)
            dropBefore(lineStart(m_firstLine + 1));
        else
            dropBefore(m_begin + std::max<qsizetype>(1, excess / 2));
    }
}

void MessageLog::dropBefore(qsizetype newBegin)
{
    newBegin = std::min(newBegin, m_end);
    if (newBegin <= m_begin)
        return;
    // Lines that start before newBegin give way, but the last line stays, even when it alone
    // reaches past the budget, in which case its head goes.
    const qsizetype before = m_lineStarts.upperBound(newBegin - 1);
    const qsizetype held = m_lineStarts.size();
    const bool cut = before >= held;
    const qsizetype drop = cut ? held - 1 : before;
    m_lineStarts.dropFront(drop);
    m_firstLine += drop;
    if (cut) {
        m_entries.cutHead(m_firstLine, newBegin - m_lineStarts.front());
        m_lineStarts.setOnlyStart(newBegin);
    } else {
        newBegin = m_lineStarts.front();
    }
    m_entries.dropBefore(m_firstLine);
    // What the characters that gave way took in their chunks.
    for (qsizetype c = 0, chunkBegin = m_chunksBegin; chunkBegin < newBegin;
         ++c, chunkBegin += ChunkSize) {
        const LogChunk &chunk = m_chunks[std::size_t(c)];
        const qsizetype from = std::max(m_begin, chunkBegin);
        const qsizetype to = std::min(newBegin, chunkBegin + chunk.size());
        if (to > from)
            m_textBytes -= (to - from) * (chunk.isWide() ? 2 : 1);
    }
    m_begin = newBegin;
    releaseChunksBefore();
    m_droppedPending = true;
}

void MessageLog::releaseChunksBefore()
{
    while (m_chunks.size() > 1 && m_chunksBegin + ChunkSize <= m_begin) {
        LogChunk &front = m_chunks.front();
        // Held storage is someone else's text now: writing into it would change that text, and
        // it is the holder's to let go.
        if (!front.isHeld() && m_spareChunks.size() < MaxSpareChunks)
            m_spareChunks.push_back(std::move(front));
        else
            m_storageBytes -= front.storageBytes();
        m_chunks.pop_front();
        m_chunksBegin += ChunkSize;
    }
}

QString MessageLog::droppedLine() const
{
    if (m_begin == 0)
        return {};
    const QString budget = m_budget % MiB == 0 ? QStringLiteral("%1 MiB").arg(m_budget / MiB)
                                               : QStringLiteral("%1 bytes").arg(m_budget);
    return QStringLiteral("[%1 older characters were dropped to keep the log within its memory "
                          "budget of %2]")
        .arg(m_begin)
        .arg(budget);
}

QString MessageLog::text() const
{
    QString result;
    const QString header = droppedLine();
    result.reserve(header.size() + (header.isEmpty() ? 0 : 2) + size());
    if (!header.isEmpty()) {
        result += header;
        result += CrLf;
    }
    result += textRange(m_begin, m_end);
    return result;
}

qsizetype MessageLog::lineStart(qsizetype line) const
{
    Q_ASSERT(line >= m_firstLine && line < endLine());
    return m_lineStarts[line - m_firstLine];
}

qsizetype MessageLog::lineEnd(qsizetype line) const
{
    Q_ASSERT(line >= m_firstLine && line < endLine());
    if (line + 1 == endLine())
        return m_end;
    qsizetype end = m_lineStarts[line + 1 - m_firstLine] - 1; // at the LF
    if (end > lineStart(line) && at(end - 1) == u'\r')
        --end;
    return end;
}

qsizetype MessageLog::lineOf(qsizetype position) const
{
    position = std::clamp(position, m_begin, m_end);
    return m_firstLine + m_lineStarts.upperBound(position) - 1;
}

QChar MessageLog::at(qsizetype position) const
{
    Q_ASSERT(position >= m_begin && position < m_end);
    const qsizetype offset = position - m_chunksBegin;
    return m_chunks[size_t(offset / ChunkSize)].at(offset % ChunkSize);
}

QString MessageLog::textRange(qsizetype from, qsizetype to) const
{
    from = std::clamp(from, m_begin, m_end);
    to = std::clamp(to, from, m_end);
    QString result;
    result.reserve(to - from);
    while (from < to) {
        const qsizetype offset = from - m_chunksBegin;
        const LogChunk &chunk = m_chunks[size_t(offset / ChunkSize)];
        const qsizetype inChunk = offset % ChunkSize;
        const qsizetype n = std::min(to - from, chunk.size() - inChunk);
        chunk.appendTo(result, inChunk, n);
        from += n;
    }
    return result;
}

std::vector<MessageLog::HeldPiece> MessageLog::hold(qsizetype from, qsizetype to) const
{
    from = std::clamp(from, m_begin, m_end);
    to = std::clamp(to, from, m_end);
    std::vector<HeldPiece> pieces;
    pieces.reserve(std::size_t((to - from) / ChunkSize + 2));
    while (from < to) {
        const qsizetype offset = from - m_chunksBegin;
        const LogChunk &chunk = m_chunks[size_t(offset / ChunkSize)];
        const qsizetype inChunk = offset % ChunkSize;
        const qsizetype n = std::min(to - from, chunk.size() - inChunk);
        pieces.push_back(chunk.hold(inChunk, n));
        from += n;
    }
    return pieces;
}

MessageLog::LineEntry MessageLog::lineEntry(qsizetype line) const
{
    const Entry entry = m_entries.entryOf(line);
    if (entry.number < 0)
        return {};
    return {entry.number, entry.kind, entry.line == line};
}

qsizetype MessageLog::entryEnd(qsizetype number) const
{
    const Entry entry = m_entries.entry(number);
    if (entry.number < 0)
        return m_end;
    // The entry after it starts past a CR LF (only one that takes over line 0 does not, and then
    // none comes before it); it starts on a line that is held, as this one has a line held.
    const Entry next = m_entries.entry(number + 1);
    return next.number < 0 ? m_end : lineStart(next.line) - 2;
}

qsizetype MessageLog::entryDataBegin(qsizetype number) const
{
    const Entry entry = m_entries.entry(number);
    if (entry.number < 0)
        return m_end;
    const qsizetype end = entryEnd(number);
    if (!isData(entry.kind))
        return end;
    if (entry.line < m_firstLine)
        return m_begin; // its label and first lines gave way
    return std::min(end, lineStart(entry.line) + entry.label);
}

QByteArray MessageLog::entryBytes(qsizetype number, qint64 from, qint64 to) const
{
    const Entry entry = m_entries.entry(number);
    if (entry.number < 0 || !isData(entry.kind))
        return {};
    if (to < 0)
        to = std::numeric_limits<qint64>::max();
    from = std::max<qint64>(from, 0);
    QByteArray bytes;
    if (from >= to)
        return bytes;
    // In blocks, so that those before `from` are only counted and a few rows of a large entry
    // cost little; a block can cut a surrogate pair, which the encoder carries.
    constexpr qsizetype Block = 64 * 1024;
    std::vector<uchar> buffer;
    Utf8Encoder encoder;
    qint64 at = 0; // bytes of the data before `position`
    const auto take = [&](const uchar *begin, const uchar *end) {
        const qint64 n = end - begin;
        const qint64 lo = std::max<qint64>(from - at, 0);
        const qint64 hi = std::min<qint64>(to - at, n);
        if (hi > lo)
            bytes.append(reinterpret_cast<const char *>(begin + lo), qsizetype(hi - lo));
        at += n;
    };
    const qsizetype end = entryEnd(number);
    for (qsizetype position = entryDataBegin(number); position < end && at < to;) {
        const qsizetype offset = position - m_chunksBegin;
        const LogChunk &chunk = m_chunks[std::size_t(offset / ChunkSize)];
        const qsizetype inChunk = offset % ChunkSize;
        const qsizetype n = std::min({end - position, chunk.size() - inChunk, Block});
        const HeldPiece piece = chunk.hold(inChunk, n);
        const auto latin1 = QLatin1StringView(reinterpret_cast<const char *>(piece.latin1()), n);
        const auto utf16 = QStringView(piece.utf16(), n);
        Utf8Encoder measurer = encoder;
        const qint64 size = piece.isWide() ? measurer.measure(utf16) : measurer.measure(latin1);
        if (at + size <= from) {
            encoder = measurer;
            at += size;
        } else {
            buffer.resize(std::size_t(Utf8Encoder::maxBytes(n)));
            uchar *const stop = piece.isWide() ? encoder.encode(utf16, buffer.data())
                                               : encoder.encode(latin1, buffer.data());
            take(buffer.data(), stop);
        }
        position += n;
    }
    uchar tail[3];
    take(tail, encoder.finish(tail));
    return bytes;
}

qsizetype MessageLog::memoryUsed() const { return storageKept(); }

} // namespace pelorin
