// Compiled with -mavx2 where the compiler targets x86-64 (see CMakeLists.txt), and called only
// when the processor has AVX2. So that no code built for AVX2 can be shared with the rest of the
// program, this file includes no header of Qt or of the standard library, all it defines
// besides decodeAvx2 is internal, and the check for AVX2 is elsewhere.

#include "text/utf8_blocks.h"

#ifdef __AVX2__
#include "text/utf8_block_decoder.h"

#include <immintrin.h>

namespace Utf8Blocks {
namespace {

// For each mask of eight bits, the byte shuffle that moves the 16-bit lanes whose bit is set
// to the front, in order.
struct ShuffleTable
{
    alignas(16) Byte at[256][16];
};

constexpr ShuffleTable makeShuffleTable()
{
    ShuffleTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        for (int i = 0; i < 16; ++i)
            table.at[mask][i] = 0x80; // zero
        for (int i = 0; i < Gather.count[mask]; ++i) {
            table.at[mask][2 * i] = Byte(2 * Gather.from[mask][i]);
            table.at[mask][2 * i + 1] = Byte(2 * Gather.from[mask][i] + 1);
        }
    }
    return table;
}

constexpr ShuffleTable Shuffles = makeShuffleTable();

// Thirty-two bytes at a time.
struct Avx2
{
    using V = __m256i;
    static constexpr int Bytes = 32;

    static V load(const Byte *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static V bytes(Byte b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static V units(char16_t u) { return _mm256_set1_epi16(static_cast<short>(u)); }
    static unsigned signs(V v) { return unsigned(_mm256_movemask_epi8(v)); }

    // Byte compares, signed: 80..FF are below 00..7F.
    static V less(V a, V b) { return _mm256_cmpgt_epi8(b, a); }
    static V greater(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }

    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V butNot(V no, V v) { return _mm256_andnot_si256(no, v); } // v and not `no`

    // Each byte moves K places up, across the two 128-bit halves; the last K of `before` come
    // in.
    template<int K> static V shiftIn(V v, V before)
    {
        // The high half of `before`, then the low half of v: what comes into each half of v.
        const V into = _mm256_permute2x128_si256(before, v, 0x21);
        return _mm256_alignr_epi8(v, into, 16 - K);
    }

    // 16-bit lanes
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    template<int K> static V shiftLanesLeft(V v) { return _mm256_slli_epi16(v, K); }
    template<int K> static V shiftLanesRight(V v) { return _mm256_srli_epi16(v, K); }

    static V select(V mask, V yes, V no) { return _mm256_blendv_epi8(no, yes, mask); }

    // Bytes as 16-bit lanes, each with `high` as its high byte, and byte masks widened: within
    // each 128-bit half, as AVX2 widens, so the first holds bytes 0-7 and 16-23, the second
    // 8-15 and 24-31.
    static V firstHalf(V v, V high) { return _mm256_unpacklo_epi8(v, high); }
    static V secondHalf(V v, V high) { return _mm256_unpackhi_epi8(v, high); }
    static V firstMask(V m) { return _mm256_unpacklo_epi8(m, m); }
    static V secondMask(V m) { return _mm256_unpackhi_epi8(m, m); }

    // In 16-byte stores: the text's units are 16-byte aligned at best, and a 32-byte store that
    // straddles two cache lines costs more than two that do not.
    static void store(char16_t *d, __m128i units)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), units);
    }
    static __m128i low(V v) { return _mm256_castsi256_si128(v); }
    static __m128i upper(V v) { return _mm256_extracti128_si256(v, 1); }

    static void widenAscii(V v, char16_t *d)
    {
        const V zero = _mm256_setzero_si256();
        const V first = firstHalf(v, zero);
        const V second = secondHalf(v, zero);
        store(d, low(first));
        store(d + 8, low(second));
        store(d + 16, upper(first));
        store(d + 24, upper(second));
    }

    static __m128i shuffle(unsigned mask)
    {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(Shuffles.at[mask]));
    }

    // Writes the units whose bit is set in `gives`, in order: eight bits for each 128-bit half
    // of the two, each shuffled by its own eight.
    static void emit(V first, V second, unsigned gives, char16_t *&d)
    {
        const unsigned g0 = gives & 0xFF; // bytes 0-7, in the low half of `first`
        const unsigned g1 = gives >> 8 & 0xFF;
        const unsigned g2 = gives >> 16 & 0xFF;
        const unsigned g3 = gives >> 24;
        const V packedFirst = _mm256_shuffle_epi8(
            first, _mm256_inserti128_si256(_mm256_castsi128_si256(shuffle(g0)), shuffle(g2), 1));
        const V packedSecond = _mm256_shuffle_epi8(
            second, _mm256_inserti128_si256(_mm256_castsi128_si256(shuffle(g1)), shuffle(g3), 1));
        store(d, low(packedFirst));
        d += Gather.count[g0];
        store(d, low(packedSecond));
        d += Gather.count[g1];
        store(d, upper(packedFirst));
        d += Gather.count[g2];
        store(d, upper(packedSecond));
        d += Gather.count[g3];
    }
};

} // namespace

const Byte *decodeAvx2(const Byte *s, const Byte *end, char16_t *&d)
{
    return decodeBlocks<Avx2>(s, end, d);
}

extern const bool Avx2Built = true;

} // namespace Utf8Blocks

#else

const Utf8Blocks::Byte *Utf8Blocks::decodeAvx2(const Byte *s, const Byte *, char16_t *&)
{
    return s;
}

extern const bool Utf8Blocks::Avx2Built = false;

#endif
