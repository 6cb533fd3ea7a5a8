// The receive decoder on its own: 64 MiB of each kind of content, cut into the socket's 256 KiB
// reads and decoded onto one pending text as the socket component does. Utf8Stream runs with
// each of its block decoders (SSE2; AVX2 where the processor has it), and the approach it
// replaced is the reference: QString::fromUtf8 on each piece, after a run of ASCII widened by
// hand. Prints ns per byte (the best of several runs), the ratio to the reference and to ASCII.
//
//   bench_decoder [MiB] [repetitions]      (64 and 7 unless told)

#include "measure.h"
#include "text/utf8_blocks.h"
#include "text/utf8_stream.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace pelorin;

namespace {

constexpr qsizetype ReadChunk = 256 * 1024; // what one socket read gives at most
constexpr qsizetype PendingChars = 4 << 20; // when the pending text is taken
constexpr qsizetype PendingRoom = PendingChars + ReadChunk + 16;

// The decoder as it was: valid UTF-8 through QString::fromUtf8, which turns every invalid byte
// into U+FFFD and drops a BOM at the start of each piece.
class FromUtf8Stream
{
public:
    void decodeAppend(QByteArrayView bytes, QString &out)
    {
        if (m_unfinished.isEmpty()) {
            const qsizetype old = out.size();
            out.resize(old + bytes.size());
            const qsizetype ascii = widenAscii(reinterpret_cast<char16_t *>(out.data()) + old,
                                               bytes);
            out.resize(old + ascii);
            bytes = bytes.sliced(ascii);
            if (bytes.isEmpty())
                return;
            const qsizetype tail = incompleteTail(bytes);
            m_unfinished = bytes.last(tail).toByteArray();
            out += QString::fromUtf8(bytes.chopped(tail));
            return;
        }
        m_unfinished += bytes;
        const qsizetype tail = incompleteTail(m_unfinished);
        out += QString::fromUtf8(QByteArrayView(m_unfinished).chopped(tail));
        m_unfinished = m_unfinished.right(tail);
    }

private:
    static qsizetype incompleteTail(QByteArrayView bytes)
    {
        const qsizetype size = bytes.size();
        for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
            const auto byte = uchar(bytes[size - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const qsizetype needed = (byte & 0xE0) == 0xC0   ? 2
                                     : (byte & 0xF0) == 0xE0 ? 3
                                     : (byte & 0xF8) == 0xF0 ? 4
                                                             : 1;
            return needed > back ? back : 0;
        }
        return 0;
    }

    static qsizetype widenAscii(char16_t *dst, QByteArrayView bytes)
    {
        const auto *src = reinterpret_cast<const uchar *>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype i = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
            if (_mm_movemask_epi8(a) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(a, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(a, zero));
        }
#endif
        for (; i < n && src[i] < 0x80; ++i)
            dst[i] = src[i];
        return i;
    }

    QByteArray m_unfinished;
};

struct Content
{
    const char *name;
    QByteArray bytes;
};

std::uint64_t nextRandom(std::uint64_t &x)
{
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

void appendUtf8(QByteArray &out, char32_t code) { out += QString::fromUcs4(&code, 1).toUtf8(); }

// Lines of `perLine` characters, each picked by `pick`, then an LF, up to `size` bytes.
template<typename Pick> QByteArray lines(qsizetype size, int perLine, Pick pick)
{
    QByteArray out;
    out.reserve(size + 64);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    while (out.size() < size) {
        for (int i = 0; i < perLine; ++i)
            pick(out, nextRandom(x));
        out += '\n';
    }
    out.truncate(size);
    return out;
}

std::vector<Content> contents(qsizetype size)
{
    std::vector<Content> all;
    all.push_back({"ASCII lines", lines(size, 79, [](QByteArray &out, std::uint64_t r) {
                       out += char(33 + r % 94);
                   })});
    all.push_back({"2-byte text", lines(size, 60, [](QByteArray &out, std::uint64_t r) {
                       if (r % 7 == 0)
                           out += ' ';
                       else
                           appendUtf8(out, char32_t(0x430 + r % 32)); // Cyrillic words
                   })});
    all.push_back({"3-byte text", lines(size, 40, [](QByteArray &out, std::uint64_t r) {
                       appendUtf8(out, char32_t(0x4E00 + r % 0x5000)); // CJK
                   })});
    all.push_back({"4-byte text", lines(size, 20, [](QByteArray &out, std::uint64_t r) {
                       appendUtf8(out, char32_t(0x1F300 + r % 0x300)); // emoji and pictographs
                   })});
    QByteArray random(size, Qt::Uninitialized);
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    for (char &byte : random)
        byte = char(nextRandom(x) >> 56);
    all.push_back({"random bytes", random});
    all.push_back({"bare LFs", QByteArray(size, '\n')});
    all.push_back({"control-heavy lines", lines(size, 40, [](QByteArray &out, std::uint64_t r) {
                       const int pick = int(r % 40);
                       out += pick < 32 ? char(pick) : pick < 34 ? '\x7F' : char('a' + pick - 34);
                   })});
    return all;
}

// Decodes `bytes` in socket-sized reads onto a pending text, which is taken (emptied, its room
// kept) whenever it holds as much as the socket component lets pile up. Returns ns per byte.
template<typename Stream> double decodeNsPerByte(const QByteArray &bytes, QString &pending)
{
    Stream stream;
    pending.resize(0);
    const long long start = bench::nowNs();
    for (qsizetype at = 0; at < bytes.size(); at += ReadChunk) {
        stream.decodeAppend(
            QByteArrayView(bytes).sliced(at, std::min(ReadChunk, bytes.size() - at)), pending);
        if (pending.size() >= PendingChars)
            pending.resize(0);
    }
    const long long elapsed = bench::nowNs() - start;
    return double(elapsed) / double(bytes.size());
}

double best(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

std::string cpuName()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

// Everything came out, every byte accounted for.
bool keepsEveryByte(const QByteArray &bytes)
{
    Utf8Stream stream;
    QString text;
    for (qsizetype at = 0; at < bytes.size(); at += ReadChunk)
        stream.decodeAppend(
            QByteArrayView(bytes).sliced(at, std::min(ReadChunk, bytes.size() - at)), text);
    text += stream.finish();
    return Utf8Stream::encode(text) == bytes;
}

struct Figures
{
    double fromUtf8 = 0;
    double baseline = 0;
    double avx2 = 0;
};

Figures measure(const QByteArray &bytes, QString &pending, int repetitions)
{
    std::vector<double> fromUtf8;
    std::vector<double> baseline;
    std::vector<double> avx2;
    Utf8Blocks::Decoder &decoder = Utf8Blocks::streamDecoder();
    for (int i = 0; i < repetitions; ++i) { // interleaved, so that all see the same machine
        fromUtf8.push_back(decodeNsPerByte<FromUtf8Stream>(bytes, pending));
        decoder = Utf8Blocks::decodeBaseline;
        baseline.push_back(decodeNsPerByte<Utf8Stream>(bytes, pending));
        if (Utf8Blocks::avx2Available()) {
            decoder = Utf8Blocks::decodeAvx2;
            avx2.push_back(decodeNsPerByte<Utf8Stream>(bytes, pending));
        }
    }
    return {best(fromUtf8), best(baseline), avx2.empty() ? 0.0 : best(avx2)};
}

} // namespace

int main(int argc, char **argv)
{
    const qsizetype mib = argc > 1 ? std::atoi(argv[1]) : 64;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::printf("cpu %s\n", cpuName().c_str());
    std::printf("content %lld MiB each, in %lld KiB reads, best of %d\n\n",
                static_cast<long long>(mib), static_cast<long long>(ReadChunk / 1024), repetitions);
    const std::vector<Content> all = contents(mib << 20);
    bool allKept = true;
    for (const Content &content : all) {
        if (!keepsEveryByte(content.bytes)) {
            std::printf("error %s: the decoded text does not encode back to its bytes\n",
                        content.name);
            allKept = false;
        }
    }

    QString pending;
    pending.reserve(PendingRoom);
    std::printf("%-20s %9s %9s %9s %10s %10s %10s\n", "content (ns/B)", "fromUtf8", "SSE2", "AVX2",
                "AVX2/old", "SSE2/ASCII", "AVX2/ASCII");
    Figures ascii;
    for (const Content &content : all) {
        const Figures f = measure(content.bytes, pending, repetitions);
        if (ascii.baseline == 0)
            ascii = f;
        std::printf("%-20s %9.3f %9.3f %9.3f %9.2fx %9.2fx %9.2fx\n", content.name, f.fromUtf8,
                    f.baseline, f.avx2, f.avx2 / f.fromUtf8, f.baseline / ascii.baseline,
                    ascii.avx2 > 0 ? f.avx2 / ascii.avx2 : 0.0);
    }
    Utf8Blocks::streamDecoder() = Utf8Blocks::avx2Available() ? Utf8Blocks::decodeAvx2
                                                              : Utf8Blocks::decodeBaseline;
    return allKept ? 0 : 1;
}
