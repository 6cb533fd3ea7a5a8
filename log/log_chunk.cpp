/*
 * Moves text in and out of one chunk, whose block holds either bytes or UTF-16 units. A narrow
 * chunk takes characters up to the first that does not fit a byte and returns a short count; the
 * caller then widens it and appends the rest. Every access casts the block according to m_wide, so
 * the storage and that flag have to change together. Sizes and offsets count characters in both
 * forms, so they stay valid across widening.
 */
#include "log/log_chunk.h"

#include "log/storage_reserve.h"

#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelorin {

namespace {

// Copies characters of src to dst as Latin-1 as long as they are at most U+00FF; returns how many
// it copied, and adds to `above7F` how many of those are above U+007F.
qsizetype narrowCopy(uchar *dst, const char16_t *src, qsizetype n, qsizetype &above7F)
{
    qsizetype i = 0;
    qsizetype high = 0;
#ifdef __SSE2__
    const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i notLatin1 = _mm_set1_epi16(short(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + 8));
        const __m128i both = _mm_or_si128(a, b);
        // Saturates values above U+00FF, so the result is used only once the tests below have
        // ruled those out.
        const __m128i packed = _mm_packus_epi16(a, b);
        // ASCII, the common case, costs what the Latin-1 test alone did.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(both, notAscii), zero)) != 0xFFFF) {
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(both, notLatin1), zero)) != 0xFFFF)
                break; // one of these 16 is above U+00FF; the loop below finds which
            // The mask takes the top bit of each packed byte: 0xE9 counts, 0x41 does not.
            high += __builtin_popcount(unsigned(_mm_movemask_epi8(packed)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), packed);
    }
#endif
    // Takes the tail of fewer than 16 characters, and the good start of a block the vector loop
    // gave up on.
    for (; i < n && src[i] <= 0xFF; ++i) {
        dst[i] = uchar(src[i]);
        // Adds 0 or 1, as the value is at most 0xFF here: 0x7F >> 7 is 0, 0xE9 >> 7 is 1.
        high += src[i] >> 7;
    }
    above7F += high;
    return i;
}

// The deleter carries the block's own size, so a narrow block that outlives widening is still
// released as NarrowBytes.
std::shared_ptr<void> storageOf(void *p, qsizetype bytes)
{
    return {p, [bytes](void *q) {
                StorageReserve::release(q, std::size_t(bytes));
            }};
}

} // namespace

LogChunk::LogChunk(void *storage, bool wide)
    : m_storage(storageOf(storage, wide ? WideBytes : NarrowBytes))
    , m_wide(wide)
{}

// The source is left empty and narrow with no storage, so its storageBytes() is 0.
LogChunk::LogChunk(LogChunk &&other) noexcept
    : m_storage(std::move(other.m_storage))
    , m_wide(std::exchange(other.m_wide, false))
    , m_size(std::exchange(other.m_size, 0))
{}

LogChunk &LogChunk::operator=(LogChunk &&other) noexcept
{
    if (this != &other) {
        m_storage = std::move(other.m_storage);
        m_wide = std::exchange(other.m_wide, false);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

qsizetype LogChunk::storageBytes() const
{
    return m_storage ? (m_wide ? WideBytes : NarrowBytes) : 0;
}

// The chunk must be narrow, since its block is read as bytes.
void LogChunk::widen(void *storage)
{
    // The narrow storage stays with whoever holds a piece of it.
    std::shared_ptr<void> wide = storageOf(storage, WideBytes);
    auto *const to = static_cast<char16_t *>(wide.get());
    const auto *narrow = static_cast<const uchar *>(m_storage.get());
    for (qsizetype i = 0; i < m_size; ++i)
        to[i] = narrow[i];
    // Only after the copy: this may release the block that `narrow` points into.
    m_storage = std::move(wide);
    m_wide = true;
}

HeldPiece LogChunk::hold(qsizetype from, qsizetype n) const
{
    Q_ASSERT(from >= 0 && n >= 0 && from + n <= m_size);
    return HeldPiece(m_storage, from, n, m_wide);
}

qsizetype LogChunk::append(QStringView s, qsizetype &above7F)
{
    // Callers cut s to the room left; a short count from the narrow branch means s[copied] is
    // above U+00FF.
    Q_ASSERT(m_size + s.size() <= Size);
    if (!m_wide) {
        const qsizetype copied = narrowCopy(static_cast<uchar *>(m_storage.get()) + m_size,
                                            s.utf16(), s.size(), above7F);
        m_size += copied;
        return copied;
    }
    std::memcpy(static_cast<char16_t *>(m_storage.get()) + m_size, s.utf16(),
                std::size_t(s.size()) * sizeof(char16_t));
    m_size += s.size();
    return s.size();
}

QChar LogChunk::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    if (m_wide)
        return QChar(static_cast<const char16_t *>(m_storage.get())[i]);
    // Through uchar and Latin-1, byte 0xE9 comes back as U+00E9.
    return QChar(QLatin1Char(char(static_cast<const uchar *>(m_storage.get())[i])));
}

void LogChunk::appendTo(QString &out, qsizetype from, qsizetype n) const
{
    Q_ASSERT(from >= 0 && n >= 0 && from + n <= m_size);
    if (m_wide)
        out.append(QStringView(static_cast<const char16_t *>(m_storage.get()) + from, n));
    else
        out.append(QLatin1StringView(static_cast<const char *>(m_storage.get()) + from, n));
}

} // namespace pelorin
