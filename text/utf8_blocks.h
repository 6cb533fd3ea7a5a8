#pragma once

// The fast paths under Utf8Stream: decoding many bytes at a time, by the same rules as the
// stream (see utf8_stream.h). No Qt here: the AVX2 version is compiled for AVX2 and must share no
// inline code with the rest of the program, which runs on any x86-64.

namespace Utf8Blocks {

using Byte = unsigned char;

constexpr char16_t KeptBase = 0xDC00; // a kept byte is KeptBase + byte, as in kept_bytes.h

// Decodes [s, end) a block at a time onto d, where there is room for one unit a byte, for as
// long as a whole block and the three bytes after it are left (a block is 16 bytes with SSE2, 32
// with AVX2; without SSE2, none). Returns where it stopped, always at the start of a character;
// the rest is for a byte-at-a-time decoder.
const Byte *decodeBaseline(const Byte *s, const Byte *end, char16_t *&d);
const Byte *decodeAvx2(const Byte *s, const Byte *end, char16_t *&d);

// Whether decodeAvx2 may be called: it was built, and this processor has AVX2.
bool avx2Available();
extern const bool Avx2Built; // whether the compiler could build decodeAvx2 for AVX2

using Decoder = const Byte *(*)(const Byte *s, const Byte *end, char16_t *&d);

// The one Utf8Stream uses: decodeAvx2 where it may be called, else decodeBaseline. Tests and
// benchmarks set it to check or measure the other one.
Decoder &streamDecoder();

} // namespace Utf8Blocks
