#pragma once

// The byte streams the benchmark peers send, generated from the offset alone so that the driver
// can check what reached the log without keeping a copy. Both streams are printable ASCII and never
// hold a CR, so an entry separator (CR LF) in the log cannot come from the data.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

enum class Pattern { Lines, LongLine, SendText };

constexpr int LineLength = 79; // characters before each LF

// The data repeats every TablePeriod bytes (odd, so the LFs of the line pattern only line up
// with it again after 80 periods, some 640 MB): cheap enough to generate that the sender is never
// what limits a transfer, varied enough that a lost, repeated or moved piece changes the hash.
constexpr std::size_t TablePeriod = 7999993;

inline const char *patternTable()
{
    static const char *table = [] {
        static char t[TablePeriod * 2]; // twice, so that a run never wraps inside one copy
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < TablePeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            t[i] = t[i + TablePeriod] = char(33 + (x >> 40) % 94);
        }
        return t;
    }();
    return table;
}

inline void fillPattern(Pattern p, std::uint64_t offset, char *out, std::size_t n)
{
    const char *table = patternTable();
    const std::uint64_t shift = p == Pattern::SendText ? 4099 : p == Pattern::LongLine ? 1 : 0;
    for (std::size_t done = 0; done < n;) {
        const std::size_t at = std::size_t((offset + done + shift) % TablePeriod);
        const std::size_t run = std::min(n - done, TablePeriod);
        std::memcpy(out + done, table + at, run);
        done += run;
    }
    if (p == Pattern::Lines) {
        const std::uint64_t line = LineLength + 1;
        for (std::uint64_t o = offset + (LineLength + line - offset % line) % line; o < offset + n;
             o += line)
            out[o - offset] = '\n';
    }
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
    std::vector<char> buf(1 << 20);
    for (std::uint64_t o = from; o < to;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), to - o));
        fillPattern(p, o, buf.data(), n);
        for (std::size_t i = 0; i < n; ++i)
            f.add(std::uint8_t(buf[i]));
        o += n;
    }
    return f.h;
}

} // namespace bench
