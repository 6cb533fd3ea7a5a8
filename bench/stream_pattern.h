#pragma once

// The byte streams the benchmark peers send, generated from the offset alone so that the driver
// can check what reached the log without keeping a copy. Both streams are printable ASCII and never
// hold a CR, so an entry separator (CR LF) in the log cannot come from the data.

#include <cstddef>
#include <cstdint>

namespace bench {

enum class Pattern { Lines, LongLine, SendText };

constexpr int LineLength = 79; // characters before each LF

inline char patternByte(Pattern p, std::uint64_t offset)
{
    if (p == Pattern::Lines && offset % (LineLength + 1) == LineLength)
        return '\n';
    const std::uint64_t salt = p == Pattern::SendText ? 17 : 0;
    return char(33 + (offset + offset / 8191 + salt) % 94);
}

inline void fillPattern(Pattern p, std::uint64_t offset, char *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = patternByte(p, offset + i);
}

// FNV-1a, 64 bits, fed one character (as its code unit) at a time.
struct Fnv1a
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(std::uint32_t c)
    {
        h ^= c;
        h *= 0x100000001b3ull;
    }
};

inline std::uint64_t patternHash(Pattern p, std::uint64_t from, std::uint64_t to)
{
    Fnv1a f;
    for (std::uint64_t o = from; o < to; ++o)
        f.add(std::uint8_t(patternByte(p, o)));
    return f.h;
}

} // namespace bench
