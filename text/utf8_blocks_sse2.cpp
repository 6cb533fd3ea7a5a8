#include "text/utf8_blocks.h"

bool Utf8Blocks::avx2Available()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = Avx2Built && __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

Utf8Blocks::Decoder &Utf8Blocks::streamDecoder()
{
    static Decoder decoder = avx2Available() ? decodeAvx2 : decodeBaseline;
    return decoder;
}

#ifdef __SSE2__
#include "text/utf8_block_decoder.h"

#include <emmintrin.h>

namespace Utf8Blocks {
namespace {

// Sixteen bytes at a time: SSE2, which every x86-64 processor has.
struct Sse2
{
    using V = __m128i;
    static constexpr int Bytes = 16;

    static V load(const Byte *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
    static V bytes(Byte b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static V units(char16_t u) { return _mm_set1_epi16(static_cast<short>(u)); }
    static unsigned signs(V v) { return unsigned(_mm_movemask_epi8(v)); }

    // Byte compares, signed: 80..FF are below 00..7F.
    static V less(V a, V b) { return _mm_cmplt_epi8(a, b); }
    static V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }

    static V both(V a, V b) { return _mm_and_si128(a, b); }
    static V either(V a, V b) { return _mm_or_si128(a, b); }
    static V butNot(V no, V v) { return _mm_andnot_si128(no, v); } // v and not `no`

    // Each byte moves K places up, to where the byte K after it was; the last K of `before`
    // come in.
    template<int K> static V shiftIn(V v, V before)
    {
        return _mm_or_si128(_mm_slli_si128(v, K), _mm_srli_si128(before, 16 - K));
    }

    // 16-bit lanes
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    template<int K> static V shiftLanesLeft(V v) { return _mm_slli_epi16(v, K); }
    template<int K> static V shiftLanesRight(V v) { return _mm_srli_epi16(v, K); }

    static V select(V mask, V yes, V no) { return either(both(mask, yes), butNot(mask, no)); }

    // The first and second eight bytes as 16-bit lanes, each byte with `high` as its high byte;
    // a byte mask widened.
    static V firstHalf(V v, V high) { return _mm_unpacklo_epi8(v, high); }
    static V secondHalf(V v, V high) { return _mm_unpackhi_epi8(v, high); }
    static V firstMask(V m) { return _mm_unpacklo_epi8(m, m); }
    static V secondMask(V m) { return _mm_unpackhi_epi8(m, m); }

    static void widenAscii(V v, char16_t *d)
    {
        const V zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<V *>(d), firstHalf(v, zero));
        _mm_storeu_si128(reinterpret_cast<V *>(d + 8), secondHalf(v, zero));
    }

    // Writes the units of the two halves whose bit is set in `gives`, in order.
    static void emit(V first, V second, unsigned gives, char16_t *&d)
    {
        compact(first, gives & 0xFF, d);
        compact(second, gives >> 8, d);
    }

    // Writes the units whose bit is set in `mask` (eight bits), in order; writes eight in all.
    // SSE2 has no shuffle by a table, so this goes a unit at a time, with no branch.
    static void compact(V units, unsigned mask, char16_t *&d)
    {
        alignas(16) char16_t all[8];
        _mm_store_si128(reinterpret_cast<V *>(all), units);
        const Byte *from = Gather.from[mask];
        for (int i = 0; i < 8; ++i)
            d[i] = all[from[i]];
        d += Gather.count[mask];
    }
};

} // namespace

const Byte *decodeBaseline(const Byte *s, const Byte *end, char16_t *&d)
{
    return decodeBlocks<Sse2>(s, end, d);
}

} // namespace Utf8Blocks

#else

const Utf8Blocks::Byte *Utf8Blocks::decodeBaseline(const Byte *s, const Byte *, char16_t *&)
{
    return s; // all of it a byte at a time
}

#endif
