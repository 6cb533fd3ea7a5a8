#include "message_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
const QString CrLf = QStringLiteral("\r\n");

constexpr std::size_t ChunkBytes = std::size_t(1) << 21; // ChunkSize characters
static_assert(ChunkBytes == sizeof(char16_t) << 20);

char16_t *allocateChunk()
{
#ifdef __linux__
    // A 2 MiB-aligned mapping, so that it can be one transparent huge page; the kernel falls back
    // to small pages by itself when it has none to give.
    const std::size_t align = ChunkBytes;
    void *raw = mmap(nullptr, ChunkBytes + align, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    char *const base = static_cast<char *>(raw);
    const std::size_t lead = (align - reinterpret_cast<std::uintptr_t>(raw) % align) % align;
    char *const p = base + lead;
    if (lead > 0)
        munmap(base, lead);
    if (const std::size_t tail = align - lead; tail > 0)
        munmap(p + ChunkBytes, tail);
    madvise(p, ChunkBytes, MADV_HUGEPAGE);
    return reinterpret_cast<char16_t *>(p);
#else
    return new char16_t[ChunkBytes / sizeof(char16_t)];
#endif
}

void freeChunk(char16_t *p)
{
#ifdef __linux__
    munmap(p, ChunkBytes);
#else
    delete[] p;
#endif
}
} // namespace

MessageLog::Chunk::Chunk()
    : m_data(allocateChunk())
{}

MessageLog::Chunk::~Chunk() { release(); }

MessageLog::Chunk::Chunk(Chunk &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{}

MessageLog::Chunk &MessageLog::Chunk::operator=(Chunk &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void MessageLog::Chunk::release()
{
    if (m_data)
        freeChunk(m_data);
    m_data = nullptr;
    m_size = 0;
}

void MessageLog::Chunk::append(QStringView s)
{
    Q_ASSERT(m_size + s.size() <= ChunkSize);
    std::memcpy(m_data + m_size, s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
    m_size += s.size();
}

MessageLog::MessageLog(qsizetype capacity, QObject *parent)
    : QObject(parent)
    , m_capacity(std::max<qsizetype>(capacity, 1))
{
    m_lineStarts.push_back(0);
}

void MessageLog::AppendStatus(const QString &s)
{
    if (isEmpty()) {
        append(s);
    } else {
        appendRaw(CrLf);
        append(s);
    }
}

void MessageLog::AppendEntry(const QString &s)
{
    appendRaw(CrLf);
    append(s);
}

void MessageLog::AppendEntry(QStringView head, QStringView text)
{
    appendRaw(CrLf);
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
    if (m_spareChunk) {
        m_spareChunk->clear();
        m_chunks.push_back(std::move(*m_spareChunk));
        m_spareChunk.reset();
    } else {
        m_chunks.emplace_back();
    }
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
    if (size() <= m_capacity)
        return;
    const qsizetype wanted = m_end - m_capacity;
    // Drop whole lines; the last line stays, even when it alone is larger than the capacity, in
    // which case its head goes.
    while (m_lineStarts.size() > 1 && m_lineStarts[1] <= wanted) {
        m_lineStarts.pop_front();
        ++m_firstLine;
    }
    qsizetype newBegin = m_lineStarts.front();
    if (newBegin < wanted) {
        if (m_lineStarts.size() > 1) {
            // The next line starts past `wanted`; drop this line whole as well.
            m_lineStarts.pop_front();
            ++m_firstLine;
            newBegin = m_lineStarts.front();
        } else {
            newBegin = wanted;
            m_lineStarts.front() = newBegin;
        }
    }
    m_begin = newBegin;
    while (!m_chunks.empty() && m_chunksBegin + ChunkSize <= m_begin && m_chunks.size() > 1) {
        m_spareChunk.emplace(std::move(m_chunks.front()));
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
    return m_lineStarts[size_t(line - m_firstLine)];
}

qsizetype MessageLog::lineEnd(qsizetype line) const
{
    Q_ASSERT(line >= m_firstLine && line < endLine());
    if (line + 1 == endLine())
        return m_end;
    qsizetype end = m_lineStarts[size_t(line + 1 - m_firstLine)] - 1; // at the LF
    if (end > lineStart(line) && at(end - 1) == u'\r')
        --end;
    return end;
}

qsizetype MessageLog::lineOf(qsizetype position) const
{
    position = std::clamp(position, m_begin, m_end);
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return m_firstLine + qsizetype(it - m_lineStarts.begin()) - 1;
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
        result.append(chunk.view().sliced(inChunk, n));
        from += n;
    }
    return result;
}

qsizetype MessageLog::memoryUsed() const
{
    qsizetype bytes = 0;
    const qsizetype chunks = qsizetype(m_chunks.size()) + (m_spareChunk ? 1 : 0);
    bytes += chunks * qsizetype(ChunkBytes);
    bytes += qsizetype(m_lineStarts.size() * sizeof(qsizetype));
    return bytes;
}
