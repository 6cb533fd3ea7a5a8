#include "main_window/message_log.h"

#include "main_window/storage_reserve.h"

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {
const QString CrLf = QStringLiteral("\r\n");

constexpr std::size_t NarrowBytes = std::size_t(1) << 21;
constexpr std::size_t WideBytes = NarrowBytes * sizeof(char16_t);

// Copies characters of src to dst as Latin-1 as long as they are at most U+00FF; returns how many
// it copied.
qsizetype narrowCopy(uchar *dst, const char16_t *src, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(short(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8));
        const __m128i above = _mm_and_si128(_mm_or_si128(a, b), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, zero)) != 0xFFFF)
            break; // one of these 16 is above U+00FF; the loop below finds which
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < n && src[i] <= 0xFF; ++i)
        dst[i] = uchar(src[i]);
    return i;
}

std::shared_ptr<void> narrowStorage(void *p)
{
    return {p, [](void *q) {
                StorageReserve::release(q, NarrowBytes);
            }};
}

std::shared_ptr<void> wideStorage(void *p)
{
    return {p, [](void *q) {
                StorageReserve::release(q, WideBytes);
            }};
}
} // namespace

MessageLog::Chunk::Chunk(void *storage)
    : m_storage(narrowStorage(storage))
{}

MessageLog::Chunk::Chunk(Chunk &&other) noexcept
    : m_storage(std::move(other.m_storage))
    , m_wide(std::exchange(other.m_wide, false))
    , m_size(std::exchange(other.m_size, 0))
{}

MessageLog::Chunk &MessageLog::Chunk::operator=(Chunk &&other) noexcept
{
    if (this != &other) {
        m_storage = std::move(other.m_storage);
        m_wide = std::exchange(other.m_wide, false);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

qsizetype MessageLog::Chunk::storageBytes() const
{
    return m_storage ? qsizetype(m_wide ? WideBytes : NarrowBytes) : 0;
}

void MessageLog::Chunk::widen()
{
    // The narrow storage stays with whoever holds a piece of it.
    std::shared_ptr<void> wide = wideStorage(StorageReserve::allocate(WideBytes));
    auto *const to = static_cast<char16_t *>(wide.get());
    const auto *narrow = static_cast<const uchar *>(m_storage.get());
    for (qsizetype i = 0; i < m_size; ++i)
        to[i] = narrow[i];
    m_storage = std::move(wide);
    m_wide = true;
}

MessageLog::HeldPiece MessageLog::Chunk::hold(qsizetype from, qsizetype n) const
{
    Q_ASSERT(from >= 0 && n >= 0 && from + n <= m_size);
    return HeldPiece(m_storage, from, n, m_wide);
}

void MessageLog::HeldPiece::appendTo(QString &out) const
{
    if (m_wide)
        out.append(QStringView(static_cast<const char16_t *>(m_storage.get()) + m_from, m_size));
    else
        out.append(QLatin1StringView(static_cast<const char *>(m_storage.get()) + m_from, m_size));
}

void MessageLog::Chunk::append(QStringView s)
{
    static_assert(ChunkSize == qsizetype(NarrowBytes));
    Q_ASSERT(m_size + s.size() <= ChunkSize);
    if (!m_wide) {
        const qsizetype copied = narrowCopy(static_cast<uchar *>(m_storage.get()) + m_size,
                                            s.utf16(), s.size());
        m_size += copied;
        if (copied == s.size())
            return;
        s = s.sliced(copied);
        widen();
    }
    std::memcpy(static_cast<char16_t *>(m_storage.get()) + m_size, s.utf16(),
                std::size_t(s.size()) * sizeof(char16_t));
    m_size += s.size();
}

QChar MessageLog::Chunk::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    if (m_wide)
        return QChar(static_cast<const char16_t *>(m_storage.get())[i]);
    return QChar(QLatin1Char(char(static_cast<const uchar *>(m_storage.get())[i])));
}

void MessageLog::Chunk::appendTo(QString &out, qsizetype from, qsizetype n) const
{
    Q_ASSERT(from >= 0 && n >= 0 && from + n <= m_size);
    if (m_wide)
        out.append(QStringView(static_cast<const char16_t *>(m_storage.get()) + from, n));
    else
        out.append(QLatin1StringView(static_cast<const char *>(m_storage.get()) + from, n));
}

MessageLog::~MessageLog() = default;

MessageLog::MessageLog(qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(capacity, 1))
    , m_maxLines(std::max<qsizetype>(m_capacity / CharsPerIndexedLine, MinIndexedLines))
    , m_reserve(std::make_unique<StorageReserve>(NarrowBytes))
{
    m_lineStarts.push_back(0);
    m_spareChunks.reserve(MaxSpareChunks);
}

void MessageLog::AppendStatus(const QString &s)
{
    if (!isEmpty())
        appendRaw(CrLf);
    m_times.record(endLine() - 1);
    append(s);
}

void MessageLog::AppendEntry(const QString &s)
{
    appendRaw(CrLf);
    m_times.record(endLine() - 1);
    append(s);
}

void MessageLog::AppendEntry(QStringView head, QStringView text)
{
    appendRaw(CrLf);
    m_times.record(endLine() - 1);
    appendRaw(head);
    append(text);
}

void MessageLog::append(QStringView s)
{
    appendRaw(s);
    trimToCapacity();
    Q_EMIT appended();
}

void MessageLog::newChunk()
{
    if (!m_spareChunks.empty()) {
        Chunk chunk = std::move(m_spareChunks.back());
        m_spareChunks.pop_back();
        chunk.clear();
        m_chunks.push_back(std::move(chunk));
    } else {
        Chunk chunk(m_reserve->take());
        m_chunks.push_back(std::move(chunk));
        ++m_chunksAllocated;
    }
    keepStorageReady();
}

void MessageLog::keepStorageReady()
{
    // As many chunks ahead as the log holds already (a small log wastes little), up to
    // ReadyAhead, and never more than it can use before its capacity has it reuse its own: the
    // held text spans at most capacity / ChunkSize + 1 chunks, and the next one is taken before
    // the oldest gives way.
    const qsizetype most = m_capacity / ChunkSize + 2;
    const qsizetype ahead = std::min<qsizetype>(qsizetype(m_chunks.size()), ReadyAhead);
    m_reserve->keepReady(
        int(std::clamp<qsizetype>(most - m_chunksAllocated + m_chunksHandedOver, 0, ahead)));
}

void MessageLog::appendRaw(QStringView s)
{
    const qsizetype start = m_end;
    for (QStringView rest = s; !rest.isEmpty();) {
        if (m_chunks.empty() || m_chunks.back().size() == ChunkSize)
            newChunk();
        Chunk &chunk = m_chunks.back();
        const qsizetype n = std::min(rest.size(), ChunkSize - chunk.size());
        chunk.append(rest.first(n));
        rest = rest.sliced(n);
        m_end += n;
    }
    // A log that has taken in this much is likely being flooded: have the next chunk made ready
    // while this one fills, so that the stream does not wait for fresh memory.
    if (!m_storageAsked && m_chunks.size() == 1 && m_chunks.back().size() >= ReadyFrom) {
        m_storageAsked = true;
        keepStorageReady();
    }
    // Finding the LFs: one indexOf() call per line cost more than the scan itself for short
    // lines, and a plain loop does not vectorise; SSE2 (every x86-64 has it) looks at 16
    // characters a step.
    const char16_t *data = s.utf16();
    const qsizetype size = s.size();
    qsizetype lineStartPos = m_lineStarts.back();
    const auto lineBreakAt = [&](qsizetype i) {
        updateLongest(lineStartPos, start + i);
        lineStartPos = start + i + 1;
        m_lineStarts.push_back(lineStartPos);
    };
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 8));
        const __m128i hits = _mm_packs_epi16(_mm_cmpeq_epi16(a, lf), _mm_cmpeq_epi16(b, lf));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            lineBreakAt(i + __builtin_ctz(mask));
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == u'\n')
            lineBreakAt(i);
    }
    updateLongest(m_lineStarts.back(), m_end);
}

