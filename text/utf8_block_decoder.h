#pragma once

// The block decoder, written once for any vector width: utf8_blocks_sse2.cpp and
// utf8_blocks_avx2.cpp each instantiate it with their own instructions (the type S, see there).
// Included by those two files only, each compiled for its own instruction set, so everything
// here is internal to the file that includes it.
//
// How a block is decoded, with no branch on what it holds: whether a valid sequence starts at a
// byte can be told from that byte and the three after it alone. The bytes inside a valid
// sequence are continuation bytes, which start nothing, so valid sequences never overlap, and
// every byte from 80 on that is in none of them is a kept byte. Each byte is given the unit that
// what ends there gives (ASCII, a kept byte, a sequence; or the high surrogate, at the third
// byte of four), and the units of the bytes that end something are gathered together.

#include "text/utf8_blocks.h"

namespace Utf8Blocks {
namespace {

// For each mask of eight bits, the positions of its set bits in order, and how many there are
// (std::popcount would be a library call on the x86-64 baseline, which has no POPCNT).
struct GatherTable
{
    Byte from[256][8];
    Byte count[256];
};

constexpr GatherTable makeGatherTable()
{
    GatherTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if ((mask & (1 << bit)) != 0)
                table.from[mask][n++] = Byte(bit);
        }
        table.count[mask] = Byte(n);
    }
    return table;
}

constexpr GatherTable Gather = makeGatherTable();

template<typename S> inline typename S::V continuation(typename S::V v) // 80..BF
{
    return S::less(v, S::bytes(0xC0));
}

// Bytes from `low` to `high`, both from 80 on, where signed order is the order of the bytes.
template<typename S> inline typename S::V between(typename S::V v, Byte low, Byte high)
{
    return S::both(S::greater(v, S::bytes(Byte(low - 1))), S::less(v, S::bytes(Byte(high + 1))));
}

// Masks, in 16-bit lanes, of the positions where each kind of sequence ends.
template<typename S> struct Ends
{
    typename S::V two, three, third4, four;
};

// The unit each position gives, in 16-bit lanes: c0 is the byte there, c1 and c2 the two before,
// `units` what the byte gives on its own (ASCII, or a kept byte).
template<typename S, int Longest>
inline typename S::V unitsAt(
    typename S::V units, typename S::V c0, typename S::V c1, typename S::V c2, const Ends<S> &ends)
{
    using V = typename S::V;
    // The marker bits of lead and continuation bytes come off as a constant, and those a shift
    // pushes out of the lane go by themselves.
    const V c1x64 = S::template shiftLanesLeft<6>(c1);
    units = S::select(ends.two, S::sub(S::add(c1x64, c0), S::units(0x3080)), units);
    if constexpr (Longest >= 3) {
        const V three = S::add(S::template shiftLanesLeft<12>(c2), S::add(c1x64, c0));
        units = S::select(ends.three, S::sub(three, S::units(0x2080)), units);
    }
    if constexpr (Longest >= 4) {
        // For U+10000 + (w << 18 | x << 12 | y << 6 | z): the high surrogate, at y, is
        // D7C0 + (w << 8 | x << 2 | y >> 4), the low one, at z, DC00 + ((y & 0x0F) << 6 | z).
        const V highSurrogate = S::add(
            S::add(S::template shiftLanesLeft<8>(c2), S::template shiftLanesLeft<2>(c1)),
            S::add(S::template shiftLanesRight<4>(c0), S::units(0xE5B8)));
        units = S::select(ends.third4, highSurrogate, units);
        const V lowSurrogate = S::add(S::both(c1x64, S::units(0x03C0)),
                                      S::add(c0, S::units(0xDB80)));
        units = S::select(ends.four, lowSurrogate, units);
    }
    return units;
}

// What a block hands on to the next: its bytes and where its valid sequences start, for the
// units of sequences that end in the next block, and the bytes those take from it.
template<typename S> struct Carry
{
    typename S::V bytes, start2, start3, start4;
    int longest = 2; // of the sequences the block left unfinished, if any (else 2)
};

