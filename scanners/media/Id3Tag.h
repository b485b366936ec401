#pragma once
// The ID3v2 tag that audio streams (MP3, AAC, FLAC) may carry in front of their first frame.
#include <cstdint>
#include <cstring>

namespace kovra {

constexpr size_t kId3HeaderBytes = 10;

// The whole length (header, body, footer) of the ID3v2 tag whose 10-byte header is `header`; 0 when it is
// not one (versions 2.2 to 2.4, a syncsafe size).
inline uint64_t Id3v2TagLength(const uint8_t* header) {
  if (std::memcmp(header, "ID3", 3) != 0 || header[3] < 2 || header[3] > 4 || header[4] == 0xFF) return 0;
  uint64_t size = 0;
  for (int k = 6; k < 10; ++k) {
    if (header[k] & 0x80) return 0;
    size = (size << 7) | header[k];
  }
  return kId3HeaderBytes + size + ((header[5] & 0x10) ? kId3HeaderBytes : 0);
}

}  // namespace kovra