void MessageLog::updateLongest(qsizetype lineStartPos, qsizetype endPos)
{
    // A CR before the LF is counted too: this is an upper bound for sizing views.
    m_longestLine = std::max(m_longestLine, endPos - lineStartPos);
}

void MessageLog::trimToCapacity()
{
    // Lines are counted against a budget of their own, so that no content (a flood of bare line
    // breaks, say) can make the index pass what the characters' budget would hold.
    const auto over = [this] {
        return size() > m_capacity || m_lineStarts.size() > m_maxLines;
    };
    if (!over())
        return;
    // Drop whole lines; the last line stays, even when it alone is larger than the capacity, in
    // which case its head goes.
    qsizetype newBegin = m_begin;
    while (m_lineStarts.size() > 1 && over()) {
        m_lineStarts.pop_front();
        ++m_firstLine;
        newBegin = m_lineStarts.front();
        m_begin = newBegin;
    }
    m_times.dropBefore(m_firstLine);
    if (size() > m_capacity) {
        newBegin = m_end - m_capacity;
        m_lineStarts.setOnlyStart(newBegin);
    }
    m_begin = newBegin;
    while (!m_chunks.empty() && m_chunksBegin + ChunkSize <= m_begin && m_chunks.size() > 1) {
        // Held storage is someone else's text now: writing into it would change that text.
        if (m_chunks.front().isHeld())
            ++m_chunksHandedOver;
        else if (m_spareChunks.size() < MaxSpareChunks)
            m_spareChunks.push_back(std::move(m_chunks.front()));
        m_chunks.pop_front();
        m_chunksBegin += ChunkSize;
    }
    Q_EMIT dropped();
}

QString MessageLog::droppedLine() const
{
    if (m_begin == 0)
        return {};
    return QStringLiteral("[%1 older characters were dropped to stay within the log's capacity of "
                          "%2 characters]")
        .arg(m_begin)
        .arg(m_capacity);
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
        const Chunk &chunk = m_chunks[size_t(offset / ChunkSize)];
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
        const Chunk &chunk = m_chunks[size_t(offset / ChunkSize)];
        const qsizetype inChunk = offset % ChunkSize;
        const qsizetype n = std::min(to - from, chunk.size() - inChunk);
        pieces.push_back(chunk.hold(inChunk, n));
        from += n;
    }
    return pieces;
}

qsizetype MessageLog::memoryUsed() const
{
    qsizetype bytes = 0;
    for (const Chunk &chunk : m_chunks)
        bytes += chunk.storageBytes();
    for (const Chunk &chunk : m_spareChunks)
        bytes += chunk.storageBytes();
    bytes += qsizetype(m_reserve->readyCount()) * qsizetype(m_reserve->blockBytes());
    bytes += m_lineStarts.bytes();
    bytes += m_times.bytes();
    return bytes;
}

} // namespace pelorin
