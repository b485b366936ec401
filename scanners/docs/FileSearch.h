#pragma once
// A forward search for a byte pattern inside a found file, read kSearchBlockSectors sectors at a time. Shared by the document scanners whose structure has to be looked for
// (keywords of a PDF, the data descriptor of a ZIP entry).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/BaseScanner.h"

namespace kovra {

struct FileSearchHit {
  bool m_bFound = false;
  bool m_bCancelled = false;  // the user asked to stop; the caller rejects the find
  bool m_bReadFailed = false;  // a read failed before the search reached its limit
  uint64_t m_nOffset = 0;     // file offset of the first byte of the pattern when found
};

// Looks for `pattern` at file offsets q with `from` <= q < `startLimit` and q + pattern length <=
// `available` (the bytes of the file that lie on the medium). `read(offset, count, scratch)` gives a pointer
// to `count` file bytes (in place, or read into `scratch`), null past the end of the medium or when they
// cannot be read; `cancel()` is asked once per block. Every loop round
// moves at least one byte forward, so the search ends within (startLimit - from) / 512 + 1 rounds.
constexpr uint64_t kSearchBlockSectors = 64;

template <class Read, class Cancel>
FileSearchHit FindInFile(Read&& read, Cancel&& cancel, uint64_t from, uint64_t startLimit, uint64_t available,
                         std::string_view pattern) {
  FileSearchHit hit;
  const size_t len = pattern.size();
  if (len == 0 || len > kSectorBytes || available < len) return hit;
  startLimit = std::min(startLimit, available - len + 1);
  static thread_local uint8_t buffer[(kSearchBlockSectors + 1) * kSectorBytes];
  uint64_t pos = from;
  while (pos < startLimit) {
    if (cancel()) {
      hit.m_bCancelled = true;
      return hit;
    }
    // Candidates in this round: from pos up to the end of the block of sectors that begins with pos's.
    const uint64_t blockEnd = std::min((pos / kSectorBytes + kSearchBlockSectors) * kSectorBytes, startLimit);
    const uint64_t readEnd = std::min(blockEnd + len - 1, available);
    const size_t count = size_t(readEnd - pos);
    const uint8_t* bytes = read(pos, count, buffer);
    if (!bytes) {
      hit.m_bReadFailed = true;
      return hit;
    }
    // `count` is candidates + len - 1: every candidate's pattern lies in the bytes read.
    const size_t candidates = size_t(blockEnd - pos);
    const uint8_t first = uint8_t(pattern[0]);
    for (size_t j = 0; j < candidates;) {
      const void* p = std::memchr(bytes + j, first, candidates - j);
      if (!p) break;
      j = size_t(static_cast<const uint8_t*>(p) - bytes);
      // The second byte turns most candidates away without a call.
      if ((len < 2 || bytes[j + 1] == uint8_t(pattern[1])) && std::memcmp(bytes + j, pattern.data(), len) == 0) {
        hit.m_bFound = true;
        hit.m_nOffset = pos + j;
        return hit;
      }
      ++j;
    }
    pos = blockEnd;
  }
  return hit;
}

}  // namespace kovra
