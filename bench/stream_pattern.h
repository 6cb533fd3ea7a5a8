#pragma once

// The byte streams the benchmark peers send, generated from the offset alone so that the driver
// can check what reached the log without keeping a copy. Each kind of content repeats with a
// period of about 8 MB: cheap enough to generate that the sender is never what limits a transfer,
// varied enough that a lost, repeated or moved piece changes the hash. Lines, LongLine and
// SendText are printable ASCII; the others are what a peer may send besides (multi-byte UTF-8,
// bytes that are not UTF-8 at all, CR LF among them, C0 controls).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

enum class Pattern {
    Lines,        // 79 printable ASCII characters, then LF
    LongLine,     // printable ASCII with no line break
    SendText,     // printable ASCII, another slice of the same table
    Utf8Text3,    // 40 CJK characters (3 bytes each), then LF
    Utf8Text4,    // 20 pictographs (4 bytes each, a surrogate pair in UTF-16), then LF
    RandomBytes,  // uniform bytes: invalid UTF-8, CR, LF and CR LF among them
    BareLfs,      // nothing but LF
    ControlLines, // 20 pairs of a C0 control (not LF) and a letter, then LF
};

struct PatternName
{
    Pattern pattern;
    const char *name;
};

inline constexpr PatternName PatternNames[] = {
    {Pattern::Lines, "lines"},      {Pattern::LongLine, "long"},
    {Pattern::SendText, "send"},    {Pattern::Utf8Text3, "utf8-3"},
    {Pattern::Utf8Text4, "utf8-4"}, {Pattern::RandomBytes, "random"},
    {Pattern::BareLfs, "lf"},       {Pattern::ControlLines, "controls"},
};

// False when `name` names no pattern.
inline bool patternFromName(const std::string &name, Pattern *out)
{
    for (const PatternName &p : PatternNames) {
        if (name == p.name) {
            *out = p.pattern;
            return true;
        }
    }
    return false;
}

inline const char *patternName(Pattern pattern)
{
    for (const PatternName &p : PatternNames) {
        if (p.pattern == pattern)
            return p.name;
    }
    return "?";
}

// True when every byte of the pattern is one character in the log (ASCII only).
inline bool patternIsAscii(Pattern p)
{
    return p == Pattern::Lines || p == Pattern::LongLine || p == Pattern::SendText
           || p == Pattern::BareLfs || p == Pattern::ControlLines;
}

constexpr int LineLength = 79; // characters before each LF

// The period of the ASCII table (odd, so the LFs of the line pattern only line up with it again
// after 80 periods, some 640 MB).
constexpr std::size_t TablePeriod = 7999993;

inline std::uint64_t nextRandom(std::uint64_t &x)
{
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// One period of a pattern, stored twice so that a copy of up to `period` bytes never wraps.
struct PatternTable
{
    std::vector<char> bytes;
    std::size_t period = 0;
};

namespace detail {

inline void putUtf8(std::vector<char> &out, char32_t c)
{
    if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(char(0x80 | (c & 0x3F)));
}

// `lines` lines, each of `perLine` pieces written by put(out, random), then an LF.
template<typename Put> std::vector<char> lineTable(std::size_t lines, int perLine, Put put)
{
    std::vector<char> t;
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    for (std::size_t l = 0; l < lines; ++l) {
        for (int i = 0; i < perLine; ++i)
            put(t, nextRandom(x));
        t.push_back('\n');
    }
    return t;
}

inline PatternTable makeTable(Pattern p)
{
    std::vector<char> t;
    switch (p) {
    case Pattern::Lines:
    case Pattern::LongLine:
    case Pattern::SendText: {
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        t.resize(TablePeriod);
        for (char &c : t)
            c = char(33 + (nextRandom(x) >> 40) % 94);
        break;
    }
    case Pattern::Utf8Text3: // 121 bytes a line
        t = lineTable(66115, 40, [](std::vector<char> &out, std::uint64_t r) {
            putUtf8(out, char32_t(0x4E00 + (r >> 20) % 0x5000));
        });
        break;
    case Pattern::Utf8Text4: // 81 bytes a line
        t = lineTable(98765, 20, [](std::vector<char> &out, std::uint64_t r) {
            putUtf8(out, char32_t(0x1F300 + (r >> 20) % 0x300));
        });
        break;
    case Pattern::RandomBytes: {
        std::uint64_t x = 0x853c49e6748fea9bull;
        t.resize(TablePeriod);
        for (char &c : t)
            c = char(nextRandom(x) >> 56);
        break;
    }
    case Pattern::BareLfs: t.assign(TablePeriod, '\n'); break;
    case Pattern::ControlLines: // 41 bytes a line
        t = lineTable(195121, 20, [](std::vector<char> &out, std::uint64_t r) {
            const int control = int((r >> 20) % 31); // 0x00 to 0x1F without LF
            out.push_back(char(control < 0x0A ? control : control + 1));
            const int letter = int((r >> 40) % 52);
            out.push_back(char(letter < 26 ? 'a' + letter : 'A' + letter - 26));
        });
        break;
    }
    PatternTable table;
    table.period = t.size();
    // The period twice, so that a copy of up to one period never wraps. Sized first and copied
    // into: inserting a vector's copy at its own end draws a false -Warray-bounds from GCC 12.
    table.bytes.resize(2 * t.size());
    std::copy(t.begin(), t.end(), table.bytes.begin());
    std::copy(t.begin(), t.end(), table.bytes.begin() + std::ptrdiff_t(t.size()));
    return table;
}

} // namespace detail

// The table behind a pattern, built on first use (call it before timing anything).
inline const PatternTable &patternTable(Pattern p)
{
    const bool ascii = p == Pattern::Lines || p == Pattern::LongLine || p == Pattern::SendText;
    if (ascii) {
        static const PatternTable table = detail::makeTable(Pattern::Lines);
        return table;
    }
    static PatternTable tables[8];
    PatternTable &t = tables[int(p)];
    if (t.period == 0)
        t = detail::makeTable(p);
    return t;
}

inline void fillPattern(Pattern p, std::uint64_t offset, char *out, std::size_t n)
{
    const PatternTable &table = patternTable(p);
    const std::uint64_t shift = p == Pattern::SendText ? 4099 : p == Pattern::LongLine ? 1 : 0;
    for (std::size_t done = 0; done < n;) {
        const std::size_t at = std::size_t((offset + done + shift) % table.period);
        const std::size_t run = std::min(n - done, table.period);
        std::memcpy(out + done, table.bytes.data() + at, run);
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