// Decodes the block at s (v), where no sequence starts or ends that is longer than `Longest`
// bytes; reads the three bytes after it too, to see the sequences they finish. A sequence the
// block leaves unfinished gives its units in the next block (but the high surrogate of four
// bytes, at the third, comes in this one).
template<typename S, int Longest>
inline void decodeBlock(const Byte *s, typename S::V v, Carry<S> &carry, char16_t *&d)
{
    using V = typename S::V;
    constexpr unsigned Last = 1u << (S::Bytes - 1);
    const V zero = S::bytes(0);
    const V n1 = S::load(s + 1);
    const V c1 = continuation<S>(n1);
    // Where a valid sequence of each length starts.
    const V start2 = S::both(between<S>(v, 0xC2, 0xDF), c1);
    V start3 = zero;
    V start4 = zero;
    if constexpr (Longest >= 3) {
        const V c2 = continuation<S>(S::load(s + 2));
        // E0 80..9F would be overlong, ED A0..BF a surrogate; n1 is a continuation byte here.
        const V wrong3 = S::either(
            S::both(S::equal(v, S::bytes(0xE0)), S::less(n1, S::bytes(0xA0))),
            S::both(S::equal(v, S::bytes(0xED)), S::greater(n1, S::bytes(0x9F))));
        start3 = S::butNot(wrong3, S::both(between<S>(v, 0xE0, 0xEF), S::both(c1, c2)));
        if constexpr (Longest >= 4) {
            const V c3 = continuation<S>(S::load(s + 3));
            // F0 80..8F would be overlong, F4 90..BF past U+10FFFF.
            const V wrong4 = S::either(
                S::both(S::equal(v, S::bytes(0xF0)), S::less(n1, S::bytes(0x90))),
                S::both(S::equal(v, S::bytes(0xF4)), S::greater(n1, S::bytes(0x8F))));
            start4 = S::butNot(wrong4,
                               S::both(between<S>(v, 0xF0, 0xF4), S::both(S::both(c1, c2), c3)));
        }
    }

    // Each byte and each start seen from 1, 2 or 3 bytes further on. Where the longest is 2, no
    // start of three or four is in this block or close enough to its start in the last.
    const V p1 = S::template shiftIn<1>(v, carry.bytes);
    const V p2 = S::template shiftIn<2>(v, carry.bytes);
    const V end2 = S::template shiftIn<1>(start2, carry.start2);
    V end3 = zero;
    V third4 = zero;
    V end4 = zero;
    // Leads, the middle byte of three and the second of four give no unit; all other bytes do.
    V silent = start2;
    if constexpr (Longest >= 3) {
        end3 = S::template shiftIn<2>(start3, carry.start3);
        silent = S::either(silent, S::either(start3, S::template shiftIn<1>(start3, carry.start3)));
        if constexpr (Longest >= 4) {
            third4 = S::template shiftIn<2>(start4, carry.start4);
            end4 = S::template shiftIn<3>(start4, carry.start4);
            silent = S::either(silent,
                               S::either(start4, S::template shiftIn<1>(start4, carry.start4)));
        }
    }
    const unsigned gives = ~S::signs(silent) & (Last | (Last - 1));
    // On its own, a byte gives itself, or from 80 on the kept byte DC00 + byte.
    const V keptHigh = S::both(S::less(v, zero), S::bytes(Byte(KeptBase >> 8)));
    const Ends<S> firstEnds{S::firstMask(end2), S::firstMask(end3), S::firstMask(third4),
                            S::firstMask(end4)};
    const Ends<S> secondEnds{S::secondMask(end2), S::secondMask(end3), S::secondMask(third4),
                             S::secondMask(end4)};
    const V first = unitsAt<S, Longest>(S::firstHalf(v, keptHigh), S::firstHalf(v, zero),
                                        S::firstHalf(p1, zero), S::firstHalf(p2, zero), firstEnds);
    const V second = unitsAt<S, Longest>(S::secondHalf(v, keptHigh), S::secondHalf(v, zero),
                                         S::secondHalf(p1, zero), S::secondHalf(p2, zero),
                                         secondEnds);
    S::emit(first, second, gives, d);

    carry.bytes = v;
    carry.start2 = start2;
    carry.start3 = start3;
    carry.start4 = start4;
    carry.longest = (S::signs(start4) & (Last | Last >> 1 | Last >> 2)) != 0 ? 4
                    : (S::signs(start3) & (Last | Last >> 1)) != 0           ? 3
                                                                             : 2;
}

template<typename S> inline const Byte *decodeBlocks(const Byte *s, const Byte *end, char16_t *&out)
{
    char16_t *d = out; // a local: through the reference it would go to memory at every block
    using V = typename S::V;
    constexpr unsigned Last = 1u << (S::Bytes - 1);
    const V zero = S::bytes(0);
    // Nothing before s is still open.
    Carry<S> carry{zero, zero, zero, zero};
    // A block writes up to a block's worth of units past what its bytes give: there is room, as
    // no byte gives more than one unit. How far a block goes never depends on what it holds, so
    // that the next can start before this one is done.
    while (end - s >= S::Bytes + 3) {
        V v = S::load(s);
        const unsigned high = S::signs(v);
        if (high == 0) {
            // A run of ASCII, in a loop of its own as tight as it goes. Nothing is open before
            // ASCII, nor after it.
            do {
                S::widenAscii(v, d);
                s += S::Bytes;
                d += S::Bytes;
            } while (end - s >= S::Bytes + 3 && S::signs(v = S::load(s)) == 0);
            carry = {zero, zero, zero, zero};
            continue;
        }
        // The longest sequence here: from E0 on leads start three bytes, from F0 on four. F5..FF
        // start nothing, but counting them keeps the choice steady on random bytes, where a
        // changing one costs more than the longer decoding.
        const unsigned from0xE0 = S::signs(S::greater(v, S::bytes(0xDF))) & high;
        const unsigned from0xF0 = S::signs(S::greater(v, S::bytes(0xEF))) & high;
        const int longest = from0xF0 != 0 ? 4 : from0xE0 != 0 ? 3 : 2;
        switch (longest > carry.longest ? longest : carry.longest) {
        case 2: decodeBlock<S, 2>(s, v, carry, d); break;
        case 3: decodeBlock<S, 3>(s, v, carry, d); break;
        default: decodeBlock<S, 4>(s, v, carry, d); break;
        }
        s += S::Bytes;
    }
    // The last block may have left a sequence unfinished: back to its lead, and take back the
    // high surrogate it gave if that was four bytes from the block's third last.
    const unsigned unfinished = (S::signs(carry.start2) & Last)
                                | (S::signs(carry.start3) & (Last | Last >> 1))
                                | (S::signs(carry.start4) & (Last | Last >> 1 | Last >> 2));
    if (unfinished != 0) {
        s += __builtin_ctz(unfinished) - S::Bytes;
        if ((S::signs(carry.start4) & Last >> 2) != 0)
            --d;
    }
    out = d;
    return s;
}

} // namespace
} // namespace Utf8Blocks
