#pragma once
// LZNT1, the compression of NTFS compressed streams.
//
// A compressed stream is a sequence of chunks, each standing for up to 4096 bytes of output. A chunk
// starts with a 16-bit little-endian header: bits 0-11 hold the size of the chunk's data minus 1, bit 15
// says the data is compressed (else it is copied as it is); a header of 0 ends the stream. Compressed
// data is a run of groups: one flag byte, then eight items, one per flag bit from the lowest: a 0 bit is
// a literal byte, a 1 bit a 16-bit little-endian back-reference whose high bits hold displacement - 1 and
// whose low bits hold length - 3. The split moves with the position p inside the chunk's output: the
// displacement has 4 bits while p <= 16 and one more bit for every doubling of p beyond that (up to 12).
// A back-reference never reaches before the start of its chunk, and may overlap its own output.
#include <cstddef>
#include <cstdint>

#include "core/bytes/ByteView.h"

namespace kovra {

constexpr size_t kLznt1ChunkSize = 4096;

enum class Lznt1Status {
  Ok,         // the stream ended (0 header or end of input) or the output is full
  Truncated,  // a chunk claims more data than the input holds; the chunks before it were decoded
  Corrupt,    // a back-reference reaches before its chunk or past 4096 bytes; decoding stopped there
};

struct Lznt1Result {
  Lznt1Status m_nStatus = Lznt1Status::Ok;
  size_t m_nProduced = 0;  // bytes of `out` written, counting the zero fill of short chunks
};

// Decodes `in` into `out[0 .. outSize)`. Each chunk's output begins at a multiple of 4096; a chunk that
// yields fewer bytes and is followed by another leaves zeros up to the next chunk. Never writes past
// `outSize` and never reads past `in`.
Lznt1Result Lznt1Decompress(ByteView in, uint8_t* out, size_t outSize);

}  // namespace kovra
